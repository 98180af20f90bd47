#pragma once
// Thread: any. The facts kept about an imported drone clip. The frame rates, whether
// the drone already slowed the file and the place are read here; the record's other
// facts (maker, model, evidence, profile, telemetry files, parts ...) are kept as
// read and written back unchanged, so a record from a newer import loses nothing.

#include <optional>
#include <string>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"

namespace brevanto {

struct DroneInfo {
  std::optional<double> fileFps;     // frames per second stored in the file
  std::optional<double> captureFps;  // frames per second the camera captured
  bool conformed = false;            // the drone itself already slowed the file
  std::optional<std::string> place;  // where it was flown, in words
  StoredJson other;                  // every other key of the record, as read

  bool operator==(const DroneInfo&) const = default;
  // A wrong type under one of the four keys read here fails; the rest is kept.
  static DroneInfo fromJson(const Json& j);
  Json toJson() const;

  // The factor that shows every captured frame once on a timeline of `timelineFps`:
  // timeline rate ÷ clip rate to the hundredth, at least 0.25. None for a conformed
  // clip, without a rate, or when the clip is not at least about twice as fast.
  std::optional<double> slowMotionFactor(double timelineFps) const;
  // The project file holding the clip's flight telemetry (JSON), as the import
  // wrote it under "telemetryFile": a path relative to the project folder, to be
  // resolved as any media path of the project is. None when absent or not text.
  std::optional<std::string> telemetryFile() const;
  // One line naming the rates ("captured at 60 fps: every frame once at 30 fps is 0.5×").
  std::string frameRateNote(double timelineFps) const;
};

}  // namespace brevanto
