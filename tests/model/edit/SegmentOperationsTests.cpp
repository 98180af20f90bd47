// The segment, time and zoom operations, one at a time through applyOne.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ApplierTestSupport.h"
#include "model/edit/EditApplier.h"

namespace brevanto {
namespace {

using namespace applier_testing;

// NaN compares false with everything, itself included, so a limit check written as "below the
// minimum or above the maximum" would let it through. The cases that use it expect a refusal or a
// fixed fallback, which pins down how the checks have to be written.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// One frame at 30 frames a second, about 33.33 ms. A freeze holds this much source still.
constexpr double kFrame = 1000.0 / 30.0;

// One operation that must be refused, the timeline it is tried on and the phrase expected. The
// timeline is set per row because some phrases need a frozen segment, an overlong one or no
// segment at all.
struct RefusalCase {
  const char* name;
  EditOp op;
  Timeline timeline;
  std::string reason;
};

// Only flags change, so edit times mean the same as in threeSegments(): 12 000 still falls in s2,
// now a freeze, which the "freeze a freeze" row relies on.
Timeline withFreezeAndReversed() {
  Timeline t = threeSegments();
  t.segments[1].freeze = true;
  t.segments[2].reversed = true;
  return t;
}

// Every refusal phrase of the segment cases, with the check that leads to it.
TEST(SegmentOperations, RefusalsUseTheirPhrasesExactly) {
  const Timeline t = threeSegments();  // 30 000 ms of edit
  const Timeline none = timelineOf({});
  // s1 is 1 ms over the longest segment that may be reversed. ReverseSetsOrClearsTheFlag covers
  // the other side of the limit with exactly 30 000 ms.
  Timeline longSegment = timelineOf({seg("s1", 0, 30001), seg("s2", 40000, 50000)});
  // Some rows could fail more than one check, and the phrase shows which answer wins. Deleting 0 …
  // 99 999 runs past the end too, but is answered with "would delete everything". Restoring -5000
  // … 0.5 leaves only half a millisecond inside the recording, so it counts as empty. A delete
  // starting exactly at 30 000 is already past the end: the end itself is not part of the edit.
  const RefusalCase cases[] = {
      {"delete_range reversed", EditOp::DeleteRange{500, 500}, t, "empty range"},
      {"delete_range nan", EditOp::DeleteRange{kNaN, 500}, t, "empty range"},
      {"delete_range from the end", EditOp::DeleteRange{30000, 40000}, t, "range is past the end"},
      {"delete_range wholly before the start", EditOp::DeleteRange{-500, -100}, t, "empty range"},
      {"delete_range ending at the start", EditOp::DeleteRange{-500, 0}, t, "empty range"},
      {"delete_range everything", EditOp::DeleteRange{0, 99999}, t, "would delete everything"},
      {"delete nothing named", EditOp::Delete{{}}, t, "no such segments"},
      {"delete unknown", EditOp::Delete{{"s9", "x"}}, t, "no such segments"},
      {"delete all", EditOp::Delete{{"s1", "s2", "s3"}}, t, "would delete everything"},
      {"split unknown", EditOp::Split{"s9", 100}, t, "no such segment"},
      {"split outside its segment", EditOp::Split{"s2", 500}, t, "split point is at an edge"},
      {"split half a ms in", EditOp::Split{"s2", 10000.5}, t, "split point is at an edge"},
      {"split half a ms before the end", EditOp::Split{"s2", 19999.5}, t, "split point is at an edge"},
      {"trim unknown", EditOp::Trim{"s9", 0, 1}, t, "no such segment"},
      {"trim away", EditOp::Trim{"s2", 15000, 15000.5}, t, "would trim the segment away"},
      {"trim crossed", EditOp::Trim{"s2", 16000, 12000}, t, "would trim the segment away"},
      {"set_speed unknown", EditOp::SetSpeed{"s9", 1}, t, "no such segment"},
      {"set_speed 4.01", EditOp::SetSpeed{"s1", 4.01}, t, "speed must be 0.25\u00D7 to 4\u00D7"},
      {"set_speed 0.2", EditOp::SetSpeed{"s1", 0.2}, t, "speed must be 0.25\u00D7 to 4\u00D7"},
      {"set_speed nan", EditOp::SetSpeed{"s1", kNaN}, t, "speed must be 0.25\u00D7 to 4\u00D7"},
      {"set_speed freeze", EditOp::SetSpeed{"s2", 1}, withFreezeAndReversed(),
       "a freeze frame has no speed; trim it instead"},
      {"add_zoom 299 ms", EditOp::AddZoom{1000, 1299}, t, "zoom shorter than 0.3 s"},
      {"add_zoom reversed times", EditOp::AddZoom{5000, 1000}, t, "zoom shorter than 0.3 s"},
      {"add_zoom 104 %", EditOp::AddZoom{1000, 2000, 1.04}, t, "zoom must be 105 % to 400 %"},
      {"add_zoom 401 %", EditOp::AddZoom{1000, 2000, 4.01}, t, "zoom must be 105 % to 400 %"},
      {"add_zoom no segments", EditOp::AddZoom{1000, 2000}, none, "empty timeline"},
      {"remove_zoom", EditOp::RemoveZoom{"z1"}, t, "no such zoom"},
      {"remove_silences without words", EditOp::RemoveSilences{}, t, "needs the transcript"},
      {"remove_fillers without words", EditOp::RemoveFillers{}, t, "needs the transcript"},
      {"cut_range under 1 ms", EditOp::CutRange{5000, 5000.5}, t, "empty range"},
      {"cut_range everything", EditOp::CutRange{0, 60000}, t, "would delete everything"},
      {"cut_range already cut", EditOp::CutRange{11000, 19000}, t, "nothing to remove"},
      {"restore_range playing already", EditOp::RestoreRange{1000, 9000}, t, "nothing cut there"},
      {"restore_range past the recording", EditOp::RestoreRange{61000, 70000}, t, "empty range"},
      {"restore_range before the recording", EditOp::RestoreRange{-5000, 0.5}, t, "empty range"},
      {"freeze 99 ms", EditOp::FreezeFrame{1000, 99}, t, "a freeze is 0.1 to 30 seconds"},
      {"freeze 30001 ms", EditOp::FreezeFrame{1000, 30001}, t, "a freeze is 0.1 to 30 seconds"},
      {"freeze no segments", EditOp::FreezeFrame{1000, 2000}, none, "no segment at that time"},
      {"freeze a freeze", EditOp::FreezeFrame{12000, 2000}, withFreezeAndReversed(), "already a freeze frame"},
      {"reverse freeze", EditOp::Reverse{"s2", true}, withFreezeAndReversed(), "a freeze frame can't play backwards"},
      {"reverse over 30 s", EditOp::Reverse{"s1", true}, longSegment,
       "segments up to 30 s can be reversed; split it first"},
      {"reverse unknown", EditOp::Reverse{"s9", true}, t, "no such segment"},
      {"layout unknown", EditOp::Layout{"s9", SegmentLayout::pip}, t, "no such segment"},
      {"set_design unknown", EditOp::Design{"s9", std::nullopt}, t, "no such segment"},
      {"split_edit unknown", EditOp::SplitEdit{"s9", 0}, t, "no such segment"},
      {"split_edit on the first segment", EditOp::SplitEdit{"s1", 300}, t,
       "Pick a segment after a cut (not the first)."},
      {"split_edit over 1500 ms", EditOp::SplitEdit{"s2", 1600}, t, "Keep it within 1500 ms."},
      {"reorder unknown", EditOp::ReorderSegments{"s9", 0}, t, "no such segment"},
      {"transition on the first", EditOp::Transition{"s1", Transition{}}, t,
       "the first segment has nothing to transition from"},
      {"transition unknown", EditOp::Transition{"s9", std::nullopt}, t, "no such segment"},
      {"speed_ramp unknown", EditOp::SpeedRamp{"s9", 2, 400}, t, "no such segment"},
  };
  for (const auto& c : cases) {
    // The trace puts the row's name into a failure message, and EXPECT lets the remaining rows run
    // after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.op, c.timeline), c.reason);
  }
}

// ---- delete_range --------------------------------------------------------------------

struct DeleteRangeCase {
  const char* name;
  Timeline timeline;
  // Edit times, counted along the playing result. The spans below are source times, so each row
  // also checks the mapping from one to the other.
  double from, to;
  // Expected identifiers in play order. They show which piece kept its name and which one got a
  // fresh one.
  std::vector<std::string> ids;
  std::vector<Span> spans;
};

// Segments play back to back, so in threeSegments() s2 covers edit 10 000 … 20 000. Deleting 5000
// … 12 000 therefore takes the last 5000 ms of s1 and the first 2000 ms of s2, whose source then
// starts at 22 000.
TEST(SegmentOperations, DeleteRangeKeepsHeadsAndTailsWithTheirIdentifiers) {
  // Played backward, edit time 0 shows source 10 000. Deleting edit 2000 … 3000 removes source
  // 7000 … 8000, and the piece 8000 … 10 000 comes first because it plays first.
  Timeline reversed = timelineOf({seg("s1", 0, 10000)});
  reversed.segments[0].reversed = true;
  const DeleteRangeCase cases[] = {
      {"inside one segment: the tail gets a fresh identifier",
       threeSegments(),
       2000,
       3000,
       {"s1", "s4", "s2", "s3"},
       {{0, 2000}, {3000, 10000}, {20000, 30000}, {40000, 50000}}},
      {"from before a segment into it: the tail keeps its own",
       threeSegments(),
       5000,
       12000,
       {"s1", "s2", "s3"},
       {{0, 5000}, {22000, 30000}, {40000, 50000}}},
      {"from before the start: only the part inside the edit goes",
       threeSegments(),
       -500,
       3000,
       {"s1", "s2", "s3"},
       {{3000, 10000}, {20000, 30000}, {40000, 50000}}},
      {"past the end is cut back to the end",
       threeSegments(),
       25000,
       99999,
       {"s1", "s2", "s3"},
       {{0, 10000}, {20000, 30000}, {40000, 45000}}},
      {"a head under 1 ms goes and the tail still takes the fresh identifier",
       threeSegments(),
       0.5,
       3000,
       {"s4", "s2", "s3"},
       {{3000, 10000}, {20000, 30000}, {40000, 50000}}},
      {"a tail under 1 ms goes",
       threeSegments(),
       5000,
       9999.5,
       {"s1", "s2", "s3"},
       {{0, 5000}, {20000, 30000}, {40000, 50000}}},
      {"whole segments", threeSegments(), 10000, 20000, {"s1", "s3"}, {{0, 10000}, {40000, 50000}}},
      {"at double speed the range is twice as long in source",
       timelineOf({seg("s1", 0, 10000, 2)}),
       1000,
       2000,
       {"s1", "s2"},
       {{0, 2000}, {4000, 10000}}},
      {"backward: the head is the later source", reversed, 2000, 3000, {"s1", "s2"}, {{8000, 10000}, {0, 7000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline t = c.timeline;
    // Zooms and markers are tied to source time, so deleting edit time must leave them as they
    // are. The row from -500 to 3000 removes source 0 … 3000, which holds this whole zoom, and the
    // zoom still has to be there afterwards.
    t.zooms.push_back({"z1", 100, 900, 1.5, 0.5, 0.5, true});
    t.markers.push_back({"m1", 4000, "here", Marker::Color::red});
    const Timeline out = applied(EditOp::DeleteRange{c.from, c.to}, t);
    EXPECT_EQ(ids(out), c.ids);
    EXPECT_EQ(spans(out), c.spans);
    EXPECT_EQ(out.zooms, t.zooms);
    EXPECT_EQ(out.markers, t.markers);
  }
}

TEST(SegmentOperations, DeleteRangePiecesKeepEveryOtherField) {
  Timeline t = threeSegments();
  // A reference into t, read again in the checks below as the expected value. Adding segments to t
  // while it is in use could leave it dangling.
  Timeline::Segment& s = t.segments[1];
  s.transitionIn = Transition{Transition::Kind::wipeLeft, 600};
  s.muted = true;
  s.layout = SegmentLayout::split;
  s.pictureOffsetMs = 200;
  // The range lies inside s2, so s2 becomes two pieces at indexes 1 and 2. Both keep the
  // transition, unlike a split, where the second piece loses it.
  const Timeline out = applied(EditOp::DeleteRange{12000, 13000}, t);
  ASSERT_EQ(out.segments.size(), 4u);
  for (const auto& piece : {out.segments[1], out.segments[2]}) {
    EXPECT_EQ(piece.transitionIn, s.transitionIn);
    EXPECT_EQ(piece.muted, true);
    EXPECT_EQ(piece.layout, SegmentLayout::split);
    EXPECT_EQ(piece.pictureOffsetMs, 200);
  }
}

// ---- delete, split, trim -------------------------------------------------------------

TEST(SegmentOperations, DeleteRemovesNamedSegmentsAndIgnoresUnknownNames) {
  // An unknown name is ignored as long as another one matches. If none matches, the operation is
  // refused with "no such segments".
  const Timeline out = applied(EditOp::Delete{{"s2", "nothing"}}, threeSegments());
  EXPECT_EQ(ids(out), (std::vector<std::string>{"s1", "s3"}));
}

TEST(SegmentOperations, SplitGivesTheSecondPieceAFreshIdentifierAndNoTransition) {
  Timeline t = threeSegments();
  t.segments[1].transitionIn = Transition{};
  t.segments[1].muted = true;
  t.segments[1].speed = 2;  // s2 plays 10 000 … 15 000
  // 11 250 is 1250 ms into s2, which at double speed is 2500 ms of source, so the cut falls at 20
  // 000 + 2500 = 22 500.
  const Timeline out = applied(EditOp::Split{"s2", 11250}, t);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"s1", "s2", "s4", "s3"}));
  EXPECT_EQ(spans(out)[1], (Span{20000, 22500}));
  EXPECT_EQ(spans(out)[2], (Span{22500, 30000}));
  EXPECT_TRUE(out.segments[1].transitionIn);
  // The transition belongs to the cut from s1 into s2, which the first piece still follows. The
  // new cut between the two pieces must be a plain one.
  EXPECT_FALSE(out.segments[2].transitionIn);
  EXPECT_EQ(out.segments[2].speed, 2);
  EXPECT_EQ(out.segments[2].muted, true);
}

TEST(SegmentOperations, SplittingABackwardSegmentKeepsTheLaterSourceFirst) {
  Timeline t = timelineOf({seg("s1", 0, 10000)});
  t.segments[0].reversed = true;
  // Edit 3000 shows source 10 000 - 3000 = 7000. The piece that plays first is 7000 … 10 000, so
  // it stays first in the list and keeps the identifier s1.
  const Timeline out = applied(EditOp::Split{"s1", 3000}, t);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(spans(out), (std::vector<Span>{{7000, 10000}, {0, 7000}}));
  EXPECT_TRUE(out.segments[1].isReversed());
}

// Trim takes edit times and may only shorten: 5000 … 25 000 reaches beyond s2 on both sides and is
// held to its own 10 000 … 20 000.
TEST(SegmentOperations, TrimOnlyMovesEdgesInward) {
  Timeline reversed = threeSegments();
  // Backward, the new start moves the upper source edge and the new end the lower one. Trimming to
  // 11 000 … 14 000 at double speed gives 30 000 - 2 × 1000 = 28 000 and 30 000 - 2 × 4000 = 22
  // 000.
  reversed.segments[1].reversed = true;
  reversed.segments[1].speed = 2;  // s2 plays 10 000 … 15 000, source from 30 000 down
  struct Case {
    const char* name;
    Timeline timeline;
    EditOp::Trim op;
    Span s2;
  } cases[] = {
      {"both edges absent", threeSegments(), {"s2", std::nullopt, std::nullopt}, {20000, 30000}},
      {"edges beyond the segment do not lengthen it", threeSegments(), {"s2", 5000, 25000}, {20000, 30000}},
      {"inward", threeSegments(), {"s2", 11000, 18000}, {21000, 28000}},
      {"only the end", threeSegments(), {"s2", std::nullopt, 19000}, {20000, 29000}},
      {"backward at double speed", reversed, {"s2", 11000, 14000}, {22000, 28000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Timeline out = applied(c.op, c.timeline);
    EXPECT_EQ(spans(out)[1], c.s2);
    // The neighbour before s2 must not move or grow when s2 is trimmed.
    EXPECT_EQ(spans(out)[0], (Span{0, 10000}));
  }
}

// ---- speed, freeze, reverse ------------------------------------------------------------

TEST(SegmentOperations, SetSpeedAcceptsBothLimits) {
  // Both limits belong to the allowed range. The refusal table tries values just outside it, 0.2
  // and 4.01.
  for (double speed : {0.25, 4.0, 1.5}) {
    const Timeline out = applied(EditOp::SetSpeed{"s2", speed}, threeSegments());
    EXPECT_EQ(out.segments[1].speed, speed);
  }
}

TEST(SegmentOperations, FreezeInTheMiddleSplitsTheSegmentAroundOneFrame) {
  Timeline t = threeSegments();
  t.segments[1].transitionIn = Transition{};
  t.segments[1].layout = SegmentLayout::camera;
  // s2 starts at edit 10 000, so 12 000 shows source 22 000. The first piece ends there, and the
  // freeze and the rest of s2 follow with fresh identifiers.
  const Timeline out = applied(EditOp::FreezeFrame{12000, 1500}, t);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"s1", "s2", "s4", "s5", "s3"}));
  EXPECT_EQ(spans(out)[1], (Span{20000, 22000}));
  const auto& freeze = out.segments[2];
  EXPECT_EQ(freeze.sourceStartMs, 22000);
  EXPECT_EQ(freeze.sourceEndMs, 22000 + 33.333333333333336);
  // A freeze is one frame of source slowed until it fills the wanted time: 33.33 / 1500 is about
  // 0.022. That is far below the 0.25 allowed by set_speed, so the ordinary speed limits must not
  // be applied to freezes.
  EXPECT_EQ(freeze.speed, 33.333333333333336 / 1500);
  EXPECT_EQ(freeze.freeze, true);
  EXPECT_FALSE(freeze.transitionIn);
  EXPECT_EQ(freeze.layout, SegmentLayout::camera);
  // Source times far from 0 hold the frame's length to about 1e-12 ms.
  EXPECT_NEAR(freeze.outputLengthMs(), 1500, 1e-6);
  // The rest starts at 22 000 again, not one frame later, so no source is used up by the freeze
  // and the edit grows by the full 1500 ms.
  EXPECT_EQ(spans(out)[3], (Span{22000, 30000}));
  EXPECT_FALSE(out.segments[3].transitionIn);
  EXPECT_NEAR(out.durationMs(), 31500, 1e-6);
}

TEST(SegmentOperations, FreezeAtASegmentsStartTakesItsPlaceAndTransition) {
  Timeline t = threeSegments();
  t.segments[1].transitionIn = Transition{Transition::Kind::dipBlack, 800};
  // 100 ms is the shortest freeze accepted; the refusal table tries 99.
  const Timeline out = applied(EditOp::FreezeFrame{10000, 100}, t);
  // The empty first piece goes, so s2 is gone; the freeze counts identifiers
  // after that, the piece after it after the freeze.
  EXPECT_EQ(ids(out), (std::vector<std::string>{"s1", "s4", "s5", "s3"}));
  // With the empty first piece gone, the freeze is what follows the cut from s1, so the transition
  // moves to it. Leaving it on the piece after would place it behind the freeze.
  EXPECT_EQ(out.segments[1].transitionIn, t.segments[1].transitionIn);
  EXPECT_EQ(out.segments[1].sourceStartMs, 20000);
  EXPECT_EQ(spans(out)[2], (Span{20000, 30000}));
  EXPECT_FALSE(out.segments[2].transitionIn);
}

TEST(SegmentOperations, FreezeOnTheLastFrameHoldsTheFrameBeforeTheEnd) {
  const Timeline out = applied(EditOp::FreezeFrame{19999.9, 30000}, threeSegments());
  ASSERT_EQ(out.segments.size(), 4u);  // nothing plays after the frozen frame
  // Edit 19 999.9 shows source 29 999.9, with only 0.1 ms left in s2. A whole frame does not fit
  // there, so its start is pulled back to 30 000 - 33.33.
  EXPECT_EQ(out.segments[2].sourceStartMs, 30000 - kFrame);
  EXPECT_EQ(out.segments[2].freeze, true);
}

TEST(SegmentOperations, FreezeOfABackwardSegment) {
  Timeline t = timelineOf({seg("s1", 0, 10000)});
  t.segments[0].reversed = true;
  const Timeline out = applied(EditOp::FreezeFrame{4000, 2000}, t);
  // Edit 4000 shows source 6000.
  EXPECT_EQ(spans(out)[0], (Span{6000, 10000}));
  EXPECT_EQ(out.segments[1].sourceStartMs, 6000);
  // The flag is an optional, so this asks for it to be absent, not merely false. A freeze cannot
  // play backwards, while the pieces around it keep the direction of the segment.
  EXPECT_FALSE(out.segments[1].reversed);
  EXPECT_EQ(spans(out)[2], (Span{0, 6000}));
  EXPECT_TRUE(out.segments[2].isReversed());
}

TEST(SegmentOperations, ReverseSetsOrClearsTheFlag) {
  // s1 has exactly the longest length that may be reversed.
  const Timeline thirty = timelineOf({seg("s1", 0, 30000), seg("s2", 40000, 41000)});
  Timeline out = applied(EditOp::Reverse{"s1", true}, thirty);
  EXPECT_EQ(out.segments[0].reversed, true);
  out = applied(EditOp::Reverse{"s1", false}, out);
  // Turning the flag off removes it instead of storing false, so the segment compares equal to one
  // that was never reversed.
  EXPECT_FALSE(out.segments[0].reversed.has_value());
  // Off on a forward segment: stays absent, still applies.
  out = applied(EditOp::Reverse{"s2", false}, thirty);
  EXPECT_EQ(out, thirty);
}

// ---- zooms -----------------------------------------------------------------------------

TEST(SegmentOperations, AddZoomMapsToSourceLimitsTheCentreAndSorts) {
  Timeline t = threeSegments();
  t.segments[1].reversed = true;  // edit 10 000 … 20 000 plays source 30 000 down to 20 000
  t.zooms.push_back({"z4", 1000, 2000, 2, 0.5, 0.5, false});
  t.zooms.push_back({"z2", 45000, 46000, 2, 0.5, 0.5, false});
  // The values sit on or beyond the limits: 300 ms is the shortest zoom and 4 the largest scale,
  // while a centre of 1.4 and -0.2 lies outside the picture and is moved to 1 and 0.
  EditOp::AddZoom op{12000, 12300, 4, 1.4, -0.2};
  const Timeline out = applied(op, t);
  ASSERT_EQ(out.zooms.size(), 3u);
  // Zooms are ordered by source start, so the new one lands between those at 1000 and 45 000.
  const auto& zoom = out.zooms[1];
  // Numbering continues after the highest identifier in use, z4, even though that zoom is not the
  // last in the list.
  EXPECT_EQ(zoom.id, "z5");
  // Edit 12 000 and 12 300 in the backward s2 show source 28 000 and 27 700. The two are swapped
  // so that the start stays below the end.
  EXPECT_EQ(zoom.sourceStartMs, 27700);
  EXPECT_EQ(zoom.sourceEndMs, 28000);
  EXPECT_EQ(zoom.scale, 4);
  EXPECT_EQ(zoom.centerX, 1);
  EXPECT_EQ(zoom.centerY, 0);
  EXPECT_TRUE(zoom.followsCursor);
  EXPECT_EQ(out.zooms[2].id, "z2");
  // The smallest scale, and times past the end held to the edit.
  const Timeline small = applied(EditOp::AddZoom{29000, 40000, 1.05}, threeSegments());
  // Edit 29 000 falls 9000 ms into s3, at source 49 000. The end at 40 000 is held to 30 000,
  // where s3 ends at source 50 000.
  EXPECT_EQ(small.zooms[0].sourceStartMs, 49000);
  EXPECT_EQ(small.zooms[0].sourceEndMs, 50000);
}

TEST(SegmentOperations, RemoveZoomRemovesEveryZoomWithThatIdentifier) {
  Timeline t = threeSegments();
  // Two zooms share z1 with another between them, so a removal that stopped at the first match
  // would leave one behind.
  t.zooms = {
      {"z1", 0, 500, 2, 0.5, 0.5, true}, {"z2", 600, 900, 2, 0.5, 0.5, true}, {"z1", 1000, 1500, 2, 0.5, 0.5, true}};
  const Timeline out = applied(EditOp::RemoveZoom{"z1"}, t);
  ASSERT_EQ(out.zooms.size(), 1u);
  EXPECT_EQ(out.zooms[0].id, "z2");
}

// ---- cutting and restoring source time ------------------------------------------------

TEST(SegmentOperations, CutRangeCutsEverySegmentThatHoldsIt) {
  Timeline t = timelineOf({seg("s1", 0, 10000), seg("s2", 5000, 15000)});  // overlapping takes
  t.markers.push_back({"m1", 6000, "kept in source", Marker::Color::orange});
  // The range is source time, and both takes contain it, so both are cut. The heads keep s1 and
  // s2, and the tails get s3 and s4 in play order.
  const Timeline out = applied(EditOp::CutRange{6000, 8000}, t);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"s1", "s3", "s2", "s4"}));
  EXPECT_EQ(spans(out), (std::vector<Span>{{0, 6000}, {8000, 10000}, {5000, 6000}, {8000, 15000}}));
  EXPECT_EQ(out.markers, t.markers);
}

