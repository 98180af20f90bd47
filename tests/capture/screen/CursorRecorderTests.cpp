/*
 * Drives a cursor recorder with a hand-fed pointer and a clock the test sets, then reads back the
 * event log it wrote. Pointer events carry their own host time, while markers and slates are
 * stamped from the clock's current time. The clock turns both into take time, leaving out pauses.
 * Each test feeds its events first and calls the fixture's reader last, since reading stops the
 * recorder and closes the log.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "capture/QtTestSupport.h"
#include "capture/screen/CursorRecorder.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using K = CaptureEvent::Kind;
using P = PointerEvent::Type;

// A pointer the test drives by hand, with the cursor it says is showing.
class FakePointer : public PointerSource {
 public:
  bool start(std::function<void(const PointerEvent&)> h) override {
    handler = std::move(h);
    return true;
  }
  void stop() override { stopped = true; }
  std::optional<CursorShape> currentCursor() override {
    ++checks;
    return shape;
  }
  // Runs the handler on the calling thread, so its effect on the number of looks can be checked
  // right after a send. Before start or after stop the event is dropped.
  void send(PointerEvent e) {
    if (!stopped && handler) handler(e);
  }

  std::function<void(const PointerEvent&)> handler;
  bool stopped = false;
  // Counts the times the cursor was asked for, including those that found none.
  int checks = 0;
  std::optional<CursorShape> shape;
};

// A picture 2 wide and 3 high with its hot spot at (1, 2). Equal colours give equal pictures, and
// so the same cursor ID.
CursorShape shape(std::uint32_t colour) { return {CursorImage{2, 3, std::vector<std::uint32_t>(6, colour)}, 1, 2}; }

class CursorRecorderTest : public testing::ScratchTest {
 protected:
  // Cursor pictures go through Qt's image writers, which need the application made.
  static void SetUpTestSuite() { testing::ensureQtApplication(); }
  // The raw pointer is taken before ownership moves into the recorder, so it may be used only
  // while the recorder lives.
  void SetUp() override {
    log.open();
    auto owned = std::make_unique<FakePointer>();
    pointer = owned.get();
    // A 1512 x 982 point area at (100, 50) recorded at twice its size.
    recorder = std::make_unique<CursorRecorder>(CaptureGeometry{{100, 50, 1512, 982}, {3024, 1964}}, clock, log,
                                                std::move(owned));
  }

  PointerEvent at(HostTime time, P type, double x = 0, double y = 0) {
    PointerEvent e;
    e.time = time, e.type = type, e.x = x, e.y = y;
    return e;
  }

  // Waits for the log to close before reading, so that every line is in the file. A test may have
  // stopped the recorder already, so a second stop has to be harmless.
  std::vector<CaptureEvent> lines() {
    recorder->stop();
    log.close().waitForFinished();
    std::ifstream file(log.url());
    std::vector<CaptureEvent> out;
    for (std::string line; std::getline(file, line);) out.push_back(CaptureEvent::fromJson(Json::parse(line)));
    return out;
  }

  std::size_t cursorFiles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(log.cursorsFolder())) ++n;
    return n;
  }

  HostTime now{100s};
  RecordingClock clock{[this] { return now; }};
  EventLog log{dir};
  FakePointer* pointer = nullptr;
  // Declared last, so it is destroyed before the clock and the log it was given.
  std::unique_ptr<CursorRecorder> recorder;
};

// Positions become (point - area origin) x 2: x 200.26 gives 200.52, written as 200.5, and y 150
// gives 200. The release at (50, 40) gives (-100, -20).
TEST_F(CursorRecorderTest, PointerEventsBecomeLinesInVideoPixels) {
  recorder->start();
  pointer->send(at(99s, P::down, 500, 500));  // before the take: nothing
  clock.start();                              // take time 0 at host 100 s
  PointerEvent down = at(101s, P::down, 200.26, 150);
  down.button = 0;
  pointer->send(down);
  PointerEvent drag = at(101'500ms, P::move, 250, 150);
  // A move with this flag set is logged as a drag, not as a move.
  drag.dragging = true;
  pointer->send(drag);
  PointerEvent up = at(102s, P::up, 50, 40);  // outside the area: not clamped
  up.button = 1;
  pointer->send(up);
  PointerEvent scroll = at(103s, P::scroll, 100, 50);
  scroll.dy = -1;
  pointer->send(scroll);

  const auto got = lines();
  // An assert, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(got.size(), 5u);
  CaptureEvent geometry;
  // The origin is in desktop points but the size is in video pixels; a reader needs both to map
  // positions back.
  geometry.kind = K::geometry, geometry.t = 0, geometry.x = 100, geometry.y = 50, geometry.width = 3024,
  geometry.height = 1964;
  EXPECT_EQ(got[0], geometry) << "the geometry line comes first";
  EXPECT_EQ(got[1].kind, K::down);
  EXPECT_EQ(got[1].t, 1);
  EXPECT_EQ(got[1].x, 200.5);
  EXPECT_EQ(got[1].y, 200);
  EXPECT_EQ(got[1].button, 0);
  EXPECT_EQ(got[2].kind, K::drag);
  EXPECT_EQ(got[3].kind, K::up);
  EXPECT_EQ(got[3].button, 1);
  EXPECT_EQ(got[3].x, -100);
  EXPECT_EQ(got[3].y, -20);
  EXPECT_EQ(got[4].kind, K::scroll);
  EXPECT_EQ(got[4].dy, -1);
  EXPECT_EQ(got[4].dx, 0);
}

TEST_F(CursorRecorderTest, CursorShapesAreLookedAtAtMost15TimesASecondAndSavedOnce) {
  recorder->start();
  clock.start();
  const auto white = shape(0xffffffff), black = shape(0xff000000);
  pointer->shape = white;
  pointer->send(at(100s, P::move));
  pointer->shape = black;
  pointer->send(at(100'050ms, P::move));  // 50 ms later: not looked at
  EXPECT_EQ(pointer->checks, 1);
  // 1/15 s is about 66.7 ms, so 67 ms is just late enough for a second look.
  pointer->send(at(100'067ms, P::move));  // 1/15 s after the first look: the black shape
  pointer->send(at(100'200ms, P::move));  // the same shape: no line
  pointer->shape = white;
  pointer->send(at(100'300ms, P::move));  // back to white: a line, no new picture
  // No cursor to show: the look adds no line, so the list below ends at 0.3 s.
  pointer->shape.reset();
  pointer->send(at(100'400ms, P::move));

  std::vector<std::pair<double, std::string>> cursors;
  for (const auto& line : lines())
    if (line.kind == K::cursor) {
      cursors.emplace_back(line.t, *line.cursor);
      EXPECT_EQ(line.hotX, 2);  // scaled by the video's two pixels per point
      EXPECT_EQ(line.hotY, 4);
      EXPECT_EQ(line.width, 4);
      EXPECT_EQ(line.height, 6);
    }
  const std::string whiteID = *cursorID(white.image), blackID = *cursorID(black.image);
  EXPECT_EQ(cursors, (std::vector<std::pair<double, std::string>>{{0, whiteID}, {0.067, blackID}, {0.3, whiteID}}));
  // Three cursor lines share two pictures, as the return to white reuses the first file.
  EXPECT_EQ(cursorFiles(), 2u);
}

// The take starts at host 100 s and is paused from 102 s to 105 s, so those 3 s drop out: host 106
// s is take time 3 s, and the slate at 108 s falls at 5 s. Markers before the start or during the
// pause leave no line.
TEST_F(CursorRecorderTest, NothingIsWrittenWhilePausedAndMarkersKeepGoingAfterTheStop) {
  recorder->start();
  recorder->mark("before the start");
  clock.start();
  now = 102s;
  recorder->mark("one");
  clock.pause();
  now = 103s;
  pointer->shape = shape(0xff00ff00);
  pointer->send(at(103s, P::move, 10, 10));  // paused: no line, no look at the cursor
  recorder->mark("paused");
  recorder->slate("paused too");
  EXPECT_EQ(pointer->checks, 0);
  now = 105s;
  clock.resume();
  pointer->send(at(106s, P::move, 10, 10));  // take time 3 s: the first look since the pause
  recorder->stop();
  pointer->send(at(107s, P::move, 10, 10));  // stopped: nothing
  now = 108s;
  // The log stays open after the recorder stops, so this is still written; the slash and quotes
  // check that the note survives JSON escaping.
  recorder->slate("after the stop/still \"written\"");

  std::vector<std::tuple<K, double, std::string>> got;
  for (const auto& line : lines()) got.emplace_back(line.kind, line.t, line.note.value_or(""));
  EXPECT_EQ(got, (std::vector<std::tuple<K, double, std::string>>{
                     {K::geometry, 0, ""},
                     {K::marker, 2, "one"},
                     {K::move, 3, ""},
                     {K::cursor, 3, ""},
                     {K::slate, 5, "after the stop/still \"written\""},
                 }));
}

}  // namespace
}  // namespace brevanto
