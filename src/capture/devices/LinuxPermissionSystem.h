#pragma once
// Thread: main. Capture permissions as Linux has them: the screen may be recorded
// when the program draws on an X11 display (XCB); Wayland offers no such access
// without its portal. Windows drawn off screen (tests, benchmarks) count as a
// screen that may be recorded.

#include "capture/devices/Permissions.h"

namespace brevanto {

class LinuxPermissionSystem : public PermissionSystem {
  Q_OBJECT
 public:
  using PermissionSystem::PermissionSystem;
  bool screenCaptureAccess() override;
};

}  // namespace brevanto