TEST(SegmentOperations, RestoreRangePutsCutTimeBack) {
  // Only 10 000 … 20 000 is missing from this range; the parts that play already are not added
  // twice. Once the gap is filled, s1 and s2 meet and become a single segment.
  const Timeline out = applied(EditOp::RestoreRange{9000, 21000}, threeSegments());
  EXPECT_EQ(spans(out), (std::vector<Span>{{0, 30000}, {40000, 50000}}));
  // Held to the recording.
  const Timeline tail = applied(EditOp::RestoreRange{45000, 90000}, threeSegments());
  // The recording ends at 60 000, so the requested 90 000 is cut back to that. Since 45 000 … 50
  // 000 plays already, s3 simply grows.
  EXPECT_EQ(spans(tail).back(), (Span{40000, 60000}));
}

// Words with pauses: 900 ms after "one", exactly 600 after "two", 700 after "three".
std::vector<Word> pausedWords() {
  return {word("one", 0, 1000), word("two", 1900, 2400), word("three", 3000, 3500), word("four", 4200, 5000)};
}

TEST(SegmentOperations, RemoveSilencesCutsLongPausesLeavingRoomOnEachSide) {
  const Timeline t = timelineOf({seg("s1", 0, 6000)}, 6000);
  // 120 ms of each pause stays next to the word on either side: 1000 + 120 and 1900 - 120. The
  // 1000 ms after "four" stay although they exceed the limit, as there is no word after them.
  const Timeline out = applied(EditOp::RemoveSilences{600, false}, t, pausedWords());
  // 900 ms: 1120 … 1780 goes; 600 ms exactly stays; 700 ms: 3620 … 4080 goes.
  EXPECT_EQ(spans(out), (std::vector<Span>{{0, 1120}, {1780, 3620}, {4080, 6000}}));
  // Nothing over a longer limit, and no slivers: nothing to remove.
  EXPECT_EQ(refusal(EditOp::RemoveSilences{2000, false}, t, pausedWords()), "nothing to remove");
}

