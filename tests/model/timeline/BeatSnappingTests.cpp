// Cuts moved onto the music's beats: which cuts move, how far, and what a move
// may not break.
#include <gtest/gtest.h>

#include <vector>

#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;

struct Edge {
  double from, to;
  bool operator==(const Edge&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Edge& e) { return out << "(" << e.from << ", " << e.to << ")"; }

std::vector<Edge> edges(const Timeline& t) {
  std::vector<Edge> out;
  for (const auto& s : t.segments) out.push_back({s.sourceStartMs, s.sourceEndMs});
  return out;
}

TEST(BeatSnapping, MovesOnlyCutsWithinTheToleranceAndAtLeastOneMillisecondAway) {
  struct Case {
    const char* what;
    double beat;
    double tolerance;
    std::size_t moved;
    std::vector<Edge> after;
  };
  // Two takes apart in the source: the cut lies at edit time 2000.
  const Timeline t = timelineOf({seg("s1", 1000, 3000), seg("s2", 5000, 8000)});
  for (const Case& c : std::vector<Case>{
           {"80 ms before a beat", 2080, 120, 1, {{1000, 3080}, {5000, 8000}}},
           {"80 ms after a beat", 1920, 120, 1, {{1000, 2920}, {5000, 8000}}},
           {"exactly at the tolerance", 2120, 120, 1, {{1000, 3120}, {5000, 8000}}},
           {"half a millisecond away", 2000.5, 120, 0, {{1000, 3000}, {5000, 8000}}},
           {"150 ms away", 2150, 120, 0, {{1000, 3000}, {5000, 8000}}},
           {"tolerance 0", 2050, 0, 0, {{1000, 3000}, {5000, 8000}}},
           {"negative tolerance", 2050, -10, 0, {{1000, 3000}, {5000, 8000}}},
       }) {
    SCOPED_TRACE(c.what);
    const std::vector<double> beats{500, c.beat, 4000};
    const auto snapped = t.snapCutsToBeats(beats, c.tolerance);
    EXPECT_EQ(snapped.moved, c.moved);
    EXPECT_EQ(edges(snapped.timeline), c.after);
  }
}

TEST(BeatSnapping, ACutInsideOneTakeMovesBothEdgesUnlessTheLaterPieceGetsTooShort) {
  const Timeline split = timelineOf({seg("a", 0, 2000), seg("b", 2000, 5000)});
  const std::vector<double> beat{2090};
  const auto moved = split.snapCutsToBeats(beat, 120);
  EXPECT_EQ(moved.moved, 1u);
  EXPECT_EQ(edges(moved.timeline), (std::vector<Edge>{{0, 2090}, {2090, 5000}}));

  const Timeline shortNext = timelineOf({seg("a", 0, 2000), seg("b", 2000, 2150)});
  const auto kept = shortNext.snapCutsToBeats(beat, 120);
  EXPECT_EQ(kept.moved, 0u);
  EXPECT_EQ(kept.timeline, shortNext);
}

TEST(BeatSnapping, RefusesMovesThatLeaveTheEarlierSegmentShortOrRunPastTheRecording) {
  // Earlier segment 150 ms of source; moving 60 ms back leaves 90 ms.
  const Timeline t = timelineOf({seg("a", 1000, 1150), seg("b", 4000, 6000)});
  const std::vector<double> early{90};
  EXPECT_EQ(t.snapCutsToBeats(early, 120).moved, 0u);
  // The recording ends at 3020: a cut 50 ms before a beat would end past it.
  const Timeline atEnd = timelineOf({seg("a", 1000, 3000), seg("b", 0, 500)}, 3020);
  const std::vector<double> late{2050};
  EXPECT_EQ(atEnd.snapCutsToBeats(late, 120).moved, 0u);
}

TEST(BeatSnapping, LaterCutsAreMeasuredOnTheTimelineAsAlreadyChangedAndSpeedScalesTheMove) {
  // The second segment plays at double speed: 1000 ms of edit for 2000 of source.
  const Timeline t = timelineOf({seg("a", 0, 1000), seg("b", 3000, 5000, 2), seg("c", 8000, 9000)});
  // Cut 1 at 1000 → 1050; cut 2 then lies at 2050 and goes to 2000 (−50 ms of
  // edit time, 100 ms of source at speed 2).
  const std::vector<double> beats{1050, 2000};
  const auto snapped = t.snapCutsToBeats(beats, 120);
  EXPECT_EQ(snapped.moved, 2u);
  EXPECT_EQ(edges(snapped.timeline), (std::vector<Edge>{{0, 1050}, {3000, 4900}, {8000, 9000}}));
  EXPECT_DOUBLE_EQ(snapped.timeline.segmentStartsMs()[2], 2000);
  // Of two equally near beats, the earlier wins.
  const std::vector<double> tie{950, 1050};
  const auto tied = timelineOf({seg("a", 0, 1000), seg("b", 3000, 4000)}).snapCutsToBeats(tie, 120);
  EXPECT_EQ(tied.timeline.segments[0].sourceEndMs, 950);
}

TEST(BeatSnapping, NoBeatsOrNoSegmentsChangeNothing) {
  const Timeline t = timelineOf({seg("a", 0, 1000), seg("b", 3000, 4000)});
  const auto none = t.snapCutsToBeats({}, 120);
  EXPECT_EQ(none.moved, 0u);
  EXPECT_EQ(none.timeline, t);
  const std::vector<double> beats{10, 20};
  EXPECT_EQ(timelineOf({}).snapCutsToBeats(beats, 120).timeline, timelineOf({}));
}

}  // namespace
}  // namespace brevanto
