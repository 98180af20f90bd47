/*
 * Builds alternative versions of an edit from moments found in the talk. Section starts and
 * mentions are given as word indexes; they are turned into spans of source time that carry a
 * layout or a design, and the spans are then applied to the timeline by splitting its segments.
 * Emphasis beats are planned separately from key phrases and leave the timeline alone. The last
 * test joins these steps, where having a camera decides whether layouts change at all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Error.h"
#include "model/planning/InstantVersions.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::word;
using Span = InstantVersions::Span;
using Beat = KineticEmphasis::Beat;
using E = KineticEmphasis::Effect;

// n words, word i from i × 1000 ms to i × 1000 + 500 ms.
std::vector<Word> wordsEverySecond(int n) {
  std::vector<Word> out;
  for (int i = 0; i < n; ++i) out.push_back(word("w" + std::to_string(i), i * 1000.0, i * 1000.0 + 500));
  return out;
}

TakeMoments withSections(std::vector<int> starts) {
  TakeMoments m;
  m.sectionStarts = std::move(starts);
  return m;
}

// Each pair holds the first and last word of a mention, both included. The text and the kind are
// fillers, as the spans depend on the word positions.
TakeMoments withMentions(std::vector<std::pair<int, int>> ranges) {
  TakeMoments m;
  for (auto [first, last] : ranges) m.mentions.push_back({{first, last}, "x", TakeMoments::Mention::Kind::name});
  return m;
}

// The transition expected where a new section opens.
const Transition kZoom{Transition::Kind::zoom, 400};

// A section opens 150 ms before its first word, so word 10 at 10000 ms gives 9850. The start of
// the talk has no transition because nothing comes before it. With alternation off the layout
// stays on the camera, yet the boundary and its zoom remain.
TEST(InstantVersionsTest, SectionSpansOpenBeforeEachSectionAndAlternate) {
  const auto words = wordsEverySecond(100);
  struct Case {
    const char* name;
    std::vector<int> starts;
    bool alternates, stacked;
    std::vector<Span> spans;
  } cases[] = {
      {"no section starts", {}, true, false, {{0, INFINITY, SegmentLayout::camera, {}, {}}}},
      {"0 and 400 dropped, the rest unsorted",
       {0, 30, 400, 10},
       true,
       false,
       {{0, 29850, SegmentLayout::camera, {}, {}},
        {29850, 9850, SegmentLayout::split, {}, kZoom},
        {9850, INFINITY, SegmentLayout::camera, {}, kZoom}}},
      {"stacked",
       {10, 20, 30},
       true,
       true,
       {{0, 9850, SegmentLayout::camera, {}, {}},
        {9850, 19850, SegmentLayout::stack, {}, kZoom},
        {19850, 29850, SegmentLayout::camera, {}, kZoom},
        {29850, INFINITY, SegmentLayout::stack, {}, kZoom}}},
      {"only the camera",
       {10},
       false,
       false,
       {{0, 9850, SegmentLayout::camera, {}, {}}, {9850, INFINITY, SegmentLayout::camera, {}, kZoom}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InstantVersions::sectionSpans(withSections(c.starts), words, c.alternates, c.stacked), c.spans);
  }
  // Without words an index has no time, so there is not even the single camera span that a talk
  // without sections gets.
  EXPECT_TRUE(InstantVersions::sectionSpans(withSections({3}), {}, true, false).empty());
}

// A span opens 300 ms before the first word and lasts 3000 ms as played: word 5 gives 4700 to
// 7700. Across a cut, 1300 ms play before 6000 and the other 1700 after 20000, hence 21700. A long
// mention instead ends 600 ms after its last word: 9500 + 600 = 10100. Spans 1 s apart merge;
// spans 2 s apart do not.
TEST(InstantVersionsTest, MentionSpansLastThreeSecondsOfOutputAndMerge) {
  const auto words = wordsEverySecond(60);
  const LayoutDesign card = *LayoutDesign::builtin("stage-card");
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> mentions;
    std::vector<Timeline::Segment> segments;
    std::vector<std::pair<double, double>> spans;
  } cases[] = {
      // A word at 0 ms starts its span at 0 (never before).
      {"at the start", {{0, 0}}, {seg("s1", 0, 60000)}, {{0, 3000}}},
      {"one second apart merge", {{5, 5}, {9, 9}}, {seg("s1", 0, 60000)}, {{4700, 11700}}},
      {"two seconds after the span's end", {{5, 5}, {10, 10}}, {seg("s1", 0, 60000)}, {{4700, 7700}, {9700, 12700}}},
      {"at double speed 6 s of source", {{5, 5}}, {seg("s1", 0, 60000, 2)}, {{4700, 10700}}},
      {"across a cut", {{5, 5}}, {seg("s1", 0, 6000), seg("s2", 20000, 60000)}, {{4700, 21700}}},
      {"a long mention reaches past its end", {{5, 9}}, {seg("s1", 0, 60000)}, {{4700, 10100}}},
      {"past the segments", {{5, 5}}, {}, {{4700, 7700}}},
      {"out of the words", {{5, 70}}, {seg("s1", 0, 60000)}, {}},
      {"sorted by their first word", {{20, 20}, {5, 5}}, {seg("s1", 0, 60000)}, {{4700, 7700}, {19700, 22700}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spans = InstantVersions::mentionSpans(withMentions(c.mentions), words, c.segments);
    std::vector<std::pair<double, double>> got;
    for (const auto& s : spans) {
      got.emplace_back(s.fromSourceMs, s.toSourceMs);
      // A mention changes the design only, so the layout and the transition must stay unset; a
      // layout would clear the design when applied.
      EXPECT_EQ(s.design, card);
      EXPECT_FALSE(s.layout);
      EXPECT_FALSE(s.transition);
    }
    EXPECT_EQ(got, c.spans);
  }
}

// Two separate rules are at work. A span's ends split a segment, except close to its edges or in a
// freeze or reversal, which stay whole. After that, each piece takes the settings of the span that
// contains its midpoint.
TEST(InstantVersionsTest, ApplyingSplitsAtBoundariesAwayFromEdgesFreezesAndReversals) {
  Timeline t = timelineOf({seg("s1", 0, 10000), seg("s2", 10000, 20000), seg("s3", 20000, 21000),
                           testing::reversed(seg("s4", 21000, 30000))},
                          30000);
  t.segments[2].freeze = true;
  const std::vector<Span> spans{
      {10200, 15000, SegmentLayout::split, {}, kZoom},               // 200 ms in: no split at 10200
      {20500, 25000, {}, *LayoutDesign::builtin("stage-card"), {}},  // a freeze and a reversal: no splits
      {2000, 8000, SegmentLayout::camera, {}, kZoom},
  };
  // The spans are not in time order, and the result must not depend on that here.
  const Timeline got = InstantVersions::apply(spans, t);
  std::vector<std::tuple<std::string, double, double>> pieces;
  for (const auto& s : got.segments) pieces.emplace_back(s.id, s.sourceStartMs, s.sourceEndMs);
  // The first piece of a split keeps the old id, and later pieces get new ones in timeline order.
  // Numbering goes on from the highest id in use, s4, so that no id appears twice.
  EXPECT_EQ(pieces, (std::vector<std::tuple<std::string, double, double>>{{"s1", 0, 2000},
                                                                          {"s5", 2000, 8000},
                                                                          {"s6", 8000, 10000},
                                                                          {"s2", 10000, 15000},
                                                                          {"s7", 15000, 20000},
                                                                          {"s3", 20000, 21000},
                                                                          {"s4", 21000, 30000}}));
  EXPECT_EQ(got.segments[1].layout, SegmentLayout::camera);
  EXPECT_EQ(got.segments[1].transitionIn, kZoom);
  // The piece after the span lies outside it, so it neither keeps the zoom nor inherits the camera
  // layout.
  EXPECT_FALSE(got.segments[2].transitionIn);
  EXPECT_EQ(got.segments[3].layout, SegmentLayout::split);  // midpoint 12500 lies in the span
  // The zoom sits at 10000, not at the span's own start of 10200, because no split was made there.
  EXPECT_EQ(got.segments[3].transitionIn, kZoom);
  EXPECT_FALSE(got.segments[4].layout);
  EXPECT_TRUE(got.segments[5].design);   // the freeze's midpoint 20500 lies in the span
  EXPECT_FALSE(got.segments[6].design);  // midpoint 25500 does not: outside [20500, 25000)
  for (const auto& s : got.segments) EXPECT_GE(s.sourceEndMs - s.sourceStartMs, 1);
}

TEST(InstantVersionsTest, ApplyingNeverGivesTheFirstSegmentATransition) {
  const Timeline t = timelineOf({seg("s1", 0, 10000)});
  // The endless span has no end inside the segment, so it adds no split.
  const std::vector<Span> spans{{0, INFINITY, SegmentLayout::split, {}, kZoom}};
  const Timeline got = InstantVersions::apply(spans, t);
  ASSERT_EQ(got.segments.size(), 1u);
  // A transition needs a segment before it to come from; the layout is applied all the same.
  EXPECT_FALSE(got.segments[0].transitionIn);
  EXPECT_EQ(got.segments[0].layout, SegmentLayout::split);
  // A later span overrides an earlier one, and a layout clears a design.
  const std::vector<Span> two{{0, 20000, {}, *LayoutDesign::builtin("stage-card"), {}},
                              {0, 20000, SegmentLayout::camera, {}, {}}};
  const Timeline both = InstantVersions::apply(two, t);
  EXPECT_EQ(both.segments[0].layout, SegmentLayout::camera);
  // Layout and design are alternatives, so the design from the earlier span must not linger under
  // the new layout.
  EXPECT_FALSE(both.segments[0].design);
}

// The first beat waits for the hook, counted as 1500 to 2500 ms, plus 1500 ms of plain talk: 1500
// + 1500 = 3000, or 2500 + 1500 = 4000. Later beats start at least 6 s apart and also wait for the
// tail: 7000 + 1800 + 1500 = 10300. A beat holds the index of its phrase, while the effects
// alternate over the beats used, so a skipped phrase does not disturb the pattern.
TEST(KineticEmphasisTest, BeatsKeepPlainTalkBetweenThemAndAlternate) {
  using P = KineticEmphasis::PhraseSpan;
  struct Case {
    const char* name;
    double hookFrom, hookTo;
    std::vector<P> phrases;
    bool callout;
    std::vector<Beat> beats;
  } cases[] = {
      {"no phrases", 0, 1000, {}, true, {}},
      {"a 400 ms hook counts as 1500 ms", 0, 400, {{2999, 3500}, {3000, 3500}}, false, {{E::bigWords, 1, 3000, 3500}}},
      {"a 4 s hook counts as 2500 ms", 0, 4000, {{3999, 4500}, {4000, 4500}}, false, {{E::bigWords, 1, 4000, 4500}}},
      {"5 s after the last start is too soon",
       0,
       0,
       {{3000, 4000}, {8000, 8500}, {9000, 9500}},
       false,
       {{E::bigWords, 0, 3000, 4000}, {E::spotlight, 2, 9000, 9500}}},
      {"opening callout then alternation",
       0,
       0,
       {{3000, 4000}, {10000, 11000}, {17000, 18000}, {24000, 25000}},
       true,
       {{E::callout, 0, 3000, 4000},
        {E::bigWords, 1, 10000, 11000},
        {E::spotlight, 2, 17000, 18000},
        {E::bigWords, 3, 24000, 25000}}},
      {"without a callout",
       0,
       0,
       {{3000, 4000}, {10000, 11000}, {17000, 18000}},
       false,
       {{E::bigWords, 0, 3000, 4000}, {E::spotlight, 1, 10000, 11000}, {E::bigWords, 2, 17000, 18000}}},
      // A big-words tail of 1800 ms plus 1500 ms of talk: 6 s after the start is not enough.
      {"a long phrase's tail",
       0,
       0,
       {{3000, 7000}, {9000, 10000}, {10300, 11000}},
       false,
       {{E::bigWords, 0, 3000, 7000}, {E::spotlight, 2, 10300, 11000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KineticEmphasis::beats(c.hookFrom, c.hookTo, c.phrases, c.callout), c.beats);
  }
  EXPECT_EQ(KineticEmphasis::effectNamed("bigWords"), E::bigWords);
  // Names must match in full and in case; anything else gives no value instead of a default.
  EXPECT_FALSE(KineticEmphasis::effectNamed("big"));
  EXPECT_EQ(InstantVersions::kindNamed("story"), InstantVersions::Kind::story);
  EXPECT_FALSE(InstantVersions::kindNamed("Story"));
}

TEST(InstantVersionsTest, BuildingAVersion) {
  EditDocument edit;
  edit.timeline = timelineOf({seg("s1", 0, 60000)});
  const auto words = wordsEverySecond(60);
  EXPECT_THROW(InstantVersions::build(InstantVersions::Kind::clean, edit, words, {}, true, true), Error);
  EXPECT_THROW(InstantVersions::build(InstantVersions::Kind::story, edit, {}, {}, true, true), Error);
  const auto story =
      InstantVersions::build(InstantVersions::Kind::story, edit, words, withMentions({{30, 30}}), true, true);
  // Word 30 gives the span 29700 to 32700, which cuts the one segment into three with the design
  // on the middle piece.
  ASSERT_EQ(story.document.timeline.segments.size(), 3u);
  EXPECT_TRUE(story.document.timeline.segments[1].design);
  EXPECT_EQ(story.document.canvas, edit.canvas);
  // Without a camera the kinetic version changes no layout, yet plans its beats.
  TakeMoments m = withSections({20});
  m.hook = TakeMoments::Phrase{{0, 1}, "w0 w1"};
  // The middle phrase points past the 60 words and is dropped, but the last one still reports
  // index 2, its place in this list.
  m.keyPhrases = {{{5, 6}, "w5 w6"}, {{70, 71}, "out of range"}, {{30, 31}, "w30 w31"}};
  const auto kinetic = InstantVersions::build(InstantVersions::Kind::kinetic, edit, words, m, false, true);
  // The section start at word 20 has no effect here, because section layouts need the camera.
  EXPECT_EQ(kinetic.document.timeline, edit.timeline);
  EXPECT_EQ(kinetic.beats, (std::vector<Beat>{{E::bigWords, 0, 5000, 6500}, {E::spotlight, 2, 30000, 31500}}));
  const auto withCamera = InstantVersions::build(InstantVersions::Kind::kinetic, edit, words, m, true, true);
  // Now the section start splits the segment at 20000 - 150 = 19850.
  ASSERT_EQ(withCamera.document.timeline.segments.size(), 2u);
  EXPECT_EQ(withCamera.document.timeline.segments[1].layout, SegmentLayout::split);
  // The camera also changes the opening beat: a callout here, big words without it.
  EXPECT_EQ(withCamera.beats.front().effect, E::callout);
}

}  // namespace
}  // namespace brevanto