TEST(SegmentOperations, RemoveSilencesCutsFillerWordsOfTheLocaleAndSweepsSlivers) {
  const Timeline t = timelineOf({seg("s1", 0, 8000)}, 8000);
  const std::vector<Word> words{word("Well", 0, 1000), word("um", 2000, 2100), word("bah", 3000, 3200),
                                word("right", 3250, 4000)};
  // "um" is a hesitation in every language: cut to 120 ms past it. The pause
  // before it is cut too, leaving 1880 … 2000, a word-free sliver that goes.
  // "bah" is a filler word only in French; its cut stops at the next word.
  Timeline out = applied(EditOp::RemoveSilences{600, true}, t, words, "fr-FR");
  // 2220 … 3000 holds no word either, but at 780 ms it is too long to count as a sliver. The
  // French cut of "bah" would reach 3320 with its 120 ms and stops at 3250, where "right" begins.
  EXPECT_EQ(spans(out), (std::vector<Span>{{0, 1120}, {2220, 3000}, {3250, 8000}}));
  // In English "bah" is a word like any other; no pause is looked for after a
  // filler, so the one after "um" stays.
  out = applied(EditOp::RemoveSilences{600, true}, t, words);
  EXPECT_EQ(spans(out), (std::vector<Span>{{0, 1120}, {2220, 8000}}));
  // Without fillers the hesitation stays and the silence after it is looked at.
  out = applied(EditOp::RemoveSilences{600, false}, t, words);
  EXPECT_EQ(spans(out), (std::vector<Span>{{0, 1120}, {1880, 2220}, {2880, 8000}}));
}

