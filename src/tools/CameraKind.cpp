/*
 * Turns a device identifier into the word shown for it, testing desk view before phone so that a
 * device marked as both reads as Desk View.
 */
#include "tools/CameraKind.h"

namespace brevanto {

std::string cameraKindLabel(CameraSystem& cameras, std::string_view deviceID) {
  const auto device = cameras.camera(deviceID);
  if (!device) return std::string(kPlainCameraKind);
  if (device->type == CameraDeviceType::deskView) return std::string(kDeskViewCameraKind);
  if (device->type == CameraDeviceType::continuity || device->isContinuityCamera) return std::string(kPhoneCameraKind);
  return std::string(kPlainCameraKind);
}

}  // namespace brevanto
