// The floating camera bubble on the desktop session (openbox, no compositing
// manager unless a test starts one): above other windows on every desktop, shaped
// so that its corners show the desktop, never taking the focus, and thrown to a
// corner by a real drag; over a compositing manager, a smooth edge and fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QVariantAnimation>
#include <QWindow>

#include "capture/QtTestSupport.h"
#include "capture/bubble/BubblePanel.h"
#include "capture/bubble/CameraBubbleController.h"
#include "capture/live/TestWindows.h"
#include "capture/screen/ScreenCaptureSource.h"
#include "capture/screen/X11ScreenStream.h"
#include "capture/session/RecordingPrivacy.h"
#include "design/Compositing.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// One pixel of the screen as the X server shows it: red, green, blue.
std::array<int, 3> screenPixel(int x, int y) {
  const auto out = testing::runCommand(
                       {"ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "1x1",
                        "-i", std::string(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y),
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
                       .out;
  if (out.size() < 3) return {-1, -1, -1};
  return {static_cast<unsigned char>(out[0]), static_cast<unsigned char>(out[1]), static_cast<unsigned char>(out[2])};
}

void screenshot(const std::string& name) {
  const std::filesystem::path png = std::filesystem::path(BV_BINARY_DIR) / "screenshots" / (name + ".png");
  std::filesystem::create_directories(png.parent_path());
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i",
                    std::getenv("DISPLAY"), "-frames:v", "1", png.string()});
}

class BubbleOnDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr) return;
    static int argc = 1;
    static char name[] = "test_capture_bubble_desktop";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() { delete std::exchange(app, nullptr); }
  void SetUp() override {
    if (app == nullptr) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  }

  // A bright camera frame: the bubble's inside shows it.
  static void feed(CameraBubbleController& c) {
    auto b = std::make_shared<PixelBuffer>(640, 360);
    std::fill(b->luma(), b->luma() + std::size_t(b->lumaStride()) * 360, std::uint8_t(235));
    std::fill(b->chroma(), b->chroma() + std::size_t(b->chromaStride()) * 180, std::uint8_t(128));
    c.renderer()->consume({b, 1}, 0);
  }

  // Another program's window under the bubble's resting place, so that what shows
  // around the bubble has a colour of its own (0x336699); returned once the screen
  // shows it there.
  static std::unique_ptr<testing::TestWindow> windowBeneath() {
    auto beneath = std::make_unique<testing::TestWindow>(
        testing::TestWindow::Options{.width = 600, .height = 600, .pixel = 0x336699, .pid = 4246});
    EXPECT_TRUE(testing::listedWindow(beneath->id()));
    // Kept whole on the screen, its frame included, or the window manager moves it.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    testing::hands::moveWindow(std::to_string(beneath->id()), screen.right() - 620, screen.bottom() - 640);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return screenPixel(screen.right() - 320, screen.bottom() - 300) == std::array<int, 3>{0x33, 0x66, 0x99};
        },
        10000))
        << "the window beneath never showed";
    return beneath;
  }

  static inline QApplication* app = nullptr;
};

