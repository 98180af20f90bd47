// Applying lists: order, refusals, the split-edit pass after each operation and
// word re-pinning after the list.
#include <gtest/gtest.h>

#include "ApplierTestSupport.h"
#include "model/edit/DraftRetime.h"
#include "model/edit/EditApplier.h"

namespace brevanto {
namespace {

using namespace applier_testing;

// s1 0–10 s, s2 20–30 s, s3 40–50 s, with a title pinned to "hello world" but
// anchored 100 ms before the phrase, which is said at 21 000.
struct PinnedFixture {
  Timeline timeline = [] {
    Timeline t = threeSegments();
    TrackItem title = item("i1", TrackItem::Kind::composition, Anchor::source(20900), 2000);
    title.word = "hello world";
    t.tracks.push_back(track("t1", Track::Kind::overlay, {title}));
    return t;
  }();
  std::vector<Word> words{word("Hello", 21000, 21400), word("world.", 21500, 22000), word("Bye", 41000, 41500)};

  double anchor(const Timeline& t) const { return t.tracks[0].items[0].anchor.ms; }
};

TEST(ApplyList, EmptyListChangesNothingAndDoesNotRepin) {
  PinnedFixture f;
  const ApplyResult result = EditApplier::apply({}, f.timeline, f.words);
  EXPECT_EQ(result.timeline, f.timeline);
  EXPECT_EQ(result.applied, 0u);
  EXPECT_TRUE(result.skipped.empty());
}

TEST(ApplyList, EveryOperationRefusedLeavesTheInputAndNamesEachByPosition) {
  PinnedFixture f;
  f.timeline.segments[1].pictureOffsetMs = 0;  // would be cleared by any applied operation
  const std::vector<EditOp> ops{EditOp::SetSpeed{"s9", 2}, EditOp::Delete{{}}, EditOp::CutRange{5000, 5000},
                                EditOp::Transition{"s1", Transition{}}};
  const ApplyResult result = EditApplier::apply(ops, f.timeline, f.words);
  EXPECT_EQ(result.timeline, f.timeline);
  EXPECT_EQ(result.applied, 0u);
  const std::vector<ApplyResult::Skipped> expected{
      {0, "set_speed", "no such segment"},
      {1, "delete", "no such segments"},
      {2, "cut_range", "empty range"},
      {3, "set_transition", "the first segment has nothing to transition from"},
  };
  EXPECT_EQ(result.skipped, expected);
}

TEST(ApplyList, LaterOperationsSeeWhatEarlierOnesMade) {
  const Timeline t = threeSegments();
  // The split's second piece is s4; the marker added first is m1, then renamed.
  const std::vector<EditOp> ops{EditOp::Split{"s1", 4000}, EditOp::SetSpeed{"s4", 2}, EditOp::AddMarker{1000, "first"},
                                EditOp::SetMarker{"m1", "renamed"},
                                // edit ms after the speed change: s4 now ends at 4000 + 3000
                                EditOp::DeleteRange{7000, 17000}};
  const ApplyResult result = EditApplier::apply(ops, t);
  EXPECT_EQ(result.applied, 5u);
  EXPECT_TRUE(result.skipped.empty());
  EXPECT_EQ(ids(result.timeline), (std::vector<std::string>{"s1", "s4", "s3"}));
  EXPECT_EQ(result.timeline.segments[1].speed, 2);
  EXPECT_EQ(result.timeline.markers.at(0).label, "renamed");
  EXPECT_DOUBLE_EQ(result.timeline.durationMs(), 17000);
}

TEST(ApplyList, ARefusalDoesNotStopTheList) {
  const std::vector<EditOp> ops{EditOp::Delete{{"nothing"}}, EditOp::SetSpeed{"s1", 2}};
  const ApplyResult result = EditApplier::apply(ops, threeSegments());
  EXPECT_EQ(result.applied, 1u);
  EXPECT_EQ(result.skipped, (std::vector<ApplyResult::Skipped>{{0, "delete", "no such segments"}}));
  EXPECT_EQ(result.timeline.segments[0].speed, 2);
}

TEST(ApplyList, SplitEditsThatNoLongerFitAreClearedAfterEachAppliedOperation) {
  Timeline t = threeSegments();
  t.segments[1].pictureOffsetMs = 0;    // zero: always cleared
  t.segments[2].pictureOffsetMs = 300;  // fine until s2 changes speed
  // An operation that touches neither: the zero offset goes, the valid one stays.
  ApplyResult result = EditApplier::apply({EditOp::AddMarker{500, "m"}}, t);
  EXPECT_FALSE(result.timeline.segments[1].pictureOffsetMs);
  EXPECT_EQ(result.timeline.segments[2].pictureOffsetMs, 300);

  // A split edit needs normal speed on both sides: the speed change applies and
  // the split edit after it is cleared.
  result = EditApplier::apply({EditOp::SetSpeed{"s2", 2}}, t);
  EXPECT_EQ(result.applied, 1u);
  EXPECT_EQ(result.timeline.segments[1].speed, 2);
  EXPECT_FALSE(result.timeline.segments[2].pictureOffsetMs);

  // applyOne alone leaves them: the pass belongs to the list.
  const Timeline one = applied(EditOp::SetSpeed{"s2", 2}, t);
  EXPECT_EQ(one.segments[2].pictureOffsetMs, 300);
}

TEST(ApplyList, LegacySetVolumeIsReportedAsSetItem) {
  const EditOp op = EditOp::fromJson(parseJson(R"({"op":"set_volume","id":"i9","volume":0.3})"));
  const ApplyResult result = EditApplier::apply({op}, threeSegments());
  EXPECT_EQ(result.skipped, (std::vector<ApplyResult::Skipped>{{0, "set_item", "no such item"}}));
}

TEST(ApplyList, PinnedItemsFollowTheirWordsOnlyAfterAnAppliedOperationWithWords) {
  PinnedFixture f;
  const std::vector<EditOp> ops{EditOp::AddMarker{0, "start"}};
  EXPECT_EQ(f.anchor(EditApplier::apply(ops, f.timeline, f.words).timeline), 21000);
  // No words: no re-pinning.
  EXPECT_EQ(f.anchor(EditApplier::apply(ops, f.timeline).timeline), 20900);
  // Words but nothing applied: none either.
  EXPECT_EQ(f.anchor(EditApplier::apply({EditOp::SetSpeed{"s9", 2}}, f.timeline, f.words).timeline), 20900);
}

// The list works on one timeline in place; it must give what applying the
// operations one by one to copies gives, with the same closing steps.
TEST(ApplyList, GivesWhatOneByOneApplicationGives) {
  PinnedFixture f;
  f.timeline.segments[2].pictureOffsetMs = 400;
  f.timeline.tracks.push_back(
      track("t2", Track::Kind::music, {item("i2", TrackItem::Kind::audio, Anchor::output(0), 9000)}));
  const std::vector<EditOp> ops{
      EditOp::Split{"s2", 15000},      EditOp::SetSpeed{"s4", 1.5},        EditOp::FreezeFrame{3000, 500},
      EditOp::SetSpeed{"s9", 9},       EditOp::CutRange{21300, 21450},     EditOp::Move{"i2", 4000, std::nullopt},
      EditOp::SpeedRamp{"s1", 2, 400}, EditOp::AddZoom{1000, 2000},        EditOp::Delete{{"s5"}},
      EditOp::AddMarker{500, "x"},     EditOp::ReorderSegments{"s3", 0},   EditOp::RippleDelete{{"i2"}},
      EditOp::Trim{"s3", 100, 5000},   EditOp::DeleteRange{20000, 25000},  EditOp::Reverse{"s3", true},
      EditOp::SplitEdit{"s2", 0},      EditOp::RemoveSilences{600, false}, EditOp::RestoreRange{0, 60000},
  };
  Timeline expected = f.timeline;
  std::size_t applied = 0;
  for (const EditOp& op : ops) {
    auto outcome = EditApplier::applyOne(op, expected, f.words);
    if (auto* next = std::get_if<Timeline>(&outcome)) {
      expected = next->dropInvalidSplits();
      ++applied;
    }
  }
  expected = DraftRetime::repinWords(expected, f.words);
  const ApplyResult result = EditApplier::apply(ops, f.timeline, f.words);
  EXPECT_EQ(result.applied, applied);
  EXPECT_EQ(result.skipped, (std::vector<ApplyResult::Skipped>{{3, "set_speed", "no such segment"}}));
  EXPECT_EQ(result.timeline, expected);
}

TEST(ApplyList, ResultsCompareByValue) {
  const std::vector<EditOp> ops{EditOp::SetSpeed{"s1", 2}, EditOp::RemoveZoom{"z1"}};
  const ApplyResult a = EditApplier::apply(ops, threeSegments());
  EXPECT_EQ(a, EditApplier::apply(ops, threeSegments()));
  ApplyResult b = a;
  b.skipped[0].reason = "other";
  EXPECT_NE(a, b);
  b = a;
  b.timeline.sourceDurationMs += 1;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace brevanto
