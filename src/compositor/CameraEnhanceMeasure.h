#pragma once
// Thread: any; one measurement runs on the thread that calls it. The camera
// enhancement a take's camera file calls for, measured from eight frames spread
// over it: the face's brightness against the frame's, and where the face sits.

#include <filesystem>
#include <optional>

#include "model/looks/CameraEnhance.h"

namespace brevanto {

class FaceDetector;

// Nothing when no frame shows a usable face (or the file cannot be read).
std::optional<CameraEnhance> measureCameraEnhance(const std::filesystem::path& video, double durationSeconds,
                                                  FaceDetector& faces);

}  // namespace brevanto
