#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Text.h"
#include "model/analysis/TranscriptText.h"

namespace brevanto {
namespace {

using Range = TranscriptText::Range;
using Span = TranscriptText::WordSpan;

Word word(std::string text, double start, double end, std::optional<int> speaker = std::nullopt) {
  return Word{std::move(text), start, end, std::nullopt, speaker};
}

// The text of a UTF-16 range of the laid-out string.
std::string textAt(const TranscriptText& t, Range r) {
  return toUtf8(toUnicode(t.string).tempSubString(static_cast<int32_t>(r.location), static_cast<int32_t>(r.length)));
}

// `count` plain words, 100 ms long with 100 ms between them, from `startMs`.
std::vector<Word> plainWords(std::size_t count, double startMs = 0) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < count; ++i) words.push_back(word("w", startMs + 200.0 * i, startMs + 200.0 * i + 100));
  return words;
}

std::vector<std::size_t> firstWords(const TranscriptText& t) {
  std::vector<std::size_t> out;
  for (const auto& p : t.paragraphs) out.push_back(p.firstWord);
  return out;
}

const std::optional<std::vector<std::string>> noSpeakers;

// ---- layout ---------------------------------------------------------------------------

TEST(TranscriptTextLayout, SpeakerChangesHeadParagraphsWithNameStampAndTab) {
  const std::vector<Word> words{word("Hello", 0, 400, 0), word("there.", 450, 900, 0), word("Hi!", 1200, 1500, 1),
                                word("Welcome", 1600, 2100, 0)};
  const TranscriptText t(words, std::vector<std::string>{"Ann", "Bo"});

  EXPECT_EQ(t.string, "Ann\u20280:00\tHello there.\nBo\u20280:01\tHi!\nAnn\u20280:01\tWelcome");
  ASSERT_EQ(t.paragraphs.size(), 3u);
  EXPECT_EQ(t.paragraphs[0], (TranscriptText::Paragraph{0, Range{4, 4}, Range{0, 3}}));
  EXPECT_EQ(t.paragraphs[1], (TranscriptText::Paragraph{2, Range{25, 4}, Range{22, 2}}));
  EXPECT_EQ(t.paragraphs[2], (TranscriptText::Paragraph{3, Range{38, 4}, Range{34, 3}}));
  ASSERT_EQ(t.wordRanges.size(), 4u);
  const std::vector<std::string> expected{"Hello", "there.", "Hi!", "Welcome"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(textAt(t, t.wordRanges[i]), expected[i]) << i;
  EXPECT_EQ(textAt(t, t.paragraphs[1].stampRange), "0:01");
  EXPECT_EQ(textAt(t, *t.paragraphs[2].nameRange), "Ann");
}

TEST(TranscriptTextLayout, NamesShowOnlyWhenTheNamedSpeakerChanges) {
  // 0, none, 0: the unlabelled word breaks both ways, but speaker 0 was the last
  // name shown, so the third paragraph has none. Speaker 5 and -1 name nobody.
  const std::vector<Word> words{word("a", 0, 100, 0),   word("b", 200, 300),     word("c", 400, 500, 0),
                                word("d", 600, 700, 5), word("e", 800, 900, -1), word("f", 1000, 1100, 1)};
  const TranscriptText t(words, std::vector<std::string>{"Ann", "Bo"});

  EXPECT_EQ(firstWords(t), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  std::vector<bool> named;
  for (const auto& p : t.paragraphs) named.push_back(p.nameRange.has_value());
  EXPECT_EQ(named, (std::vector<bool>{true, false, false, false, false, true}));
  EXPECT_EQ(t.string, "Ann\u20280:00\ta\n0:00\tb\n0:00\tc\n0:00\td\n0:00\te\nBo\u20280:01\tf");
}

TEST(TranscriptTextLayout, WithoutASpeakerListSpeakersNeitherBreakNorName) {
  const std::vector<Word> words{word("a", 0, 100, 0), word("b", 200, 300, 1)};
  const TranscriptText t(words, noSpeakers);
  EXPECT_EQ(t.string, "0:00\ta b");
  EXPECT_FALSE(t.paragraphs[0].nameRange);
}

TEST(TranscriptTextLayout, EmptyWordsGiveEmptyText) {
  const TranscriptText t(std::vector<Word>{}, std::vector<std::string>{"Ann"});
  EXPECT_EQ(t, TranscriptText{});
  EXPECT_FALSE(t.wordIndex(0));
}

// Paragraph breaks by pause, sentence end and length: `before` plain words, the last
// of them with the text `last`, then one word after `gapMs`.
struct BreakCase {
  const char* name;
  std::size_t before;
  std::string last;
  double gapMs;
  bool breaks;
};

class TranscriptTextBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(TranscriptTextBreaks, BreakBeforeTheNextWord) {
  const auto& c = GetParam();
  auto words = plainWords(c.before);
  words.back().text = c.last;
  const double at = words.back().endMs + c.gapMs;
  words.push_back(word("next", at, at + 100));
  // The same speaker throughout: a speaker list must not change the pause rules.
  for (auto& w : words) w.speaker = 0;

  for (const auto& speakers : {noSpeakers, std::optional<std::vector<std::string>>{{"Ann"}}}) {
    const TranscriptText t(words, speakers);
    const auto expected = c.breaks ? std::vector<std::size_t>{0, c.before} : std::vector<std::size_t>{0};
    EXPECT_EQ(firstWords(t), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptTextBreaks,
                         ::testing::Values(BreakCase{"SentenceEndLongPause", 3, "done.", 950, true},
                                           BreakCase{"SentenceEndAtThreshold", 3, "done?", 900, true},
                                           BreakCase{"SentenceEndShortPause", 3, "done.", 850, false},
                                           BreakCase{"SentenceEndShortPauseLongParagraph", 60, "done.", 850, true},
                                           BreakCase{"SentenceEndNoPauseLongParagraph", 60, "done!", 0, true},
                                           BreakCase{"SentenceEndBehindQuote", 3, "done.\u201D", 900, true},
                                           BreakCase{"DevanagariDanda", 3, "\u0939\u0948\u0964", 900, true},
                                           BreakCase{"FullWidthFullStop", 3, "\u3067\u3059\u3002", 900, true},
                                           BreakCase{"CommaIsNoSentenceEnd", 3, "done,", 950, false},
                                           BreakCase{"LongPauseAlwaysBreaks", 3, "and", 2000, true},
                                           BreakCase{"JustUnderLongPause", 3, "and", 1999, false},
                                           BreakCase{"SixtyWordsAndModestPause", 60, "and", 650, true},
                                           BreakCase{"SixtyWordsShortPause", 60, "and", 599, false},
                                           BreakCase{"FiftyNineWordsModestPause", 59, "and", 650, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(TranscriptTextLayout, SixtyOneUnpunctuatedWordsBreakBeforeTheLast) {
  std::vector<Word> words;
  for (int i = 0; i < 61; ++i) words.push_back(word("w", 750.0 * i, 750.0 * i + 100));
  const TranscriptText t(words, noSpeakers);
  EXPECT_EQ(firstWords(t), (std::vector<std::size_t>{0, 60}));
}

TEST(TranscriptTextLayout, StampsShowWholeSecondsOfTheParagraphStart) {
  const std::vector<std::pair<double, std::string>> cases{
      {3725400, "1:02:05"}, {65900, "1:05"},        {500, "0:00"},
      {-2500, "0:00"},      {59999, "0:59"},        {3600000, "1:00:00"},
      {3599999, "59:59"},   {36000000, "10:00:00"}, {1e300, "277777777777:46:40"},
  };
  for (const auto& [ms, shown] : cases) {
    const TranscriptText t(std::vector<Word>{word("x", ms, ms)}, noSpeakers);
    EXPECT_EQ(textAt(t, t.paragraphs[0].stampRange), shown) << ms;
  }
}

TEST(TranscriptTextLayout, RangesCountUtf16Units) {
  // é as e + combining accent is two units, the emoji a surrogate pair, and a byte
  // that is not UTF-8 becomes one U+FFFD in both the string and the ranges.
  const std::vector<Word> words{word("cafe\u0301", 0, 100, 0), word("\U0001F600ok", 200, 300, 0),
                                word("x\xffy", 400, 500, 0), word("end", 600, 700, 0)};
  const TranscriptText t(words, std::vector<std::string>{"Zo\u00EB\U0001F3A4"});

  EXPECT_EQ(t.paragraphs[0].nameRange, (Range{0, 5}));
  EXPECT_EQ(t.paragraphs[0].stampRange, (Range{6, 4}));
  EXPECT_EQ(t.wordRanges, (std::vector<Range>{{11, 5}, {17, 4}, {22, 3}, {26, 3}}));
  EXPECT_EQ(textAt(t, t.wordRanges[2]), "x\uFFFDy");
  EXPECT_EQ(toUnicode(t.string).length(), 29);
  EXPECT_EQ(t.wordIndex(18), 1u);  // inside the surrogate pair's word
  EXPECT_EQ(t.wordIndex(27), 3u);
}

// ---- finding words ----------------------------------------------------------------------

// "Ann\u2028" "0:00\t" "Hello there.\n" "Bo\u2028" "0:01\t" "Hi!\n" "Ann\u2028" "0:01\t" "Welcome"
class TranscriptTextLookup : public ::testing::Test {
 protected:
  const TranscriptText t{std::vector<Word>{word("Hello", 0, 400, 0), word("there.", 450, 900, 0),
                                           word("Hi!", 1200, 1500, 1), word("Welcome", 1600, 2100, 0)},
                         std::vector<std::string>{"Ann", "Bo"}};
};

TEST_F(TranscriptTextLookup, WordIndexAtOffsets) {
  const std::vector<std::pair<std::ptrdiff_t, std::optional<std::size_t>>> cases{
      {0, 0},             // name
      {2, 0},             // name's last letter
      {3, std::nullopt},  // line separator after the name
      {4, 0},             // stamp
      {7, 0},             // stamp's last digit
      {8, std::nullopt},  // tab
      {9, 0},             // "Hello"
      {13, 0},
      {14, std::nullopt},  // space
      {15, 1},             // "there."
      {20, 1},
      {21, std::nullopt},  // line feed
      {22, 2},             // "Bo"
      {25, 2},             // "0:01"
      {30, 2},             // "Hi!"
      {33, std::nullopt},  // line feed
      {34, 3},             // "Ann"
      {38, 3},             // "0:01"
      {42, std::nullopt},  // tab
      {43, 3},             // "Welcome"
      {49, 3},
      {50, std::nullopt},  // end of text
      {1000, std::nullopt},
      {-1, std::nullopt},
  };
  ASSERT_EQ(toUnicode(t.string).length(), 50);
  for (const auto& [offset, expected] : cases) EXPECT_EQ(t.wordIndex(offset), expected) << offset;
}

TEST_F(TranscriptTextLookup, WordRangeOfSelections) {
  const std::vector<std::pair<Range, std::optional<Span>>> cases{
      {{9, 0}, std::nullopt},    // empty selection
      {{9, -3}, std::nullopt},   // negative length
      {{14, 1}, std::nullopt},   // only the space
      {{25, 5}, std::nullopt},   // only the second paragraph's stamp and tab
      {{11, 1}, Span{0, 0}},     // inside "Hello"
      {{12, 19}, Span{0, 2}},    // second half of "Hello" to the first letter of "Hi!"
      {{14, 2}, Span{1, 1}},     // space and first letter of "there."
      {{20, 11}, Span{1, 2}},    // last letter of "there." into "Hi!"
      {{0, 50}, Span{0, 3}},     // everything
      {{-10, 20}, Span{0, 0}},   // starting before the text
      {{44, 1000}, Span{3, 3}},  // running past the end
      {{50, 5}, std::nullopt},   // past the end
      {{5, std::numeric_limits<std::ptrdiff_t>::max()}, Span{0, 3}},
  };
  for (const auto& [range, expected] : cases)
    EXPECT_EQ(t.wordRange(range), expected) << range.location << "+" << range.length;
}

}  // namespace
}  // namespace brevanto
