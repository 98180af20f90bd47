// Our own windows left out of takes on the desktop session (openbox, no
// compositing manager): the floating capsule, counting down and then recording, and
// an overlay of ours that bypasses the window manager (as the area selector does),
// both over another program's window. A take of the screen in this process, and one
// by the program's record command in another while these windows are up (this test
// program shows them under the program's own window class, as the application
// does), hold none of their pixels: only the window beneath.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "capture/hud/HUDController.h"
#include "capture/hud/HUDPanel.h"
#include "capture/hud/HUDView.h"
#include "capture/live/TestWindows.h"
#include "capture/recorder/RecorderTestSupport.h"
#include "capture/screen/OwnWindows.h"
#include "capture/screen/ScreenCaptureSource.h"
#include "capture/screen/X11ScreenStream.h"
#include "capture/session/RecordingPrivacy.h"
#include "director/ShootSession.h"
#include "link/CompanionService.h"
#include "log/ApplicationId.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kBeneath = 0x336699;
constexpr std::uint32_t kOverlay = 0xff00ff;

// The pictures of a take's screen.mov inside a rectangle, every frame of it.
struct Film {
  QRect area;
  int frames = 0;
  std::string rgb;  // rgb24, frame after frame

  static Film of(const fs::path& movie, const QRect& area) {
    Film film{area, 0, {}};
    // Cropped once in RGB, so that the crop lies exactly on the rectangle.
    film.rgb =
        testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", movie.string(), "-vf",
                             "format=rgb24,crop=" + std::to_string(area.width()) + ":" + std::to_string(area.height()) +
                                 ":" + std::to_string(area.x()) + ":" + std::to_string(area.y()),
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
            .out;
    film.frames = static_cast<int>(film.rgb.size() / (static_cast<std::size_t>(area.width()) * area.height() * 3));
    return film;
  }
  // The first pixel (frame, x, y on the screen) further than the encoder's few levels
  // from `colour`; empty when there is none.
  std::string strayFrom(std::uint32_t colour) const {
    const int want[3] = {int(colour >> 16), int((colour >> 8) & 0xff), int(colour & 0xff)};
    const std::size_t size = static_cast<std::size_t>(area.width()) * area.height() * 3;
    for (int f = 0; f < frames; ++f)
      for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
          const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + f * size +
                          (static_cast<std::size_t>(y) * area.width() + x) * 3;
          for (int i = 0; i < 3; ++i)
            if (std::abs(int(p[i]) - want[i]) > 12)
              return "frame " + std::to_string(f) + " at " + std::to_string(area.x() + x) + "," +
                     std::to_string(area.y() + y) + ": " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                     std::to_string(p[2]);
        }
    return {};
  }
};

std::uint32_t screenPixel(const QPoint& at) { return testing::grabPixels({at.x(), at.y(), 1, 1}).at(0, 0); }

class OwnWindowsOnDesktop : public testing::RecorderTest {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr) return;
    static int argc = 1;
    static char name[] = "test_capture_screen_desktop";
    static char* argv[] = {name, nullptr};
    // The program's name, and so its window class, as the application has it.
    QApplication::setApplicationName(QString::fromUtf8(kApplicationName.data(), qsizetype(kApplicationName.size())));
    qputenv("QT_QPA_PLATFORM", "xcb");
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() { delete std::exchange(app, nullptr); }
  void SetUp() override {
    if (app == nullptr) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    RecorderTest::SetUp();
    make();
    sources.recorder = recorder.get();
    sources.shooting = &shooting;
    sources.companion = &companion;
  }
  void TearDown() override {
    if (app == nullptr) return;
    RecordingPrivacy::setSettingsSource(nullptr);
    RecorderTest::TearDown();
  }

  // Another program's window across the bottom of the screen, where the capsule
  // stands, once the screen shows it; its inside.
  QRect showWindowBeneath() {
    beneath = std::make_unique<testing::TestWindow>(
        testing::TestWindow::Options{.width = 1200, .height = 440, .pixel = kBeneath, .pid = 4251});
    EXPECT_TRUE(testing::listedWindow(beneath->id()));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint target{screen.center().x() - 600, screen.bottom() - 470};
    const std::string window = std::to_string(beneath->id());
    testing::hands::moveWindow(window, target.x(), target.y());
    const auto inside = [&]() -> QRect {
      const auto shown = testing::listedWindow(beneath->id());
      if (!shown) return {};
      return QRect(int(shown->frame.x), int(shown->frame.y), int(shown->frame.width), int(shown->frame.height));
    };
    // The window list can still hold the place the window manager first gave it after
    // the screen shows it moved, so both are waited for. A window manager that maps the
    // window after the move places it by its own rule instead: the window is moved
    // again until it stands where it was asked to, its inside within the window
    // manager's border and under its title bar.
    const QPoint bottom{screen.center().x(), screen.bottom() - 30};
    int turns = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const QRect now = inside();
          if (std::abs(now.x() - target.x()) <= 4 && now.y() >= target.y() && now.y() <= target.y() + 60 &&
              screenPixel(bottom) == kBeneath)
            return true;
          if (++turns % 25 == 0) testing::hands::moveWindow(window, target.x(), target.y());
          return false;
        },
        10000))
        << "the window beneath never showed where it was moved";
    return inside();
  }

  static std::string place(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
           std::to_string(r.y());
  }

  // The capsule in `phase`, up at its size and drawn over the window beneath; where
  // it stands.
  QRect showCapsule(RecorderModel::Phase phase) {
    recorder->setPhase(phase);
    hud.show(sources);
    HUDPanel* panel = hud.panel();
    EXPECT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
    if (panel == nullptr) return {};
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->size() == panel->content()->sizeHint(); }, 10000));
    // The window manager may still report a place of its own choosing, late.
    testing::heldStill(*panel);
    const QRect at = panel->geometry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenPixel(at.center()) != kBeneath; }, 10000))
        << "the capsule shows on the screen";
    return at;
  }

  // A plain window of ours that the window manager never sees, in the overlay's colour.
  QRect showOverlay() {
    overlay = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    overlay->setAutoFillBackground(true);
    QPalette palette = overlay->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kOverlay));
    overlay->setPalette(palette);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    overlay->setGeometry(screen.center().x() - 450, screen.bottom() - 200, 160, 90);
    overlay->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
    const QRect at = overlay->geometry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenPixel(at.center()) == kOverlay; }, 10000))
        << "the overlay shows on the screen";
    return at;
  }

  std::unique_ptr<testing::TestWindow> beneath;
  std::unique_ptr<QWidget> overlay;
  ShootSession shooting;
  CompanionService companion;
  HUDSources sources;
  HUDController hud;
  static inline QApplication* app = nullptr;
};

