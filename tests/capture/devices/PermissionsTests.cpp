/*
 * Checks the permissions model against a scripted system, without any real prompt. A test sets the
 * answers in the fake's public fields, calls the model and then reads the model's state, its
 * signals, its log lines and the fake's counters. Changing a field tells the model nothing: it
 * takes a new model, a refresh, a request or the becameActive signal before the change shows.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "capture/QtTestSupport.h"
#include "capture/devices/Permissions.h"

namespace brevanto {
namespace {

// A system whose answers the test sets, counting what it is asked.
class ScriptedSystem : public PermissionSystem {
 public:
  bool screen = false;
  // A request copies this into screen, so it decides what the person answers; left false, each
  // request ends without access.
  bool screenAfterRequest = false;
  AuthorizationStatus camera = AuthorizationStatus::notDetermined;
  AuthorizationStatus microphone = AuthorizationStatus::notDetermined;
  AuthorizationStatus cameraAfterRequest = AuthorizationStatus::authorized;
  int screenRequests = 0;
  int accessRequests = 0;
  bool relaunchWorks = true;
  int terminations = 0;

  bool screenCaptureAccess() override { return screen; }
  bool requestScreenCaptureAccess() override {
    ++screenRequests;
    screen = screenAfterRequest;
    return screen;
  }
  // Any kind but camera gets the microphone's status. Screen access has its own pair of methods
  // above.
  AuthorizationStatus authorizationStatus(PermissionKind kind) override {
    return kind == PermissionKind::camera ? camera : microphone;
  }
  QFuture<bool> requestAccess(PermissionKind kind) override {
    ++accessRequests;
    if (kind == PermissionKind::camera) camera = cameraAfterRequest;
    // The promise is started, answered and finished before its future is returned, so the caller
    // receives a future that is already complete.
    QPromise<bool> answer;
    answer.start();
    answer.addResult(camera == AuthorizationStatus::authorized);
    answer.finish();
    return answer.future();
  }
  // The error text is written only on failure; on success the caller's string stays as it was.
  bool startNewInstance(QString& error) override {
    if (!relaunchWorks) error = "no such program";
    return relaunchWorks;
  }
  // Only counted, so the test process lives on and can check whether the model wanted to quit.
  void terminate() override { ++terminations; }

  void becomeActive() { emit becameActive(); }
};

// GoogleTest builds a new fixture for each test, so the counters start at zero. Models are local
// to the test bodies and are therefore destroyed before the system they refer to.
class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureQtApplication(); }
  ScriptedSystem system;
};

TEST_F(PermissionsTest, ScreenReadsDeniedOnlyAfterARequestInThisRun) {
  PermissionsModel model(system);
  for (PermissionKind kind : kPermissionKinds) EXPECT_EQ(model.state(kind), PermissionState::notDetermined);
  QSignalSpy requested(&model, &PermissionsModel::hasRequestedScreenChanged);
  testing::LogCapture log("com.morvalen.Brevanto.permissions");
  testing::finish(model.request(PermissionKind::screen));
  // The second request asks the system again but finds the flag already set, so the system counts
  // two requests while the change signal fires once.
  testing::finish(model.request(PermissionKind::screen));
  EXPECT_EQ(system.screenRequests, 2);
  EXPECT_EQ(requested.count(), 1);
  EXPECT_TRUE(model.hasRequestedScreen());
  EXPECT_EQ(model.screen(), PermissionState::denied);
  EXPECT_EQ(log.count("Screen recording not yet granted; sending the user to the settings"), 2);

  // The flag lives in memory: a new instance starts undecided again.
  PermissionsModel relaunched(system);
  EXPECT_EQ(relaunched.screen(), PermissionState::notDetermined);
  // Access granted outside the model shows after a refresh, without a request from this instance.
  system.screen = true;
  relaunched.refresh();
  EXPECT_EQ(relaunched.screen(), PermissionState::granted);
}

TEST_F(PermissionsTest, SystemStatusesMapOntoThreeStates) {
  struct Case {
    AuthorizationStatus status;
    PermissionState expected;
  };
  // Restricted and denied both end as denied, since four system statuses share three states.
  for (const auto& c : {Case{AuthorizationStatus::authorized, PermissionState::granted},
                        Case{AuthorizationStatus::notDetermined, PermissionState::notDetermined},
                        Case{AuthorizationStatus::restricted, PermissionState::denied},
                        Case{AuthorizationStatus::denied, PermissionState::denied}}) {
    SCOPED_TRACE(static_cast<int>(c.status));
    system.camera = c.status;
    system.microphone = c.status;
    // Built after the statuses are set and never refreshed, so this tests what the constructor
    // reads.
    PermissionsModel model(system);
    EXPECT_EQ(model.camera(), c.expected);
    EXPECT_EQ(model.microphone(), c.expected);
  }
}

TEST_F(PermissionsTest, AsksOnceUndecidedAndOtherwiseShowsTheHelp) {
  PermissionsModel model(system);
  QSignalSpy help(&model, &PermissionsModel::openSettingsRequested);
  testing::finish(model.request(PermissionKind::camera));
  EXPECT_EQ(system.accessRequests, 1);
  EXPECT_EQ(model.camera(), PermissionState::granted);
  EXPECT_EQ(help.count(), 0);

  // Granted or denied: the system will not ask again, so the help opens instead.
  for (AuthorizationStatus status : {AuthorizationStatus::authorized, AuthorizationStatus::denied}) {
    system.camera = status;
    // Without the refresh the model would still hold the state from the previous step when the
    // request decides between asking and showing the help.
    model.refresh();
    testing::finish(model.request(PermissionKind::camera));
  }
  EXPECT_EQ(system.accessRequests, 1);
  ASSERT_EQ(help.count(), 2);
  // The second emission's first argument, the URL sent while the camera was denied.
  EXPECT_EQ(help.at(1).at(0).toUrl(), PermissionsModel::settingsURL(PermissionKind::camera));
  EXPECT_EQ(PermissionsModel::settingsURL(PermissionKind::camera).toString(), "brevanto-help:privacy?Privacy_Camera");
  EXPECT_EQ(PermissionsModel::settingsURL(PermissionKind::screen).toString(),
            "brevanto-help:privacy?Privacy_ScreenCapture");
  EXPECT_EQ(PermissionsModel::settingsURL(PermissionKind::microphone).toString(),
            "brevanto-help:privacy?Privacy_Microphone");
}

TEST_F(PermissionsTest, BecomingActiveShowsChangesMadeElsewhereAndOnlyThose) {
  PermissionsModel model(system);
  QSignalSpy camera(&model, &PermissionsModel::cameraChanged);
  QSignalSpy microphone(&model, &PermissionsModel::microphoneChanged);
  QSignalSpy screen(&model, &PermissionsModel::screenChanged);
  // Nothing has changed since the model was built, so this activation must stay silent.
  system.becomeActive();
  EXPECT_EQ(camera.count() + microphone.count() + screen.count(), 0);
  system.camera = AuthorizationStatus::denied;
  system.becomeActive();
  EXPECT_EQ(camera.count(), 1);
  EXPECT_EQ(model.camera(), PermissionState::denied);
  EXPECT_EQ(microphone.count() + screen.count(), 0);
}

TEST_F(PermissionsTest, RelaunchQuitsOnlyWhenTheNewInstanceStarted) {
  PermissionsModel model(system);
  model.relaunch();
  EXPECT_EQ(system.terminations, 1);
  system.relaunchWorks = false;
  // The capture starts after the successful relaunch, so it holds only what the failing one logs.
  testing::LogCapture log("com.morvalen.Brevanto.permissions");
  model.relaunch();
  // Still one: the failed start must leave the running program alone.
  EXPECT_EQ(system.terminations, 1);
  // Comparing the complete list shows that one line was logged and that it ends with the text
  // startNewInstance wrote.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Relaunch failed: no such program"}));
}

}  // namespace
}  // namespace brevanto