TEST(SegmentOperations, RemoveFillersCutsHesitationsAndStutters) {
  const Timeline t = timelineOf({seg("s1", 0, 10000)}, 10000);
  // "um," carries a comma and must still be recognised as a hesitation. The doubled "the" is the
  // stutter.
  const std::vector<Word> words{word("So", 0, 300),        word("um,", 400, 700),   word("we", 800, 1000),
                                word("start", 1100, 1500), word("the", 1600, 1800), word("the", 1900, 2100),
                                word("demo.", 2200, 2800)};
  const Timeline out = applied(EditOp::RemoveFillers{}, t, words);
  EXPECT_EQ(spans(out).front(), (Span{0, 400}));
  // The hesitation and one of the repeated words are gone from the edit.
  EXPECT_FALSE(out.outputMs(550));
  // Strictly less than the lengths of "um," and one "the" taken off, so some of the silence around
  // them has to go as well.
  EXPECT_LT(out.durationMs(), 10000 - 300 - 200);
  const std::vector<Word> clean{word("We", 0, 300), word("start", 400, 900), word("now.", 1000, 1400)};
  EXPECT_EQ(refusal(EditOp::RemoveFillers{}, t, clean), "nothing to remove");
}

TEST(SegmentOperations, CutRangeDoesNotSweepSlivers) {
  const Timeline t = timelineOf({seg("s1", 0, 10000)}, 10000);
  const std::vector<Word> words{word("a", 0, 500), word("b", 5000, 5500)};
  // Leaves a 100 ms piece at 1000 … 1100 with no word: kept by a plain cut.
  const Timeline once = applied(EditOp::CutRange{500, 1000}, t, words);
  const Timeline twice = applied(EditOp::CutRange{1100, 4000}, once, words);
  EXPECT_EQ(spans(twice), (std::vector<Span>{{0, 500}, {1000, 1100}, {4000, 10000}}));
}

