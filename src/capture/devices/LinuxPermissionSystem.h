#pragma once
// Thread: main. Capture permissions as Linux has them: the screen may be recorded
// when an X11 display answers; cameras and microphones as their systems report.
// Nothing here prompts: asking only looks again, off the main thread.

#include <QFuture>

#include "capture/SerialQueue.h"
#include "capture/devices/AudioSystem.h"
#include "capture/devices/CameraSystem.h"
#include "capture/devices/Permissions.h"

namespace brevanto {

class LinuxPermissionSystem : public PermissionSystem {
  Q_OBJECT
 public:
  LinuxPermissionSystem(CameraSystem& cameras, AudioSystem& audio, QObject* parent = nullptr);

  bool screenCaptureAccess() override;
  bool requestScreenCaptureAccess() override;
  AuthorizationStatus authorizationStatus(PermissionKind kind) override;
  QFuture<bool> requestAccess(PermissionKind kind) override;
  // The same program with the same arguments, started directly (no shell).
  bool startNewInstance(QString& error) override;
  void terminate() override;

 private:
  CameraSystem& cameras_;
  AudioSystem& audio_;
  SerialQueue queue_{"Brevanto.permissions"};
};

}  // namespace brevanto
