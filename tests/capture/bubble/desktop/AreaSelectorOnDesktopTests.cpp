// The area selector on the desktop session with its one screen split into two
// monitors side by side, as a person with two displays sees it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include "capture/QtTestSupport.h"
#include "capture/bubble/AreaSelector.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// Two monitors on the session's 1920 × 1080 screen while it lives; the screen's own
// monitor comes back when they go, whatever the test did in between.
class SplitScreen {
 public:
  SplitScreen() {
    // A geometry reads width in pixels/millimetres, height likewise, then the offset. The two
    // halves of 960 pixels meet at x = 960 and together cover the 1920-pixel screen without
    // overlapping.
    testing::runTool({"xrandr", "--setmonitor", "bv-left", "960/254x1080/286+0+0", "screen"});
    testing::runTool({"xrandr", "--setmonitor", "bv-right", "960/254x1080/286+960+0", "none"});
  }
  ~SplitScreen() {
    testing::runCommand({"xrandr", "--delmonitor", "bv-right"});
    testing::runCommand({"xrandr", "--delmonitor", "bv-left"});
  }
};

// The defaults stand for a window that was not found: not viewable, and with an empty rectangle
// once placed() has read no numbers.
struct Placed {
  bool viewable = false;
  QRect geometry;
};

// Where the X server has a window and whether it shows.
Placed placed(WId id) {
  std::istringstream lines(testing::runCommand({"xwininfo", "-id", std::to_string(id)}).out);
  Placed p;
  int x = 0, y = 0, w = 0, h = 0;
  // Leaves the value alone on lines without the label, so each number survives the rest of the
  // output. atoi skips the blanks after the label and stops at the first non-digit. The match is
  // case-sensitive, which keeps "Border width:" from overwriting the width.
  const auto read = [](const std::string& line, const std::string& label, int& value) {
    if (const auto at = line.find(label); at != std::string::npos) value = std::atoi(line.c_str() + at + label.size());
  };
  for (std::string line; std::getline(lines, line);) {
    read(line, "Absolute upper-left X:", x);
    read(line, "Absolute upper-left Y:", y);
    read(line, "Width:", w);
    read(line, "Height:", h);
    if (line.find("Map State: IsViewable") != std::string::npos) p.viewable = true;
  }
  p.geometry = QRect(x, y, w, h);
  return p;
}

// How many windows on the server bear the overlays' title.
int overlaysOnServer() {
  // The tree lists windows at every depth, one to a line, so an overlay is found even when a
  // window manager has put it inside a frame. The quotes are part of the search, so a longer title
  // that merely contains these words is not counted.
  std::istringstream lines(testing::runCommand({"xwininfo", "-root", "-tree"}).out);
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"Select Area\"") != std::string::npos) ++count;
  return count;
}

// The whole screen as the person sees it, written to <build>/screenshots/<name>.png.
std::filesystem::path screenshot(const std::string& name) {
  const std::filesystem::path png = std::filesystem::path(BV_BINARY_DIR) / "screenshots" / (name + ".png");
  std::filesystem::create_directories(png.parent_path());
  // The pointer is left out of the picture so that it cannot cover a pixel a test reads, and -y
  // replaces the picture of an earlier run.
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                    "1920x1080", "-i", std::getenv("DISPLAY"), "-frames:v", "1", png.string()});
  return png;
}

// Which window each key press reached.
class KeyWatcher : public QObject {
 public:
  // Installed on the application, this sees the events of all its objects. Only top-level widgets
  // are recorded, so a press that also passes through a child widget or Qt's own window object is
  // not listed for those. Returning false lets the key go on to its target, which Escape needs to
  // end the selection.
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && target->isWidgetType() && static_cast<QWidget*>(target)->isWindow())
      reached.push_back({static_cast<QWidget*>(target), static_cast<QKeyEvent*>(event)->key()});
    return false;
  }
  std::vector<std::pair<QWidget*, int>> reached;
};

// The monitors are split before Qt starts, which reads them once.
class AreaSelectorOnDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the session both pointers stay null, which SetUp() turns into a skip and
    // TearDownTestSuite() into two harmless deletes.
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr) return;
    split = new SplitScreen;
    // QApplication keeps references to argc and argv for its whole life, so they must outlast this
    // function.
    static int argc = 1;
    static char name[] = "test_capture_bubble_desktop";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    // The application goes first, so it does not see its monitors change while it is still
    // running.
    delete std::exchange(app, nullptr);
    delete std::exchange(split, nullptr);
  }
  void SetUp() override {
    if (app == nullptr) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "Qt sees the two monitors as screens";
  }

  static inline SplitScreen* split = nullptr;
  static inline QApplication* app = nullptr;
};

