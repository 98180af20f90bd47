#pragma once
// Thread: main. Whether the program may record the screen, use a camera and use a
// microphone, read from the system and kept for the views to follow.
//
// Only the screen is read so far (the camera and microphone states stay undecided
// until their devices are listed): on Linux the screen may be recorded when an X11
// display answers, and nothing here ever prompts.

#include <array>

#include <QObject>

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
};

class PermissionsModel : public QObject {
  Q_OBJECT
 public:
  explicit PermissionsModel(PermissionSystem& system, QObject* parent = nullptr);

  PermissionState screen() const { return screen_; }
  PermissionState camera() const { return camera_; }
  PermissionState microphone() const { return microphone_; }
  PermissionState state(PermissionKind kind) const;

  // Reads the states again; a state equal to the stored one is not written.
  void refresh();

 signals:
  void screenChanged();
  void cameraChanged();
  void microphoneChanged();

 private:
  PermissionSystem& system_;
  PermissionState screen_ = PermissionState::notDetermined;
  PermissionState camera_ = PermissionState::notDetermined;
  PermissionState microphone_ = PermissionState::notDetermined;
};

}  // namespace brevanto