TEST(SegmentOperations, CutSourceRangesSweepsSliversOnlyWithWords) {
  const Timeline t = timelineOf({seg("s1", 0, 10000)}, 10000);
  const std::vector<Word> words{word("a", 0, 500), word("b", 5000, 5500)};
  const std::vector<Timeline::SourceRange> ranges{{1100, 4000}, {500, 1000}};  // any order
  auto outcome = EditApplier::cutSourceRanges(ranges, t, words);
  ASSERT_TRUE(std::holds_alternative<Timeline>(outcome));
  EXPECT_EQ(spans(std::get<Timeline>(outcome)), (std::vector<Span>{{0, 500}, {4000, 10000}}));
  // Without words nothing tells whether a short piece holds speech, so 1000 … 1100 stays. std::get
  // throws if the outcome is not a timeline, which also fails the test.
  outcome = EditApplier::cutSourceRanges(ranges, t, {});
  EXPECT_EQ(spans(std::get<Timeline>(outcome)), (std::vector<Span>{{0, 500}, {1000, 1100}, {4000, 10000}}));
}

// ---- looks of one segment ----------------------------------------------------------------

TEST(SegmentOperations, LayoutAndDesignExcludeEachOther) {
  Timeline t = threeSegments();
  LayoutDesign design;
  design.name = "Side by side";
  t.segments[0].design = design;
  Timeline out = applied(EditOp::Layout{"s1", SegmentLayout::pip}, t);
  EXPECT_EQ(out.segments[0].layout, SegmentLayout::pip);
  EXPECT_FALSE(out.segments[0].design);
  // Setting a layout removes the design, but setting a design leaves the stored layout alone, so
  // pip is still there below. A layout operation without a value clears both.
  out = applied(EditOp::Design{"s1", design}, out);
  EXPECT_EQ(out.segments[0].design, design);
  EXPECT_EQ(out.segments[0].layout, SegmentLayout::pip);
  out = applied(EditOp::Layout{"s1", std::nullopt}, out);
  EXPECT_FALSE(out.segments[0].layout);
  EXPECT_FALSE(out.segments[0].design);
}

