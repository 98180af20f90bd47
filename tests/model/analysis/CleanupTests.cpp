/*
 * Checks the clean-up of spoken text: how a word is normalised and its last mark read, how marks
 * and pauses make boundaries, which words are then cut as fillers, stutters or restarts, and which
 * stretches of time those cuts cover. The detector tests write a sentence as a short script, turn
 * it into timed words with spoken() and compare the full list of hits, in order. A hit is a
 * half-open range of word indexes plus the words as spoken, and timeRanges() turns such hits into
 * milliseconds. The tests share no changing state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/analysis/Cleanup.h"
#include "model/analysis/Sentences.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using Kind = CleanupHit::Kind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Words of a script separated by spaces, each 300 ms long and 50 ms apart; a token
// "[n]" sets the pause before the next word to n ms.
std::vector<Word> spoken(std::string_view script, double wordMs = 300, double gapMs = 50) {
  // A word starts at the end of the one before plus the gap, so "we [300] went" gives 0-300 and
  // 600-900, while "we went" gives 0-300 and 350-650.
  std::vector<Word> words;
  double cursor = 0;
  double nextGap = gapMs;
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find(' ', at);
    // The last token has no space after it. Left at npos, end + 1 would wrap to 0 and the loop
    // would read the script from the start for ever.
    if (end == std::string_view::npos) end = script.size();
    const std::string_view token = script.substr(at, end - at);
    at = end + 1;
    // Two spaces in a row give an empty token, and front() and back() on an empty view are
    // undefined, so this has to come first.
    if (token.empty()) continue;
    if (token.front() == '[' && token.back() == ']') {
      nextGap = std::stod(std::string(token.substr(1, token.size() - 2)));
      continue;
    }
    // A pause written before the first word has no effect: that word starts at 0. The gap falls
    // back to the default right after use, so a pause token counts once.
    if (!words.empty()) cursor += nextGap;
    nextGap = gapMs;
    words.push_back({std::string(token), cursor, cursor + wordMs, std::nullopt, std::nullopt});
    cursor += wordMs;
  }
  return words;
}

CleanupHit hit(int from, int to, Kind kind, std::string text) { return {from, to, kind, std::move(text)}; }

// ---- normalising and the word tests ------------------------------------------------

TEST(CleanupNormaliseTest, MatchesWordsInOneForm) {
  // Comparing needs one spelling per word: case, width and ligatures are folded and punctuation
  // goes, while the apostrophe stays as part of the word. A token of marks alone comes out empty,
  // and the word tests have to cope with that.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Don\u2019t!", "don't"},
      {"`cause", "'cause"},
      {"-", ""},
      {"\u2014", ""},
      {"...", ""},
      {"\u00C4hm,", "\u00E4hm"},                                 // precomposed stays precomposed
      {"A\u0308hm", "\u00E4hm"},                                 // decomposed is composed
      {"\uFF35\uFF2D", "um"},                                    // full-width letters
      {"\uFB01ne", "fine"},                                      // ligature
      {"\u043D\u0443-\u0443", "\u043D\u0443\u0443"},             // ну-у
      {"\u0909\u092E\u094D\u092E", "\u0909\u092E\u094D\u092E"},  // उम्म keeps its virama
      {"\u3048\u30FC\u3068\u3001", "\u3048\u30FC\u3068"},        // えーと、
      {"42%", "42"},
      {"\u00BD", "12"},  // ½ decomposes to 1⁄2; the fraction slash is no letter
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Cleanup::normalise(in), out) << in;
}

TEST(CleanupNormaliseTest, EveryAsciiCharacterComesOutAsBesideOtherLetters) {
  // Words of plain ASCII take a shorter road than the rest.
  for (int code = 1; code < 0x80; ++code) {
    SCOPED_TRACE(code);
    const std::string character(1, static_cast<char>(code));
    // The é takes the word off the ASCII road, so both roads meet here: for "A" the left side
    // lowers it beside the é and the right side on its own, "éa" both times. A mark such as "!"
    // must vanish on both.
    EXPECT_EQ(Cleanup::normalise("\u00E9" + character), "\u00E9" + Cleanup::normalise(character));
    EXPECT_EQ(Cleanup::normalise("x" + character + "\u00C9"), Cleanup::normalise("x" + character) + "\u00E9");
  }
}

TEST(CleanupWordTest, LastMarkSkipsClosingCharacters) {
  // The result is the last character of whatever kind once trailing spaces, closing quotes and
  // brackets are skipped, so "word" gives "d". There is no result when nothing else is left.
  // Whether the character ends a sentence or a clause is a separate question.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"end.\u201D", "."},        {"(why?)", "?"},
      {"\u00ABfini!\u00BB", "!"}, {"word", "d"},
      {"  done. \t", "."},        {"\"')]", std::nullopt},
      {"", std::nullopt},         {"   ", std::nullopt},
      {"cafe\u0301", "e\u0301"},  // a whole character, not its last scalar
      {"\u6587\u3002", "\u3002"}, {"\u0939\u0948\u0902\u0964", "\u0964"},
      {"line.\n", "\n"},     // line breaks are not trimmed
      {"line\r\n", "\r\n"},  // one character
      {"said.)\"] ", "."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lastMark(in), out) << in;
  EXPECT_EQ(sentenceEndMarks().size(), 10u);
  EXPECT_EQ(clauseMarks().size(), 6u);
  EXPECT_TRUE(endsSentence("Really?\u2019"));
  EXPECT_FALSE(endsSentence("e.g"));
}

TEST(CleanupWordTest, ClausesAndCutOffWords) {
  for (const char* yes : {"word,", "word;", "word:", "word: ", "\u8BCD\uFF0C", "\u8BCD\u3001",
                          "\u0643\u0644\u0645\u0629\u060C", "said,\u201D"})
    EXPECT_TRUE(Cleanup::endsClause(yes)) << yes;
  for (const char* no : {"word.", "word", ",x", ""}) EXPECT_FALSE(Cleanup::endsClause(no)) << no;

  // A hyphen, a dash, an ellipsis character or three dots mean a word broken off, also behind
  // closing quotes or spaces. In the last case of the second list the quote is skipped but the
  // full stop is not, so the hyphen is no longer last and the word counts as finished.
  for (const char* yes : {"to-", "to\u2013", "to\u2014", "to...", "to\u2026", "to-\"", "to\u2014)", "to- ", "to...']"})
    EXPECT_TRUE(Cleanup::endsWithDash(yes)) << yes;
  for (const char* no : {"to-x", "x-ray", "to.", "to..", "to", "", "to-.\""})
    EXPECT_FALSE(Cleanup::endsWithDash(no)) << no;
}

TEST(CleanupWordTest, BoundariesComeFromMarksAndPauses) {
  // By index: "well," 0, "we" 1, "went" 2, "on." 3, "then" 4, "it" 5. "we" ends at 650 and "went"
  // starts at 950, a gap of 300; "it" follows "then" after 800. The other gaps are 50.
  const auto words = spoken("well, we [300] went on. then [800] it");
  // After: a clause mark, a pause at the threshold, a sentence end, always the last word.
  EXPECT_TRUE(Cleanup::boundaryAfter(0, words, 250));
  EXPECT_TRUE(Cleanup::boundaryAfter(1, words, 250));
  EXPECT_FALSE(Cleanup::boundaryAfter(1, words, 301));
  EXPECT_FALSE(Cleanup::boundaryAfter(2, words, 250));
  EXPECT_TRUE(Cleanup::boundaryAfter(3, words, 250));
  EXPECT_TRUE(Cleanup::boundaryAfter(5, words, 250));
  // Before: the first word; a long pause counts whatever the threshold.
  EXPECT_TRUE(Cleanup::boundaryBefore(0, words, 250));
  EXPECT_TRUE(Cleanup::boundaryBefore(1, words, 250));
  EXPECT_TRUE(Cleanup::boundaryBefore(2, words, 250));
  EXPECT_FALSE(Cleanup::boundaryBefore(2, words, 400));
  EXPECT_FALSE(Cleanup::boundaryBefore(3, words, 250));
  EXPECT_TRUE(Cleanup::boundaryBefore(4, words, 250));
  // The 800 ms before "it" pass even with a threshold of 5000, while the 300 ms before "went"
  // failed at 400 above. Raising the threshold therefore does not switch off a pause that long.
  EXPECT_TRUE(Cleanup::boundaryBefore(5, words, 5000));
}

// ---- languages and hesitations -----------------------------------------------------

TEST(CleanupLanguageTest, LocalesResolveToListKeys) {
  // There are three ways out: a language with lists gives its own key, with "-" or "_" before the
  // region; Bengali is known but has no lists and gives "none"; an unknown or empty locale falls
  // back to English.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, "en"}, {"en-GB", "en"}, {"de-DE", "de"},   {"pt_BR", "pt"}, {"ja-JP", "ja"}, {"ru", "ru"},
      {"hi-IN", "hi"},      {"ta-IN", "ta"}, {"bn-IN", "none"}, {"xx-YY", "en"}, {"", "en"},
  };
  for (const auto& [locale, key] : cases) EXPECT_EQ(Cleanup::language(locale), key) << locale.value_or("(none)");

  EXPECT_TRUE(Cleanup::supports(std::nullopt));
  EXPECT_TRUE(Cleanup::supports("en-US"));
  EXPECT_TRUE(Cleanup::supports("ko-KR"));
  EXPECT_TRUE(Cleanup::supports("it"));
  EXPECT_FALSE(Cleanup::supports("bn-IN"));
  // Falling back is not support: "xx-YY" is handled as English above, yet "xx" is reported as
  // unsupported.
  EXPECT_FALSE(Cleanup::supports("xx"));
}

TEST(CleanupLanguageTest, FillerWordSetsCoverFourteenLanguages) {
  const auto& sets = Cleanup::fillerWordSets();
  std::vector<std::string> keys;
  for (const auto& [key, set] : sets) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("de", "en", "es", "fr", "hi", "it", "ja", "ko", "nl", "pt", "ru", "ta", "te", "zh"));
  EXPECT_THAT(sets.at("en"), IsEmpty());
  // Entries are held normalised, as words are compared.
  EXPECT_TRUE(Cleanup::fillerWords("ru-RU").contains("\u043D\u0443\u0443"));
  EXPECT_TRUE(Cleanup::fillerWords("de").contains("\u00E4hm"));
  EXPECT_TRUE(Cleanup::fillerWords("ja").contains("\u3048\u30FC\u3068"));
  EXPECT_THAT(Cleanup::fillerWords(std::nullopt), IsEmpty());
  EXPECT_THAT(Cleanup::fillerWords("bn-IN"), IsEmpty());
  EXPECT_THAT(Cleanup::fillerWords("xx"), IsEmpty());
}

TEST(CleanupLanguageTest, HesitationsByPatternAndList) {
  struct Case {
    const char* word;
    const char* language;
    bool hesitation;
  };
  // A word is a hesitation if, once normalised, it matches the pattern, which applies to every
  // language, or stands in the list of the given one. So "hum" is one in Portuguese and a plain
  // word in English, and "उम्म" is not found under "none", which has no list.
  const std::vector<Case> cases{
      {"Um,", "en", true},
      {"Umbrella", "en", false},
      {"Ummmm", "en", true},
      {"Hmmm...", "en", true},
      {"uhh", "en", true},
      {"Erm", "en", true},
      {"Ahm", "en", true},  // needs the pattern to try its later alternatives
      {"ehmm", "en", true},
      {"mhm", "en", true},
      {"huh?", "en", true},
      {"hum", "en", false},
      {"hum", "pt", true},
      {"\u00C4hm", "en", true},  // the pattern holds ähm for every language
      {"\u00F6hm", "de", true},
      {"euh", "fr", true},
      {"heu", "fr", true},
      {"heu", "en", false},
      {"bah", "fr", true},
      {"\u3048\u30FC\u3068", "ja", true},  // えーと
      {"\u3048\u30FC\u3068", "en", false},
      {"\u3046\u30FC\u3093\u3002", "ja", true},  // うーん。
      {"\u55EF", "zh", true},                    // 嗯
      {"\uC74C", "ko", true},                    // 음
      {"\u041D\u0443-\u0443,", "ru", true},      // Ну-у,
      {"\u0909\u092E\u094D\u092E", "hi", true},  // उम्म
      {"\u0B89\u0BAE\u0BCD", "ta", true},        // உம்
      {"\u0C09\u0C2E\u0C4D", "te", true},        // ఉమ్
      {"\u0909\u092E\u094D\u092E", "none", false},
      {"\u2014", "en", false},
      {"", "en", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Cleanup::isHesitation(c.word, c.language), c.hesitation) << c.word << " " << c.language;
  EXPECT_TRUE(Cleanup::matchesHesitationPattern("umm"));
  EXPECT_FALSE(Cleanup::matchesHesitationPattern("Umm"));  // only normalised text matches
  // The whole word has to match: the "umm" inside "summer" is not enough.
  EXPECT_FALSE(Cleanup::matchesHesitationPattern("summer"));
}

// ---- fillers -------------------------------------------------------------------------

struct FillerCase {
  const char* script;
  std::optional<std::string> locale;
  std::vector<CleanupHit> hits;
};

TEST(CleanupFillersTest, FindsFillersWherePositionAllows) {
  // Indexes count words, not pause tokens. In "done [800] well [300] we go", "well" is word 1 with
  // 800 ms before it and 300 ms after it, so it opens a sentence and is cut as {1, 2}. Take away
  // the [300] and it has no boundary after it and stays.
  const std::vector<FillerCase> cases{
      {"Um, so we start", std::nullopt, {hit(0, 1, Kind::filler, "Um,")}},
      {"Umbrella weather today", std::nullopt, {}},
      {"we Ummmm start [400] Hmmm", std::nullopt, {hit(1, 2, Kind::filler, "Ummmm"), hit(3, 4, Kind::filler, "Hmmm")}},
      // Sentence openers.
      {"So, we start", "en-US", {hit(0, 1, Kind::filler, "So,")}},
      {"we start so", "en-US", {}},
      {"So", "en-US", {}},
      {"Done. Okay, next", "en", {hit(1, 2, Kind::filler, "Okay,")}},
      {"done [800] well we go", "en", {}},  // no boundary after "well"
      {"done [800] well [300] we go", "en", {hit(1, 2, Kind::filler, "well")}},
      {"and so, we go", "en", {}},  // "so" mid-sentence
      // The like guard.
      {"I like it", "en", {}},
      {"I, like, think", "en", {hit(1, 2, Kind::filler, "like,")}},
      {"it was like like huge", "en", {hit(2, 3, Kind::filler, "like")}},
      {"I like like it", "en", {}},
      // Discourse words need boundaries, and no sentence end of their own.
      {"Basically, it works", "en", {hit(0, 1, Kind::filler, "Basically,")}},
      {"it basically works", "en", {}},
      {"it was [400] actually [400] fine", "en", {hit(2, 3, Kind::filler, "actually")}},
      {"Done. Actually.", "en", {}},
      // Phrases.
      {"You know what I mean", "en", {}},
      {"It was, you know, great", "en", {hit(2, 4, Kind::phrase, "you know,")}},
      {"what I mean, is this", "en", {}},
      {"Well. I mean, it works", "en", {hit(0, 1, Kind::filler, "Well."), hit(1, 3, Kind::phrase, "I mean,")}},
      {"It's, kind of, nice", "en", {hit(1, 3, Kind::phrase, "kind of,")}},
      {"a kind of magic", "en", {}},
      {"that sort of, works", "en", {}},  // no boundary before "sort"
      // Other languages.
      {"Also, wir fangen an", "de-DE", {hit(0, 1, Kind::filler, "Also,")}},
      {"\u00C4hm wir fangen an", "de-DE", {hit(0, 1, Kind::filler, "\u00C4hm")}},
      {"es, weißt du, schwer", "de", {hit(1, 3, Kind::phrase, "weißt du,")}},
      {"o sea, es f\u00E1cil", "es-MX", {hit(0, 2, Kind::phrase, "o sea,")}},
      {"euh, on commence", "fr-FR", {hit(0, 1, Kind::filler, "euh,")}},
      {"\u0924\u094B, \u0939\u092E \u0936\u0941\u0930\u0942 \u0915\u0930\u0924\u0947 \u0939\u0948\u0902",
       "hi-IN",
       {hit(0, 1, Kind::filler, "\u0924\u094B,")}},  // तो, हम शुरू करते हैं
      {"\u3048\u30FC\u3068 \u4ECA\u65E5\u306F", "ja-JP", {hit(0, 1, Kind::filler, "\u3048\u30FC\u3068")}},
      {"\u3048\u30FC\u3068 \u4ECA\u65E5\u306F", "en", {}},
      {"\u041D\u0443-\u0443, \u0434\u0430\u0432\u0430\u0439\u0442\u0435",
       "ru-RU",
       {hit(0, 1, Kind::filler, "\u041D\u0443-\u0443,")}},
      // Bengali has no lists: only the pattern; an unknown language is English.
      {"So, umm we start", "bn-IN", {hit(1, 2, Kind::filler, "umm")}},
      {"So, we start", "xx-YY", {hit(0, 1, Kind::filler, "So,")}},
      // A word that normalises to nothing is skipped, never a hit.
      {"\u2014 so we go", "en", {}},
  };
  for (const auto& c : cases) {
    const auto words = spoken(c.script);
    EXPECT_EQ(Cleanup::fillers(words, c.locale), c.hits) << c.script;
  }
}

TEST(CleanupFillersTest, PauseThresholdDecidesBoundaries) {
  const auto words = spoken("it was [400] actually [400] fine");
  EXPECT_THAT(Cleanup::fillers(words, "en", 250), ElementsAre(hit(2, 3, Kind::filler, "actually")));
  EXPECT_THAT(Cleanup::fillers(words, "en", 500), IsEmpty());
  EXPECT_THAT(Cleanup::fillers({}, "en"), IsEmpty());
}

// ---- stutters and restarts ----------------------------------------------------------

struct StutterCase {
  const char* script;
  std::vector<CleanupHit> hits;
};

TEST(CleanupStuttersTest, FindsRepeatsAndRestarts) {
  const std::vector<StutterCase> cases{
      {"the the the end", {hit(0, 2, Kind::stutter, "the the")}},
      {"The the end", {hit(0, 1, Kind::stutter, "The")}},
      {"the [1200] the end", {}},
      {"very very good", {}},
      {"Stop. Stop.", {}},
      {"um um we start", {}},
      {"I went to I went to the store", {hit(0, 3, Kind::retake, "I went to")}},
      {"we need we need to", {hit(0, 2, Kind::retake, "we need")}},
      {"we could we could go", {hit(0, 2, Kind::retake, "we could")}},
      {"we went to we go", {}},
      // A partial repeat needs a sign of a restart.
      {"we need to we need a plan", {}},
      {"we need to- we need a plan", {hit(0, 3, Kind::retake, "we need to-")}},
      {"we need to\u2026 we need a plan", {hit(0, 3, Kind::retake, "we need to\u2026")}},
      {"we need to [400] we need a plan", {hit(0, 3, Kind::retake, "we need to")}},
      {"we need to [399] we need a plan", {}},
      {"we need to um we need a plan", {hit(0, 4, Kind::retake, "we need to um")}},
      // Never across a sentence end.
      {"We need to. We need a plan", {}},
      {"We need. We need a plan", {}},
  };
  // The 400 and 399 cases pin the pause that makes a partial repeat a restart, with the limit
  // itself included. Where "um" stands between the attempts, it goes with the first one, giving
  // {0, 4}.
  for (const auto& c : cases) {
    const auto words = spoken(c.script);
    EXPECT_EQ(Cleanup::stutters(words, "en"), c.hits) << c.script;
  }
}

TEST(CleanupStuttersTest, FirstAttemptIsAtMostTheLookAhead) {
  const std::string ten = "one two three four five six seven eight nine ten";
  // All ten words differ, so no shorter repeat can be found inside: the hit covers the whole first
  // attempt or there is none. The list has 10 + 10 + 1 = 21 words.
  const auto twice = spoken(ten + " " + ten + " end");
  ASSERT_EQ(twice.size(), 21u);
  EXPECT_THAT(Cleanup::stutters(twice, "en"), ElementsAre(hit(0, 10, Kind::retake, ten)));
  EXPECT_THAT(Cleanup::stutters(twice, "en", 9), IsEmpty());

  const std::string eleven = ten + " eleven";
  // Ten words are found and eleven are not, which fixes the default look-ahead at ten.
  EXPECT_THAT(Cleanup::stutters(spoken(eleven + " " + eleven + " end"), "en"), IsEmpty());
}

TEST(CleanupStuttersTest, HesitationsFollowTheLanguage) {
  // "えーと" is a hesitation in Japanese only, and hesitations are never stutters:
  // said twice, it is a stutter in English alone.
  const auto words = spoken("\u3048\u30FC\u3068 \u3048\u30FC\u3068 \u4ECA\u65E5\u306F");
  EXPECT_THAT(Cleanup::stutters(words, "ja"), IsEmpty());
  EXPECT_THAT(Cleanup::stutters(words, "en"), ElementsAre(hit(0, 1, Kind::stutter, "\u3048\u30FC\u3068")));
}

// ---- time ranges and silent segments -------------------------------------------------

TEST(CleanupTimeRangesTest, PadsUpToTheNextWordAndMerges) {
  std::vector<Word> words{
      {"um", 0, 300, {}, {}},       {"we", 350, 600, {}, {}},    {"start", 1000, 1400, {}, {}},
      {"like", 1500, 1700, {}, {}}, {"now", 1750, 2000, {}, {}},
  };
  // Next word far: +120. Next word 50 ms later: its start. Last word: no margin.
  EXPECT_THAT(Cleanup::timeRanges(std::vector{hit(1, 2, Kind::filler, "we")}, words), ElementsAre(MsRange{350, 720}));
  // 300 + 120 = 420 would run into "we", which starts at 350, so the range stops there.
  EXPECT_THAT(Cleanup::timeRanges(std::vector{hit(0, 1, Kind::filler, "um")}, words), ElementsAre(MsRange{0, 350}));
  EXPECT_THAT(Cleanup::timeRanges(std::vector{hit(4, 5, Kind::filler, "now")}, words),
              ElementsAre(MsRange{1750, 2000}));

  // Out of order, overlapping and touching hits come back sorted and merged; bad
  // hits are dropped.
  const std::vector<CleanupHit> hits{
      hit(3, 4, Kind::filler, "like"), hit(0, 1, Kind::filler, "um"), hit(1, 2, Kind::stutter, "we"),
      hit(2, 2, Kind::filler, ""),     hit(4, 6, Kind::filler, "x"),  hit(-1, 1, Kind::filler, "x"),
      hit(3, 1, Kind::filler, "x"),
  };
  // "um" gives 0-350 and "we" 350-720; they touch at 350 and become one range. "like" would reach
  // 1820 but stops at 1750, where "now" starts. Dropped are the empty 2-2, 3-1, which ends before
  // it starts, the start at -1, and 4-6, which runs past the five words.
  EXPECT_THAT(Cleanup::timeRanges(hits, words), ElementsAre(MsRange{0, 720}, MsRange{1500, 1750}));
  EXPECT_THAT(Cleanup::timeRanges(hits, words, 0),
              ElementsAre(MsRange{0, 300}, MsRange{350, 600}, MsRange{1500, 1700}));
  EXPECT_THAT(Cleanup::timeRanges(hits, {}), IsEmpty());
}

TEST(CleanupSilentSegmentsTest, FindsShortWordlessSegments) {
  auto segment = [](double from, double to) { return testing::seg("s", from, to); };
  std::vector<Timeline::Segment> segments{
      segment(0, 1000),     // long
      segment(1000, 1200),  // short, wordless
      segment(1200, 1300),  // freeze
      segment(1300, 1400),  // reversed
      segment(1400, 1600),  // holds a midpoint on its end
      segment(1700, 1949),  // just short enough
      segment(2000, 2250),  // not shorter than 250
      segment(3000, 2900),  // ends before it starts
  };
  segments[2].freeze = true;
  segments[3].reversed = true;
  segments[4].reversed = false;
  // A word belongs to a segment by its midpoint: (1500 + 1700) / 2 = 1600, exactly the end of the
  // segment 1400-1600, and that end counts as inside. "hello" has its midpoint at 350, in the long
  // segment.
  const std::vector<Word> words{{"hello", 100, 600, {}, {}}, {"there", 1500, 1700, {}, {}}};

  EXPECT_THAT(Cleanup::silentSegments(segments, words), ElementsAre(MsRange{1000, 1200}, MsRange{1700, 1949}));
  // The words in any order, and one whose times are no number.
  const std::vector<Word> shuffled{words[1], {"odd", std::nan(""), 1500, {}, {}}, words[0]};
  // NaN compares false with every number, which would upset a plain sort or search by midpoint.
  // The ranges must be the same as without that word.
  EXPECT_THAT(Cleanup::silentSegments(segments, shuffled), ElementsAre(MsRange{1000, 1200}, MsRange{1700, 1949}));
  // This one is short and wordless too, but it is the only segment in the list, and a lone segment
  // is not reported.
  EXPECT_THAT(Cleanup::silentSegments(std::vector{segment(1000, 1100)}, words), IsEmpty());
  EXPECT_THAT(Cleanup::silentSegments(segments, words, 201), ElementsAre(MsRange{1000, 1200}));
  EXPECT_THAT(Cleanup::silentSegments(segments, {}),
              ElementsAre(MsRange{1000, 1200}, MsRange{1400, 1600}, MsRange{1700, 1949}));
}

// ---- the rest ------------------------------------------------------------------------

TEST(CleanupRhythmTest, NamedRhythms) {
  EXPECT_EQ(Cleanup::Rhythm::named("Story"), (Cleanup::Rhythm{180, 400, 650}));
  EXPECT_EQ(Cleanup::Rhythm::named("clean"), (Cleanup::Rhythm{150, 300, 500}));
  EXPECT_EQ(Cleanup::Rhythm::named("KINETIC"), (Cleanup::Rhythm{100, 200, 350}));
  EXPECT_EQ(Cleanup::Rhythm::named("even"), (Cleanup::Rhythm{240, 240, 240}));
  EXPECT_EQ(Cleanup::Rhythm::named("fast"), std::nullopt);
  EXPECT_EQ(Cleanup::Rhythm::named(std::nullopt), std::nullopt);
}

TEST(CleanupHitTest, KindTexts) {
  EXPECT_EQ(toText(Kind::filler), "filler");
  EXPECT_EQ(toText(Kind::phrase), "phrase");
  EXPECT_EQ(toText(Kind::stutter), "stutter");
  EXPECT_EQ(toText(Kind::retake), "retake");
}

TEST(CleanupThreadsTest, DetectorsAgreeAcrossThreads) {
  const auto words = spoken("Um, so, you know, we we need to- we need a plan [900] \u00C4hm okay");
  const auto fillers = Cleanup::fillers(words, "de-DE");
  const auto stutters = Cleanup::stutters(words, "de-DE");
  // Two empty lists would agree on every round, so the comparison below says something only if
  // there are hits.
  ASSERT_FALSE(fillers.empty());
  ASSERT_FALSE(stutters.empty());
  std::vector<std::thread> threads;
  // There is one slot per thread and the vector does not grow later, so no two threads write to
  // the same element. A vector<bool> would not do here, as it may pack several elements into one
  // memory location.
  std::vector<int> agreed(8, 0);
  for (std::size_t t = 0; t < agreed.size(); ++t)
    threads.emplace_back([&, t] {
      // t is captured by value, because the loop goes on changing its own while the thread runs.
      // The words and the expected lists are shared by reference but only read.
      for (int round = 0; round < 50; ++round)
        agreed[t] += Cleanup::fillers(words, "de-DE") == fillers && Cleanup::stutters(words, "de-DE") == stutters;
    });
  // Joining comes before the counts are read, and destroying a std::thread that is still joinable
  // would end the program.
  for (auto& thread : threads) thread.join();
  for (int count : agreed) EXPECT_EQ(count, 50);
}

}  // namespace
}  // namespace brevanto
