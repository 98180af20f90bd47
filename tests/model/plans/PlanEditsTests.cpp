// The cut built from a plan: the operations it records, that they rebuild its
// timeline from the one it was given, and where each part of the plan begins.
#include <gtest/gtest.h>

#include <cmath>

#include "model/edit/EditApplier.h"
#include "model/plans/PlanEdits.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;

// These ranges leave silent unset; buildCut is given no words here, so nothing is snapped or
// padded and the times stand as written.
PlanRange range(double from, double to) { return {from, to, std::nullopt}; }

PlanBeat beat(std::vector<PlanRange> ranges) {
  return PlanBeat{"Beat", std::move(ranges), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

Storyboard storyboardOf(PlanRange hook, std::vector<PlanBeat> beats) {
  Storyboard s;
  s.title = "Tour";
  s.hook = PlanHook{"Hi", hook, std::nullopt};
  s.beats = std::move(beats);
  return s;
}

// Lists the recording times of the segments in playing order. Ids, speed and layout are left out,
// so a test can state the cut without knowing the ids given to new segments.
std::vector<std::pair<double, double>> sources(const Timeline& t) {
  std::vector<std::pair<double, double>> out;
  for (const auto& s : t.segments) out.emplace_back(s.sourceStartMs, s.sourceEndMs);
  return out;
}

// Builds the cut and checks that its operations, applied one by one to the given
// timeline, each apply and rebuild the timeline it returned.
PlanEdits::Result built(const Storyboard& storyboard, const Timeline& timeline) {
  // The storyboard goes in directly, without the check against a transcript, so a test may use
  // ranges that the check would refuse.
  auto result = VideoPlan::buildCut(storyboard, timeline, {});
  Timeline replay = timeline;
  for (const EditOp& op : result.ops) {
    auto outcome = EditApplier::applyOne(op, replay, {});
    // The outcome holds a timeline only if the operation was accepted. A refusal fails the test
    // but the loop goes on from the last good timeline, so later refusals are reported too.
    const auto* next = std::get_if<Timeline>(&outcome);
    EXPECT_NE(next, nullptr) << "refused on replay: " << op.toJson().dump();
    // Splits that are no longer valid are dropped after each operation and not just at the end, so
    // that every operation meets the state its predecessor left behind.
    if (next) replay = next->dropInvalidSplits();
  }
  EXPECT_EQ(replay, result.timeline) << "the operations rebuild the timeline";
  return result;
}

using Sources = std::vector<std::pair<double, double>>;
using Starts = std::vector<std::optional<double>>;

TEST(PlanEdits, GapsAndTheTailAreCutAndPartsFollowInPlanOrder) {
  const Timeline one = timelineOf({seg("s1", 0, 60000)});
  // In recording order: the restore changes nothing, two gaps and the tail go.
  auto r = built(storyboardOf(range(0, 10), {beat({range(20, 30)}), beat({range(40, 50)})}), one);
  // The cuts are in recording time: the second stays at 30000 to 40000 although the first has
  // already taken 10 s out of the edit. A restore that changes nothing is not recorded.
  EXPECT_EQ(r.ops, (std::vector<EditOp>{EditOp::CutRange{10000, 20000}, EditOp::CutRange{30000, 40000},
                                        EditOp::CutRange{50000, 60000}}));
  EXPECT_EQ(sources(r.timeline), (Sources{{0, 10000}, {20000, 30000}, {40000, 50000}}));
  // Part starts are in edit time, the hook first and then the beats in plan order.
  EXPECT_EQ(r.partStarts, (Starts{0, 10000, 20000}));

  // Beat 1 from later in the recording than beat 2: its segment moves into place.
  r = built(storyboardOf(range(0, 10), {beat({range(40, 50)}), beat({range(20, 30)})}), one);
  // Three cuts as before, then one move. The cuts leave the pieces in recording order, so the move
  // comes after them.
  ASSERT_EQ(r.ops.size(), 4u);
  const auto* move = std::get_if<EditOp::ReorderSegments>(&r.ops[3].kind);
  ASSERT_NE(move, nullptr);
  // Index 0 belongs to the hook, so the segment from 40 s goes to 1 and pushes the one from 20 s
  // back.
  EXPECT_EQ(move->toIndex, 1);
  EXPECT_EQ(sources(r.timeline), (Sources{{0, 10000}, {40000, 50000}, {20000, 30000}}));
  EXPECT_EQ(r.partStarts, (Starts{0, 10000, 20000}));

  // What earlier edits cut comes back first.
  r = built(storyboardOf(range(0, 10), {beat({range(15, 25)})}),
            timelineOf({seg("s1", 0, 10000), seg("s2", 30000, 60000)}));
  // The beat needs 15–25 s, which the earlier edit had cut out. The restore reaches from 0 to the
  // last recording time in the timeline, and the cuts then start from the whole take.
  EXPECT_EQ(r.ops.front(), EditOp(EditOp::RestoreRange{0, 60000}));
  EXPECT_EQ(sources(r.timeline), (Sources{{0, 10000}, {15000, 25000}}));
}

// Consecutive pieces that continue each other in the recording, joined.
Sources joined(Sources pieces) {
  Sources out;
  for (const auto& piece : pieces) {
    // Joining makes two cuts comparable when they play the same moments but are split in different
    // places. A gap smaller than the match tolerance counts as none; a jump backwards or forwards
    // starts a new piece.
    if (!out.empty() && std::abs(out.back().second - piece.first) < PlanEdits::matchToleranceMs)
      out.back().second = piece.second;
    else
      out.push_back(piece);
  }
  return out;
}

TEST(PlanEdits, ARangeSpanningSegmentsOfTheEarlierEditPlaysWholeInPlanOrder) {
  // A take cut at 8–10 s and 19–20 s, its middle at 1.5x.
  const Timeline edited = timelineOf({seg("s1", 0, 8000), seg("s2", 10000, 19000, 1.5), seg("s3", 20000, 30000)});
  struct Case {
    const char* what;
    Storyboard plan;
  } cases[] = {
      {"in recording order, ranges across both old cuts",
       storyboardOf(range(0.9, 3.5), {beat({range(3.5, 4.9), range(4.9, 13.4)}),
                                      beat({range(13.4, 15.9), range(15.9, 23.9)}), beat({range(23.9, 29.9)})})},
      {"a later moment first",
       storyboardOf(range(21, 25), {beat({range(5, 12)}), beat({range(17, 20.5)}), beat({range(1, 2)})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = built(c.plan, edited);
    Sources wanted;
    // The hook is the first part and each beat the next, the same order as partStarts. Seconds
    // become milliseconds to match the timeline.
    for (const auto& part : PlanEdits::parts(c.plan))
      for (const auto& piece : part) wanted.emplace_back(piece.fromSeconds * 1000, piece.toSeconds * 1000);
    // In the first plan the ranges follow each other without a gap, so both sides join to one
    // piece from 900 to 29900 ms. Time lost at the old cuts would break the left side into
    // several.
    EXPECT_EQ(joined(sources(r.timeline)), joined(wanted));
    ASSERT_EQ(r.partStarts.size(), c.plan.beats.size() + 1);
    for (std::size_t k = 0; k < r.partStarts.size(); ++k) {
      // This has to be an assertion that stops the test, because the start is dereferenced just
      // below.
      ASSERT_TRUE(r.partStarts[k]) << "part " << k;
      if (k > 0) {
        // Starts must grow strictly: two equal ones would mean that a part takes up no time in the
        // edit.
        EXPECT_GT(*r.partStarts[k], *r.partStarts[k - 1]) << "part " << k;
      }
    }
  }
}

TEST(PlanEdits, FreezeFramesGoFirstUnlessTheyAreAllThereIs) {
  auto frozen = [](std::string id, double at) {
    // A freeze is one frame of source played very slowly: 1000/30 ms at a speed of 1/60 lasts 2000
    // ms.
    auto s = seg(std::move(id), at, at + 1000.0 / 30, (1000.0 / 30) / 2000);  // one frame held 2 s
    s.freeze = true;
    return s;
  };
  const Storyboard plan = storyboardOf(range(0, 10), {beat({range(20, 30)})});
  auto r = built(plan, timelineOf({seg("s1", 0, 30000), frozen("f1", 30000), seg("s2", 30000, 60000)}));
  // The freeze sits where two segments meet inside the beat's range; it is removed before the
  // other operations are worked out.
  EXPECT_EQ(r.ops.front(), EditOp(EditOp::Delete{{"f1"}}));
  for (const auto& s : r.timeline.segments) EXPECT_FALSE(s.isFreeze());

  // Deleting every freeze here would leave no segment at all, so no Delete may be recorded.
  r = VideoPlan::buildCut(plan, timelineOf({frozen("f1", 0), frozen("f2", 5000)}), {});
  for (const EditOp& op : r.ops) EXPECT_EQ(std::get_if<EditOp::Delete>(&op.kind), nullptr);
}

TEST(PlanEdits, ARangeStartingInsideASegmentSplitsItAtItsEditTime) {
  struct Case {
    const char* what;
    bool reversed;
    double atMs;  // where the split falls in edit time
  } cases[] = {
      {"forwards at double speed: 15 s in, 7.5 s of edit time", false, 7500},
      {"backwards at double speed: 5 s before its end", true, 2500},
  };
  for (const auto& c : cases) {
    // Cutting 0–10 and 30–60 s leaves one segment from 10 to 30 s, and the hook and the beat meet
    // inside it at 25 s, where no cut falls. At double speed its 20 s of source last 10 s.
    auto whole = seg("s1", 0, 60000, 2);
    if (c.reversed) whole.reversed = true;
    const auto r = built(storyboardOf(range(10, 25), {beat({range(25, 30)})}), timelineOf({whole}));
    std::optional<EditOp::Split> split;
    for (const auto& op : r.ops)
      if (const auto* s = std::get_if<EditOp::Split>(&op.kind)) split = *s;
    ASSERT_TRUE(split) << c.what;
    // Forwards, 25 s is reached after 15 s of source, so at 7500 ms. Backwards the segment plays
    // from 30 s down, so 25 s comes after 5 s of source, at 2500 ms.
    EXPECT_EQ(split->atMs, c.atMs) << c.what;
    // Both directions must end with the hook first, although the split of the reversed segment
    // leaves the beat's piece in front.
    EXPECT_EQ(sources(r.timeline), (Sources{{10000, 25000}, {25000, 30000}})) << c.what;
    EXPECT_EQ(r.partStarts, (Starts{0, 7500})) << c.what;
  }
}

TEST(PlanEdits, BeatsSetTheirLayoutsAndTransitionsTheHookKeepsItsOwn) {
  auto s1 = seg("s1", 0, 20000);
  s1.layout = SegmentLayout::screen;
  auto s2 = seg("s2", 20000, 40000);
  s2.transitionIn = Transition{Transition::Kind::dissolve, 500};
  auto s3 = seg("s3", 40000, 60000);
  s3.transitionIn = Transition{Transition::Kind::wipeLeft, 300};

  PlanBeat first = beat({range(20, 30)});
  first.layout = SegmentLayout::camera;
  first.transitionIn = Transition::Kind::dipBlack;
  PlanBeat second = beat({range(40, 45), range(50, 55)});
  second.layout = SegmentLayout::pip;
  const auto r = built(storyboardOf(range(0, 10), {first, second}), timelineOf({s1, s2, s3}));

  // The cuts leave s1 at 0–10 s, s2 at 20–30 s, and s3 in two pieces, 40–45 and 50–55 s.
  ASSERT_EQ(r.timeline.segments.size(), 4u);
  // The second piece of s3 gets a new id when the cut divides the segment, so it is read from the
  // result.
  const std::string later = r.timeline.segments[3].id;
  // The first four operations are the cuts of 10–20, 30–40, 45–50 and 55–60 s. What follows is the
  // dressing of the beats, segment by segment.
  const std::vector<EditOp> edits(r.ops.begin() + 4, r.ops.end());
  // The layout is set on every segment of a beat. For the last piece there is no Transition
  // operation, because it has none to lose.
  EXPECT_EQ(edits, (std::vector<EditOp>{
                       EditOp::Layout{"s2", SegmentLayout::camera},
                       EditOp::Transition{"s2", Transition{Transition::Kind::dipBlack, 500}},
                       EditOp::Layout{"s3", SegmentLayout::pip},
                       EditOp::Transition{"s3", std::nullopt},
                       EditOp::Layout{later, SegmentLayout::pip},
                   }));
  EXPECT_EQ(r.timeline.segments[0].layout, SegmentLayout::screen) << "the hook's layout stays";
  EXPECT_FALSE(r.timeline.segments[0].transitionIn);
  EXPECT_FALSE(r.timeline.segments[2].transitionIn) << "a beat without transitionIn loses the one it had";
  EXPECT_EQ(r.partStarts, (Starts{0, 10000, 20000}));
}

TEST(PlanEdits, ZoomsLandInEditTimeOnlyWhenBothEndsAreKept) {
  PlanBeat centred = beat({range(20, 30)});
  centred.zoom = PlanZoom{22, 28, 1.5, std::nullopt, std::nullopt};
  PlanBeat placed = beat({range(40, 50)});
  placed.zoom = PlanZoom{41, 44, 2, 0.25, 0.75};
  PlanBeat cutAway = beat({range(52, 56)});
  cutAway.zoom = PlanZoom{53, 57, 2, std::nullopt, std::nullopt};  // its end lies in the cut tail
  const auto r = built(storyboardOf(range(0, 10), {centred, placed, cutAway}), timelineOf({seg("s1", 0, 60000)}));
  std::vector<EditOp::AddZoom> zooms;
  for (const auto& op : r.ops)
    if (const auto* z = std::get_if<EditOp::AddZoom>(&op.kind)) zooms.push_back(*z);
  // The beats start at 10 and 20 s in the edit, so 22–28 s of the recording lands at 12–18 s and
  // 41–44 s at 21–24 s. A zoom without a centre gets 0.5, 0.5, and the third zoom is left out
  // whole instead of being shortened.
  EXPECT_EQ(zooms, (std::vector<EditOp::AddZoom>{{12000, 18000, 1.5, 0.5, 0.5}, {21000, 24000, 2, 0.25, 0.75}}));
}

TEST(PlanEdits, APartThatMatchesNoSegmentStartHasNoStart) {
  // The hook lies past the recording's end: nothing of it is kept.
  const auto r = VideoPlan::buildCut(storyboardOf(range(70, 80), {beat({range(0, 50)}), beat({})}),
                                     timelineOf({seg("s1", 0, 60000)}), {});
  // Each part keeps its place in the list even when it has no start, so an index still names the
  // same beat. The first beat starts at 0 because nothing of the hook is ahead of it.
  EXPECT_EQ(r.partStarts, (Starts{std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(sources(r.timeline), (Sources{{0, 50000}}));
  // An empty beat still counts as a part, which is what keeps partStarts in step with the plan.
  EXPECT_EQ(PlanEdits::parts(storyboardOf(range(1, 2), {beat({})})).size(), 2u);
}

}  // namespace
}  // namespace brevanto