TEST(SegmentOperations, SplitEditSetsAllowedOffsetsAndZeroAlwaysClears) {
  Timeline t = threeSegments();
  Timeline out = applied(EditOp::SplitEdit{"s2", -400}, t);
  EXPECT_EQ(out.segments[1].pictureOffsetMs, -400);
  // Zero is stored as no offset at all, not as 0.
  out = applied(EditOp::SplitEdit{"s2", 0}, out);
  EXPECT_FALSE(out.segments[1].pictureOffsetMs);
  // Zero succeeds even where no split edit could be.
  t.segments[0].pictureOffsetMs = 250;
  out = applied(EditOp::SplitEdit{"s1", 0}, t);
  EXPECT_FALSE(out.segments[0].pictureOffsetMs);
}

TEST(SegmentOperations, ReorderHoldsTheIndexToTheList) {
  Timeline t = threeSegments();
  // The last check moves s2 to the front with this transition, although the transition operation
  // would refuse to put one on a first segment.
  t.segments[1].transitionIn = Transition{};
  struct Case {
    std::string id;
    // The wanted position, held to the list: with three segments -5 becomes 0 and 1000 becomes the
    // last place.
    std::int64_t to;
    std::vector<std::string> order;
  } cases[] = {{"s2", -5, {"s2", "s1", "s3"}},
               {"s2", 1000, {"s1", "s3", "s2"}},
               {"s3", 1, {"s1", "s3", "s2"}},
               {"s1", 0, {"s1", "s2", "s3"}}};
  for (const auto& c : cases) {
    const Timeline out = applied(EditOp::ReorderSegments{c.id, c.to}, t);
    EXPECT_EQ(ids(out), c.order) << c.id << " to " << c.to;
  }
  // The segment keeps its transition wherever it goes.
  EXPECT_TRUE(applied(EditOp::ReorderSegments{"s2", 0}, t).segments[0].transitionIn);
}