TEST_F(BubbleOnDesktop, ItFloatsOnEveryDesktopShowsTheDesktopAtItsCornersAndNeverTakesTheFocus) {
  CameraBubbleController bubble;
  feed(bubble);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const auto before = screenPixel(available.right() - 24 - 220 + 2, available.bottom() - 24 - 220 + 2);
  bubble.show(BubbleLook{.shape = BubbleShape::circle});
  BubblePanel* panel = bubble.panel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  // Drawn: the camera at its middle, the desktop at its corner.
  const QRect shown = restingFrame(BubbleSize::medium, BubbleCorner::bottomRight, QRectF(available)).toRect();
  // What is drawn is checked below, after the screenshot: only waited for here.
  (void)QTest::qWaitFor(
      [&] {
        return screenPixel(shown.center().x(), shown.center().y())[0] > 200 &&
               screenPixel(shown.x() + 2, shown.y() + 2) == before;
      },
      10000);
  const QRect g = panel->geometry();
  EXPECT_EQ(g, restingFrame(BubbleSize::medium, BubbleCorner::bottomRight, QRectF(available)).toRect());

  const std::string props = testing::runCommand({"xprop", "-id", std::to_string(panel->winId())}).out;
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;

  screenshot("bubble-on-desktop");
  EXPECT_EQ(screenPixel(g.x() + 2, g.y() + 2), before) << "the corner outside the circle shows the desktop";
  const auto inside = screenPixel(g.center().x(), g.center().y());
  EXPECT_GT(inside[0], 200) << "the camera inside";

  EXPECT_NE(testing::hands::focusedWindow(), std::to_string(panel->winId()));

  // A drag up and to the left, let go in the top-left quarter, ends in the top-left
  // corner and is reported (the momentum's share is the placement tests').
  std::optional<BubbleCorner> told;
  bubble.onCornerChange = [&](BubbleCorner c) { told = c; };
  const QPoint c = g.center();
  testing::hands::moveTo(c.x(), c.y());
  // The panel has the pointer before the button goes down on it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->underMouse(); }, 5000)) << "the pointer never reached the bubble";
  testing::hands::press();
  for (int i = 1; i <= 6; ++i) {
    testing::hands::moveTo(c.x() - 150 * i, c.y() - 90 * i);
    QTest::qWait(15);  // a throw's pace, which its momentum is measured by
  }
  testing::hands::release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 3000));
  EXPECT_EQ(*told, BubbleCorner::topLeft);
  const QRect target = restingFrame(BubbleSize::medium, BubbleCorner::topLeft, QRectF(available)).toRect();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return (panel->geometry().topLeft() - target.topLeft()).manhattanLength() <= 2; }, 4000))
      << panel->geometry().x() << "," << panel->geometry().y();
  screenshot("bubble-thrown-top-left");
  EXPECT_NE(testing::hands::focusedWindow(), std::to_string(panel->winId())) << "not even after a drag";
  bubble.hide();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 1000));
}

