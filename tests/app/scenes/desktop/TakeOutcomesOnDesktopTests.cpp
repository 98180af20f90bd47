// How a take ends, as the person sees it on the shared desktop session: a camera
// that cannot start and a screen that cannot be recorded bring the main window back
// on the recorder page with the failure in orange; a camera that does not finish in
// time leaves the take saved, its left-out sentence under "Saved". Screenshots of
// the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>

#include "../ProgramFixture.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "design/DesignTokens.h"
#include "home/HomeView.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "recorder/TakeReviewCard.h"
#include "support/Processes.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Kind = RecorderModel::Phase::Kind;

void settle(std::chrono::milliseconds time = 700ms) {
  testing::waitUntil([] { return false; }, time);
}

void shoot(QWidget& window, const std::string& name) {
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      name);
}

class TakeOutcomes : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_app_scenes_desktop";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    ProgramFixture::SetUp();
  }

  // The program with a synthetic camera and a broken one, onboarding done, its main window in front.
  QWidget& launch(std::optional<std::chrono::milliseconds> cameraStopLimit = std::nullopt) {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    auto o = options();
    auto system = std::make_unique<SyntheticCameraSystem>();
    system->add({"cam-desk", "Desk Camera", {syntheticFormat(1280, 720)}});
    system->add({"cam-broken", "Broken Camera", {}});  // it offers no picture format
    cameras = system.get();
    o.cameraSystem = std::move(system);
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    o.cameraStopLimit = cameraStopLimit;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::runCommand({"xdotool", "windowactivate", "--sync", std::to_string(window->winId())});
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 10000));
    settle();
    auto& recorder = app().recorder();
    recorder.setCaptureMicrophone(false);
    recorder.setCaptureSystemAudio(false);
    recorder.setCountdownEnabled(false);
    EXPECT_TRUE(testing::waitUntil([&] { return !recorder.displays().empty() && !recorder.cameras().empty(); }, 10s));
    return *window;
  }

  HomeView& home() { return *mainWindow()->findChild<HomeView*>(); }

  // The take is started from the chat, the way the global shortcut starts it.
  void startTake() {
    ASSERT_FALSE(home().recorderPage()->isVisible()) << "the chat first";
    app().toggleRecording();
  }

  // The main window is back in front, on the recorder page, and says `sentence` in orange.
  void expectOnRecorderPage(QWidget& window, const std::string& sentence, const std::string& name) {
    ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s)) << "the main window comes back";
    settle();
    RecorderView& page = *home().recorderPage();
    EXPECT_TRUE(page.isVisible()) << "the recorder page, not the chat";
    IdleStatus* idle = page.idleStatus();
    ASSERT_NE(idle, nullptr);
    QLabel* notice = idle->noticeLabel();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), sentence);
    EXPECT_EQ(notice->palette().color(notice->foregroundRole()), DesignColor::warning()) << "told in orange";
    const int bottom = notice->mapTo(&window, QPoint(0, notice->height())).y();
    EXPECT_LT(bottom, window.height()) << "seen without scrolling";
    if (TakeReviewCard* card = idle->reviewCard()) {
      EXPECT_LT(bottom, card->mapTo(&window, QPoint(0, 0)).y() + 1) << "above the review card";
    }
    shoot(window, name);
  }

  SyntheticCameraSystem* cameras = nullptr;
};

TEST_F(TakeOutcomes, ACameraThatCannotStartEndsOnTheRecorderPageInOrange) {
  QWidget& window = launch();
  auto& recorder = app().recorder();
  recorder.setCameraID("cam-broken");
  startTake();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.errorMessage().has_value() && recorder.phase().isIdle(); }, 40s))
      << "the take did not end";
  EXPECT_FALSE(recorder.lastRecording().has_value());
  expectOnRecorderPage(window, *recorder.errorMessage(), "desktop-take-camera-failed");
}

TEST_F(TakeOutcomes, AScreenThatCannotBeRecordedEndsOnTheRecorderPageInOrange) {
  QWidget& window = launch();
  auto& recorder = app().recorder();
  // An area picked before the display became smaller: it lies outside the screen now.
  recorder.setTarget(CaptureTarget{CaptureTarget::Area{recorder.displays().front().id, {9000, 9000, 400, 300}}});
  startTake();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.errorMessage().has_value() && recorder.phase().isIdle(); }, 40s))
      << "the take did not end";
  EXPECT_FALSE(recorder.lastRecording().has_value());
  expectOnRecorderPage(window, *recorder.errorMessage(), "desktop-take-screen-failed");
}

TEST_F(TakeOutcomes, ACameraThatFinishesLateLeavesTheTakeSavedWithItsLeftOutSentence) {
  QWidget& window = launch(1ms);  // no camera finishes its file within it
  auto& recorder = app().recorder();
  recorder.setCameraID("cam-desk");
  startTake();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 2s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  EXPECT_EQ(recorder.errorMessage(), std::nullopt);
  const std::string leftOut =
      "The camera recording didn't finish in time and was left out; everything else was saved. Brevanto adds it back "
      "next time it starts if the file plays.";
  // The session's warnings reach the model through the event loop.
  EXPECT_TRUE(testing::waitUntil([&] { return recorder.warning() == leftOut; }, 5s)) << recorder.warning().value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s));
  ASSERT_NE(home().recorderPage()->idleStatus(), nullptr);
  EXPECT_TRUE(home().recorderPage()->idleStatus()->showsSavedTake()) << "Saved";
  expectOnRecorderPage(window, leftOut, "desktop-take-camera-left-out");
}

}  // namespace
}  // namespace brevanto
