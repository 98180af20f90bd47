/*
 * Turns the kind of a camera failure into the sentence the error carries as its message, and finds
 * one camera by walking the list the system reports.
 */
#include "capture/devices/CameraSystem.h"

namespace brevanto {

namespace {

std::string sentence(CameraDeviceError::Kind kind, const std::string& detail) {
  switch (kind) {
    case CameraDeviceError::Kind::accessDenied:
      return "Brevanto isn't allowed to use that camera: your user needs access to the video devices.";
    case CameraDeviceError::Kind::busy:
      return "Another app is using the camera.";
    case CameraDeviceError::Kind::gone:
      return "That camera isn't connected.";
    // Only this kind puts the detail into the message, in parentheses; the others drop it.
    case CameraDeviceError::Kind::failed:
      break;
  }
  return detail.empty() ? "The camera couldn't start." : "The camera couldn't start (" + detail + ").";
}

}  // namespace

CameraDeviceError::CameraDeviceError(Kind kind, const std::string& detail)
    : Error(sentence(kind, detail)), kind_(kind) {}

std::optional<CameraDeviceInfo> CameraSystem::camera(std::string_view uniqueID) {
  // The returned list lives until the loop ends, so a match can be moved out.
  for (auto& info : cameras())
    if (info.uniqueID == uniqueID) return std::move(info);
  return std::nullopt;
}

}  // namespace brevanto
