// The floating camera bubble on the desktop session (openbox, no compositing
// manager): above other windows on every desktop, shaped so that its corners show
// the desktop, never taking the focus, and thrown to a corner by a real drag.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "capture/QtTestSupport.h"
#include "capture/bubble/BubblePanel.h"
#include "capture/bubble/CameraBubbleController.h"
#include "capture/live/TestWindows.h"
#include "capture/screen/X11ScreenStream.h"
#include "capture/session/RecordingPrivacy.h"
#include "support/Processes.h"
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

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  testing::runTool(args);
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
  QTest::qWait(300);
  const QRect g = panel->geometry();
  EXPECT_EQ(g, restingFrame(BubbleSize::medium, BubbleCorner::bottomRight, QRectF(available)).toRect());

  const std::string props = testing::runCommand({"xprop", "-id", std::to_string(panel->winId())}).out;
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;

  screenshot("bubble-on-desktop");
  EXPECT_EQ(screenPixel(g.x() + 2, g.y() + 2), before) << "the corner outside the circle shows the desktop";
  const auto inside = screenPixel(g.center().x(), g.center().y());
  EXPECT_GT(inside[0], 200) << "the camera inside";

  const std::string focus = testing::runCommand({"xdotool", "getwindowfocus"}).out;
  EXPECT_NE(std::atoll(focus.c_str()), static_cast<long long>(panel->winId()));

  // A drag up and to the left, let go in the top-left quarter, ends in the top-left
  // corner and is reported (the momentum's share is the placement tests').
  std::optional<BubbleCorner> told;
  bubble.onCornerChange = [&](BubbleCorner c) { told = c; };
  const QPoint c = g.center();
  xdotool({"mousemove", "--sync", std::to_string(c.x()), std::to_string(c.y())});
  QTest::qWait(100);
  xdotool({"mousedown", "1"});
  for (int i = 1; i <= 6; ++i) {
    xdotool({"mousemove", "--sync", std::to_string(c.x() - 150 * i), std::to_string(c.y() - 90 * i)});
    QTest::qWait(15);
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 3000));
  EXPECT_EQ(*told, BubbleCorner::topLeft);
  const QRect target = restingFrame(BubbleSize::medium, BubbleCorner::topLeft, QRectF(available)).toRect();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return (panel->geometry().topLeft() - target.topLeft()).manhattanLength() <= 2; }, 4000))
      << panel->geometry().x() << "," << panel->geometry().y();
  screenshot("bubble-thrown-top-left");
  EXPECT_NE(std::atoll(testing::runCommand({"xdotool", "getwindowfocus"}).out.c_str()),
            static_cast<long long>(panel->winId()))
      << "not even after a drag";
  bubble.hide();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 1000));
}

// What a take records of the screen while the bubble is up: our own windows are
// left out, so the bubble's inside is blanked; its corners outside the outline show
// what lies beneath, as on the screen.
TEST_F(BubbleOnDesktop, ATakeBlanksTheBubbleInsideItsOutlineAndKeepsTheDesktopAroundIt) {
  CameraBubbleController bubble;
  feed(bubble);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect g = restingFrame(BubbleSize::medium, BubbleCorner::bottomRight, QRectF(available)).toRect();
  // Another program's window under the bubble, so that what shows around it has a
  // colour of its own.
  testing::TestWindow beneath({.width = 600, .height = 600, .pixel = 0x336699, .pid = 4246});
  ASSERT_TRUE(testing::listedWindow(beneath.id()));
  // Kept whole on the screen, its frame included, or the window manager moves it.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  xdotool({"windowmove", "--sync", std::to_string(beneath.id()), std::to_string(screen.right() - 620),
           std::to_string(screen.bottom() - 640)});
  QTest::qWait(300);
  const auto desktop = screenPixel(g.x() + 2, g.y() + 2);
  ASSERT_EQ(desktop, (std::array<int, 3>{0x33, 0x66, 0x99}))
      << "the other window is under the bubble's place " << testing::listedWindow(beneath.id())->frame.x << ","
      << testing::listedWindow(beneath.id())->frame.y << " " << g.x() << "," << g.y();
  bubble.show(BubbleLook{.shape = BubbleShape::circle});
  BubblePanel* panel = bubble.panel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  QTest::qWait(300);
  ASSERT_GT(screenPixel(g.center().x(), g.center().y())[0], 200) << "the camera shows on the screen";

  RecordingPrivacy::setSettingsSource([] { return RecordingPrivacy::Settings{}; });
  const auto content = ShareableContent::fetch();
  const CaptureTarget::Filter filter{
      CaptureTarget::Filter::Display{content.displays.at(0).displayID, RecordingPrivacy::exclusions(content)}};
  X11ScreenStream stream(filter, StreamConfiguration{.framesPerSecond = 30}, {}, nullptr);
  SerialQueue queue("test.bubble.take");
  std::mutex mutex;
  PixelBufferRef latest;
  stream.addScreenOutput(queue, [&](const ScreenSample& sample) {
    std::lock_guard lock(mutex);
    if (sample.status == ScreenSample::Status::complete) latest = sample.picture;
  });
  ASSERT_TRUE(testing::waitFor(stream.startCapture()));
  ASSERT_TRUE(testing::waitUntil([&] {
    std::lock_guard lock(mutex);
    return latest != nullptr;
  }));
  PixelBufferRef p;
  {
    std::lock_guard lock(mutex);
    p = latest;
  }
  EXPECT_TRUE(testing::waitFor(stream.stopCapture()));
  RecordingPrivacy::setSettingsSource(nullptr);
  ASSERT_TRUE(p);
  const QImage picture(p->pixels(), p->width(), p->height(), p->stride(), QImage::Format_RGB32);
  const QImage around = picture.copy(g.adjusted(-40, -40, 40, 40));
  around.save(
      QString::fromStdString((std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "bubble-in-a-take.png").string()));
  const auto at = [&](int x, int y) {
    const QRgb c = picture.pixel(x, y);
    return std::array<int, 3>{qRed(c), qGreen(c), qBlue(c)};
  };
  screenshot("bubble-in-a-take-screen");
  EXPECT_EQ(at(g.center().x(), g.center().y()), (std::array<int, 3>{0, 0, 0})) << "blanked, never the camera";
  EXPECT_EQ(at(g.x() + g.width() / 2, g.y() + 4), (std::array<int, 3>{0, 0, 0})) << "inside, near the top edge";
  for (const QPoint corner : {g.topLeft() + QPoint(2, 2), g.topRight() + QPoint(-2, 2), g.bottomLeft() + QPoint(2, -2),
                              g.bottomRight() + QPoint(-2, -2)}) {
    SCOPED_TRACE(std::to_string(corner.x()) + "," + std::to_string(corner.y()));
    EXPECT_EQ(at(corner.x(), corner.y()), desktop) << "outside the circle: what lies beneath";
  }
  bubble.hide();
}

}  // namespace
}  // namespace brevanto
