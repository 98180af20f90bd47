/*
 * Checks how a log of capture events turns into a cursor track and what the track answers. Text
 * goes through parse, a file through load and decoded events through build; the result holds
 * resampled positions, clicks, cursor shapes and raw move times. Events carry seconds, while the
 * track and its look-ups use milliseconds. The number passed along with the events sets the
 * smoothing: a tiny value follows straight lines, a large one lags behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "model/project/CursorTrack.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// The kind stays at its default, which the tests below count on to yield a position sample.
CaptureEvent move(double t, double x, double y) {
  CaptureEvent e;
  e.t = t, e.x = x, e.y = y;
  return e;
}

// A line that fails is dropped by itself and the reading goes on. Here that covers text that is
// not JSON, an unknown kind, a move without a time, a press without x and a cursor without its
// name. The marker decodes but adds nothing to the track, even with a position.
TEST(CursorTrackTest, ReadsTheLogSkippingWhatDoesNotDecode) {
  const std::string log = R"({"t": 0.5, "kind": "move", "x": 10, "y": 20})"
                          "\n"
                          R"({"t": 0.25, "kind": "move", "x": 0, "y": 0})"
                          "\n"
                          "not json\n"
                          R"({"t": 0.6, "kind": "teleport", "x": 1, "y": 1})"
                          "\n"
                          R"({"kind": "move", "x": 1, "y": 1})"
                          "\n"
                          R"({"t": 0.7, "kind": "down", "x": 30, "y": 40, "button": 0})"
                          "\n"
                          R"({"t": 0.8, "kind": "down", "y": 40})"
                          "\n"
                          R"({"t": 0.9, "kind": "cursor", "cursor": "ibeam", "hotY": 8, "width": 16, "height": 24})"
                          "\n"
                          R"({"t": 1.0, "kind": "cursor", "hotX": 3})"
                          "\n"
                          R"({"t": 1.1, "kind": "marker", "x": 5, "y": 5, "note": "here"})"
                          "\n\n";
  const CursorTrack t = CursorTrack::parse(log, 0);
  // Move times keep the order of the log, 500 before 250, and include the press at 700.
  EXPECT_EQ(t.moveTimes, (std::vector<double>{500, 250, 700}));
  EXPECT_EQ(t.clicks, (std::vector<CursorTrack::Click>{{700, 30, 40}}));
  // The missing hotX reads as 0 instead of costing the line.
  EXPECT_EQ(t.shapes, (std::vector<CursorTrack::Shape>{{900, "ibeam", 0, 8, 16, 24}}));
  // Sorted before resampling: the grid starts at the earliest raw sample.
  ASSERT_FALSE(t.samples.empty());
  EXPECT_EQ(t.samples.front(), (CursorTrack::Sample{250, 0, 0}));
  EXPECT_EQ(t.span()->fromMs, 250);
}

TEST(CursorTrackTest, MissingFileAndBadTimesGiveNothingHarmful) {
  testing::ScratchFolder scratch;
  const CursorTrack none = CursorTrack::load(scratch / "events.jsonl", 0.5);
  EXPECT_TRUE(none.samples.empty() && none.clicks.empty() && none.shapes.empty() && none.moveTimes.empty());
  // An empty track has no position or shape to give, and counts as idle.
  EXPECT_FALSE(none.position(100));
  EXPECT_FALSE(none.shape(100));
  EXPECT_TRUE(none.isIdle(100, 1500));
  // A time far beyond the rest cannot blow the grid up; negative times are dropped.
  const CursorTrack t = CursorTrack::parse(R"({"t": 1, "kind": "move", "x": 1, "y": 1})"
                                           "\n"
                                           R"({"t": 1e300, "kind": "move", "x": 9, "y": 9})"
                                           "\n"
                                           R"({"t": -4, "kind": "down", "x": 9, "y": 9})"
                                           "\n",
                                           0.5);
  // The grid covers 1000 to 1500 ms in steps of 1000 / 120 ms, which is 60 steps and 61 points.
  // The sample at 1e300 adds none.
  EXPECT_EQ(t.samples.size(), 61u);
  EXPECT_TRUE(t.clicks.empty());
  // The temporary stream closes at the end of this statement, so the text is on disk before load
  // opens the file.
  std::ofstream(scratch / "events.jsonl") << R"({"t": 2.0, "kind": "move", "x": 100, "y": 50})"
                                          << "\n";
  EXPECT_EQ(CursorTrack::load(scratch / "events.jsonl", 0.6).samples.size(), 60u);
}

// Found by fuzzing: far from zero a grid step added to the time changes nothing,
// so a log whose times all lie there once grew its grid without end.
TEST(CursorTrackTest, TimesFarFromZeroStillMakeAShortGrid) {
  // Run in a child process so that a grid without end shows up as a timeout instead of hanging the
  // whole test program. At 1e23 ms neighbouring doubles lie about 1.7e7 apart, so adding a step of
  // 8.3 ms gives the same number again.
  const auto run = testing::runInChild([] {
    const CursorTrack t = CursorTrack::parse(R"({"t": 1e20, "kind": "move", "x": 1, "y": 1})"
                                             "\n"
                                             R"({"t": 1e20, "kind": "down", "x": 2, "y": 2})"
                                             "\n",
                                             0.5);
    // The child answers through its status: 0 when the grid is short and the press was kept.
    return !t.samples.empty() && t.samples.size() <= 61 && t.clicks.size() == 1 ? 0 : 1;
  });
  EXPECT_FALSE(run.timedOut) << "the grid did not end";
  EXPECT_EQ(run.status, 0);
}

TEST(CursorTrackTest, OneSampleMakesSixtyGridPoints) {
  const CursorTrack t = CursorTrack::build({move(2.0, 100, 50)}, 0.6);
  ASSERT_EQ(t.samples.size(), 60u);
  EXPECT_EQ(t.samples.front().t, 2000);
  EXPECT_NEAR(t.samples[1].t, 2008.333, 1e-3);
  // The last of the 60 points lies 59 steps after the first: 2000 + 59 * 8.333 = 2491.667.
  EXPECT_NEAR(t.samples.back().t, 2491.667, 1e-3);
  for (const auto& s : t.samples) EXPECT_EQ((std::pair{s.x, s.y}), (std::pair{100.0, 50.0}));
  // Times before the first sample or after the last get the nearest end's position.
  EXPECT_EQ(t.position(0), (CursorTrack::Point{100, 50}));
  EXPECT_EQ(t.position(1e6), (CursorTrack::Point{100, 50}));
}

TEST(CursorTrackTest, SmoothingFollowsWithLagOrStraightLines) {
  const std::vector<CaptureEvent> moves{move(0, 0, 0), move(0.1, 120, 60)};
  const CursorTrack straight = CursorTrack::build(moves, 0.005);
  // 50 ms in: halfway along the line, no lag.
  EXPECT_NEAR(straight.samples[6].x, 60, 1e-9);
  EXPECT_NEAR(straight.samples[6].y, 30, 1e-9);
  // 25 ms is a quarter of the 100 ms between the two moves, so x is a quarter of 120.
  EXPECT_NEAR(straight.position(25)->x, 30, 1e-9);
  const CursorTrack spring = CursorTrack::build(moves, 1);
  // The spring starts at the first sample and has not reached the target 100 ms later...
  EXPECT_LT(spring.position(200)->x, 110);
  EXPECT_GT(spring.position(200)->x, 10);
  // ...but settles on it within the tail.
  EXPECT_NEAR(spring.samples.back().x, 120, 3.0);
}

// The track is filled by hand, which keeps parsing and resampling out of these checks.
TEST(CursorTrackTest, LookUps) {
  CursorTrack t;
  t.clicks = {{1000, 1, 1}, {1500, 2, 2}};
  t.shapes = {{500, "arrow"}, {900, "hand"}};
  t.moveTimes = {100, 1000};
  // Progress is age over window: the click at 1000 is 600 ms old, 600 / 600 = 1, and still counts.
  // One millisecond later it has left the window.
  const auto recent = t.recentClicks(1600, 600);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_DOUBLE_EQ(recent[0].progress, 1.0);  // exactly as old as the window
  EXPECT_TRUE(t.recentClicks(1601, 600).size() == 1);
  EXPECT_EQ(t.shape(100)->id, "arrow");  // the first shape applies before its time too
  EXPECT_EQ(t.shape(950)->id, "hand");
  // The last move was at 1000, so at 2500 exactly 1500 ms have passed, which is not yet idle.
  // Before the first move, as at 50, the track is idle.
  EXPECT_FALSE(t.isIdle(2500, 1500));
  EXPECT_TRUE(t.isIdle(2501, 1500));
  EXPECT_TRUE(t.isIdle(50, 1500));
}

}  // namespace
}  // namespace brevanto