TEST_F(AreaSelectorOnDesktop, TwoMonitorsGetAnOverlayEachThePointersHoldsTheKeyboardAndEscClosesBoth) {
  // Something on the left monitor for the overlays to dim.
  QWidget window;
  window.setWindowTitle(QStringLiteral("Under the overlays"));
  window.setStyleSheet(QStringLiteral("background: rgb(70, 130, 180)"));
  window.setGeometry(120, 140, 500, 320);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The pointer has to be on the right monitor before select() is called, because its place at
  // that moment decides which overlay gets the keyboard.
  testing::hands::moveTo(1400, 500);
  ASSERT_TRUE(testing::waitUntil([] { return QCursor::pos() == QPoint(1400, 500); }));

  AreaSelector selector;
  // The outer optional is empty until select() has finished; the inner one is empty when the
  // selection was cancelled.
  std::optional<std::optional<AreaSelection>> result;
  auto task = [&]() -> QCoro::Task<> { result = co_await selector.select(); }();
  ASSERT_FALSE(result) << "the selection opened";
  ASSERT_EQ(selector.overlays().size(), 2u);
  for (const auto& overlay : selector.overlays()) ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.data()));
  const QRect monitors[] = {{0, 0, 960, 1080}, {960, 0, 960, 1080}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Declared outside the wait so that the failure message can print the last place seen.
    Placed p;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          // Pending Qt events are run before each look, since the overlays share this thread and
          // could not react to the server otherwise.
          QCoreApplication::processEvents();
          p = placed(selector.overlays()[i]->winId());
          return p.viewable && p.geometry == monitors[i];
        },
        10s))
        << "at " << p.geometry.x() << "," << p.geometry.y() << " " << p.geometry.width() << "x" << p.geometry.height()
        << (p.viewable ? "" : ", not shown");
  }
  EXPECT_EQ(overlaysOnServer(), 2);
  EXPECT_NE(selector.model()->displays()[0].id, selector.model()->displays()[1].id);

  // The screen as the person sees it.
  // Each overlay paints its own monitor's pixels under the dim.
  const QImage shot(QString::fromStdString(screenshot("area-selection-two-monitors").string()));
  ASSERT_FALSE(shot.isNull());
  const QColor dimmed = testing::blend(Qt::black, QColor(70, 130, 180), 0.45);
  // (370, 300) is the centre of the window placed at (120, 140) with size 500 × 320. The same spot
  // on the right monitor, 960 columns further on, must not show its colour.
  EXPECT_TRUE(testing::near(shot.pixelColor(370, 300), dimmed, 6)) << testing::describe(shot.pixelColor(370, 300));
  EXPECT_FALSE(testing::near(shot.pixelColor(960 + 370, 300), dimmed, 6)) << "the left monitor shows on the right";

  // Keys go to the right monitor's overlay, where the pointer was, wherever the
  // pointer goes afterwards.
  KeyWatcher watcher;
  app->installEventFilter(&watcher);
  // With the pointer now over the left overlay, a key that still arrives at overlays()[1] shows
  // that the keyboard does not follow the pointer.
  testing::hands::moveTo(300, 500);
  testing::hands::key("a");
  ASSERT_TRUE(testing::waitUntil([&] { return !watcher.reached.empty(); }, 10s)) << "the key reached no overlay";
  EXPECT_EQ(watcher.reached.front().first, selector.overlays()[1].data());

  testing::hands::key("Escape");
  ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 10s)) << "Esc ended the selection";
  EXPECT_FALSE(*result) << "Esc cancels";
  EXPECT_FALSE(selector.isOpen());
  ASSERT_TRUE(testing::waitUntil(
      [] {
        // processEvents() does not carry out deferred deletions by itself, so they are sent
        // explicitly; an overlay waiting for deleteLater() could otherwise stay on the server
        // until the wait runs out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return overlaysOnServer() == 0;
      },
      10s))
      << "an overlay stayed on the screen";
  app->removeEventFilter(&watcher);
}

TEST_F(AreaSelectorOnDesktop, ADragOnTheRightMonitorRecordsItsOwnPixels) {
  testing::hands::moveTo(1100, 200);
  ASSERT_TRUE(testing::waitUntil([] { return QCursor::pos() == QPoint(1100, 200); }));
  AreaSelector selector;
  std::optional<std::optional<AreaSelection>> result;
  auto task = [&]() -> QCoro::Task<> { result = co_await selector.select(); }();
  ASSERT_EQ(selector.overlays().size(), 2u);
  for (const auto& overlay : selector.overlays()) ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.data()));
  // The drag runs from (1100, 200) by way of (1250, 300) to (1400, 400), which is 300 × 200
  // pixels. Less the right monitor's offset of 960, its left edge is at 1100 − 960 = 140.
  testing::hands::press();
  testing::hands::moveTo(1250, 300);
  testing::hands::moveTo(1400, 400);
  testing::hands::release();
  AreaSelectionModel& model = *selector.model();
  // The moves reach Qt through the X server some time after they are made, so the wait is for the
  // full size and not for the first rectangle drawn.
  ASSERT_TRUE(testing::waitUntil([&] { return model.rect && model.rect->size() == QSizeF(300, 200); }, 10s))
      << "the drag drew nothing";
  EXPECT_EQ(*model.rect, QRectF(140, 200, 300, 200)) << "kept local to the right monitor";
  // Copied while the selection is open, so the comparison after Return does not have to read the
  // model again.
  const std::uint32_t right = model.displays()[1].id;
  EXPECT_EQ(model.displayID, right);
  // The overlays have repainted before the picture is taken.
  for (const auto& overlay : selector.overlays()) testing::shownAtRest(*overlay);
  screenshot("area-selection-two-monitors-drawn");
  testing::hands::key("Return");
  ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 10s));
  // The inner optional must be filled here: Return confirms the area, where Escape in the test
  // above left it empty.
  ASSERT_TRUE(*result);
  EXPECT_TRUE((*result)->recordNow);
  // The target pairs the monitor's id with the local rectangle, so x stays 140 and not the 1100 of
  // the whole screen.
  EXPECT_EQ((*result)->target, (CaptureTarget{CaptureTarget::Area{right, {140, 200, 300, 200}}}));
}

}  // namespace
}  // namespace brevanto
