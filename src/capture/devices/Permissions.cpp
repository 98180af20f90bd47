#include "capture/devices/Permissions.h"

namespace brevanto {

PermissionsModel::PermissionsModel(PermissionSystem& system, QObject* parent) : QObject(parent), system_(system) {
  refresh();
}

PermissionState PermissionsModel::state(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::screen:
      return screen_;
    case PermissionKind::camera:
      return camera_;
    case PermissionKind::microphone:
      return microphone_;
  }
  return PermissionState::notDetermined;
}

void PermissionsModel::refresh() {
  // The screen is granted or not: the system never asks the person about it.
  const auto screen = system_.screenCaptureAccess() ? PermissionState::granted : PermissionState::denied;
  if (screen == screen_) return;
  screen_ = screen;
  emit screenChanged();
}

}  // namespace brevanto