// What a take records of the screen while the bubble is up: our own windows are
// left out (the camera has a track of its own, which the edit draws as its bubble),
// so screen.mov shows what lies beneath the bubble, inside its outline and around it.
TEST_F(BubbleOnDesktop, ATakeLeavesTheBubbleOutAndShowsWhatLiesBeneathIt) {
  CameraBubbleController bubble;
  feed(bubble);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect g = restingFrame(BubbleSize::medium, BubbleCorner::bottomRight, QRectF(available)).toRect();
  const auto beneath = windowBeneath();
  const auto desktop = screenPixel(g.x() + 2, g.y() + 2);
  ASSERT_EQ(desktop, (std::array<int, 3>{0x33, 0x66, 0x99}))
      << "the other window is under the bubble's place " << testing::listedWindow(beneath->id())->frame.x << ","
      << testing::listedWindow(beneath->id())->frame.y << " " << g.x() << "," << g.y();
  bubble.show(BubbleLook{.shape = BubbleShape::circle});
  BubblePanel* panel = bubble.panel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  (void)QTest::qWaitFor([&] { return screenPixel(g.center().x(), g.center().y())[0] > 200; }, 10000);
  ASSERT_GT(screenPixel(g.center().x(), g.center().y())[0], 200) << "the camera shows on the screen";

  // A take of the whole display, left out as the program's privacy rules say.
  RecordingPrivacy::setSettingsSource([] { return RecordingPrivacy::Settings{}; });
  const auto exclusions = [](const ShareableContent& content) { return RecordingPrivacy::exclusions(content); };
  const auto content = ShareableContent::fetch();
  const CaptureTarget target{CaptureTarget::Display{content.displays.at(0).displayID}};
  testing::ScratchFolder folder;
  RecordingClock clock;
  ScreenCaptureSource::Environment environment{X11ScreenStream::factory(nullptr),
                                               [] { return ShareableContent::fetch(); }, exclusions};
  auto source =
      ScreenCaptureSource::make({target, RecordingPreset::high, false, std::nullopt, false},
                                target.resolve(content, exclusions(content)), folder.path(), clock, environment);
  clock.start();
  ASSERT_TRUE(testing::waitFor(source->start()));
  QTest::qWait(1500);  // the take runs a while: its last frame is probed below
  const TakeTime end = clock.time();
  ASSERT_TRUE(testing::waitFor(source->stop(end), 60s));
  RecordingPrivacy::setSettingsSource(nullptr);
  bubble.hide();

  // The take decoded: pixels of its last frame probed through ffmpeg's crop.
  const std::filesystem::path movie = folder / "screen.mov";
  ASSERT_TRUE(std::filesystem::exists(movie));
  const std::filesystem::path png = std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "bubble-in-a-take.png";
  std::filesystem::create_directories(png.parent_path());
  // The take's last frame: a loaded machine may have dropped every frame of its last
  // half second, so the whole file is decoded and the last picture kept.
  testing::ffmpeg({"-i", movie.string(), "-vf",
                   "crop=" + std::to_string(g.width() + 80) + ":" + std::to_string(g.height() + 80) + ":" +
                       std::to_string(g.x() - 40) + ":" + std::to_string(g.y() - 40),
                   "-update", "1", "-y", png.string()});
  const auto probe = [&](int x, int y) {
    const auto out = testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", movie.string(), "-vf",
                                          "format=rgb24,crop=1:1:" + std::to_string(x) + ":" + std::to_string(y), "-f",
                                          "rawvideo", "-pix_fmt", "rgb24", "-"})
                         .out;
    // One pixel a frame: the last three bytes are the last frame's.
    if (out.size() < 3) return std::array<int, 3>{-1, -1, -1};
    const std::size_t at = out.size() - 3;
    return std::array<int, 3>{static_cast<unsigned char>(out[at]), static_cast<unsigned char>(out[at + 1]),
                              static_cast<unsigned char>(out[at + 2])};
  };
  // The encoder keeps colours within a few levels.
  const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    if (a[0] < 0) return false;  // nothing decoded
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 12) return false;
    return true;
  };
  const auto text = [](std::array<int, 3> c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  };
  screenshot("bubble-in-a-take-screen");
  for (const QPoint inside : {g.center(), QPoint(g.x() + g.width() / 2, g.y() + 6)}) {
    const auto c = probe(inside.x(), inside.y());
    EXPECT_TRUE(near(c, desktop)) << "inside, what lies beneath, never the camera: " << text(c);
  }
  for (const QPoint corner : {g.topLeft() + QPoint(3, 3), g.topRight() + QPoint(-3, 3), g.bottomLeft() + QPoint(3, -3),
                              g.bottomRight() + QPoint(-3, -3)}) {
    const auto c = probe(corner.x(), corner.y());
    EXPECT_TRUE(near(c, desktop)) << "outside the circle, what lies beneath, at " << corner.x() << "," << corner.y()
                                  << ": " << text(c);
  }
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Over a compositing manager (xcompmgr, started on this test's own display) the
// bubble is a see-through window: its edge is drawn smooth, the pixels it half
// covers mixing the camera with what lies beneath, and it fades in and out.
TEST_F(BubbleOnDesktop, OverACompositingManagerItsEdgeIsSmoothAndItFadesInAndOut) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect g = restingFrame(BubbleSize::medium, BubbleCorner::bottomRight, QRectF(available)).toRect();
  const auto beneath = windowBeneath();
  testing::StartedProgram compositor({"xcompmgr"});
  ASSERT_TRUE(QTest::qWaitFor([] { return Compositing::managerRuns(); }, 5000)) << "xcompmgr owns the screen";

  // The bubble's middle filmed while it fades out: 8 by 8 pixels, 60 a second, each
  // frame written as it is taken, until the test has seen the window again.
  testing::ScratchFolder folder;
  const std::filesystem::path film = folder.path() / "middle.gray";
  const QPoint middle = g.center();
  const auto filmedFrames = [&] {
    std::error_code error;
    const auto size = std::filesystem::file_size(film, error);
    return error ? 0 : static_cast<long>(size / 64);
  };
  testing::StartedProgram filming({"ffmpeg",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-f",
                                   "x11grab",
                                   "-draw_mouse",
                                   "0",
                                   "-framerate",
                                   "60",
                                   "-video_size",
                                   "8x8",
                                   "-i",
                                   std::string(std::getenv("DISPLAY")) + "+" + std::to_string(middle.x() - 4) + "," +
                                       std::to_string(middle.y() - 4),
                                   "-t",
                                   "60",
                                   "-flush_packets",
                                   "1",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "gray",
                                   film.string()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return filmedFrames() >= 10; }, 20000)) << "the window beneath filmed";
  CameraBubbleController bubble;
  feed(bubble);
  bubble.show(BubbleLook{.shape = BubbleShape::circle});
  BubblePanel* panel = bubble.panel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->translucent());
  // The fade in, as the panel's opacity animation steps it: it begins once the panel
  // is on the screen and passes through the opacities between.
  auto* fade = panel->findChild<QVariantAnimation*>(QStringLiteral("bubble-fade"));
  ASSERT_TRUE(fade);
  std::vector<double> fadeIn;
  bool exposedAtFirstStep = false;
  QObject::connect(fade, &QVariantAnimation::valueChanged, panel, [&](const QVariant& v) {
    if (fadeIn.empty()) exposedAtFirstStep = panel->windowHandle() && panel->windowHandle()->isExposed();
    fadeIn.push_back(v.toDouble());
  });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !fadeIn.empty() && fadeIn.back() == 1.0 && fade->state() == QAbstractAnimation::Stopped; }, 10000))
      << "the fade in ends";
  EXPECT_TRUE(exposedAtFirstStep) << "the fade begins with the panel on the screen";
  EXPECT_TRUE(std::any_of(fadeIn.begin(), fadeIn.end(), [](double v) { return v > 0.1 && v < 0.9; }))
      << "a step of the fade in";
  // Photographed once the outline has settled (no motion of the panel runs) and the
  // compositing manager shows the camera whole.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto motions = panel->findChildren<QVariantAnimation*>();
        return std::none_of(motions.begin(), motions.end(),
                            [](const QVariantAnimation* m) { return m->state() == QAbstractAnimation::Running; });
      },
      10000))
      << "the outline settles";
  ASSERT_TRUE(QTest::qWaitFor([&] { return screenPixel(middle.x(), middle.y())[0] > 220; }, 10000))
      << "the camera shows at the middle";
  screenshot("bubble-composited");
  const QImage shot = QImage(QString::fromStdString(
      (std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "bubble-composited.png").string()));
  ASSERT_FALSE(shot.isNull());
  bubble.hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 10000))
      << "the fade out runs on this thread's events";
  const long hiddenAt = filmedFrames();
  ASSERT_TRUE(QTest::qWaitFor([&] { return filmedFrames() >= hiddenAt + 10; }, 20000)) << "the window again, filmed";
  filming.sendSignal(SIGINT);
  filming.wait(std::chrono::seconds(20));

  // Each frame's mean grey: the window beneath (about 92), then the camera (near
  // white), then the window again, with frames of the fade out in between.
  std::ifstream in(film, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> greys;
  for (std::size_t at = 0; at + 64 <= bytes.size(); at += 64) {
    double sum = 0;
    for (std::size_t i = 0; i < 64; ++i) sum += static_cast<unsigned char>(bytes[at + i]);
    greys.push_back(sum / 64);
  }
  ASSERT_GT(greys.size(), 20U);
  std::ostringstream filmed;
  for (const double v : greys) filmed << static_cast<int>(v) << ' ';
  SCOPED_TRACE("the middle's greys: " + filmed.str());
  EXPECT_LT(greys.front(), 110) << "the window beneath first";
  const auto brightest = std::max_element(greys.begin(), greys.end());
  ASSERT_GT(*brightest, 220) << "the camera shows";
  const auto between = [](double v) { return v > 110 && v < 210; };
  EXPECT_TRUE(std::any_of(brightest, greys.end(), between)) << "a frame of the fade out";
  EXPECT_LT(greys.back(), 110) << "gone at the end";

  // Across the circle's edge, along rows above and below the middle, some pixel is
  // neither the window beneath nor the camera: the edge is drawn half covered.
  const QRgb under = shot.pixel(g.x() + 2, g.y() + 2);
  ASSERT_EQ(qRed(under), 0x33) << "the window beneath shows at the corner";
  int smoothRows = 0;
  for (const double dy : {-0.6, -0.35, 0.35, 0.6}) {
    const int y = middle.y() + static_cast<int>(dy * g.height() / 2);
    bool mixed = false;
    for (int x = g.x(); x < middle.x(); ++x) {
      const int red = qRed(shot.pixel(x, y));
      mixed = mixed || (red > 0x33 + 16 && red < 235);
    }
    smoothRows += mixed;
  }
  EXPECT_GE(smoothRows, 3) << "rows whose edge pixel mixes the two";
}

}  // namespace
}  // namespace brevanto
