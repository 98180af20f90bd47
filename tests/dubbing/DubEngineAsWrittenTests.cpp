// The dubbing engine's small readers held to their written forms, a row a case:
// subtitle times and cues of an automatic dub, and the white space a take's cache
// key folds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dubbing/DubLineCache.h"
#include "dubbing/DubText.h"

namespace brevanto {
namespace {

// Results are compared as whole optionals, so a reading of 0 and no reading at all are different
// outcomes. A fraction counts in tenths, not milliseconds: "00:00:01,5" is 1000 + 500 = 1500.
// "1:02:03.25" adds up as 3600000 + 120000 + 3000 + 250 = 3723250.
TEST(DubEngineAsWritten, SubtitleTimes) {
  struct Row {
    const char* text;
    std::optional<double> ms;
  };
  // Minutes or hours that don't read count as 0; seconds that don't read give none.
  const Row rows[] = {
      {"00:01:01,500", 61500},    {"01:01.5", 61500},  {"00:00:01,5", 1500}, {"00:01", 1000},
      {"1:02:03.25", 3723250},    {"xx:05", 5000},     {"00::07", 7000},     {"1:2:3:4", std::nullopt},
      {"00:00:xx", std::nullopt}, {"5", std::nullopt}, {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(DubText::parseTimestamp(row.text), row.ms) << '"' << row.text << '"';
}

TEST(DubEngineAsWritten, SubtitleCues) {
  struct Row {
    const char* name;
    std::string text;
    // Added to the cue's own times: the first row starts at 1500 in the text and is expected at
    // 1500 + 10000 = 11500.
    double offsetMs;
    std::vector<std::string> words;
    // Rows that expect no words leave both at 0, and these are then never compared.
    double fromMs = 0, toMs = 0;  // of the first word's start and the last word's end
  };
  const Row rows[] = {
      {"a numbered cue with a tag",
       "1\n00:00:01,500 --> 00:00:03,000\nHello <i>world</i>\n",
       10000,
       {"Hello", "world"},
       11500,
       13000},
      {"a cue ending where it starts is skipped",
       "1\n00:00:03,000 --> 00:00:03,000\nnever\n\n2\n00:00:04,000 --> 00:00:05,000\nsaid\n",
       0,
       {"said"},
       4000,
       5000},
      {"a cue ending before it starts is skipped", "00:00:05,000 --> 00:00:04,000\nbackwards\n", 0, {}},
      {"minutes and seconds with one decimal", "00:01.5 --> 00:02.5\nshort form", 0, {"short", "form"}, 1500, 2500},
      {"cue settings after the end",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000 align:start\nvtt line",
       0,
       {"vtt", "line"},
       1000,
       2000},
      {"a timing line of three times is skipped", "00:00:01,000 --> 00:00:02,000 --> 00:00:03,000\nx\n", 0, {}},
      {"a cue without a timing line is skipped",
       "just text\n\n\r\n00:00:01,000 --> 00:00:02,000\r\ny\r\n",
       0,
       {"y"},
       1000,
       2000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto words = DubText::parseSubtitles(row.text, row.offsetMs);
    std::vector<std::string> texts;
    for (const auto& w : words) texts.push_back(w.text);
    EXPECT_EQ(texts, row.words);
    // EXPECT_EQ doesn't stop the test, so an empty result gets this far even when words were
    // expected; front() and back() on it would be undefined.
    if (words.empty()) continue;
    EXPECT_DOUBLE_EQ(words.front().startMs, row.fromMs);
    EXPECT_DOUBLE_EQ(words.back().endMs, row.toMs);
  }
}

TEST(DubEngineAsWritten, EveryRunOfWhiteSpaceIsOneSpaceInTheCacheKey) {
  // Voice, language and the two numbers stay the same for every key below, so two keys can differ
  // only through the text.
  const DubVoice voice{DubVoiceKind::elevenStock, "abc123", "Ana", "eleven_v3"};
  const auto key = [&](std::string_view text) { return DubLineCache::key(text, voice, "fr", 1.0, 0); };
  struct Row {
    const char* name;
    const char* text;
    bool sameAsOneSpace;
  };
  // The tab row holds two characters that fold to one space, and the row with the space at the end
  // shows that trailing white space is dropped. The last row keeps the folding from reaching
  // characters that aren't white space.
  const Row rows[] = {
      {"a narrow no-break space", "Bonjour\u202F!", true},
      {"an em space", "Bonjour\u2003!", true},
      {"a line separator", "Bonjour\u2028!", true},
      {"a no-break space and a tab", "Bonjour\u00A0\t!", true},
      {"an ideographic space at the end", "Bonjour !\u3000", true},
      {"a zero-width space is no white space", "Bonjour\u200B!", false},
  };
  // Keys are compared with each other and not with a written value, so this holds the folding and
  // not the key's format.
  for (const Row& row : rows) EXPECT_EQ(key(row.text) == key("Bonjour !"), row.sameAsOneSpace) << row.name;
}

}  // namespace
}  // namespace brevanto
