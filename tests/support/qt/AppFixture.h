#pragma once
// The application model in a scratch folder: its settings file, application-support
// and videos folders all private to the test, the screen permission under the
// test's control, mounts not followed. Header-only: the tests that use it link the
// application shell themselves.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QSettings>

#include "app/AppModel.h"
#include "app/Settings.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/devices/Permissions.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

// The screen may be recorded while `granted` says so; cameras and microphones are
// allowed; the program is never restarted or ended from here.
class FakeScreen : public PermissionSystem {
 public:
  bool granted = true;
  bool screenCaptureAccess() override { return granted; }
  bool requestScreenCaptureAccess() override { return granted; }
  AuthorizationStatus authorizationStatus(PermissionKind) override { return AuthorizationStatus::authorized; }
  QFuture<bool> requestAccess(PermissionKind) override { return QtFuture::makeReadyFuture(true); }
  bool startNewInstance(QString&) override { return false; }
  void terminate() override {}
};

class AppFixture : public ScratchTest {
 protected:
  void SetUp() override { ensureOffscreenApplication(); }

  std::filesystem::path settingsFile() const { return dir / "settings.conf"; }
  std::unique_ptr<Settings> openSettings() const {
    return std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString(settingsFile().string()), QSettings::IniFormat));
  }
  AppModel::Environment environment() {
    return AppModel::Environment{
        .settings = *settings,
        .supportFolder = dir / "support",
        .videosFolder = dir / "Videos",
        .resourcesFolder = {},
        .permissionSystem = screen,
        .cameraSystem = cameras,
        .trace = [this](std::string_view name) { steps.emplace_back(name); },
        .followMounts = false,
    };
  }
  std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(environment()); }

  std::unique_ptr<Settings> settings = openSettings();
  FakeScreen screen;
  SyntheticCameraSystem cameras;
  std::vector<std::string> steps;
};

}  // namespace brevanto::testing
