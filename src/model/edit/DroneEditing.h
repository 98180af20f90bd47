#pragma once
// Thread: any; each call works on its own values and may run on a worker thread.
// The drone treatments that look at the footage: the colour reference of a project's
// camera, the colour match of a clip against it, the reframing of a clip for other
// shapes with its horizon, and the slow ramp on a clip's reveal. None changes the
// project; the callers put the results in place. The program's own implementation
// reads the files (tools/DroneEditingOnFiles.h); tests hand in their own.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/looks/SceneMatching.h"
#include "model/project/Manifest.h"
#include "model/timeline/DroneAnalysis.h"

namespace brevanto {

// Whether the project's camera recording can be the colour reference, the A-camera:
// the manifest lists a camera, and the project is not itself a drone clip (drone.json
// beside a camera recording that is the drone's own picture).
inline bool hasACamera(const std::filesystem::path& bundle, const Manifest& manifest) {
  if (std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) == manifest.tracks.end()) return false;
  std::error_code ec;
  return !std::filesystem::exists(bundle / "drone.json", ec);
}

class DroneEditing {
 public:
  // A failure with the one sentence shown to the person.
  struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // The camera's frames, graded as the project grades its picture.
  using Reference = std::vector<RgbaFrame>;
  struct Reframed {
    AerialFrame frame;
    AerialFrame::Follow used = AerialFrame::Follow::scene;
  };
  // One drone project of the library as an aerial another project can take in.
  struct LibraryClip {
    std::filesystem::path url;   // the drone project's bundle, as the library lists it
    DroneInfo info;              // its drone.json
    std::optional<Grade> grade;  // its own edit's grade: the conversion and its look
    double seconds = 0;          // the manifest's duration
    Manifest::Date created{};
    std::optional<DroneMove> move;  // none without a frame analysis
    std::optional<RevealFinder::Reveal> reveal;
  };

  virtual ~DroneEditing() = default;

  virtual Reference cameraReference(const std::filesystem::path& bundle, const Manifest& manifest,
                                    const EditDocument& document) = 0;
  virtual SceneMatch matchColour(const TrackItem& item, const std::filesystem::path& bundle, const Reference& reference,
                                 double strength) = 0;
  // `subjectBox`: x, y, w, h shares of the picture from the top-left.
  virtual Reframed reframe(const TrackItem& item, const std::filesystem::path& bundle, AerialFrame::Follow follow,
                           bool level, std::optional<Box> subjectBox) = 0;
  virtual RevealRamp revealRamp(const TrackItem& item, const std::filesystem::path& bundle, std::optional<double> atMs,
                                double timelineFps) = 0;
};

}  // namespace brevanto
