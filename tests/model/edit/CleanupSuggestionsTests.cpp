/*
 * Checks the counts of long pauses, fillers and stutters that an edit still keeps, and the
 * operations that cut or restore words. Words carry times in the recording, and a Timeline of kept
 * segments says which of those times the edit still plays, so the counting tests mostly fix the
 * words and vary the segments. The pause counts are also held against CleanupReview, which
 * proposes the cuts, so that the two agree. Later tests address words by index and check the
 * padding around a cut, then the ranges that shield the hook and key phrases when fillers are
 * removed.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/analysis/Cleanup.h"
#include "model/edit/CleanupReview.h"
#include "model/edit/CleanupSuggestions.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::word;

// The edit's kept spans of a recording of `recordingMs` (spans end with it at the latest).
Timeline kept(std::vector<std::pair<double, double>> spans, double recordingMs = 5000) {
  Timeline timeline;
  // Ids come from the number of segments already pushed, so the first is s1. Only the end of a
  // span is limited to the recording, which lets a case write 5000 for "to the end" whatever the
  // recording's length.
  for (const auto& [from, to] : spans)
    timeline.segments.push_back(
        testing::seg("s" + std::to_string(timeline.segments.size() + 1), from, std::min(to, recordingMs)));
  timeline.sourceDurationMs = recordingMs;
  return timeline;
}

// ---- pauses ---------------------------------------------------------------------------

struct PauseCase {
  const char* name;
  // The silence between the two words before padding. The pause counted is 240 ms shorter, as 120
  // ms stay beside each word: a gap of 700 gives 460.
  double gapMs;
  std::vector<std::pair<double, double>> segments;
  // Read as the number of pauses, the number of hits and the kept milliseconds of pause. Hits are
  // 0 throughout, since "a" and "b" are neither fillers nor a repeat.
  CleanupSummary expected;
};

class CleanupPauses : public ::testing::TestWithParam<PauseCase> {};

TEST_P(CleanupPauses, CountsTheKeptPartOfLongPauses) {
  const auto& c = GetParam();
  // "a" ends at 100; the pause runs from 220 to the next start less 120. The
  // recording ends with "b", so there is no silence after it.
  const std::vector<Word> words{word("a", 0, 100), word("b", 100 + c.gapMs, 200 + c.gapMs)};
  // The recording's length is the end of "b", so it moves with the gap and the trailing silence
  // stays at zero in every case.
  EXPECT_EQ(cleanupSuggestions(words, kept(c.segments, words.back().endMs), "en-US"), c.expected);
}

// With a gap of 700, "b" starts at 800 and the pause is 220 to 680. Keeping 0 to 260 leaves 40 ms
// of it, too little to count, while 0 to 300 leaves 80 and counts. In KeptInTwoSegments, 220 to
// 300 and 600 to 680 are two remains of one pause, so the count is 1 and the time 160. The gap
// itself must exceed 600: at 601 the pause runs from 220 to 581, which is 361 ms.
INSTANTIATE_TEST_SUITE_P(Cases, CleanupPauses,
                         ::testing::Values(PauseCase{"AllKept", 700, {{0, 5000}}, {1, 0, 460}},
                                           PauseCase{"AllCut", 700, {{0, 100}, {800, 5000}}, {0, 0, 0}},
                                           // As the review proposes them: held by more than 50 ms at an end.
                                           PauseCase{"FortyKept", 700, {{0, 260}, {800, 5000}}, {0, 0, 0}},
                                           PauseCase{"EightyKept", 700, {{0, 300}, {800, 5000}}, {1, 0, 80}},
                                           PauseCase{"HundredKept", 700, {{0, 320}, {1000, 5000}}, {1, 0, 100}},
                                           PauseCase{"KeptInTwoSegments", 700, {{0, 300}, {600, 5000}}, {1, 0, 160}},
                                           PauseCase{"GapNotOverThreshold", 600, {{0, 5000}}, {0, 0, 0}},
                                           PauseCase{"GapJustOver", 601, {{0, 5000}}, {1, 0, 361}},
                                           PauseCase{"NoSegments", 700, {}, {0, 0, 0}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CleanupPauses, OverlappingPausesCountOnce) {
  // The middle word's end lies before its start, as a recogniser may report it: both
  // gaps give pauses over the same silence, which count as one.
  const std::vector<Word> words{word("a", 0, 100), word("b", 1000, 200), word("c", 1000, 1100), word("d", 3000, 3100)};
  const auto summary = cleanupSuggestions(words, kept({{0, 5000}}, 3100), std::nullopt);
  // The gap from "a" to "b" gives 220 to 880, and the one from "b" (ending at 200) to "c" gives
  // 320 to 880, which lies inside it. The second pause counted is the one between "c" and "d",
  // 1220 to 2880.
  EXPECT_EQ(summary.pauseCount, 2);
  EXPECT_DOUBLE_EQ(summary.pauseMs, (880 - 220) + (2880 - 1220));
}

TEST(CleanupPauses, TheSilenceBeforeTheFirstWordAndAfterTheLastCountsAsTheReviewProposesIt) {
  // Speech from 1000 to 1300 in a recording of 3000: 900 ms before it (100 ms stay)
  // and 1200 ms after it (500 ms stay).
  const std::vector<Word> words{word("hi", 1000, 1100), word("there", 1200, 1300)};
  // The leading pause is 0 to 900 and the trailing one 1800 to 3000. Starting the edit at 880
  // leaves only 20 ms of the first, below what counts. A recording of 2099 leaves 1800 to 2099,
  // which is 299 ms, one short of the 300 a silence at either end needs.
  const struct {
    const char* name;
    Timeline timeline;
    CleanupSummary expected;
  } cases[] = {
      {"both kept", kept({{0, 3000}}, 3000), {2, 0, 900 + 1200}},
      {"the edit starts at the speech", kept({{880, 3000}}, 3000), {1, 0, 1200}},
      {"both trimmed", kept({{880, 1800}}, 3000), {0, 0, 0}},
      {"a tail under 300 ms", kept({{0, 2099}}, 2099), {1, 0, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto summary = cleanupSuggestions(words, c.timeline, "en-US");
    EXPECT_EQ(summary, c.expected);
    CleanupReview::Options pauses;
    // With fillers off, the review returns pause cuts alone, so its number of cuts can be compared
    // with pauseCount.
    pauses.fillers = false;
    EXPECT_EQ(CleanupReview::findCuts(words, c.timeline, "en-US", pauses).size(), std::size_t(summary.pauseCount))
        << "the review proposes what the row counts";
  }
  // "hi" at 350 less the 100 ms that stay leaves 250, under the 300 needed. After "there", 650
  // plus the 500 that stay is already the recording's end at 1150.
  const std::vector<Word> early{word("hi", 350, 450), word("there", 550, 650)};
  EXPECT_EQ(cleanupSuggestions(early, kept({{0, 1150}}, 1150), "en-US"), CleanupSummary{})
      << "250 ms before and 0 ms after: too short to mention";
}

// ---- hits -----------------------------------------------------------------------------

struct HitCase {
  const char* name;
  std::vector<std::pair<double, double>> segments;
  // Repeats and fillers together. A hit counts while the midpoint of its word lies in a kept
  // segment, so a word that is partly cut may still count.
  int hits;
};

class CleanupHits : public ::testing::TestWithParam<HitCase> {};

TEST_P(CleanupHits, CountsHitsWithAWordStillKept) {
  // A stutter over the first "we" (midpoint 100) and a filler "um" (midpoint 850).
  const std::vector<Word> words{word("we", 0, 200),   word("we", 250, 450),  word("need", 500, 700),
                                word("um", 750, 950), word("a", 1000, 1100), word("plan.", 1150, 1400)};
  EXPECT_EQ(cleanupSuggestions(words, kept(GetParam().segments), "en-US").hitCount, GetParam().hits);
}

// FillerMidpointCut drops 800 to 900 and with it the midpoint 850, though both ends of "um" are
// still kept. In FillerMidpointOnSegmentEdge a segment starts exactly at 850, and a segment's
// start belongs to it, so the filler counts. StutterCut loses the midpoint 100 of the first "we";
// the second "we" is the word meant to stay and is no hit.
INSTANTIATE_TEST_SUITE_P(Cases, CleanupHits,
                         ::testing::Values(HitCase{"AllKept", {{0, 1400}}, 2},
                                           HitCase{"FillerMidpointCut", {{0, 800}, {900, 1400}}, 1},
                                           HitCase{"FillerMidpointOnSegmentEdge", {{0, 760}, {850, 1400}}, 2},
                                           HitCase{"StutterCut", {{200, 1400}}, 1},
                                           HitCase{"BothCut", {{220, 800}, {900, 1400}}, 0},
                                           HitCase{"NoSegments", {}, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CleanupHits, FillersFollowTheLocale) {
  // "えーと" is a hesitation in Japanese only.
  const std::vector<Word> words{word("\u3048\u30FC\u3068", 0, 200), word("\u4ECA\u65E5\u306F", 300, 500)};
  // The same words and segments are used three times, so the locale alone decides. Without a
  // locale the Japanese filler isn't recognised either.
  EXPECT_EQ(cleanupSuggestions(words, kept({{0, 500}}), "ja-JP").hitCount, 1);
  EXPECT_EQ(cleanupSuggestions(words, kept({{0, 500}}), "en-US").hitCount, 0);
  EXPECT_EQ(cleanupSuggestions(words, kept({{0, 500}}), std::nullopt).hitCount, 0);
}

TEST(CleanupSummaryTest, EmptyTranscriptHasNothingToSuggest) {
  // A second of kept recording with no words is not reported as a pause: silence is measured from
  // words, and here there are none.
  EXPECT_EQ(cleanupSuggestions({}, kept({{0, 1000}}), std::nullopt), CleanupSummary{});
}

// ---- cutting and restoring words --------------------------------------------------------

class WordOperations : public ::testing::Test {
 protected:
  // The gaps are chosen to show when padding of 120 ms is cut short: 50 ms after "so" and "like",
  // 100 after "start", but 400 after "we".
  const std::vector<Word> words{word("so", 200, 300), word("we", 350, 600), word("start", 1000, 1400),
                                word("like", 1500, 1700), word("now", 1750, 2000)};
};

TEST_F(WordOperations, RemoveCutsToTheLastWordEndPlusPaddingButNotIntoTheNext) {
  struct Case {
    // Both indexes are inclusive and signed, so that the cases can pass -1 and expect no operation
    // rather than a wrapped index.
    std::ptrdiff_t from, to;
    std::optional<std::pair<double, double>> cut;
  };
  // A cut starts exactly at the first word and ends at the earlier of the last word's end plus 120
  // and the next word's start. For word 1 that is 600 + 120 = 720, well before 1000; for word 3 it
  // would be 1820, so the start of "now" at 1750 wins.
  const std::vector<Case> cases{
      {1, 1, {{350, 720}}},                           // next word far: +120
      {3, 3, {{1500, 1750}}},                         // next word 50 ms later: its start
      {4, 4, {{1750, 2000}}},                         // last word: no padding
      {1, 3, {{350, 1750}}},  {0, 4, {{200, 2000}}},  // no padding at the start either
      {2, 1, std::nullopt},                           // from after to
      {0, 5, std::nullopt},                           // to past the words
      {-1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto op = removeWordsOperation(words, c.from, c.to);
    if (!c.cut) {
      EXPECT_FALSE(op) << c.from << "..." << c.to;
      continue;
    }
    ASSERT_TRUE(op) << c.from << "..." << c.to;
    EXPECT_EQ(*op, EditOp(EditOp::CutRange{c.cut->first, c.cut->second})) << c.from << "..." << c.to;
  }
}

TEST_F(WordOperations, RemoveGivesNothingForAStretchOfNoLength) {
  auto withEmpty = words;
  // As the last word it gets no padding, so cutting it alone would run from 2100 to 2100. Together
  // with "now" the stretch is 1750 to 2100 and an operation is given.
  withEmpty.push_back(word("x", 2100, 2100));
  EXPECT_FALSE(removeWordsOperation(withEmpty, 5, 5));
  EXPECT_TRUE(removeWordsOperation(withEmpty, 4, 5));
}

TEST_F(WordOperations, RestoreWidensBothSidesUpToTheNeighbours) {
  struct Case {
    std::ptrdiff_t from, to;
    std::optional<std::pair<double, double>> restored;
  };
  // Unlike a cut, a restore is padded on both sides, each stopping at the neighbouring word. For
  // word 4, 1750 - 120 = 1630 would reach into "like", so it starts at that word's end, 1700. For
  // words 1 to 3, 230 gives way to 300 and 1820 to 1750.
  const std::vector<Case> cases{
      {0, 0, {{80, 350}}},                            // start - 120 is after 0; end stops at the next word
      {2, 2, {{880, 1500}}}, {4, 4, {{1700, 2120}}},  // last word: the full padding after it
      {1, 3, {{300, 1750}}}, {3, 2, std::nullopt},   {4, 5, std::nullopt}, {-1, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto op = restoreWordsOperation(words, c.from, c.to, Cleanup::editorPadMs);
    if (!c.restored) {
      EXPECT_FALSE(op) << c.from << "..." << c.to;
      continue;
    }
    ASSERT_TRUE(op) << c.from << "..." << c.to;
    EXPECT_EQ(*op, EditOp(EditOp::RestoreRange{c.restored->first, c.restored->second})) << c.from << "..." << c.to;
  }
}

TEST_F(WordOperations, RestoringTheFirstWordStopsAtTheRecordingStart) {
  const std::vector<Word> early{word("so", 50, 300), word("we", 800, 900)};
  // 50 - 120 would be -70, so the range starts at 0. The end takes its full padding, 300 + 120 =
  // 420, as the next word is far off at 800.
  EXPECT_EQ(restoreWordsOperation(early, 0, 0, Cleanup::editorPadMs), EditOp(EditOp::RestoreRange{0, 420}));
}

TEST_F(WordOperations, OperationsWriteTheirStoredForm) {
  // Both sides are compared as parsed JSON, so the test fixes the operation's name, field names
  // and values rather than the spacing of the text.
  EXPECT_EQ(removeWordsOperation(words, 1, 1)->toJson(),
            parseJson(R"({"op":"cut_range","sourceFromMs":350,"sourceToMs":720})"));
  EXPECT_EQ(restoreWordsOperation(words, 2, 2, Cleanup::editorPadMs)->toJson(),
            parseJson(R"({"op":"restore_range","sourceFromMs":880,"sourceToMs":1500})"));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(CleanupKeepRanges, TheHookAndKeyPhrasesStayWhenFillersGo) {
  // Sentence 0 is the hook; "dashboard" is the key phrase of sentence 1, 7 s later.
  const std::vector<Word> words{word("So", 0, 300),
                                word("we", 350, 500),
                                word("we", 550, 700),
                                word("built", 750, 1000),
                                word("it.", 1050, 1300),
                                word("Then", 7000, 7200),
                                word("the", 7250, 7400),
                                word("the", 7450, 7600),
                                word("new", 7650, 7800),
                                word("dashboard", 7850, 8300),
                                word("dashboard", 8350, 8800),
                                word("shipped.", 8850, 9300)};
  const CleanupReview::Options options = cleanupOptions(words);
  // Ranges are inclusive word indexes with the reason to show: words 0 to 4 are the first
  // sentence, and 9 is the first "dashboard", the one a stutter cut would take.
  EXPECT_EQ(options.keepRanges, (std::vector<KeepRange>{{{0, 4}, "in the hook"}, {{9, 9}, "a key phrase"}}));
  const Timeline all = kept({{0, 9300}}, 9300);
  std::vector<std::string> protectedBy;
  // The long gap between the sentences gives a pause cut as well, so only stutters are collected.
  // A "-" stands for a cut that nothing protects.
  for (const auto& cut : CleanupReview::findCuts(words, all, "en-US", options))
    if (cut.reason == CleanupCut::Reason::stutter) protectedBy.push_back(cut.protectedBy.value_or("-"));
  EXPECT_EQ(protectedBy, (std::vector<std::string>{"in the hook", "-", "a key phrase"}));

  // Removing fillers takes only the repeat outside both; the row still counts all three.
  const auto ops = removeFillersOperations(words, all, "en-US");
  ASSERT_EQ(ops.size(), 1U);
  const auto& cut = std::get<EditOp::CutRange>(ops[0].kind);
  // The bounds are the start of "Then" and the start of "new". They prove that the cut is the one
  // at "the the" without fixing its exact padding.
  EXPECT_GE(cut.sourceFromMs, 7000);
  EXPECT_LE(cut.sourceToMs, 7650);
  EXPECT_EQ(cleanupSuggestions(words, all, "en-US").hitCount, 3);
}

}  // namespace
}  // namespace brevanto
