/*
 * Records real takes from an X11 desktop and works the program with the actual pointer, so it runs
 * only in the desktop session that CTest provides. The fixture builds the application model on an
 * X11 recording session, and each test follows the recorder's phase from idle through countdown
 * and recording back to idle. One test starts a take from the recorder page; the other starts it
 * from the model and drives it with the floating controls while another window holds the keyboard.
 * Waits have generous limits because capture and saving happen in real time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/hud/HUDController.h"
#include "capture/session/RecordingSession.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/qt/AppFixture.h"
#include "support/qt/PointerAside.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;

class RecorderPageOnDesktop : public testing::AppFixture {
 protected:
  // Skipping leaves before a model exists, yet GoogleTest still calls TearDown, which is why that
  // method checks the model for null.
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    // A process can have one application object, so the first test creates it and later ones reuse
    // it.
    if (!QCoreApplication::instance()) {
      // QApplication keeps referring to argc and argv for as long as it lives, so they are static
      // rather than locals of this call.
      static int argc = 1;
      static char name[] = "test_recorder_desktop";
      static char* argv[] = {name, nullptr};
      // The platform is picked when the application object is constructed, so the variable is set
      // before that.
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    AppFixture::SetUp();
  }
  // The page shows the model and goes first. A take left running by a failed assertion is then
  // stopped and given up to 60 s to finish, so the model is not destroyed in the middle of a
  // recording.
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
    // The description of the session is copied into the function, which makes a new session object
    // on each call.
    recorder.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
    recorder.listContent = [] { return SourceContent::listX11(std::string(RecorderModel::kOwnBundleID)); };
    recorder.cameraSystem = &cameras;
    recorder.audioSystem = &audio;
    env.recorder = recorder;
    model = std::make_unique<AppModel>(env);
    // Returns once the sources are in, so a test can rely on the list of displays.
    waitForSources(*model);
    return *model;
  }

  // The model's environment points to this object, so it is declared before the model and outlives
  // it.
  PulseAudioSystem audio;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<RecorderView> page;
};

TEST_F(RecorderPageOnDesktop, ARealClickOnTheRecordButtonRecordsATake) {
  auto& app = make();
  auto& recorder = app.recorder();
  app.setHasCompletedOnboarding(true);
  // Without microphone and system audio the take does not depend on the machine's sound devices.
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
  testing::shownAtRest(*page);  // the window manager has settled its frame

  // Found through the widget tree, clicked with the real pointer.
  auto* record = page->findChild<QAbstractButton*>("recordButton");
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->isVisible());
  // The real pointer needs screen coordinates, and they hold only once the window manager has
  // placed the window, hence the wait above.
  const QPoint centre = record->mapToGlobal(record->rect().center());
  testing::hands::click(centre.x(), centre.y());

  // Compares the kind alone, because a countdown phase also carries the seconds left.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Phase::Kind::countdown; }, 5s))
      << "the click did not start a take";
  EXPECT_NE(page->countdownStatus(), nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_NE(page->recordingStatus(), nullptr);
  // Lets enough of the take pass for a movie worth saving.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 1.5s; }, 20s));
  testing::saveScreenshot(*page, "recorder-page-desktop-recording");

  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  EXPECT_TRUE(std::filesystem::exists(recorder.lastRecording()->url / "screen.mov"));
  ASSERT_NE(page->idleStatus(), nullptr) << "the page is back to idle";
  EXPECT_TRUE(page->idleStatus()->showsSavedTake());
  testing::shownAtRest(*page);
  testing::saveScreenshot(*page, "recorder-page-desktop-saved");
}

// The screen as the person sees it, written beside the other screenshots.
std::filesystem::path grabScreen(const std::string& name) {
  const auto file = std::filesystem::path(BV_BINARY_DIR) / "screenshots" / (name + ".png");
  std::filesystem::create_directories(file.parent_path());
  const char* display = std::getenv("DISPLAY");
  // ffmpeg reads one frame from the X display itself, so the picture holds whatever is on the
  // desktop and not just one widget. An existing picture of the same name is replaced.
  testing::runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", display ? display : ":0",
                       "-frames:v", "1", file.string()});
  return file;
}

std::string activeWindow() { return testing::hands::activeWindow(); }

TEST_F(RecorderPageOnDesktop, TheFloatingControlsCountDownAndDriveTheTake) {
  auto& app = make();
  auto& recorder = app.recorder();
  app.setHasCompletedOnboarding(true);
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(true);

  // Another window has the keyboard while the take runs.
  QWidget other;
  other.setWindowTitle("Someone else's window");
  other.resize(500, 300);
  other.move(100, 100);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, 10000));
  other.activateWindow();
  // The active window is reported as the text of its id, so the id is turned into text once and
  // compared throughout.
  const std::string focused = std::to_string(other.winId());
  ASSERT_TRUE(testing::waitUntil([&] { return activeWindow() == focused; }, 10s)) << "the other window is active";

  app.toggleRecording();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Phase::Kind::countdown; }, 5s));
  ASSERT_TRUE(testing::waitUntil([&] { return app.hud().panel() && app.hud().panel()->isVisible(); }, 5s));
  // Samples the countdown every 50 ms. Each number is photographed on its first sighting, after
  // 150 ms for it to be drawn; insert() reports false for a number seen before, which keeps the
  // pictures to one per number.
  std::set<int> seen;
  while (recorder.phase().kind == Phase::Kind::countdown) {
    const int n = recorder.phase().secondsLeft;
    if (seen.insert(n).second) {
      testing::waitUntil([] { return false; }, 150ms);
      grabScreen("hud-desktop-countdown-" + std::to_string(n));
    }
    testing::waitUntil([] { return false; }, 50ms);
  }
  EXPECT_TRUE(seen.count(3) && seen.count(2) && seen.count(1)) << "seen " << seen.size();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 1.5s; }, 20s));
  grabScreen("hud-desktop-recording");
  EXPECT_EQ(activeWindow(), focused) << "the controls never take the keyboard";

  // The real pointer on the capsule's buttons.
  HUDView* view = app.hud().panel()->content();
  // Works out the centre afresh for each click, in screen coordinates.
  const auto click = [](QWidget* w) {
    const QPoint centre = w->mapToGlobal(w->rect().center());
    testing::stepAsideFrom(centre);
    testing::hands::click(centre.x(), centre.y());
  };
  // Counted from the value before the click, so the check is for exactly one more marker.
  const int marks = recorder.markerCount();
  click(view->markButton());
  EXPECT_TRUE(testing::waitUntil([&] { return recorder.markerCount() == marks + 1; }, 3s)) << "marked";
  click(view->pauseButton());
  EXPECT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::paused(); }, 3s)) << "paused";
  // The phase can change before the capsule is redrawn, so the picture waits a moment.
  testing::waitUntil([] { return false; }, 300ms);
  grabScreen("hud-desktop-paused");
  click(view->pauseButton());
  EXPECT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }, 3s)) << "resumed";
  EXPECT_EQ(activeWindow(), focused) << "clicking the controls leaves the keyboard where it was";
  // Noted before the click, since the panel is hidden once the take has ended; the pixel check
  // below needs the place.
  const QPoint stopCentre = view->stopButton()->mapToGlobal(view->stopButton()->rect().center());
  click(view->stopButton());
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  EXPECT_TRUE(testing::waitUntil([&] { return !app.hud().panel()->isVisible(); }, 3s)) << "hidden when idle";

  // As one of the program's own windows the capsule is not in the recording: where
  // its red stop button stood, the take shows the desktop.
  const auto frame = std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "hud-desktop-take-frame.png";
  // Takes the frame one second into the movie, which exists because the test waited for more than
  // 1.5 s of recording.
  testing::runCommand({"ffmpeg", "-loglevel", "error", "-y", "-ss", "1", "-i",
                       (recorder.lastRecording()->url / "screen.mov").string(), "-frames:v", "1", frame.string()});
  const QImage picture(QString::fromStdString(frame.string()));
  ASSERT_FALSE(picture.isNull());
  // Converts the point from a 1920 by 1080 desktop to the size of the picture, then moves 8
  // picture pixels left. In a picture 960 wide, a centre at x = 1000 is looked up at 500 - 8 =
  // 492.
  const QColor there =
      picture.pixelColor(stopCentre.x() * picture.width() / 1920 - 8, stopCentre.y() * picture.height() / 1080);
  // Strong red with little green counts as the button's colour: (230, 60, 50) would fail, a grey
  // of (210, 210, 210) passes because its green is high.
  EXPECT_FALSE(there.red() > 200 && there.green() < 120) << testing::describe(there);
}

}  // namespace
}  // namespace brevanto
