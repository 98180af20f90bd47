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
#include <QTcpServer>

#include "app/AppModel.h"
#include "assistant/server/AgentServer.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/devices/Permissions.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/SessionTestSupport.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generate/ModelCatalog.h"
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
  void SetUp() override {
    ensureOffscreenApplication();
    // The model's agent server listens on a port of this test's own.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    settings->set(AgentServer::kPortKey, static_cast<int>(probe.serverPort()));
    // The provider-models catalogue the program fetches at start-up: nobody listens
    // on port 9 of this computer, so no test reaches the real one.
    settings->set(ModelCatalog::kHostKey, QStringLiteral("https://127.0.0.1:9"));
  }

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
        .recorder = recorderEnvironment(),
        .secrets = &secrets,
    };
  }
  // Takes record a stand-in screen that shows nothing (display 1, 1920 x 1080), so
  // a stop ends without a saved take; the screen is listed as the only source.
  RecorderModel::Environment recorderEnvironment() {
    RecorderModel::Environment e;
    RecordingSession::Environment session;
    ShareableContent content;
    content.displays.push_back({1, {0, 0, 1920, 1080}, {1920, 1080}});
    session.screen = [control = stream, content](std::function<void(const std::string&)>) {
      ScreenCaptureSource::Environment source;
      source.makeStream = [control](const CaptureTarget::Filter&, const StreamConfiguration&,
                                    std::function<void(const std::string&)> didStop) {
        control->didStop = std::move(didStop);
        return std::make_unique<ControlledStream>(control);
      };
      source.fetchContent = [content] { return content; };
      source.exclusions = [](const ShareableContent&) { return CaptureTarget::Exclusions{}; };
      return source;
    };
    session.makePointerSource = [] { return std::make_unique<StillPointer>(); };
    session.freeBytes = [](const std::filesystem::path&) { return std::optional<std::int64_t>(50'000'000'000); };
    e.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
    e.listContent = [] {
      SourceContent listed;
      listed.displays.push_back({1, "Screen", {1920, 1080}, {1920, 1080}, 1920});
      listed.mainDisplay = 1;
      return listed;
    };
    e.cameraSystem = &cameras;
    e.freeBytes = [](const std::filesystem::path&) { return std::optional<std::int64_t>(50'000'000'000); };
    return e;
  }
  std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(environment()); }
  // The recorder lists its sources on a worker at start-up; a take needs them.
  static void waitForSources(AppModel& model) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (model.recorder().displays().empty() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  std::unique_ptr<Settings> settings = openSettings();
  SecretStore secrets{std::make_unique<MemorySecretBackend>(), *settings};
  FakeScreen screen;
  SyntheticCameraSystem cameras;
  std::shared_ptr<StreamControl> stream = std::make_shared<StreamControl>();
  std::vector<std::string> steps;
};

}  // namespace brevanto::testing
