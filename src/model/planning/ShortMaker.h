#pragma once
// Thread: any; pure functions. What the making of vertical shorts decides from a
// take before any cutting: which of its cameras already films upright.

#include <optional>
#include <string>
#include <vector>

#include "model/project/Manifest.h"

namespace brevanto {

namespace ShortMaker {

// The file of the camera a short can show without cropping: of the cameras that
// are not a desk view and are taller than wide, the main one, else the first;
// none when no camera is upright.
std::optional<std::string> uprightCamera(const std::vector<Manifest::CameraInfo>& cameras);

}  // namespace ShortMaker

}  // namespace brevanto
