#pragma once
// Thread: main. The one place that knows whether the program may record the
// screen, use a camera and use a microphone: it reads the three states from the
// system, keeps them current while the program runs, asks for a permission, sends
// the person to the help on permissions when the system will not ask again, and
// relaunches the program.
//
// On Linux the screen is granted when an X11 display answers, cameras when a video
// device opens (the system refusing every one is a denial) and the microphone when
// the sound server answers; none of them shows a prompt.

#include <array>
#include <string_view>

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include "capture/devices/CameraSystem.h"

namespace brevanto {

enum class PermissionKind { screen, camera, microphone };
inline constexpr std::array<PermissionKind, 3> kPermissionKinds{PermissionKind::screen, PermissionKind::camera,
                                                                PermissionKind::microphone};

enum class PermissionState { notDetermined, granted, denied };

// The system's side of capture permissions, so the model can be driven in tests.
class PermissionSystem : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Whether the screen may be recorded now; never prompts.
  virtual bool screenCaptureAccess() = 0;
  // Asks for screen recording; true when it is allowed afterwards.
  virtual bool requestScreenCaptureAccess() = 0;
  // The status for cameras or microphones.
  virtual AuthorizationStatus authorizationStatus(PermissionKind kind) = 0;
  // Asks for cameras or microphones; the future holds whether access was given.
  virtual QFuture<bool> requestAccess(PermissionKind kind) = 0;
  // Starts a new instance of the program; false with the reason when it could not.
  virtual bool startNewInstance(QString& error) = 0;
  // Quits this instance the ordinary way (from the main thread's event loop).
  virtual void terminate() = 0;

 signals:
  // The program became the active application.
  void becameActive();
};

class PermissionsModel : public QObject {
  Q_OBJECT
 public:
  explicit PermissionsModel(PermissionSystem& system, QObject* parent = nullptr);

  PermissionState screen() const { return screen_; }
  PermissionState camera() const { return camera_; }
  PermissionState microphone() const { return microphone_; }
  bool hasRequestedScreen() const { return hasRequestedScreen_; }

  // Reads the three states again; a state equal to the stored one is not written.
  void refresh();
  PermissionState state(PermissionKind kind) const;
  // Asks for one permission, then refreshes.
  QCoro::Task<void> request(PermissionKind kind);
  // Where the person learns how to grant a permission of that kind.
  static QUrl settingsURL(PermissionKind kind);
  // Starts a new instance and quits this one; a failure is logged and changes nothing.
  void relaunch();

 signals:
  void screenChanged();
  void cameraChanged();
  void microphoneChanged();
  void hasRequestedScreenChanged();
  // The person is to be shown the help on granting this permission.
  void openSettingsRequested(const QUrl& url);

 private:
  PermissionSystem& system_;
  PermissionState screen_ = PermissionState::notDetermined;
  PermissionState camera_ = PermissionState::notDetermined;
  PermissionState microphone_ = PermissionState::notDetermined;
  bool hasRequestedScreen_ = false;
};

}  // namespace brevanto
