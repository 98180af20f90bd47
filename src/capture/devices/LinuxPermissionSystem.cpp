#include "capture/devices/LinuxPermissionSystem.h"

#include <QGuiApplication>

namespace brevanto {

bool LinuxPermissionSystem::screenCaptureAccess() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

}  // namespace brevanto