TEST(SegmentOperations, TransitionLengthIsLimitedAndTheFirstMayBeCleared) {
  struct Case {
    // Lengths are held to 100 … 3000 ms instead of being refused. NaN has to end at 100, so the
    // limit must not pass through a value for which the comparisons are false.
    double given, stored;
  } cases[] = {{50, 100}, {9000, 3000}, {700, 700}, {kNaN, 100}};
  for (const auto& c : cases) {
    const Timeline out =
        applied(EditOp::Transition{"s2", Transition{Transition::Kind::dipWhite, c.given}}, threeSegments());
    ASSERT_TRUE(out.segments[1].transitionIn);
    EXPECT_EQ(out.segments[1].transitionIn->durationMs, c.stored);
    EXPECT_EQ(out.segments[1].transitionIn->kind, Transition::Kind::dipWhite);
  }
  Timeline t = threeSegments();
  // A first segment can hold a transition, for example after a reorder, so clearing one there must
  // work even though setting one is refused.
  t.segments[0].transitionIn = Transition{};
  EXPECT_FALSE(applied(EditOp::Transition{"s1", std::nullopt}, t).segments[0].transitionIn);
}

// ---- speed ramps -------------------------------------------------------------------------

TEST(SegmentOperations, SpeedRampOnAShortSegmentOnlySetsTheLimitedSpeed) {
  const Timeline t = timelineOf({seg("s1", 0, 150), seg("s2", 1000, 2000)});
  // A ramp holds its speed to the limits, 10 becoming 4 and 0.1 becoming 0.25, where set_speed
  // would refuse both.
  Timeline out = applied(EditOp::SpeedRamp{"s1", 10, 400}, t);
  EXPECT_EQ(out.segments.size(), 2u);
  EXPECT_EQ(out.segments[0].speed, 4);
  out = applied(EditOp::SpeedRamp{"s1", 0.1, 400}, t);
  EXPECT_EQ(out.segments[0].speed, 0.25);
  // A ramp time that is not a number gives no ramp; a speed that is not one is refused.
  EXPECT_EQ(applied(EditOp::SpeedRamp{"s2", 2, kNaN}, t).segments.size(), 2u);
  EXPECT_EQ(refusal(EditOp::SpeedRamp{"s2", kNaN, 400}, t), "speed must be 0.25\u00D7 to 4\u00D7");
}

