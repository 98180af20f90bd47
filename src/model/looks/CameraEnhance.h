#pragma once
// Thread: any (plain values). The camera picture's enhancement: a soft key light on
// the face, lifted shadows, tamed highlights, a touch of contrast and vibrance, and
// noise reduction. The settings are measured once from the take's camera file;
// `amount` scales the whole effect. Stored as the edit's "cameraEnhance" object with
// all eleven fields, each under its own name.

#include <optional>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct CameraEnhance {
  double keyLight = 0;    // exposure lift of the face, in stops
  double faceX = 0.5;     // face centre, 0...1 from the left
  double faceY = 0.5;     // face centre, 0...1 from the top
  double faceWidth = 0;   // share of the picture's width
  double highlights = 1;  // 1 leaves highlights untouched
  double shadows = 0;
  double contrast = 0;
  double vibrance = 0;
  double noise = 0;
  double sharpness = 0;
  double amount = 0;  // 0 (off) to 1 (as measured)

  bool operator==(const CameraEnhance&) const = default;
  static CameraEnhance fromJson(const Json& j);
  Json toJson() const;

  // The settings with every field held to the range drawing can use; a field that
  // is not a finite number takes the value that draws nothing of it.
  CameraEnhance bounded() const;

  // One measured camera frame.
  struct Sample {
    double faceLuma = 0;   // mean luma of the central half of the face box
    double frameLuma = 0;  // mean luma of the whole frame
    double x = 0, y = 0;   // face box centre, 0...1 from the top left
    double width = 0;      // face box width as a share of the frame width
    bool operator==(const Sample&) const = default;
  };
  // The settings the samples call for (the upper median of each measure); nothing
  // for no samples.
  static std::optional<CameraEnhance> settings(const std::vector<Sample>& samples);
};

}  // namespace brevanto
