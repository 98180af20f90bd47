#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/session/RecordingSession.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "support/Processes.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;

class RecorderPageOnDesktop : public testing::AppFixture {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_recorder_desktop";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    AppFixture::SetUp();
  }
  void TearDown() override {
    page.reset();
    if (model && !model->recorder().phase().isIdle()) {
      model->recorder().stop();
      testing::waitUntil([&] { return model->recorder().phase().isIdle(); }, 60s);
    }
    model.reset();
  }

  // The program's model recording this desktop's screen.
  AppModel& make() {
    auto env = environment();
    RecorderModel::Environment recorder;
    const auto session = RecordingSession::x11(&audio);
    recorder.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
    recorder.listContent = [] { return SourceContent::listX11(std::string(RecorderModel::kOwnBundleID)); };
    recorder.cameraSystem = &cameras;
    recorder.audioSystem = &audio;
    env.recorder = recorder;
    model = std::make_unique<AppModel>(env);
    waitForSources(*model);
    return *model;
  }

  PulseAudioSystem audio;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<RecorderView> page;
};

TEST_F(RecorderPageOnDesktop, ARealClickOnTheRecordButtonRecordsATake) {
  auto& app = make();
  auto& recorder = app.recorder();
  app.setHasCompletedOnboarding(true);
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(true);
  ASSERT_FALSE(recorder.displays().empty());

  page = std::make_unique<RecorderView>(app, OpenWindow{});
  page->setWindowTitle("Recorder");
  page->resize(900, 640);
  page->move(200, 150);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), 10000));
  testing::waitUntil([] { return false; }, 500ms);  // the window manager settles its frame

  // Found through the widget tree, clicked with the real pointer.
  auto* record = page->findChild<QAbstractButton*>("recordButton");
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->isVisible());
  const QPoint centre = record->mapToGlobal(record->rect().center());
  const auto click = testing::runCommand(
      {"xdotool", "mousemove", "--sync", std::to_string(centre.x()), std::to_string(centre.y()), "click", "1"});
  ASSERT_EQ(click.status, 0) << click.err;

  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Phase::Kind::countdown; }, 5s))
      << "the click did not start a take";
  EXPECT_NE(page->countdownStatus(), nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_NE(page->recordingStatus(), nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 1.5s; }, 20s));
  testing::saveScreenshot(*page, "recorder-page-desktop-recording");

  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  EXPECT_TRUE(std::filesystem::exists(recorder.lastRecording()->url / "screen.mov"));
  ASSERT_NE(page->idleStatus(), nullptr) << "the page is back to idle";
  EXPECT_TRUE(page->idleStatus()->showsSavedTake());
  testing::waitUntil([] { return false; }, 600ms);
  testing::saveScreenshot(*page, "recorder-page-desktop-saved");
}

}  // namespace
}  // namespace brevanto