TEST_F(OwnWindowsOnDesktop, ATakeOfTheScreenHoldsNoneOfTheCapsulesPixelsFromItsFirstFrame) {
  const QRect under = showWindowBeneath();
  const QRect counting = showCapsule(RecorderModel::Phase::countdown(3));
  const QRect overlaid = showOverlay();
  ASSERT_TRUE(under.contains(counting) && under.contains(overlaid))
      << "beneath " << place(under) << ", capsule " << place(counting) << ", overlay " << place(overlaid);

  // The take's screen source, left out as the program's privacy rules say, prepared
  // during the countdown as the recorder prepares it.
  RecordingPrivacy::setSettingsSource([] { return RecordingPrivacy::Settings{}; });
  const ScreenCaptureSource::ExclusionsFor exclusions = RecordingPrivacy::exclusions;
  const auto onScreen = ShareableContent::fetch();
  const CaptureTarget target{CaptureTarget::Display{onScreen.displays.at(0).displayID}};
  std::mutex mutex;
  X11ScreenStream* grabber = nullptr;
  std::vector<std::string> notices;
  std::vector<Subscription> following;
  const fs::path folder = dir / "take";
  fs::create_directories(folder);
  RecordingClock clock;
  ScreenCaptureSource::Environment environment{
      X11ScreenStream::factory(nullptr, {},
                               [&](X11ScreenStream& made) {
                                 std::lock_guard lock(mutex);
                                 grabber = &made;
                                 following.push_back(made.notices().subscribe([&](const std::string& notice) {
                                   std::lock_guard noted(mutex);
                                   notices.push_back(notice);
                                 }));
                               }),
      [] { return ShareableContent::fetch(); }, exclusions};
  auto source = ScreenCaptureSource::make({target, RecordingPreset::high, false, std::nullopt, false},
                                          target.resolve(onScreen, exclusions(onScreen)), folder, clock, environment);
  ASSERT_TRUE(testing::waitFor(source->start()));
  const auto composed = [&] {
    std::lock_guard lock(mutex);
    return grabber != nullptr ? grabber->counts().composed : 0L;
  };
  ASSERT_TRUE(testing::waitUntil([&] { return composed() >= 3; })) << "pictures of the countdown, composed";

  // The take starts: its first frame is the countdown's last picture; the capsule
  // then turns into the recording controls.
  clock.start();
  const QRect recording = showCapsule(RecorderModel::Phase::recording());
  ASSERT_TRUE(under.contains(recording)) << "beneath " << place(under) << ", capsule " << place(recording);
  const long before = composed();
  ASSERT_TRUE(testing::waitUntil([&] { return composed() >= before + 30; })) << "pictures of the take, composed";
  ASSERT_TRUE(testing::waitFor(source->stop(clock.time()), 60s));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(notices.empty()) << "nothing to warn of: " << notices.front();
  }

  const fs::path movie = folder / "screen.mov";
  ASSERT_TRUE(fs::exists(movie));
  const struct {
    const char* name;
    QRect area;
  } places[] = {{"the countdown capsule", counting}, {"the recording capsule", recording}, {"the overlay", overlaid}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    const Film film = Film::of(movie, place.area);
    ASSERT_GT(film.frames, 10);
    EXPECT_EQ(film.strayFrom(kBeneath), "") << "only the window beneath shows there";
  }
}

TEST_F(OwnWindowsOnDesktop, TheRecordCommandLeavesOutTheWindowsOfTheProgramRunningBesideIt) {
  const QRect under = showWindowBeneath();
  const QRect capsule = showCapsule(RecorderModel::Phase::recording());
  const QRect overlaid = showOverlay();
  ASSERT_TRUE(under.contains(capsule) && under.contains(overlaid))
      << "beneath " << place(under) << ", capsule " << place(capsule) << ", overlay " << place(overlaid);
  const fs::path takes = dir / "Takes";
  const auto run = testing::runCommand(
      {"env", "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "data").string(), BV_PROGRAM,
       "record", "--seconds", "2", "--no-mic", "--into", takes.string()},
      120s);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find(kOwnWindowsShowText), std::string::npos) << "this display can leave them out: " << run.err;
  const fs::path movie = fs::path(run.out.substr(0, run.out.find('\n'))) / "screen.mov";
  ASSERT_TRUE(fs::exists(movie)) << run.out;
  for (const QRect& area : {capsule, overlaid}) {
    const Film film = Film::of(movie, area);
    ASSERT_GT(film.frames, 10);
    EXPECT_EQ(film.strayFrom(kBeneath), "") << "only the window beneath shows there";
  }
}

}  // namespace
}  // namespace brevanto