TEST(SegmentOperations, SpeedRampLaysNinePiecesEndToEnd) {
  Timeline t = threeSegments();
  t.segments[1].transitionIn = Transition{};
  t.segments[1].muted = true;
  const Timeline out = applied(EditOp::SpeedRamp{"s2", 2, 400}, t);
  // Steps of 1 + c_k; their sum is 6, so a step is 400 × 0.25 × 6 × 0.25 = 150 ms of source.
  ASSERT_EQ(out.segments.size(), 11u);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"s1", "s2", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s3"}));
  // The four steps up follow 3x² - 2x³ at x = 0.125, 0.375, 0.625 and 0.875, added to 1 because
  // the target is 2. For x = 0.125 that is 0.046875 - 0.00390625 = 0.04296875. The steps down
  // mirror them. Since the steps are equal in source and not in edit time, the ramp plays for
  // about 424 ms, not exactly 400.
  const double speeds[] = {1.04296875, 1.31640625, 1.68359375, 1.95703125, 2,
                           1.95703125, 1.68359375, 1.31640625, 1.04296875};
  double at = 20000;
  for (std::size_t k = 0; k < 9; ++k) {
    const auto& piece = out.segments[1 + k];
    EXPECT_EQ(piece.speed, speeds[k]) << k;
    // Each piece must start where the one before ended, or source would be skipped or played
    // twice. The middle piece takes what two ramps of 4 × 150 ms leave of the 10 000.
    EXPECT_DOUBLE_EQ(piece.sourceStartMs, at) << k;
    EXPECT_DOUBLE_EQ(piece.sourceEndMs - piece.sourceStartMs, k == 4 ? 8800 : 150) << k;
    EXPECT_EQ(piece.transitionIn.has_value(), k == 0) << k;
    EXPECT_EQ(piece.muted, true) << k;
    at = piece.sourceEndMs;
  }
  // Compared exactly: adding up the steps must not move the end of the segment by a rounding
  // error.
  EXPECT_EQ(out.segments[9].sourceEndMs, 30000);
}

TEST(SegmentOperations, SpeedRampOfABackwardSegmentPlaysItsPiecesFromTheTop) {
  Timeline t = timelineOf({seg("s1", 0, 10000)});
  t.segments[0].reversed = true;
  t.segments[0].transitionIn = Transition{};
  const Timeline out = applied(EditOp::SpeedRamp{"s1", 3, 400}, t);
  ASSERT_EQ(out.segments.size(), 9u);
  EXPECT_EQ(out.segments[0].id, "s1");
  EXPECT_TRUE(out.segments[0].transitionIn);
  EXPECT_EQ(out.segments[0].sourceEndMs, 10000);
  EXPECT_EQ(out.segments[8].sourceStartMs, 0);
  // Pieces are listed in play order, so going down the source, the upper end of one meets the
  // lower end of the one before.
  for (std::size_t k = 1; k < 9; ++k) EXPECT_DOUBLE_EQ(out.segments[k].sourceEndMs, out.segments[k - 1].sourceStartMs);
}

// ---- the edit-range step on its own --------------------------------------------------------

TEST(SegmentOperations, SegmentsRemovingEditRangeLeavesOtherFieldsToTheCaller) {
  Timeline t = threeSegments();
  t.zooms.push_back({"z1", 0, 500, 2, 0.5, 0.5, true});
  // Returns segments and nothing else. s1 keeps its first 5000 ms, s2 goes entirely, and s3, which
  // starts at edit 20 000, loses 5000 ms but keeps its identifier because no head is left to claim
  // it.
  const auto segments = EditApplier::segmentsRemovingEditRange(t, 5000, 25000);
  std::vector<Span> got;
  for (const auto& s : segments) got.push_back({s.sourceStartMs, s.sourceEndMs});
  EXPECT_EQ(got, (std::vector<Span>{{0, 5000}, {45000, 50000}}));
  EXPECT_EQ(segments[1].id, "s3");
}

}  // namespace
}  // namespace brevanto
