/*
 * Checks three kinds of edit on a timeline of source ranges: cutting ranges out, restoring them,
 * and letting the picture change earlier or later than the sound at a cut. Small fixtures are
 * built by helpers, edited, and mostly reduced to identifiers and ranges in play order, with other
 * fields checked separately. The edits return a new timeline, so the tests compare the result with
 * the one they started from. The rule that judges an offset between picture and sound also decides
 * which offsets are dropped and which ones the picture lookup obeys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using Position = Timeline::Position;
using Range = Timeline::SourceRange;

using testing::reversed;
using testing::seg;
using testing::timelineOf;

// The transition is stored on the segment it leads into, so it describes the cut before that
// segment.
Timeline::Segment withTransition(Timeline::Segment s) {
  s.transitionIn = Transition{Transition::Kind::dipBlack, 400};
  return s;
}

// The offset belongs to the cut before this segment. A positive one keeps the previous picture on
// screen after the cut, a negative one brings this segment's picture in before it.
Timeline::Segment withOffset(Timeline::Segment s, double offsetMs) {
  s.pictureOffsetMs = offsetMs;
  return s;
}

// Identifier and source range of each segment, in play order.
struct Shape {
  std::string id;
  double from;
  double to;
  // Edges are compared exactly, which works because the expected numbers are the edges of the
  // given ranges and segments, with no arithmetic in between.
  bool operator==(const Shape&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints readable shapes when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Shape& s) {
  return out << s.id << " (" << s.from << ", " << s.to << ")";
}

// Speed, transitions and the other fields are left out here, so a test that cares about them must
// check them on its own.
std::vector<Shape> shape(const Timeline& t) {
  std::vector<Shape> out;
  for (const auto& s : t.segments) out.push_back({s.id, s.sourceStartMs, s.sourceEndMs});
  return out;
}

// s1 (0, 10000) with a transition, and s4 further on, outside every range.
Timeline cutFixture(bool reverseFirst = false) {
  auto first = withTransition(seg("s1", 0, 10000));
  // Reversing changes only the direction of play: the range is still written from the lower to the
  // higher source time.
  if (reverseFirst) first = reversed(first);
  return timelineOf({first, seg("s4", 20000, 25000)});
}

// ---- cutting ------------------------------------------------------------------------------

TEST(Cutting, PiecesKeepTheFirstIdentifierAndTransitionAndCountOn) {
  auto base = cutFixture();
  base.segments[0].muted = true;
  base.segments[0].pictureOffsetMs = 300;
  // Set to false rather than left empty, so the test can tell a copied false from a value that was
  // lost.
  base.segments[0].locked = false;
  base.zooms.push_back({"z1", 100, 900, 2, 0.5, 0.5, false});

  // The second range is only half a millisecond wide and still cuts: the one millisecond minimum
  // applies to the pieces that remain, not to what is removed. New numbers start at s5 because s4
  // is the highest in use.
  auto cut = base.cutting({{2000, 3000}, {6000, 6000.5}});
  EXPECT_EQ(shape(cut),
            (std::vector<Shape>{{"s1", 0, 2000}, {"s5", 3000, 6000}, {"s6", 6000.5, 10000}, {"s4", 20000, 25000}}));
  // The transition leads into the start of s1, and only the first piece still starts there.
  // Copying it on would put a transition at each new cut.
  EXPECT_EQ(cut.segments[0].transitionIn, base.segments[0].transitionIn);
  EXPECT_FALSE(cut.segments[1].transitionIn);
  EXPECT_FALSE(cut.segments[2].transitionIn);
  // Every other field is copied into every piece.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(cut.segments[k].muted, std::optional<bool>(true));
    EXPECT_EQ(cut.segments[k].pictureOffsetMs, std::optional<double>(300));
    EXPECT_EQ(cut.segments[k].locked, std::optional<bool>(false));
  }
  EXPECT_EQ(cut.segments[3], base.segments[1]);
  EXPECT_EQ(cut.zooms, base.zooms);
  EXPECT_EQ(cut.sourceDurationMs, base.sourceDurationMs);
  // The pieces' numbers were taken; the next free one is 7.
  EXPECT_EQ(cut.nextSegmentID(), "s7");
}

// A reversed segment plays from its highest source time down, so the piece 6000.5 to 10000 comes
// first. It takes the identifier s1 and the transition, because both go by play order rather than
// source order.
TEST(Cutting, ReversedSegmentsPlayTheirPiecesFromTheTopDown) {
  auto cut = cutFixture(true).cutting({{2000, 3000}, {6000, 6000.5}});
  EXPECT_EQ(shape(cut),
            (std::vector<Shape>{{"s1", 6000.5, 10000}, {"s5", 3000, 6000}, {"s6", 0, 2000}, {"s4", 20000, 25000}}));
  EXPECT_TRUE(cut.segments[0].transitionIn);
  EXPECT_FALSE(cut.segments[1].transitionIn);
  EXPECT_FALSE(cut.segments[2].transitionIn);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(cut.segments[k].isReversed());
}

// A remainder of exactly 1 ms stays and one of 0.5 ms goes. When the material before the range is
// gone, the first piece that survives still gets the identifier s1, as with 9999 to 10000. An
// empty range removes nothing but splits at its point, while ranges that only touch the segment's
// edges do not split it.
TEST(Cutting, RangeEdgesAndTinyPieces) {
  struct Case {
    const char* what;
    std::vector<Range> ranges;
    std::vector<Shape> pieces;  // of s1 (0, 10000)
  };
  const std::vector<Case> cases = {
      {"to the end and past it", {{9999.5, 12000}}, {{"s1", 0, 9999.5}}},
      {"leaves half a millisecond", {{0, 9999.5}}, {}},
      {"leaves exactly one millisecond", {{0, 9999}}, {{"s1", 9999, 10000}}},
      {"an empty range splits", {{5000, 5000}}, {{"s1", 0, 5000}, {"s5", 5000, 10000}}},
      {"ranges that miss are passed over", {{-500, 0}, {10000, 11000}}, {{"s1", 0, 10000}}},
      {"everything", {{0, 10000}}, {}},
  };
  for (const auto& c : cases) {
    auto cut = cutFixture().cutting(c.ranges);
    auto expected = c.pieces;
    // s4 lies outside the ranges of all the cases, so it must follow even when nothing is left of
    // s1.
    expected.push_back({"s4", 20000, 25000});
    EXPECT_EQ(shape(cut), expected) << c.what;
  }

  // Under a millisecond of source never survives, even untouched.
  auto tiny = timelineOf({seg("s1", 0, 0.8), seg("s2", 1000, 2000)});
  EXPECT_EQ(shape(tiny.cutting({})), (std::vector<Shape>{{"s2", 1000, 2000}}));
}

// The range 8000 to 10000 reaches the end of s1, yet the number s3 is used up for the piece that
// would follow it. The second piece of s2 is therefore s4, so identifiers after a cut may have
// gaps and must not be taken as consecutive.
TEST(Cutting, TheCounterMovesOnEvenWhenNoPieceFollows) {
  auto t = timelineOf({seg("s1", 0, 10000), seg("s2", 10000, 20000)});
  auto cut = t.cutting({{8000, 10000}, {15000, 16000}});
  // s3 went to the piece after 10000 in s1, which never came.
  EXPECT_EQ(shape(cut), (std::vector<Shape>{{"s1", 0, 8000}, {"s2", 10000, 15000}, {"s4", 16000, 20000}}));
}

// The pieces come in source order. For a reversed source the ranges swap places while the
// identifier s1 and the transition stay at the front, so 2000 to 3000 becomes s1 and 0 to 1000
// becomes s2.
TEST(Cutting, OrderPiecesOnlyTurnsReversedSegments) {
  auto source = reversed(withTransition(seg("s1", 0, 3000)));
  std::vector<Timeline::Segment> pieces = {withTransition(seg("s1", 0, 1000)), seg("s2", 2000, 3000)};
  auto ordered = Timeline::orderPieces(pieces, source);
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].id, "s1");
  EXPECT_EQ(ordered[0].sourceStartMs, 2000);
  EXPECT_TRUE(ordered[0].transitionIn);
  EXPECT_EQ(ordered[1].id, "s2");
  EXPECT_EQ(ordered[1].sourceStartMs, 0);
  EXPECT_FALSE(ordered[1].transitionIn);

  EXPECT_EQ(Timeline::orderPieces(pieces, seg("s1", 0, 3000)), pieces);
  std::vector<Timeline::Segment> one = {seg("s1", 0, 1000)};
  // A single piece has nothing to change places with, even when its source is reversed.
  EXPECT_EQ(Timeline::orderPieces(one, source), one);
}

// ---- restoring ----------------------------------------------------------------------------

TEST(Restoring, AGapFusesWithContiguousNeighbours) {
  auto cut = cutFixture().cutting({{2000, 3000}, {6000, 6000.5}});
  auto restored = cut.restoring(2000, 3000);
  EXPECT_EQ(shape(restored), (std::vector<Shape>{{"s1", 0, 6000}, {"s6", 6000.5, 10000}, {"s4", 20000, 25000}}));
  EXPECT_TRUE(restored.segments[0].transitionIn);

  // Already covered: nothing changes.
  EXPECT_EQ(restored.restoring(100, 5000), restored);
  EXPECT_EQ(cut.restoring(6000, 6000.5), cut);  // the only gap is under 1 ms
}

TEST(Restoring, GapsAreInsertedBeforeTheFirstLaterSegment) {
  // Segments out of source order; the range opens two gaps.
  auto t = timelineOf({seg("s2", 5000, 6000), seg("s1", 0, 1000)});
  // s2 covers 5000 to 6000 and s1 covers 0 to 1000, which leaves 1000 to 5000 and 6000 to 8000
  // open. The first gap goes in front of s2 and so sits apart from s1 in play order, even though
  // their source times meet at 1000.
  auto restored = t.restoring(0, 8000);
  // s3 (1000, 5000) goes before s2 and absorbs it; s4 (6000, 8000) goes last and
  // does not touch s1.
  EXPECT_EQ(shape(restored), (std::vector<Shape>{{"s3", 1000, 6000}, {"s1", 0, 1000}, {"s4", 6000, 8000}}));
  EXPECT_EQ(restored.segments[0].speed, 1);
  EXPECT_FALSE(restored.segments[2].muted);
}

TEST(Restoring, NeverFusesIntoOtherSpeedsReversedOrFrozenSegments) {
  struct Case {
    const char* what;
    Timeline::Segment before;
    std::vector<Shape> result;
  };
  auto frozen = seg("s1", 0, 2000);
  frozen.freeze = true;
  const std::vector<Case> cases = {
      // Restored material plays forwards; fused into a reversed neighbour it would
      // play backwards, and the forward segment after it would be swallowed too.
      {"reversed", reversed(seg("s1", 0, 2000)), {{"s1", 0, 2000}, {"s3", 2000, 5000}}},
      {"frozen", frozen, {{"s1", 0, 2000}, {"s3", 2000, 5000}}},
      {"other speed", seg("s1", 0, 2000, 2), {{"s1", 0, 2000}, {"s3", 2000, 5000}}},
      {"plain", seg("s1", 0, 2000), {{"s1", 0, 5000}}},
  };
  // The gap from 2000 to 3000 always fuses with the plain s2 behind it, which gives s3 from 2000
  // to 5000. Only a plain s1 joins as well, and then the whole stretch becomes s1 from 0 to 5000.
  for (const auto& c : cases) {
    auto t = timelineOf({c.before, seg("s2", 3000, 5000)});
    auto restored = t.restoring(2000, 3000);
    EXPECT_EQ(shape(restored), c.result) << c.what;
    EXPECT_EQ(restored.segments[0].reversed, c.before.reversed) << c.what;
  }
  // A reversed segment on the far side keeps its range too.
  auto t = timelineOf({seg("s1", 0, 2000), reversed(seg("s2", 3000, 5000))});
  EXPECT_EQ(shape(t.restoring(2000, 3000)), (std::vector<Shape>{{"s1", 0, 3000}, {"s2", 3000, 5000}}));
}

// ---- split edits --------------------------------------------------------------------------

TEST(SplitEdits, ProblemsAreReportedWordForWord) {
  // The messages are written out instead of taken from the constants, so a change of wording shows
  // up here.
  const std::string notAfterCut = "Pick a segment after a cut (not the first).";
  const std::string plainSides = "Both sides of the cut need normal speed, forwards, not frozen.";
  const std::string transition = "That cut has a transition; remove it first (a J- or L-cut is a straight cut).";
  const std::string tooLong = "Keep it within 1500 ms.";
  const std::string overHalf = "That's more than half of one side of the cut.";
  const std::string endsTooSoon = "The recording ends too soon after the cut for that.";
  const std::string startsTooSoon = "The recording starts too soon before the cut for that.";

  auto frozen = seg("s2", 20000, 30000);
  frozen.freeze = true;
  const auto longPair = timelineOf({seg("s1", 0, 10000), seg("s2", 20000, 30000)});
  struct Case {
    const char* what;
    Timeline timeline;
    // Signed, so that an index of -1 can be passed and must be refused like one past the end.
    std::ptrdiff_t index;
    double offset;
    std::optional<std::string> problem;
  };
  // The limits are inclusive: 1500 passes, and so does 400 against a shorter side of 800 ms. At
  // the recording's end, s1 stops at 10000 of 10200, so 200 ms more fits and 300 does not. At its
  // start, s2 begins at 100, so -100 reaches 0 and -150 would need source from before it. A NaN
  // must be refused too, and a plain test for being greater than 1500 would let it through, since
  // comparisons with NaN are false.
  const std::vector<Case> cases = {
      {"first segment", longPair, 0, 100, notAfterCut},
      {"past the end", longPair, 2, 100, notAfterCut},
      {"negative index", longPair, -1, 100, notAfterCut},
      {"at the limit", longPair, 1, 1500, std::nullopt},
      {"at the limit, L-cut", longPair, 1, -1500, std::nullopt},
      {"over the limit", longPair, 1, 1500.5, tooLong},
      {"not a number", longPair, 1, std::numeric_limits<double>::quiet_NaN(), tooLong},
      {"zero", longPair, 1, 0, std::nullopt},
      {"half the shorter side", timelineOf({seg("s1", 0, 2000), seg("s2", 5000, 5800)}), 1, 400, std::nullopt},
      {"over half", timelineOf({seg("s1", 0, 2000), seg("s2", 5000, 5800)}), 1, 401, overHalf},
      {"over half, L-cut", timelineOf({seg("s1", 0, 800), seg("s2", 5000, 7000)}), 1, -401, overHalf},
      {"up to the recording's end", timelineOf({seg("s1", 0, 10000), seg("s2", 0, 9000)}, 10200), 1, 200, std::nullopt},
      {"past the recording's end", timelineOf({seg("s1", 0, 10000), seg("s2", 0, 9000)}, 10200), 1, 300, endsTooSoon},
      {"from the recording's start", timelineOf({seg("s1", 20000, 30000), seg("s2", 100, 10000)}), 1, -100,
       std::nullopt},
      {"before the recording's start", timelineOf({seg("s1", 20000, 30000), seg("s2", 100, 10000)}), 1, -150,
       startsTooSoon},
      {"fast before the cut", timelineOf({seg("s1", 0, 10000, 1.25), seg("s2", 20000, 30000)}), 1, 0.1, plainSides},
      {"fast after the cut", timelineOf({seg("s1", 0, 10000), seg("s2", 20000, 30000, 1.25)}), 1, 0.1, plainSides},
      {"reversed", timelineOf({reversed(seg("s1", 0, 10000)), seg("s2", 20000, 30000)}), 1, 100, plainSides},
      {"frozen", timelineOf({seg("s1", 0, 10000), frozen}), 1, 100, plainSides},
      {"transition", timelineOf({seg("s1", 0, 10000), withTransition(seg("s2", 20000, 30000))}), 1, 100, transition},
      {"speed is checked before the transition",
       timelineOf({seg("s1", 0, 10000, 1.25), withTransition(seg("s2", 20000, 30000))}), 1, 100, plainSides},
      {"a transition into the previous segment does not matter",
       timelineOf({withTransition(seg("s1", 0, 10000)), seg("s2", 20000, 30000)}), 1, 100, std::nullopt},
  };
  for (const auto& c : cases) {
    auto problem = c.timeline.splitEditProblem(c.index, c.offset);
    // The problem comes back as a view, so it is copied into a string to compare the text and
    // still tell "no problem" from a message.
    EXPECT_EQ(problem ? std::optional<std::string>(std::string(*problem)) : std::nullopt, c.problem) << c.what;
  }
}

TEST(SplitEdits, DroppingKeepsOnlyAllowedNonZeroOffsets) {
  // Offsets are judged against the neighbour as well: s5 plays at normal speed itself but follows
  // s4 at 1.25. The zero on s2 would be allowed by the rule, yet it moves nothing and is removed
  // all the same.
  auto t = timelineOf({withOffset(seg("s1", 0, 10000), 200), withOffset(seg("s2", 20000, 30000), 0),
                       withOffset(seg("s3", 40000, 50000), 500), withOffset(seg("s4", 52000, 53000, 1.25), 100),
                       withOffset(seg("s5", 54000, 56000), -700)});
  t.segments[2].muted = true;
  auto dropped = t.dropInvalidSplits();
  ASSERT_EQ(dropped.segments.size(), 5u);
  EXPECT_FALSE(dropped.segments[0].pictureOffsetMs);  // the first segment has no cut before it
  EXPECT_FALSE(dropped.segments[1].pictureOffsetMs);  // zero
  EXPECT_EQ(dropped.segments[2].pictureOffsetMs, std::optional<double>(500));
  EXPECT_FALSE(dropped.segments[3].pictureOffsetMs);  // not at normal speed
  EXPECT_FALSE(dropped.segments[4].pictureOffsetMs);  // the fast neighbour before it
  EXPECT_EQ(dropped.segments[2].muted, std::optional<bool>(true));
  // Building the expected timeline from the original shows that nothing but the four offsets
  // changed.
  auto expected = t;
  for (std::size_t k : {0, 1, 3, 4}) expected.segments[k].pictureOffsetMs.reset();
  EXPECT_EQ(dropped, expected);
}

// The cut is at edit 4000. With an offset of 500, s1's picture runs on to source 4500 and s2's
// starts at 10500. At edit 4200 the picture is still s1 at 4200 while the sound is already s2 at
// 10200.
TEST(SplitEdits, JCutShowsThePreviousPictureAfterTheCut) {
  auto jCut = timelineOf({seg("s1", 0, 4000), withOffset(seg("s2", 10000, 14000), 500)}, 20000);
  EXPECT_EQ(jCut.pictureRanges(), (std::vector<Range>{{0, 4500}, {10500, 14000}}));
  EXPECT_EQ(jCut.pictureSource(4200), (Position{0, 4200}));
  // The moment of the change belongs to the incoming picture, so edit 4500 already shows s2.
  EXPECT_EQ(jCut.pictureSource(4500), (Position{1, 10500}));
  EXPECT_EQ(jCut.pictureSource(4600), (Position{1, 10600}));
  // Times outside the 8000 ms edit are held at its first and last picture instead of giving no
  // answer.
  EXPECT_EQ(jCut.pictureSource(-50), (Position{0, 0}));
  EXPECT_EQ(jCut.pictureSource(99999), (Position{1, 14000}));
  // The sound is not moved.
  EXPECT_EQ(jCut.sourcePosition(4200), (Position{1, 10200}));

  auto plain = jCut;
  plain.segments[1].pictureOffsetMs.reset();
  EXPECT_EQ(plain.pictureSource(4200), (Position{1, 10200}));
  EXPECT_EQ(plain.pictureRanges(), (std::vector<Range>{{0, 4000}, {10000, 14000}}));
}

// With -500 the picture changes at edit 3500, so s2's picture starts 500 ms before its own range,
// at source 9500. At edit 3600 it shows 10000 - 400 = 9600, while the sound is still s1.
TEST(SplitEdits, LCutShowsTheNextPictureBeforeTheCut) {
  auto lCut = timelineOf({seg("s1", 0, 4000), withOffset(seg("s2", 10000, 14000), -500)}, 20000);
  EXPECT_EQ(lCut.pictureRanges(), (std::vector<Range>{{0, 3500}, {9500, 14000}}));
  EXPECT_EQ(lCut.pictureSource(3400), (Position{0, 3400}));
  EXPECT_EQ(lCut.pictureSource(3600), (Position{1, 9600}));
  EXPECT_EQ(lCut.pictureSource(4200), (Position{1, 10200}));
  EXPECT_EQ(lCut.sourcePosition(3600), (Position{0, 3600}));
}

// A segment's picture range depends on two offsets, its own and the next segment's. s2 starts 500
// late because of its own and ends at 13700 because s3 comes in 300 early.
TEST(SplitEdits, ASegmentWithSplitEditsAtBothCuts) {
  auto t = timelineOf(
      {seg("s1", 0, 4000), withOffset(seg("s2", 10000, 14000), 500), withOffset(seg("s3", 20000, 24000), -300)}, 30000);
  EXPECT_EQ(t.pictureRanges(), (std::vector<Range>{{0, 4500}, {10500, 13700}, {19700, 24000}}));
  // s2's picture runs from edit 4500 to 7700, then s3's picture comes in.
  EXPECT_EQ(t.pictureSource(6000), (Position{1, 12000}));
  EXPECT_EQ(t.pictureSource(7699), (Position{1, 13699}));
  EXPECT_EQ(t.pictureSource(7700), (Position{2, 19700}));
  EXPECT_EQ(t.pictureSource(9000), (Position{2, 21000}));
}

TEST(SplitEdits, DisallowedOffsetsLeaveThePictureWithTheSound) {
  // A hand-edited file can hold offsets the rules refuse; they are ignored for the
  // picture, so it neither stalls nor lags behind the sound.
  auto t = timelineOf({seg("s1", 0, 4000, 1.25), withOffset(seg("s2", 10000, 14000), 500)}, 20000);
  EXPECT_EQ(t.pictureRanges(), (std::vector<Range>{{0, 4000}, {10000, 14000}}));
  // At speed 1.25, s1 lasts 3200 ms of edit, so the cut is at 3200. The times 3200 and 3600 fall
  // in the 500 ms where the refused offset would have shown the wrong picture, and 7200 is the end
  // of the edit.
  for (double at : {0.0, 3100.0, 3200.0, 3600.0, 3800.0, 5000.0, 7200.0})
    EXPECT_EQ(t.pictureSource(at), t.sourcePosition(at)) << at;

  auto onFirst = timelineOf({withOffset(seg("s1", 0, 4000), 500), seg("s2", 10000, 14000)}, 20000);
  EXPECT_EQ(onFirst.pictureSource(200), (Position{0, 200}));
  EXPECT_EQ(onFirst.pictureSource(4200), (Position{1, 10200}));
}

TEST(SplitEdits, EmptyTimelines) {
  Timeline empty;
  EXPECT_EQ(empty.pictureSource(0), std::nullopt);
  EXPECT_TRUE(empty.pictureRanges().empty());
  EXPECT_EQ(empty.splitEditProblem(0, 0), std::optional<std::string_view>(splitEditNotAfterCut));
  EXPECT_EQ(empty.dropInvalidSplits(), empty);
  EXPECT_EQ(empty.cutting({{0, 100}}), empty);
  // With no segments the whole range is one gap, and numbering starts at s1.
  EXPECT_EQ(shape(empty.restoring(0, 100)), (std::vector<Shape>{{"s1", 0, 100}}));
}

}  // namespace
}  // namespace brevanto
