/*
 * Holds the last known state of the three permissions and signals each change. The states are
 * written in refresh(), which runs at construction, when the system reports that the program
 * became active, and at the end of a request. A request takes one of three paths: the screen is
 * asked for directly, an undetermined camera or microphone is awaited, and one already decided
 * leads to the help page.
 */
#include "capture/devices/Permissions.h"

#include <qcoro/qcorofuture.h>
#include <QPointer>

#include "log/Log.h"

namespace brevanto {

namespace {

// The help on permissions, one anchor per kind.
constexpr std::string_view kSettingsPrefix = "brevanto-help:privacy?";

std::string_view anchor(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::screen:
      return "Privacy_ScreenCapture";
    case PermissionKind::camera:
      return "Privacy_Camera";
    case PermissionKind::microphone:
      return "Privacy_Microphone";
  }
  // Reached only by a value outside the enumerators; the address then ends at its question mark.
  return {};
}

PermissionState fromStatus(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::authorized:
      return PermissionState::granted;
    case AuthorizationStatus::notDetermined:
      return PermissionState::notDetermined;
    case AuthorizationStatus::restricted:
    case AuthorizationStatus::denied:
      return PermissionState::denied;
  }
  return PermissionState::notDetermined;
}

}  // namespace

PermissionsModel::PermissionsModel(PermissionSystem& system, QObject* parent) : QObject(parent), system_(system) {
  // Runs before anyone can connect to the signals, so observers must read the initial states
  // through the getters.
  refresh();
  // A permission changed elsewhere shows as soon as the person comes back.
  connect(&system_, &PermissionSystem::becameActive, this, &PermissionsModel::refresh);
}

void PermissionsModel::refresh() {
  // The field is written before its signal goes out, so a slot that reads the getter sees the new
  // value.
  const auto store = [this](PermissionState& field, PermissionState value, void (PermissionsModel::*changed)()) {
    if (field == value) return;
    field = value;
    emit(this->*changed)();
  };
  // The system answers only yes or no for the screen. A no counts as not determined until this
  // model has asked once, and as denied from then on.
  const PermissionState screen = system_.screenCaptureAccess()
                                     ? PermissionState::granted
                                     : (hasRequestedScreen_ ? PermissionState::denied : PermissionState::notDetermined);
  store(screen_, screen, &PermissionsModel::screenChanged);
  store(camera_, fromStatus(system_.authorizationStatus(PermissionKind::camera)), &PermissionsModel::cameraChanged);
  store(microphone_, fromStatus(system_.authorizationStatus(PermissionKind::microphone)),
        &PermissionsModel::microphoneChanged);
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

QCoro::Task<void> PermissionsModel::request(PermissionKind kind) {
  QPointer<PermissionsModel> self(this);
  if (kind == PermissionKind::screen) {
    if (!hasRequestedScreen_) {
      // Set before asking, so the refresh below already reads a refusal as denied.
      hasRequestedScreen_ = true;
      emit hasRequestedScreenChanged();
    }
    if (!system_.requestScreenCaptureAccess())
      qCInfo(Log::permissions, "Screen recording not yet granted; sending the user to the settings");
  } else if (state(kind) == PermissionState::notDetermined) {
    // The answer itself is not needed: the refresh reads the outcome.
    co_await system_.requestAccess(kind);
    // The model may have been destroyed while the answer was pending; going on would touch its
    // freed members.
    if (!self) co_return;
  } else {
    // The system will not ask again.
    emit openSettingsRequested(settingsURL(kind));
  }
  refresh();
}

QUrl PermissionsModel::settingsURL(PermissionKind kind) {
  std::string url(kSettingsPrefix);
  // For the camera this gives "brevanto-help:privacy?Privacy_Camera".
  url += anchor(kind);
  return QUrl(QString::fromStdString(url));
}

void PermissionsModel::relaunch() {
  QString error;
  // This instance quits only once the new one has started, so a failed start leaves the person
  // with a running program.
  if (system_.startNewInstance(error))
    system_.terminate();
  else
    qCCritical(Log::permissions, "Relaunch failed: %s", qUtf8Printable(error));
}

}  // namespace brevanto
