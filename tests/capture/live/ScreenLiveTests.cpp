/*
 * Runs screen targets and the cursor recorder against a real X display with real windows. The
 * first test compares the listed window with what xwininfo reports, then resolves window, display
 * and area targets from that listing until the window is gone. The second drives the pointer
 * through the desktop hands, lets the recorder write an event log, closes the log and reads the
 * file back line by line. The recorder works on the screen at half size, so logged positions are
 * half the pointer's.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <xcb/xcb.h>

#include "capture/QtTestSupport.h"
#include "capture/live/TestWindows.h"
#include "capture/screen/CaptureTarget.h"
#include "capture/screen/CursorRecorder.h"
#include "foundation/Files.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using K = CaptureEvent::Kind;
using testing::TestWindow;

namespace hands = testing::hands;

// After each of the hands' actions, more than 1/15 s: the cursor recorder looks at the
// cursor again before the next one, so each is logged apart.
void paced(const std::function<void()>& action) {
  action();
  // The cursor is looked at about every 67 ms, so 150 ms covers two looks.
  std::this_thread::sleep_for(150ms);
}

class ScreenSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  }

  static std::optional<ShareableContent::Window> listed(std::uint32_t id, bool present = true) {
    return testing::listedWindow(id, present);
  }
};

TEST_F(ScreenSession, TargetsResolveAgainstTheDisplaysMonitorsAndWindows) {
  const auto content = ShareableContent::fetch();
  ASSERT_EQ(content.displays.size(), 1u);
  const auto& display = content.displays[0];
  EXPECT_EQ(display.bounds, (CaptureGeometry::Rect{0, 0, 1920, 1080}));

  TestWindow window;
  const auto shown = listed(window.id());
  ASSERT_TRUE(shown) << "the window never appeared";
  EXPECT_EQ(shown->processID, ::getpid());
  EXPECT_EQ(shown->frame.width, 300);
  EXPECT_EQ(shown->frame.height, 200);
  // Where xwininfo sees it.
  const auto where = testing::runCommand({"xwininfo", "-id", std::to_string(window.id())}).out;
  EXPECT_NE(where.find("Absolute upper-left X:  " + std::to_string(int(shown->frame.x)) + "\n"), std::string::npos)
      << where;
  EXPECT_NE(where.find("Absolute upper-left Y:  " + std::to_string(int(shown->frame.y)) + "\n"), std::string::npos)
      << where;

  // Our own process is excluded, yet its window can still be resolved as a target below; the
  // display target carries the exclusions along in its filter.
  const CaptureTarget::Exclusions exclusions{{::getpid()}, {}};
  const auto now = ShareableContent::fetch();
  const auto windowTarget = CaptureTarget{CaptureTarget::Window{window.id()}}.resolve(now, exclusions);
  EXPECT_EQ(windowTarget.screenRect, shown->frame);
  EXPECT_EQ(windowTarget.nativePixels, (PixelSize{300, 200}));
  const auto displayTarget = CaptureTarget{CaptureTarget::Display{display.displayID}}.resolve(now, exclusions);
  EXPECT_EQ(displayTarget.nativePixels, (PixelSize{1920, 1080}));
  EXPECT_EQ(std::get<CaptureTarget::Filter::Display>(displayTarget.filter.value).exclusions, exclusions);
  const auto area = CaptureTarget{CaptureTarget::Area{display.displayID, {10, 20, 640, 360}}}.resolve(now, exclusions);
  EXPECT_EQ(area.screenRect, (CaptureGeometry::Rect{10, 20, 640, 360}));

  window.close();
  // close() only sends the request. The listing has to drop the window before the resolve below
  // can be expected to throw.
  ASSERT_TRUE(listed(window.id(), false)) << "the window never went";
  EXPECT_THROW(CaptureTarget{CaptureTarget::Window{window.id()}}.resolve(ShareableContent::fetch(), exclusions),
               CaptureTargetError);
}

TEST_F(ScreenSession, TheCursorRecorderLogsWhatXdotoolDoes) {
  TestWindow window({.handCursor = true});
  const auto shown = listed(window.id());
  ASSERT_TRUE(shown);
  // A point well inside the 300 by 200 window, clear of its edges, where the hand cursor shows.
  const int inX = int(shown->frame.x) + 100, inY = int(shown->frame.y) + 60;
  // The pointer starts outside the window, so the first move into it changes the cursor's shape.
  paced([] { hands::moveTo(1000, 800); });

  testing::ScratchFolder scratch;
  EventLog log(scratch.path());
  log.open();
  RecordingClock clock;
  clock.start();
  // The whole screen recorded at half its size.
  CursorRecorder recorder(CaptureGeometry{{0, 0, 1920, 1080}, {960, 540}}, clock, log);
  recorder.start();
  // Odd coordinates on purpose: at half scale they become 50.5 and 100.5, which a log of whole
  // pixels could not hold.
  paced([] { hands::moveTo(101, 201); });
  paced([&] { hands::moveTo(inX, inY); });
  paced([&] { hands::click(inX, inY); });
  paced([&] { hands::click(inX, inY, 1, 3); });
  paced([&] { hands::wheel(inX, inY, -1); });  // one step up
  paced([] { hands::moveTo(1000, 800); });
  paced([&] { hands::moveTo(inX, inY); });
  paced([] { hands::moveTo(1000, 800); });
  // Written before stop, so it must come out as the last line of the log.
  recorder.mark("done");
  recorder.stop();
  // Waits for the log to finish closing; reading the file earlier could miss its last lines.
  log.close().waitForFinished();

  std::vector<CaptureEvent> lines;
  std::ifstream file(log.url());
  for (std::string line; std::getline(file, line);) lines.push_back(CaptureEvent::fromJson(Json::parse(line)));
  ASSERT_FALSE(lines.empty());
  // Any failure below prints the whole log with it.
  SCOPED_TRACE(readFile(log.url()));
  EXPECT_EQ(lines.front().kind, K::geometry) << "the geometry line comes first";
  EXPECT_EQ(lines.back().kind, K::marker);

  // Divided as doubles, so an odd position keeps its half: 301 gives 150.5. Halves are exact in
  // binary, which is why plain equality works below.
  const double vx = inX / 2.0, vy = inY / 2.0;
  std::vector<std::tuple<K, int, double, double>> presses;
  std::vector<std::string> shapes;
  bool movedTo101 = false;
  for (const auto& l : lines) {
    if (l.kind == K::down || l.kind == K::up) presses.emplace_back(l.kind, *l.button, *l.x, *l.y);
    if (l.kind == K::scroll) {
      // The sign turns round on the way: the hands' -1, one step up, is logged as 1.
      EXPECT_EQ(l.dy, 1);
      EXPECT_EQ(*l.x, vx);
    }
    if (l.kind == K::cursor) shapes.push_back(*l.cursor);
    if (l.kind == K::move && l.x == 50.5 && l.y == 100.5) movedTo101 = true;
  }
  EXPECT_TRUE(movedTo101);
  // The plain click is logged as button 0 and the one made with 3 as button 1, each as a down and
  // an up at the same place.
  EXPECT_EQ(presses, (std::vector<std::tuple<K, int, double, double>>{
                         {K::down, 0, vx, vy}, {K::up, 0, vx, vy}, {K::down, 1, vx, vy}, {K::up, 1, vx, vy}}));
  // In and out of the window twice: the shape changes each time, but each
  // picture is saved once.
  ASSERT_GE(shapes.size(), 4u);
  // In, out, in and out give at least four changes but only two different shapes.
  EXPECT_EQ(std::set<std::string>(shapes.begin(), shapes.end()).size(), 2u);
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(log.cursorsFolder()))
    files.insert(entry.path().stem().string());
  // A picture's file name without its extension is the id the log's cursor lines use, so the two
  // sets must match exactly.
  EXPECT_EQ(files, std::set<std::string>(shapes.begin(), shapes.end()));
}

}  // namespace
}  // namespace brevanto
