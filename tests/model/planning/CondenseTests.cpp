/*
 * Shortens a long talk to a target length: sentences are grouped into passages, passages are
 * scored and put into sections, a selection is kept, and the rest becomes cuts in the timeline.
 * The early tests take these steps one at a time with hand-made passages; the last three run the
 * whole chain from words to a condensed timeline. Passage times are in source milliseconds, but
 * lengths are measured as played in the edit, so speed changes and earlier cuts count. Locked
 * stretches and the opening take precedence over the score.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Error.h"
#include "model/planning/Condense.h"
#include "model/planning/ShortsTools.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::word;
using Sentence = RetakeJudge::Sentence;

Sentence sentence(std::string text, double startMs, double endMs) { return {std::move(text), startMs, endMs, {}}; }

// The defaults give a passage that is neither favoured nor held back: a middling score, no note,
// section 0 and not locked. Tests set just what they are about; the text stays empty because
// selection goes by times, scores, notes, sections and locks.
Condense::Passage passage(double startMs, double endMs, double score = 0.5, std::optional<std::string> note = {},
                          int section = 0, bool locked = false) {
  Condense::Passage p;
  p.startMs = startMs;
  p.endMs = endMs;
  p.score = score;
  p.note = std::move(note);
  p.section = section;
  p.locked = locked;
  return p;
}

// n words spread evenly over the span, each 100 ms long, all reading `text`.
std::vector<Word> evenWords(int n, double fromMs, double toMs, const std::vector<std::string>& texts) {
  std::vector<Word> out;
  // The last word starts one step before the end of the span: 46 words up to 29800 ms start about
  // 648 ms apart. The texts are dealt out in turn and start over when they run out, so the list
  // must not be empty.
  const double step = (toMs - fromMs) / n;
  for (int i = 0; i < n; ++i)
    out.push_back(word(texts[std::size_t(i) % texts.size()], fromMs + i * step, fromMs + i * step + 100));
  return out;
}

// The limits are a shortest length of 20 s, a longest of 90 s and a closing pause of 1.5 s. A
// pause counts only once the passage has reached 20 s: 19 s followed by a 6 s pause still joins.
// The longest length is checked before a sentence is added, so a single sentence of 120 s is
// allowed to stand alone.
TEST(CondenseTest, PassagesCloseAtPausesOrBeforeTheLongestLength) {
  struct Case {
    const char* name;
    std::vector<Sentence> sentences;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"no sentences", {}, {}},
      {"one sentence", {sentence("a", 0, 1000)}, {{0, 1}}},
      {"a 120 s sentence stands alone", {sentence("a", 0, 120000), sentence("b", 120100, 125000)}, {{0, 1}, {1, 2}}},
      {"a pause of exactly 1500 ms after 20 s closes it",
       {sentence("a", 0, 10000), sentence("b", 10100, 20000), sentence("c", 21500, 25000)},
       {{0, 2}, {2, 3}}},
      {"a shorter pause joins",
       {sentence("a", 0, 10000), sentence("b", 10100, 20000), sentence("c", 21499, 25000)},
       {{0, 3}}},
      {"a long pause before 20 s joins", {sentence("a", 0, 19000), sentence("b", 25000, 30000)}, {{0, 2}}},
      {"the next sentence would pass 90 s", {sentence("a", 0, 50000), sentence("b", 50100, 90001)}, {{0, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = Condense::passages(c.sentences, 20000, 90000, 1500);
    std::vector<std::pair<int, int>> ranges;
    // The ranges are half-open sentence indexes: {0, 2} holds sentences 0 and 1, and the next
    // passage begins at 2.
    for (const auto& p : got) ranges.emplace_back(p.from, p.to);
    EXPECT_EQ(ranges, c.ranges);
  }
  // The joined passage runs from the first sentence's start to the last one's end, with the 200 ms
  // pause inside it, and the texts are joined by a single space.
  const auto joined =
      Condense::passages(std::vector{sentence("One.", 0, 1000), sentence("Two.", 1200, 3000)}, 20000, 90000, 1500);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].text, "One. Two.");
  EXPECT_EQ(joined[0].startMs, 0);
  EXPECT_EQ(joined[0].endMs, 3000);
}

// The fully worked case adds 0.45 × 0.333 = 0.15 for pace, a fixed 0.15, and 0.4 × (0.109 / 0.35)
// = 0.124 for variety, about 0.424 in all. The short words "the", "a" and "and" do not count as
// distinct long words.
TEST(CondenseTest, ScoresAndNotes) {
  const std::vector<std::string> varied{"networks", "routers", "switches", "packets", "cables", "the", "a", "and"};
  struct Case {
    const char* name;
    std::vector<Word> words;
    double startMs, endMs;
    int fillers;
    std::optional<std::string> note;
    double score;  // NaN: only the note is checked
  } cases[] = {
      {"no words", {}, 0, 30000, 0, "no speech", 0},
      {"no length", {word("hello", 1000, 1000)}, 1000, 1000, 0, "no speech", 0},
      // pace (46 / 30 - 1) / 1.6 = 0.333; 5 distinct long words of 46 give variety 0.109.
      {"46 words in 30 s", evenWords(46, 0, 29800, varied), 0, 30000, 0, std::nullopt,
       0.45 * (46.0 / 30 - 1) / 1.6 + 0.15 + std::min(5.0 / 46 / 0.35, 1.0) * 0.4},
      {"chatter phrases", evenWords(46, 0, 29800, {"in", "the", "chat", "networks", "routers"}), 0, 30000, 0,
       "stream chatter", NAN},
      {"slow", evenWords(20, 0, 29800, varied), 0, 30000, 0, "slow", NAN},
      {"lots of fillers", evenWords(46, 0, 29800, varied), 0, 30000, 6, "lots of fillers", NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = Condense::score(passage(c.startMs, c.endMs), c.words, c.fillers);
    EXPECT_EQ(got.note, c.note);
    // NaN is unequal even to itself, so a plain comparison could not recognise the marker.
    if (!std::isnan(c.score)) {
      EXPECT_NEAR(got.score, c.score, 1e-9);
    }
  }
  // "in the chat" and "the chat" both count: 4 hits in 30 s.
  const auto chatter =
      Condense::score(passage(0, 30000), evenWords(10, 0, 29800, {"in", "the", "chat", "okay", "then"}), 0);
  // Ten words are two rounds of the five texts, with two hits in each. Ten words in 30 s is also
  // slower than the twenty that earned "slow" above, so the chatter note takes precedence over the
  // pace note.
  EXPECT_EQ(chatter.note, "stream chatter");
  EXPECT_EQ(chatter.score, 0);
}

// Both the length and the number of passages hold the count down: 180 minutes with 20 passages
// gives only 6 sections, and 300 passages in 28 minutes give only 4. Very little material still
// gives one section, never none.
TEST(CondenseTest, SectionCounts) {
  struct Case {
    int passages;
    double minutes;
    int count;
  } cases[] = {{2, 40, 1}, {30, 40, 5}, {40, 100, 12}, {20, 180, 6}, {9, 4, 1}, {300, 28, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.passages << " passages over " << c.minutes << " min");
    EXPECT_EQ(Condense::sectionCount(c.passages, c.minutes * 60000), c.count);
  }
}

// The times stay at their defaults, since sections are told apart by the words alone.
Condense::Passage topic(std::string text) {
  Condense::Passage p;
  p.text = std::move(text);
  return p;
}

TEST(CondenseTest, SectionsStartWhereTheVocabularyChanges) {
  const std::vector<Condense::Passage> six{
      topic("Gardens tomatoes seedlings compost"), topic("Tomatoes compost watering gardens"),
      topic("Seedlings watering gardens compost"), topic("Engines pistons gearbox clutch"),
      topic("Pistons clutch radiator engines"),    topic("Gearbox radiator engines pistons"),
  };
  EXPECT_EQ(Condense::sections(six, 1), std::vector<int>(6, 0));
  // Two passages are too few to split into three sections, so both stay in section 0.
  EXPECT_EQ(Condense::sections(std::span(six).first(2), 3), std::vector<int>(2, 0));
  // The result holds one section number per passage. The garden words end after the third passage
  // and the engine words begin with the fourth, so the one break falls there.
  EXPECT_EQ(Condense::sections(six, 2), (std::vector<int>{0, 0, 0, 1, 1, 1}));
  // Two gaps for three sections, never neighbours.
  const auto three = Condense::sections(six, 3);
  EXPECT_EQ(three.back(), 2);
  for (std::size_t i = 1; i < three.size(); ++i) EXPECT_LE(three[i] - three[i - 1], 1);
  // Two breaks side by side would raise the number by 2 over three passages, leaving a section of
  // one passage between them.
  for (std::size_t i = 2; i < three.size(); ++i) EXPECT_LT(three[i] - three[i - 2], 2);
  // With three passages only one gap can be chosen.
  EXPECT_EQ(Condense::sections(std::span(six).first(3), 3).back(), 1);
  // Stop words and short words never count: these passages share nothing else.
  const std::vector<Condense::Passage> stops{topic("Really actually basically"), topic("really Cats dogs"),
                                             topic("Actually birds"), topic("basically fish")};
  // With the stop words gone, no gap has a word in common across it, and the tie goes to the
  // earliest gap. If "really" counted, the first two passages would share it and that gap would no
  // longer stand out as much.
  EXPECT_EQ(Condense::sections(stops, 2), (std::vector<int>{0, 1, 1, 1}));
}

// Kept passages get a margin of 150 ms on both sides, so one starting at 1000 leaves a cut ending
// at 850. Passages are added until the target is reached, and may overshoot it a little: 60 s and
// 60 s pass for a target of 110 s. After the locked passages and the intro comes the best passage
// without a note from each section, even at 0.2 against 0.9 elsewhere.
TEST(CondenseTest, SelectionKeepsLockedAndIntroThenLeadersWithinTheLimit) {
  const std::vector<Timeline::Segment> whole{seg("s1", 0, 600000)};
  struct Case {
    const char* name;
    std::vector<Condense::Passage> passages;
    double targetMs;
    std::vector<int> kept;
    std::vector<Timeline::SourceRange> cuts;
  } cases[] = {
      {"nothing at all", {}, 60000, {}, {{0, 600000}}},
      {"intro first, then the best",
       {passage(1000, 61000, 0.2), passage(61000, 121000, 0.9), passage(130000, 190000, 0.5)},
       110000,
       {0, 1},
       {{0, 850}, {121150, 600000}}},
      {"the intro is the first without a note",
       {passage(0, 60000, 0.9, "stream chatter"), passage(70000, 130000, 0.1), passage(140000, 200000, 0.8)},
       60000,
       {1},
       {{0, 69850}, {130150, 600000}}},
      {"locked reach the target: one more that fits",
       {passage(200000, 260000, 0.1, {}, 0, true), passage(300000, 302000, 0.9), passage(400000, 460000, 0.8)},
       60000,
       {0, 1},
       {{0, 199850}, {302150, 600000}}},
      {"section leaders before better passages",
       {passage(0, 60000, 0.1, {}, 0), passage(60000, 120000, 0.9, {}, 0), passage(120000, 180000, 0.2, {}, 1)},
       120000,
       {0, 2},
       {{60150, 119850}, {180150, 600000}}},
      {"a passage with a note never leads",
       {passage(0, 60000, 0.1, {}, 0), passage(60000, 120000, 0.9, {}, 0), passage(120000, 180000, 0.95, "slow", 1),
        passage(180000, 240000, 0.3, {}, 1)},
       120000,
       {0, 3},
       {{60150, 179850}, {240150, 600000}}},
      {"the first kept may pass the limit", {passage(500000, 600000, 0.5, "slow")}, 10000, {0}, {{0, 499850}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = Condense::selectPassages(c.passages, true, whole, c.targetMs, 600000);
    EXPECT_EQ(got.kept, c.kept);
    EXPECT_EQ(got.cuts, c.cuts);
    // The passages come back unchanged and in order, so the kept indexes can be used on the result
    // as well as on the input.
    EXPECT_EQ(got.passages, c.passages);
  }
}

TEST(CondenseTest, SelectionMeasuresInTheEdit) {
  // At double speed a 60 s passage plays 30 s; half of another is cut away.
  const std::vector<Timeline::Segment> segments{seg("s1", 0, 60000, 2), seg("s2", 90000, 120000)};
  // Both passages play for 30 s and score the same, so the earlier one is taken. It is far over
  // the 1000 ms target, but the first one kept is exempt from the limit.
  const auto got = Condense::selectPassages({passage(0, 60000), passage(60000, 120000)}, false, segments, 1000, 120000);
  EXPECT_EQ(got.kept, std::vector<int>{0});
  EXPECT_DOUBLE_EQ(got.keptMs, 30000);
  // Only 90000 to 120000 of this passage is still in the edit.
  EXPECT_DOUBLE_EQ(ShortsTools::passageLengthMs(60000, 120000, segments), 30000);
  EXPECT_EQ(ShortsTools::passageLengthMs(0, 1000, {}), 0);
}

TEST(CondenseTest, KeptSpansLieInOneSegmentWithSlack) {
  const std::vector<Timeline::Segment> segments{seg("s1", 0, 10000), seg("s2", 12000, 20000)};
  struct Case {
    double from, to;
    bool kept;
  } cases[] = {{1000, 9000, true},   {-150, 10150, true},  {-151, 5000, false},
               {5000, 15000, false}, {11850, 20150, true}, {5000, 10151, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    // Each end may lie up to 150 ms outside the segment, which matches the margin around kept
    // passages. A span from 5000 to 15000 fails although both its ends are in the edit, because
    // the cut at 10000 to 12000 lies inside it.
    EXPECT_EQ(ShortsTools::spanIsKept(segments, c.from, c.to), c.kept);
  }
  EXPECT_FALSE(ShortsTools::spanIsKept({}, 0, 1));
}

TEST(CondenseTest, TheRunRefusesBadTargetsAndEmptyResults) {
  const Timeline t = timelineOf({seg("s1", 0, 60000)});
  const auto words = evenWords(100, 0, 59000, {"networks", "and", "routers."});
  // NaN and infinity are tried as well as 0 and -1, because a check for "not above zero" alone
  // would let infinity through.
  for (const double target : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(target);
    EXPECT_THROW(Condense::condense(t, words, std::nullopt, target), Error);
  }
  EXPECT_THROW(Condense::condense(t, {}, std::nullopt, 30000), Error);
  // The one passage is the opening, always kept: the edit is never left empty.
  const auto plan = Condense::condense(t, words, std::nullopt, 30000);
  EXPECT_FALSE(plan.condensed.segments.empty());
}

TEST(CondenseTest, TheRunKeepsLockedStretchesAndTheOpening) {
  // Ten passages of 20.75 s with 3.25 s pauses; passage 6 lies in a locked segment.
  std::vector<Word> words;
  // The last word starts at 59 × 350 = 20650 ms and lasts 100 ms, giving 20.75 s. That is over the
  // shortest passage length, and the 3.25 s pause is over 1.5 s, so each round becomes a passage
  // of its own.
  for (int p = 0; p < 10; ++p) {
    const double from = p * 24000.0;
    // Words that never repeat, so that nothing reads as a stutter or a retake.
    for (int i = 0; i < 60; ++i)
      words.push_back(word("part" + std::to_string(p) + "word" + std::to_string(i) + (i % 5 == 4 ? "." : ""),
                           from + i * 350.0, from + i * 350.0 + 100));
  }
  Timeline t = timelineOf({seg("s1", 0, 142000), seg("s2", 142000, 166000), seg("s3", 166000, 240000)}, 240000);
  // The locked segment runs from 142000 to 166000, wider than passage 6, which speaks from 144000
  // to 164750.
  t.segments[1].locked = true;
  const auto plan = Condense::condense(t, words, std::nullopt, 60000);
  const auto& kept = plan.selection.kept;
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), 0);
  EXPECT_NE(std::find(kept.begin(), kept.end(), 6), kept.end());
  EXPECT_GE(plan.condensed.durationMs(), 60000);
  // 66000 is the target plus a tenth. The other 4000 leaves room for the margins and for the
  // locked segment, which is 3250 ms longer than its passage.
  EXPECT_LE(plan.condensed.durationMs(), 66000 + 4000);
  EXPECT_TRUE(plan.condensed.outputMs(150000).has_value());
  // The margins around passages never cut into a locked segment.
  EXPECT_TRUE(plan.condensed.outputMs(142100).has_value());
  EXPECT_TRUE(plan.condensed.outputMs(165900).has_value());
  // This point is in passage 4, which is not among those chosen.
  EXPECT_FALSE(plan.condensed.outputMs(100000).has_value());
}

TEST(CondenseTest, TheRunKeepsWholeSentencesWhoseMiddleLiesInTheEdit) {
  // Two runs of twelve sentences, 2.25 s apart; sentence k of the first run lasts
  // from 3.5k s to 3.5k + 3.25 s, so the third (7.0–10.25 s) has its middle at 8.625 s.
  std::vector<Word> words;
  for (int part = 0; part < 2; ++part)
    for (int i = 0; i < 120; ++i) {
      // Ten words make a sentence, and a run of 120 words ends at 41750 ms. The 2250 ms up to the
      // second run is long enough to close the first passage, even when the edit starts at 9000.
      const double at = part * 44000.0 + i * 350.0;
      words.push_back(
          word("part" + std::to_string(part) + "word" + std::to_string(i) + (i % 10 == 9 ? "." : ""), at, at + 100));
    }
  struct Case {
    double editFromMs;
    double firstPassageStartMs;
  };
  // An edit starting inside a sentence holds it whole when its middle is inside,
  // bounds included, and not at all otherwise.
  for (const auto& c : {Case{0, 0}, Case{8000, 7000}, Case{8625, 7000}, Case{9000, 10500}}) {
    SCOPED_TRACE(c.editFromMs);
    const Timeline t = timelineOf({seg("s1", c.editFromMs, 86000)}, 86000);
    // A target of an hour is far longer than the talk, so length puts no pressure on the passages
    // and the test sees only how sentences are taken in.
    const auto plan = Condense::condense(t, words, std::nullopt, 60 * 60000.0, {}, false);
    ASSERT_EQ(plan.selection.passages.size(), 2U);
    EXPECT_EQ(plan.selection.passages.front().startMs, c.firstPassageStartMs);
    // Where the edit starts affects the first run only.
    EXPECT_EQ(plan.selection.passages.back().startMs, 44000);
  }
}

}  // namespace
}  // namespace brevanto
