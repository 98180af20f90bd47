#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/analysis/Sentences.h"

namespace brevanto {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `count` words "w" of wordMs, gapMs apart; the texts at the given positions replaced.
std::vector<Word> evenly(std::size_t count, double wordMs, double gapMs,
                         std::vector<std::pair<std::size_t, std::string>> texts = {}) {
  std::vector<Word> words;
  double t = 0;
  for (std::size_t i = 0; i < count; ++i) {
    words.push_back({"w", t, t + wordMs, std::nullopt, std::nullopt});
    t += wordMs + gapMs;
  }
  for (auto& [at, text] : texts) words[at].text = std::move(text);
  return words;
}

// Words of wordMs each, with the given gaps between them.
std::vector<Word> gapped(double wordMs, std::vector<double> gaps) {
  std::vector<Word> words;
  double t = 0;
  for (std::size_t i = 0; i <= gaps.size(); ++i) {
    words.push_back({"w", t, t + wordMs, std::nullopt, std::nullopt});
    t += wordMs + (i < gaps.size() ? gaps[i] : 0);
  }
  return words;
}

std::vector<WordRange> split(const std::vector<Word>& words) { return sentenceRanges(words, 1200, 500, 12000); }

TEST(SentenceRanges, EmptyAndSingleWords) {
  EXPECT_THAT(split({}), IsEmpty());
  EXPECT_THAT(splitSentences({}, 700), IsEmpty());
  for (const char* text : {"hello", "end.", "\u201D", ""})
    EXPECT_THAT(split({{text, 0, 300, std::nullopt, std::nullopt}}), ElementsAre(WordRange{0, 0})) << text;
}

TEST(SentenceRanges, OneMarkInSixtyWordsIsPunctuated) {
  struct Case {
    std::size_t count;
    std::vector<WordRange> ranges;
  };
  // Short words, so that no run is long enough to be cut by its span.
  const std::vector<Case> cases = {
      {59, {{0, 10}, {11, 58}}}, {60, {{0, 10}, {11, 59}}}, {61, {{0, 60}}},  // unpunctuated: the mark is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(split(evenly(c.count, 100, 50, {{10, "there."}})), c.ranges);
  }
  // Two marks in 120 words are enough again.
  EXPECT_THAT(split(evenly(120, 50, 40, {{10, "a."}, {70, "b."}})),
              ElementsAre(WordRange{0, 10}, WordRange{11, 70}, WordRange{71, 119}));
  EXPECT_THAT(split(evenly(120, 50, 40, {{10, "a."}})), ElementsAre(WordRange{0, 119}));
}

TEST(SentenceRanges, MarksBehindClosersEndSentences) {
  struct Case {
    const char* text;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"right?\u201D", true}, {"(really.)", true}, {"Dr.", true},   {"\u00BB!", true},
      {"word", false},        {"\u201D", false},   {"\")]", false}, {"fine,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Marks elsewhere keep the text punctuated; the case's word sits at 1.
    const auto words = evenly(4, 200, 50, {{0, "So."}, {1, c.text}, {3, "done."}});
    const std::vector<WordRange> expected =
        c.ends ? std::vector<WordRange>{{0, 0}, {1, 1}, {2, 3}} : std::vector<WordRange>{{0, 0}, {1, 3}};
    EXPECT_EQ(split(words), expected);
  }
}

TEST(SentenceRanges, PausesEndSentences) {
  // Punctuated: a gap of pauseMs ends one; unpunctuated: of minPauseMs.
  auto words = gapped(300, {1199, 1200, 50});
  words[3].text = "end.";
  EXPECT_THAT(split(words), ElementsAre(WordRange{0, 1}, WordRange{2, 3}));
  EXPECT_THAT(split(gapped(300, {499, 500, 50})), ElementsAre(WordRange{0, 1}, WordRange{2, 3}));
}

TEST(SentenceRanges, LongUnpunctuatedRunsSplitAtTheirWidestGaps) {
  struct Case {
    const char* name;
    double wordMs;
    std::vector<double> gaps;
    std::vector<WordRange> ranges;
  };
  const std::vector<Case> cases = {
      {"the widest gap", 3000, {100, 400, 100, 100}, {{0, 1}, {2, 4}}},
      {"equal gaps: the one nearest the middle", 3000, {100, 300, 300, 100}, {{0, 2}, {3, 4}}},
      {"equal gaps at equal distance: the earlier", 4500, {100, 300, 300}, {{0, 1}, {2, 3}}},
      {"a span of exactly the maximum stays whole", 5950, {100}, {{0, 1}}},
      {"a two-word run over the maximum", 5951, {100}, {{0, 0}, {1, 1}}},
      {"widening gaps: cut again until every piece fits",
       2000,
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110},
       {{0, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(gapped(c.wordMs, c.gaps)), c.ranges);
  }
}

TEST(SentenceRanges, PunctuatedRunsHaveNoLengthLimit) {
  // 40 s without a mark or a long pause between two marked words.
  const auto words = evenly(102, 350, 50, {{0, "Hi."}, {101, "end."}});
  EXPECT_THAT(split(words), ElementsAre(WordRange{0, 0}, WordRange{1, 101}));
}

TEST(SentenceRanges, AGapThatIsNotANumberNeverSplits) {
  // Between pauses: an unknown start would otherwise count as a long pause.
  auto words = gapped(300, {50, 2000});
  words[1].startMs = kNaN;
  EXPECT_THAT(split(words), ElementsAre(WordRange{0, 1}, WordRange{2, 2}));
  auto marked = words;
  marked[2].text = "end.";
  EXPECT_THAT(split(marked), ElementsAre(WordRange{0, 1}, WordRange{2, 2}));
  // In a long run: the cut goes to the widest gap that is a number.
  auto run = gapped(5000, {50, 60});
  run[1].startMs = kNaN;
  EXPECT_THAT(split(run), ElementsAre(WordRange{0, 1}, WordRange{2, 2}));
  // A run whose only gap is unknown stays whole.
  auto pair = gapped(7000, {100});
  pair[0].endMs = kNaN;
  EXPECT_THAT(split(pair), ElementsAre(WordRange{0, 1}));
}

TEST(SentenceRanges, WideningGapsOverALongRunCoverEveryWordInFittingPieces) {
  // Every gap wider than the one before: each cut takes one word off the end.
  std::vector<double> gaps;
  for (int i = 0; i < 20000; ++i) gaps.push_back(i * 0.02);
  const auto words = gapped(200, gaps);
  const auto ranges = split(words);
  ASSERT_FALSE(ranges.empty());
  int next = 0;
  for (const auto& r : ranges) {
    ASSERT_EQ(r.first, next);
    ASSERT_LE(r.first, r.last);
    const double span =
        words[static_cast<std::size_t>(r.last)].endMs - words[static_cast<std::size_t>(r.first)].startMs;
    ASSERT_TRUE(r.first == r.last || span <= 12000) << r.first << "..." << r.last;
    next = r.last + 1;
  }
  EXPECT_EQ(next, static_cast<int>(words.size()));
  // The same cuts as a scan of every run would choose: the last piece holds the widest gaps' words alone.
  EXPECT_EQ(ranges.back(), (WordRange{20000, 20000}));
}

// The cuts as the rule states them: scan every run for its widest gap, nearest the
// middle on ties, the earlier at equal distance.
void referenceCuts(const std::vector<Word>& words, int first, int last, std::vector<WordRange>& out) {
  if (last - first < 1 || !(words[last].endMs - words[first].startMs > 12000)) {
    out.push_back({first, last});
    return;
  }
  const auto gap = [&](int a) { return words[a + 1].startMs - words[a].endMs; };
  const double middle = (first + last) * 0.5;
  int a = first;
  for (int b = first + 1; b < last; ++b)
    if (gap(b) > gap(a) || (gap(b) == gap(a) && std::abs(b - middle) < std::abs(a - middle))) a = b;
  referenceCuts(words, first, a, out);
  referenceCuts(words, a + 1, last, out);
}

TEST(SentenceRanges, LongRunsAreCutAsAScanOfEveryRunWould) {
  // Few distinct gaps, so that ties are everywhere; runs long enough for every way of finding the widest.
  std::uint32_t seed = 7;
  const auto next = [&] { return seed = seed * 1664525U + 1013904223U; };
  for (const std::size_t count : {30U, 200U, 3000U}) {
    SCOPED_TRACE(count);
    std::vector<double> gaps;
    for (std::size_t i = 0; i + 1 < count; ++i) gaps.push_back(static_cast<double>(next() >> 28) * 20);
    const auto words = gapped(400, gaps);
    std::vector<WordRange> expected;
    referenceCuts(words, 0, static_cast<int>(count) - 1, expected);
    EXPECT_EQ(split(words), expected);
  }
}

TEST(SplitSentences, SentencesCarryTheirTextTimesAndSpokenWords) {
  std::vector<Word> words = {{"Hello,", 0, 300, std::nullopt, std::nullopt},
                             {"world.", 350, 700, std::nullopt, std::nullopt},
                             {"It's", 1500, 1700, std::nullopt, std::nullopt},
                             {"\u201Cfine\u201D", 1750, 2000, std::nullopt, std::nullopt}};
  const auto sentences = splitSentences(words, 700);
  ASSERT_EQ(sentences.size(), 2U);
  EXPECT_EQ(sentences[0], (RetakeJudge::Sentence{"Hello, world.", 0, 700, {"hello", "world"}}));
  EXPECT_EQ(sentences[1], (RetakeJudge::Sentence{"It's \u201Cfine\u201D", 1500, 2000, {"its", "fine"}}));
  // The pause is the caller's: 800 ms ends a sentence at 700, not at 1200.
  words[1].text = "world";
  words[3].text = "fine.";
  EXPECT_EQ(splitSentences(words, 700).size(), 2U);
  EXPECT_EQ(sentenceRanges(words, 1200, 500, 12000).size(), 1U);
}

}  // namespace
}  // namespace brevanto
