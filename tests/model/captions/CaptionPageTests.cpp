/*
 * Checks the way from spoken words to subtitle files. Words timed in the source recording are
 * mapped onto the edit's segments by CaptionWord::mapToTimeline, the mapped words are grouped into
 * pages by CaptionPage::paginate, and srtText and vttText write the pages out as cues;
 * subtitlePages does the first two steps in one call. Small builders make the words and looks,
 * often so that a case sits exactly on one limit. The last part writes files to a scratch
 * directory and compares what ffprobe and ffmpeg read back, so those programs must be installed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "model/captions/CaptionPage.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::seg;

CaptionWord cw(std::string text, double startMs, double endMs) { return {std::move(text), startMs, endMs}; }

// Words of a script separated by spaces, each 200 ms long and 100 ms apart; a token
// "[n]" sets the gap before the next word to n ms.
std::vector<CaptionWord> spoken(std::string_view script, double wordMs = 200, double gapMs = 100) {
  std::vector<CaptionWord> words;
  double cursor = 0;
  // Holds for one word only and then falls back to gapMs. "one two [300] three" gives 0-200,
  // 300-500 and 800-1000.
  double nextGap = gapMs;
  for (const auto& token : splitWords(script)) {
    if (token.front() == '[' && token.back() == ']') {
      // std::stod throws on text that is no number, so a script cannot contain a spoken word in
      // square brackets.
      nextGap = std::stod(token.substr(1, token.size() - 2));
      continue;
    }
    // The cursor stands at the end of the previous word. The first word gets no gap, so a script
    // starts at 0 even when it opens with a "[n]" token.
    if (!words.empty()) cursor += nextGap;
    nextGap = gapMs;
    words.push_back(cw(token, cursor, cursor + wordMs));
    cursor += wordMs;
  }
  return words;
}

std::vector<std::string> pageTexts(const std::vector<CaptionPage>& pages) {
  std::vector<std::string> out;
  for (const auto& page : pages) out.push_back(page.text());
  return out;
}

// The rest of the look stays as Classic has it, so a test that changes these two limits still
// meets Classic's other paging rules.
CaptionLook limits(int maxWords, int maxCharacters) {
  CaptionLook look = CaptionLook::preset("classic");
  look.maxWords = maxWords;
  look.maxCharacters = maxCharacters;
  return look;
}

// The expectations below count on its limits of 8 words and 38 characters; changing the preset
// means working out those page breaks again.
const CaptionLook kClassic = CaptionLook::preset("classic");

// ---- mapping words onto the edit ------------------------------------------------------------

TEST(CaptionMappingTest, WordsGoThroughTheFirstSegmentHoldingTheirMidpoint) {
  struct Case {
    std::string name;
    std::vector<Timeline::Segment> segments;
    Word word;
    // Start and end in edit time, in milliseconds; nullopt when the word must not appear in the
    // edit.
    std::optional<std::pair<double, double>> edit;
  };
  // At double speed these 2000 ms of source fill 1000 ms of the edit. Played after a one-second
  // segment, a word at 4400-5000 lands at 1000 + 400/2 = 1200 and ends at 1000 + 1000/2 = 1500.
  auto speedy = seg("b", 4000, 6000, 2);
  // The midpoint picks the segment, then both ends of the word are clamped to it. A word at
  // 1900-2300 has its midpoint at 2100, inside 2000-3000; its start is pulled to 2000, so it runs
  // from 1000 to 1300 in the edit.
  const std::vector<Case> cases{
      {"a boundary goes to the first in play order",
       {seg("a", 0, 1000), seg("b", 1000, 2000)},
       {"w", 900, 1100, {}, {}},
       std::pair{900.0, 1000.0}},
      {"first in play order, not in source order",
       {seg("b", 1000, 2000), seg("a", 0, 1000)},
       {"w", 900, 1100, {}, {}},
       std::pair{0.0, 100.0}},
      {"half inside is clamped to the segment",
       {seg("a", 1000, 3000)},
       {"w", 900, 1300, {}, {}},
       std::pair{0.0, 300.0}},
      {"a cut word is dropped", {seg("a", 0, 1000), seg("b", 2000, 3000)}, {"w", 1200, 1800, {}, {}}, std::nullopt},
      {"across a cut only the midpoint's segment counts",
       {seg("a", 0, 1000), seg("b", 2000, 3000)},
       {"w", 1900, 2300, {}, {}},
       std::pair{1000.0, 1300.0}},
      {"speed divides", {seg("a", 0, 1000), speedy}, {"w", 4400, 5000, {}, {}}, std::pair{1200.0, 1500.0}},
      {"a reversed segment maps like a forward one",
       {seg("a", 0, 1000), testing::reversed(seg("b", 2000, 3000))},
       {"w", 2100, 2300, {}, {}},
       std::pair{1100.0, 1300.0}},
      {"overlapping segments: the first in play order",
       {seg("a", 0, 3000), seg("b", 500, 1000)},
       {"w", 600, 800, {}, {}},
       std::pair{600.0, 800.0}},
      {"overlapping segments in the other order",
       {seg("b", 500, 1000), seg("a", 0, 3000)},
       {"w", 600, 800, {}, {}},
       std::pair{100.0, 300.0}},
      {"a zero-length segment between two touching ones",
       {seg("c", 1000, 2000), seg("z", 1000, 1000), seg("a", 0, 1000)},
       {"w", 900, 1100, {}, {}},
       std::pair{0.0, 100.0}},
      {"no segments", {}, {"w", 0, 100, {}, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mapped = CaptionWord::mapToTimeline(std::vector{c.word}, c.segments, false);
    if (!c.edit) {
      EXPECT_THAT(mapped, IsEmpty());
      continue;
    }
    // Must stop the test here, since the next line reads the first element.
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0], cw("w", c.edit->first, c.edit->second));
  }
}

// The hidden segment keeps its place in the edit either way: "three" stays at 2100 when "two" is
// dropped, because hiding removes words and not time.
TEST(CaptionMappingTest, HiddenCaptionsDropTheirWordsOnlyWhenAsked) {
  auto hidden = seg("b", 1000, 2000);
  hidden.hidesCaptions = true;
  const std::vector<Timeline::Segment> segments{seg("a", 0, 1000), hidden, seg("c", 2000, 3000)};
  const std::vector<Word> words{{"one", 100, 300, {}, {}}, {"two", 1100, 1300, {}, {}}, {"three", 2100, 2300, {}, {}}};
  EXPECT_THAT(CaptionWord::mapToTimeline(words, segments, true),
              ElementsAre(cw("one", 100, 300), cw("three", 2100, 2300)));
  EXPECT_THAT(CaptionWord::mapToTimeline(words, segments, false),
              ElementsAre(cw("one", 100, 300), cw("two", 1100, 1300), cw("three", 2100, 2300)));
}

// The quick lookup of segments agrees with walking them in play order.
TEST(CaptionMappingTest, AgreesWithAWalkOverTheSegments) {
  // The fixed seed makes the generator yield the same numbers on each run, so the round named in a
  // failure can be reached again with the same library; std::shuffle may order the segments
  // differently in another one.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<Timeline::Segment> segments;
    double at = 0;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      at += static_cast<double>(random() % 3) * 100;                  // gaps, and touching pieces
      const double length = static_cast<double>(random() % 4) * 250;  // zero-length pieces too
      segments.push_back(seg("s" + std::to_string(i), at, at + length, 0.5 + static_cast<double>(random() % 4) * 0.5));
      at += length;
    }
    if (round % 3 == 0) segments.push_back(seg("dup", 0, at / 2));  // overlaps the others
    std::shuffle(segments.begin(), segments.end(), random);
    std::vector<Word> words;
    // Each word is 120 ms long with its midpoint exactly at t. Gaps are multiples of 100 and
    // lengths multiples of 250, so steps of 50 hit the joints between pieces, and the run past
    // `at` gives words that lie behind the last piece.
    for (double t = 0; t < at + 200; t += 50) words.push_back({"w", t - 60, t + 60, {}, {}});

    // Filled in the order of the words, not of their edit times, although the segments are
    // shuffled. mapToTimeline has to keep that order too; putting words into time order is tested
    // further down, through subtitlePages.
    std::vector<CaptionWord> expected;
    for (const auto& w : words) {
      const double mid = (w.startMs + w.endMs) / 2;
      double editStart = 0;
      for (const auto& s : segments) {
        // Both ends count as inside, so a midpoint on a joint belongs to whichever of the two
        // pieces plays first, and a zero-length piece can hold a word as well.
        if (s.sourceStartMs <= mid && mid <= s.sourceEndMs) {
          auto place = [&](double ms) {
            return editStart + (std::clamp(ms, s.sourceStartMs, s.sourceEndMs) - s.sourceStartMs) / s.speed;
          };
          expected.push_back(cw("w", place(w.startMs), place(w.endMs)));
          // Without this stop a word under the overlapping "dup" piece would be expected twice. A
          // word whose midpoint no segment holds simply adds nothing.
          break;
        }
        // A segment that does not hold the word still takes up edit time, shortened or stretched
        // by its speed.
        editStart += (s.sourceEndMs - s.sourceStartMs) / s.speed;
      }
    }
    ASSERT_EQ(CaptionWord::mapToTimeline(words, segments, false), expected) << "round " << round;
  }
}

// ---- paging ---------------------------------------------------------------------------------------

TEST(CaptionPagingTest, GapAndLengthLimitsMeetAtTheirBoundaries) {
  struct Case {
    std::string name;
    std::vector<CaptionWord> words;
    std::size_t pages;
  };
  // "Say." ends a sentence and so fills a page of its own: 2 pages mean the other words stayed
  // together, 3 that they were split. The gap runs from the end of one word to the start of the
  // next (10700 - 10100 = 600), the span from the first word's start to the last word's end (13200
  // - 10000 = 3200).
  const std::vector<Case> cases{
      {"a 600 ms gap keeps the page", {cw("Say.", 0, 100), cw("one", 10000, 10100), cw("two", 10700, 10800)}, 2},
      {"a 601 ms gap ends it", {cw("Say.", 0, 100), cw("one", 10000, 10100), cw("two", 10701, 10800)}, 3},
      {"a page may span 3200 ms",
       {cw("Say.", 0, 100), cw("one", 10000, 10500), cw("two", 11000, 11500), cw("three", 12000, 12500),
        cw("four", 12600, 13200)},
       2},
      {"3201 ms starts a new page",
       {cw("Say.", 0, 100), cw("one", 10000, 10500), cw("two", 11000, 11500), cw("three", 12000, 12500),
        cw("four", 12600, 13201)},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptionPage::paginate(c.words, kClassic).size(), c.pages);
  }
}

TEST(CaptionPagingTest, PunctuationClosesPages) {
  // Three words and a clause mark close a page; fewer do not.
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken("One, two, three, four"), kClassic)),
              ElementsAre("One, two, three,", "four"));
  // The comma comes after the first word, when the page is still below three words, so the page
  // runs on.
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken("Hi, there you are"), kClassic)),
              ElementsAre("Hi, there you are"));
  // A sentence end closes the page at once, whatever follows.
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken("Yes. We go now\u3002 \u4ECA\u65E5\u306F"), kClassic)),
              ElementsAre("Yes.", "We go now\u3002", "\u4ECA\u65E5\u306F"));
  // Closing quotes and brackets are stepped over; a colon is no clause mark here.
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken("He said \"stop.\" then left: gone"), kClassic)),
              ElementsAre("He said \"stop.\"", "then left: gone"));
}

TEST(CaptionPagingTest, UnpunctuatedSpeechEndsPagesAtShortPauses) {
  // 120 words: with two full stops the text counts as punctuated, with one it does not.
  auto words = [](int stops) {
    std::string script;
    for (int i = 0; i < 120; ++i) {
      // The pause token stands before the word at index 5 and therefore separates the fifth word
      // from the sixth.
      if (i == 5) script += "[280] ";
      // Both sentence ends lie far behind the first page, so they can change that page only
      // through the decision whether the whole text counts as punctuated.
      script += (i == 60 || (stops == 2 && i == 100)) ? "end. " : "word ";
    }
    return spoken(script);
  };
  const auto punctuated = CaptionPage::paginate(words(2), kClassic);
  const auto unpunctuated = CaptionPage::paginate(words(1), kClassic);
  // The 280 ms pause falls after the fifth word.
  EXPECT_EQ(punctuated.front().words.size(), 7u);  // 7 x "word" fill 34 characters; an eighth would pass 38
  // The page would have room for seven words, as the punctuated run shows; here the 280 ms pause
  // closes it after five.
  EXPECT_EQ(unpunctuated.front().words.size(), 5u);
  // Only a page of three or more closes at such a pause.
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken("one two [300] three four five six"), kClassic)),
              ElementsAre("one two three four five six"));
}

TEST(CaptionPagingTest, WordAndCharacterLimits) {
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken("a b c d e f g"), limits(3, 38))),
              ElementsAre("a b c", "d e f", "g"));
  // 38 characters fit exactly; one more does not.
  const std::string nine = "abcdefghi";
  // Three nines, an eight and three spaces make 27 + 8 + 3 = 38 characters. With a fourth nine in
  // place of the eight the sum is 39, and the last word moves to the next page.
  const std::string eight = "abcdefgh";
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken(nine + " " + nine + " " + nine + " " + eight), kClassic)),
              ElementsAre(nine + " " + nine + " " + nine + " " + eight));
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken(nine + " " + nine + " " + nine + " " + nine), kClassic)),
              ElementsAre(nine + " " + nine + " " + nine, nine));
  // Characters as the person sees them: "é" written with a combining accent is one.
  const std::string e = "e\u0301";
  const std::string accented = e + e + e + e + e;  // 5 characters, 15 bytes
  // The limit of 11 is 5 + 1 + 5 as seen on screen. Counted in bytes the two words would come to
  // 31 and never share a page.
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken(accented + " " + accented), limits(8, 11))),
              ElementsAre(accented + " " + accented));
  // A word that starts with a combining mark joins the space before it.
  const std::string mark = "\u0301abc";  // 4 characters alone, 3 more after a space
  // Adding up the parts would give 6 + 4 = 10. Space and mark form one character, so the joined
  // text has 5 + 1 + 3 = 9, and the two limits below sit on either side of the split.
  EXPECT_EQ(characterCount("abcde " + mark), 9u);
  const std::vector<CaptionWord> marked{cw("abcde", 0, 100), cw(mark, 200, 300)};
  EXPECT_THAT(pageTexts(CaptionPage::paginate(marked, limits(8, 9))), ElementsAre("abcde " + mark));
  EXPECT_THAT(pageTexts(CaptionPage::paginate(marked, limits(8, 8))), ElementsAre("abcde", mark));
  // Any two words fit a limit of exactly their joined length, and not one less.
  const std::vector<std::string> tricky{
      "abc",        mark,     "x\u0600", "\u0600", "\u200Dy", "\u093Fa", "\u0915\u094D", "\U0001F44D\u200D",
      "\U0001F1E9", "\u1100", "\u1161b", "\r",     "\n"};
  // These words begin or end with code points that may merge with a neighbour, such as combining
  // marks, joiners and Hangul letters. The length of a joined pair can thus differ from the sum of
  // its parts, and the page limit must agree with characterCount of the joined text. Each word is
  // also paired with itself.
  for (const auto& a : tricky) {
    for (const auto& b : tricky) {
      // A gap of 100 ms and a limit of eight words leave the character limit as the one under
      // test.
      const auto both = std::vector{cw(a, 0, 100), cw(b, 200, 300)};
      const int joined = static_cast<int>(characterCount(a + " " + b));
      SCOPED_TRACE(a + " " + b);
      EXPECT_EQ(CaptionPage::paginate(both, limits(8, joined)).size(), 1u);
      // Two pages are expected even where one word alone exceeds the limit, because a page takes
      // at least one word.
      EXPECT_EQ(CaptionPage::paginate(both, limits(8, joined - 1)).size(), 2u);
    }
  }
  // A single word longer than the limit still makes a page.
  EXPECT_THAT(pageTexts(CaptionPage::paginate(spoken("incomprehensibilities"), limits(1, 12))),
              ElementsAre("incomprehensibilities"));
}

// A page stays for 400 ms after its last word but gives way when the next page starts. The first
// would end at 500 + 400 = 900 and is cut to 600; the second reaches 1400 because the third starts
// only at 2000; the last has no successor and ends at 2500 + 400 = 2900.
TEST(CaptionPagingTest, PagesLingerUntilTheNextOne) {
  const auto pages = CaptionPage::paginate(
      std::vector{cw("First.", 0, 500), cw("Second.", 600, 1000), cw("Third.", 2000, 2500)}, kClassic);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].startMs, 0);
  EXPECT_EQ(pages[0].endMs, 600);   // 100 ms later comes the next
  EXPECT_EQ(pages[1].endMs, 1400);  // a full 400 ms
  EXPECT_EQ(pages[2].endMs, 2900);
  EXPECT_THAT(CaptionPage::paginate({}, kClassic), IsEmpty());
}

TEST(CaptionPagingTest, WordsOfReorderedSegmentsArePagedInTimeOrder) {
  // The second half of the recording plays first.
  const std::vector<Timeline::Segment> segments{seg("b", 5000, 10000), seg("a", 0, 5000)};
  // Listed in source order, while the edit plays 5000-10000 first. "Late" moves from 6000 to 1000
  // and "Early" from 1000 to 6000, so pages built in the listed order would run backwards in time.
  const std::vector<Word> words{{"Early", 1000, 1200, {}, {}},
                                {"words.", 1300, 1500, {}, {}},
                                {"Late", 6000, 6200, {}, {}},
                                {"words.", 6300, 6500, {}, {}}};
  const auto pages = subtitlePages(words, segments, std::nullopt);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].text(), "Late words.");
  EXPECT_EQ(pages[0].startMs, 1000);
  // The last word ends at 6500 in the source, which is 1500 in the edit, plus the 400 ms a page
  // lingers.
  EXPECT_EQ(pages[0].endMs, 1900);
  EXPECT_EQ(pages[1].text(), "Early words.");
  EXPECT_EQ(pages[1].startMs, 6000);
}

TEST(CaptionPagingTest, AnEditPagesWithItsCaptionStyle) {
  const std::vector<Timeline::Segment> segments{seg("a", 0, 60000)};
  std::vector<Word> words;
  // Eight words of two letters take 23 characters and 2300 ms with gaps of 100 ms, so they stay
  // within Classic's other limits and just reach its word limit.
  for (int i = 0; i < 8; ++i) words.push_back({"go", i * 300.0, i * 300.0 + 200, {}, {}});
  EXPECT_EQ(subtitlePages(words, segments, std::nullopt).size(), 1u);  // Classic: 8 words
  CaptionStyle comic;
  comic.preset = "comic";
  EXPECT_EQ(subtitlePages(words, segments, comic).size(), 4u);  // 2 words a page
  // Subtitle files carry the words under hidden captions too.
  auto hidden = seg("a", 0, 60000);
  hidden.hidesCaptions = true;
  EXPECT_EQ(subtitlePages(words, std::vector{hidden}, std::nullopt).size(), 1u);
}

// ---- subtitle text -----------------------------------------------------------------------------

TEST(SubtitleTextTest, Timestamps) {
  // Milliseconds are rounded before they are split into fields: 59999.5 becomes 60000 and carries
  // into the minute. Negative times and NaN give zero, and hours grow past two digits when they
  // need to.
  const std::vector<std::tuple<double, std::string, std::string>> cases{
      {3723004.5, "01:02:03,005", "01:02:03.005"},
      {-20, "00:00:00,000", "00:00:00.000"},
      {0.4999, "00:00:00,000", "00:00:00.000"},
      {59999.5, "00:01:00,000", "00:01:00.000"},
      {360000000, "100:00:00,000", "100:00:00.000"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00:00,000", "00:00:00.000"},
  };
  for (const auto& [ms, srt, vtt] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(subtitleTimestamp(ms, ','), srt);
    EXPECT_EQ(subtitleTimestamp(ms, '.'), vtt);
  }
  // Converting a double this large to an integer type is undefined in C++, so the value has to be
  // limited first. Only the leading digits are compared.
  EXPECT_EQ(subtitleTimestamp(1e300, ',').substr(0, 3), "250");  // held, never wrapped
}

TEST(SubtitleTextTest, LongTextSplitsIntoTwoBalancedLines) {
  const std::string fortyTwo = "The quick brown fox jumps over a lazy dog.";
  ASSERT_EQ(fortyTwo.size(), 42u);
  EXPECT_EQ(subtitleLines(fortyTwo), fortyTwo);
  // At 43 characters the text has to break. Splitting after "fox" leaves 19 and 23 characters, a
  // difference of 4; after "jumps" it would be 25 and 17, a difference of 8.
  EXPECT_EQ(subtitleLines(fortyTwo + "!"), "The quick brown fox\njumps over a lazy dog.!");
  EXPECT_EQ(subtitleLines("abcdefghij abcdefghij abcdefghij abcdefghijk"),
            "abcdefghij abcdefghij\nabcdefghij abcdefghijk");
  // A tie goes to the earlier split.
  EXPECT_EQ(subtitleLines(std::string(20, 'a') + " b " + std::string(20, 'c')),
            std::string(20, 'a') + "\nb " + std::string(20, 'c'));
  EXPECT_EQ(subtitleLines("aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbb"),
            "aaaaaaaaaaaaaaaaaaaa\nbbbbbbbbbbbbbbbbbbbbbb");
  EXPECT_EQ(subtitleLines("xxxxxxxxxxxxxxxxxxxxx yyyyyyyyyyyyyyyyyyyyy"),
            "xxxxxxxxxxxxxxxxxxxxx\nyyyyyyyyyyyyyyyyyyyyy");
  const std::string oneWord(60, 'w');
  // Without a space there is nowhere to break, so the word stays on one line although it has 60
  // characters.
  EXPECT_EQ(subtitleLines(oneWord), oneWord);
  // Counted in characters, not bytes: 42 accented letters stay on one line.
  std::string accented;
  for (int i = 0; i < 21; ++i) accented += "\u00E9";
  // "é" takes two bytes in UTF-8, so 40 bytes are exactly 20 letters; an odd count would cut one
  // in half. The line has 21 + 1 + 20 = 42 characters but 83 bytes.
  EXPECT_EQ(subtitleLines(accented + " " + accented.substr(0, 40)), accented + " " + accented.substr(0, 40));
}

// The second page starts on half a millisecond, so the file tests also show the rounding, to 005.
std::vector<CaptionPage> twoPages() {
  return {CaptionPage{0, 1500, {cw("Hello", 0, 400), cw("there.", 500, 1100)}},
          CaptionPage{3723004.5, 3724000, {cw("Bye", 3723004.5, 3723600)}}};
}

// SubRip numbers its cues from 1 and writes a comma before the milliseconds; WebVTT has a header
// line and a dot. Blank lines separate cues and none follows the last. Without pages SubRip text
// is empty, while WebVTT still needs its header.
TEST(SubtitleTextTest, SubRipAndWebVTTFiles) {
  EXPECT_EQ(CaptionPage::srtText(twoPages()),
            "1\n00:00:00,000 --> 00:00:01,500\nHello there.\n\n2\n01:02:03,005 --> 01:02:04,000\nBye\n");
  EXPECT_EQ(CaptionPage::vttText(twoPages()),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello there.\n\n01:02:03.005 --> 01:02:04.000\nBye\n");
  EXPECT_EQ(CaptionPage::srtText({}), "");
  EXPECT_EQ(CaptionPage::vttText({}), "WEBVTT\n\n");
}

TEST(SubtitleTextTest, CueTextCarriesNoControlsOrMarkup) {
  const std::vector<CaptionPage> pages{
      {0, 1000, {cw("line\nbreak", 0, 100), cw("\x1b[2J", 100, 200), cw("tab\there", 200, 300)}},
      {1000, 2000, {cw("<i>x</i>", 1000, 1100), cw("&", 1100, 1200), cw("{\\an8}", 1200, 1300), cw("-->", 1300, 1400)}},
      {2000, 3000, {cw("\n", 2000, 2100), cw("\r\n", 2100, 2200)}},  // nothing left: no cue
      {3000, 3500, {cw("bad\xC3", 3000, 3100), cw("\u2028sep", 3100, 3200)}},
      {4000, 3900, {cw("backwards", 4000, 3900)}},
  };
  // The page that holds nothing but line breaks uses up no number, so the next cue is 3. Line
  // breaks and tabs become single spaces, since a blank line inside a cue would end it. An
  // invisible U+2060 after "<", "{" and the backslash and inside "-->" keeps these from being read
  // as markup or timing. The page ending before its start gets its start as its end.
  EXPECT_EQ(CaptionPage::srtText(pages),
            "1\n00:00:00,000 --> 00:00:01,000\nline break [2J tab here\n\n"
            "2\n00:00:01,000 --> 00:00:02,000\n<\u2060i>x<\u2060/i> & {\u2060\\\u2060an8} --\u2060>\n\n"
            "3\n00:00:03,000 --> 00:00:03,500\nbad\uFFFD sep\n\n"
            "4\n00:00:04,000 --> 00:00:04,000\nbackwards\n");
  // WebVTT has entities for "&", "<" and ">", so no joiner is put in, and braces and backslash
  // stay as they are.
  EXPECT_EQ(CaptionPage::vttText(pages),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nline break [2J tab here\n\n"
            "00:00:01.000 --> 00:00:02.000\n&lt;i&gt;x&lt;/i&gt; &amp; {\\an8} --&gt;\n\n"
            "00:00:03.000 --> 00:00:03.500\nbad\uFFFD sep\n\n"
            "00:00:04.000 --> 00:00:04.000\nbackwards\n");
}
// ---- the files in a real player ------------------------------------------------------------------

using testing::runCommand;

// What ffprobe reads of a subtitle file: each cue's start and length in ms.
std::vector<std::pair<long, long>> cueTimes(const std::filesystem::path& file) {
  // Prints one "pts,duration" line for each cue packet. ffprobe's readers for both formats count
  // in milliseconds, so the numbers need no conversion.
  const auto run = runCommand({"ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=pts,duration", "-of",
                               "csv=p=0", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::pair<long, long>> out;
  // The lines contain no spaces, so splitting at white space yields one token for each cue.
  for (const auto& line : splitWords(run.out)) {
    const auto comma = line.find(',');
    out.emplace_back(std::stol(line.substr(0, comma)), std::stol(line.substr(comma + 1)));
  }
  return out;
}

// The text of each cue as ffmpeg decodes it into dialogue lines.
std::vector<std::string> cueTexts(const std::filesystem::path& file) {
  const auto run = runCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "ass", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  // ffmpeg can report a damaged cue and still exit with 0, so its error output has to be empty
  // too.
  EXPECT_EQ(run.err, "");
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = run.out.find("Dialogue: ", at)) != std::string::npos) {
    std::size_t fields = at;
    // Nine fields precede the text in a dialogue line. Stepping over exactly nine commas keeps
    // those in the spoken text itself.
    for (int comma = 0; comma < 9; ++comma) fields = run.out.find(',', fields) + 1;
    const std::size_t end = run.out.find('\n', fields);
    std::string text = run.out.substr(fields, end - fields);
    // Dialogue lines may end in CR LF, and the search above stopped at the LF.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    out.push_back(text);
    // Going on from the end of the line keeps a "Dialogue: " inside the text from being taken for
    // another cue.
    at = end;
  }
  return out;
}

class SubtitleFilesTest : public testing::ScratchTest {};

TEST_F(SubtitleFilesTest, PlayersReadEveryCueAtItsEditTime) {
  // Twelve seconds of speech, edited: the first second cut, a stretch at double
  // speed, a stretch played backwards, a cut in the middle.
  std::vector<Word> words;
  const std::vector<std::string> script = splitWords(
      "So here is the plan. We carefully open every configuration file, then we read every line and count the "
      "words. <b>Then</b> we print them & go home --> fast. {\\an8}Done.");
  for (std::size_t i = 0; i < script.size(); ++i)
    words.push_back({script[i], 400.0 * static_cast<double>(i), 400.0 * static_cast<double>(i) + 300, {}, {}});
  // The pieces play for 3000, 1500, 2000 and 3000 ms. Words with their midpoint before 1000 or
  // between 9000 and 10000 reach no page, for example the one at 9200-9500.
  const std::vector<Timeline::Segment> segments{seg("a", 1000, 4000), seg("b", 4000, 7000, 2),
                                                testing::reversed(seg("c", 7000, 9000)), seg("d", 10000, 13000)};
  CaptionStyle small;  // small text: pages long enough for two lines
  small.size = 0.5;
  const auto pages = subtitlePages(words, segments, small);
  ASSERT_GE(pages.size(), 3u);

  const auto srt = dir / "edit.srt";
  const auto vtt = dir / "edit.vtt";
  writeFileAtomically(srt, CaptionPage::srtText(pages));
  writeFileAtomically(vtt, CaptionPage::vttText(pages));

  std::vector<std::pair<long, long>> expected;
  for (const auto& page : pages) {
    // The files hold rounded times, so the length is the difference of the rounded ends and not
    // the rounded difference. From 0.5 to 1.4 both ends round to 1 and the length is 0, while 0.9
    // alone would round to 1.
    const long start = std::lround(page.startMs);
    expected.emplace_back(start, std::lround(page.endMs) - start);
  }
  EXPECT_EQ(cueTimes(srt), expected);
  EXPECT_EQ(cueTimes(vtt), expected);

  // Both decode to the pages' own text: markup shows as written, nothing swallowed.
  std::vector<std::string> texts;
  for (const auto& page : pages) texts.push_back(subtitleLines(page.text()));
  // Makes sure at least one cue has two lines; otherwise the line break handling below would go
  // unchecked.
  ASSERT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.find('\n') != t.npos; }));
  // Turns a page's text into what ffmpeg should print for it. A line break becomes "\N" in both
  // formats. The joiners srtText adds survive decoding and are expected here, while WebVTT's
  // entities come back as plain characters.
  auto asDialogue = [](std::string text, bool subRip) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        out += "\\N";
      } else if (!subRip && (text[i] == '{' || text[i] == '}')) {
        out += "\\" + std::string(1, text[i]);  // ffmpeg keeps WebVTT's braces as text
      } else {
        out += text[i];
        if (subRip && (text[i] == '<' || text[i] == '{' || text[i] == '\\')) out += "\u2060";
      }
    }
    if (subRip) {
      // Inserting between "--" and ">" breaks the arrow, so the search cannot find the same one
      // again and the loop ends.
      for (std::size_t at = 0; (at = out.find("-->", at)) != std::string::npos; at += 3) out.insert(at + 2, "\u2060");
    }
    return out;
  };
  std::vector<std::string> srtTexts;
  std::vector<std::string> vttTexts;
  for (const auto& text : texts) {
    srtTexts.push_back(asDialogue(text, true));
    vttTexts.push_back(asDialogue(text, false));
  }
  EXPECT_EQ(cueTexts(srt), srtTexts);
  EXPECT_EQ(cueTexts(vtt), vttTexts);
}

}  // namespace
}  // namespace brevanto
