/*
 * Answers permission questions by trying things out: cameras and microphones through the two
 * systems passed in, which are held by reference and must outlive this object, and the screen by
 * connecting to the display. A request runs the same check on the serial queue, so the status code
 * runs there as well as on the caller's thread.
 */
#include "capture/devices/LinuxPermissionSystem.h"

#include <cstdlib>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

namespace brevanto {

LinuxPermissionSystem::LinuxPermissionSystem(CameraSystem& cameras, AudioSystem& audio, QObject* parent)
    : PermissionSystem(parent), cameras_(cameras), audio_(audio) {
  // The cast gives null without a GUI application, and then becameActive is not wired up.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) emit becameActive();
    });
}

bool LinuxPermissionSystem::screenCaptureAccess() {
  // On Wayland the desktop's portal asks the person as each take starts, and a
  // refusal is told then.
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland != '\0') return true;
  // xcb_connect returns an object even when it fails, so the error has to be asked for and the
  // object released in both cases. The null name means the display in DISPLAY.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

bool LinuxPermissionSystem::requestScreenCaptureAccess() { return screenCaptureAccess(); }

AuthorizationStatus LinuxPermissionSystem::authorizationStatus(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::camera:
      return cameras_.authorization();
    case PermissionKind::microphone:
      return audio_.authorization();
    case PermissionKind::screen:
      break;
  }
  // An unanswered display is reported as not determined, never as denied.
  return screenCaptureAccess() ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined;
}

QFuture<bool> LinuxPermissionSystem::requestAccess(PermissionKind kind) {
  return queue_.run([this, kind] { return authorizationStatus(kind) == AuthorizationStatus::authorized; });
}

bool LinuxPermissionSystem::startNewInstance(QString& error) {
  const QString program = QCoreApplication::applicationFilePath();
  if (program.isEmpty()) {
    error = QStringLiteral("the program's own file cannot be found");
    return false;
  }
  QProcess process;
  process.setProgram(program);
  // The first argument is the program itself, which QProcess supplies; keeping it would pass it
  // twice.
  process.setArguments(QCoreApplication::arguments().mid(1));
  if (process.startDetached()) return true;
  error = process.errorString();
  return false;
}

void LinuxPermissionSystem::terminate() {
  // Queued, so the caller finishes before the event loop handles the quit.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace brevanto
