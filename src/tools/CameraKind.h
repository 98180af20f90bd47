#pragma once
// Thread: any. What kind of camera a device is, in the words the recorder's tools
// and the setup coach use: "iPhone Desk View", "iPhone" or "camera". This desktop's
// cameras (V4L2 and the synthetic ones) are plain cameras unless a camera system
// presents one as a continuity or desk-view device.

#include <string>
#include <string_view>

#include "capture/devices/CameraSystem.h"

namespace brevanto {

inline constexpr std::string_view kDeskViewCameraKind = "iPhone Desk View";
inline constexpr std::string_view kPhoneCameraKind = "iPhone";
inline constexpr std::string_view kPlainCameraKind = "camera";

// "camera" too for an identifier no device has.
std::string cameraKindLabel(CameraSystem& cameras, std::string_view deviceID);

}  // namespace brevanto
