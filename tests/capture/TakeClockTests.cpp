#include <gtest/gtest.h>

#include <chrono>

#include "capture/FrameGrid.h"
#include "capture/RecordingClock.h"
#include "capture/Timebase.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

HostTime at(double seconds) { return std::chrono::duration_cast<HostTime>(Seconds(seconds)); }

TEST(Timebase, TakeTimeStandsStillDuringPauses) {
  Timebase tb;
  tb.startAt(100s);
  tb.pauseAt(110s);
  EXPECT_EQ(tb.time(112s), 10s);  // during the pause
  tb.resumeAt(115s);
  EXPECT_EQ(tb.time(120s), 15s);
  EXPECT_EQ(tb.time(90s), 0s);  // never negative

  struct Case {
    HostTime host;
    std::optional<TakeTime> expected;
  };
  const Case cases[] = {
      {105s, 5s},
      {112s, std::nullopt},
      {110s, std::nullopt},
      {115s, 10s},
      {99s, std::nullopt},
      {100s, 0s},
      {at(114.999999999), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.count());
    EXPECT_EQ(tb.sampleTime(c.host), c.expected);
  }

  // A pause under way drops everything from its start on.
  tb.pauseAt(130s);
  EXPECT_EQ(tb.sampleTime(130s), std::nullopt);
  EXPECT_EQ(tb.sampleTime(200s), std::nullopt);
  EXPECT_EQ(tb.sampleTime(125s), 20s);
  EXPECT_EQ(tb.time(500s), 25s);
  tb.pauseAt(140s);  // a second pause keeps the first start
  EXPECT_EQ(tb.pausedAt, 130s);
}

TEST(Timebase, EdgesOfPausingAndResuming) {
  Timebase never;
  EXPECT_EQ(never.time(50s), 0s);
  EXPECT_EQ(never.sampleTime(50s), std::nullopt);
  never.pauseAt(10s);  // not started: no pause
  EXPECT_EQ(never, Timebase{});

  Timebase tb;
  tb.startAt(10s);
  const Timebase before = tb;
  tb.resumeAt(20s);  // not paused: nothing
  EXPECT_EQ(tb, before);
  tb.pauseAt(20s);
  tb.resumeAt(20s);  // at the pause's start: no range
  EXPECT_TRUE(tb.pauses.empty());
  EXPECT_FALSE(tb.pausedAt);
  tb.pauseAt(30s);
  tb.resumeAt(40s);
  tb.pauseAt(50s);
  tb.resumeAt(55s);
  EXPECT_EQ(tb.sampleTime(60s), 35s);  // both pauses left out
  EXPECT_EQ(tb.sampleTime(52s), std::nullopt);
  tb.startAt(100s);  // a new start forgets the pauses
  EXPECT_TRUE(tb.pauses.empty());
  EXPECT_EQ(tb.sampleTime(101s), 1s);
}

TEST(RecordingClock, MapsTheHostClockItReads) {
  HostTime now = 1000s;
  RecordingClock clock([&] { return now; });
  EXPECT_EQ(clock.time(), 0s);
  clock.start();
  now = 1004s;
  clock.pause();
  now = 1010s;
  EXPECT_EQ(clock.time(), 4s);
  EXPECT_EQ(clock.sampleTime(1005s), std::nullopt);
  clock.resume();
  now = 1011s;
  EXPECT_EQ(clock.time(), 5s);
  EXPECT_EQ(clock.sampleTime(1010s), 4s);
  EXPECT_EQ(clock.timebase().pauses, (std::vector<Timebase::Pause>{{1004s, 1010s}}));

  RecordingClock real;
  const HostTime before = hostTimeNow();
  real.start();
  EXPECT_GE(real.now(), before);
  EXPECT_GE(real.time(), 0s);
}

TEST(FrameGrid, FramesLandOnTheNearestSlotOnce) {
  FrameGrid grid(30);
  auto placed = grid.place(at(0.05));
  EXPECT_EQ(placed, (FrameGrid::Placement{{1, 1}, 1, false}));
  EXPECT_EQ(grid.origin(), TakeTime(16'666'667));  // within one interval after zero
  EXPECT_EQ(grid.slotTime(1), at(0.05));

  struct Step {
    double seconds;
    FrameGrid::Placement expected;
  };
  const Step steps[] = {
      {0.08, {{2, 2}, 2, false}}, {0.19, {{3, 5}, 5, false}},  // slots 3 and 4 were skipped
      {0.09, {{6, 6}, 2, true}},                               // slot 2 is taken
      {0.12, {{6, 6}, 3, true}},  {0.19, {{6, 6}, 5, true}},   // the same frame twice
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.seconds);
    EXPECT_EQ(grid.place(at(s.seconds)), s.expected);
  }
  EXPECT_EQ(grid.advance(at(0.32)), (FrameGrid::SlotRange{6, 10}));
  EXPECT_EQ(grid.lastSlot(), 9);
  EXPECT_TRUE(grid.advance(at(0.33)).empty());  // slot 9 holds it already
  EXPECT_EQ(grid.place(at(0.34)), (FrameGrid::Placement{{10, 10}, 10, false}));
}

TEST(FrameGrid, AdvanceNeedsAFirstFrame) {
  FrameGrid grid(60);
  EXPECT_EQ(grid.advance(at(1.0)), (FrameGrid::SlotRange{0, 0}));
  EXPECT_EQ(grid.place(at(0)), (FrameGrid::Placement{{0, 0}, 0, false}));
  EXPECT_EQ(grid.origin(), 0s);
  EXPECT_TRUE(grid.advance(at(-1)).empty());  // before the origin
  // An hour of 60 fps lands exactly: no drift from a rounded interval.
  EXPECT_EQ(grid.advance(3600s), (FrameGrid::SlotRange{1, 216'001}));
  EXPECT_EQ(grid.slotTime(216'000), 3600s);

  FrameGrid fifty(50);  // 20 ms slots: a frame 10 ms after a slot is exactly halfway
  fifty.place(0ms);
  EXPECT_EQ(fifty.place(30ms).slot, 2);  // halves round away from zero
}

}  // namespace
}  // namespace brevanto
