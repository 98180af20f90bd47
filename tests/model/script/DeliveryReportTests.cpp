/*
 * Checks how timed transcript words become a report on a spoken take: pace, fillers, a part for
 * each script beat, coaching tips and the JSON form. Pace and tips are tested on their own through
 * tables, and then the complete report is made from words with and without a script. The helpers
 * lay words out at fixed lengths and gaps, so every expected number can be worked out by hand from
 * the timings.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/analysis/SpeechWords.h"
#include "model/script/DeliveryReport.h"
#include "support/Words.h"

namespace brevanto {
namespace {

// Words of the text, each `wordMs` long and `gapMs` after the one before.
std::vector<Word> said(const std::string& text, double wordMs = 300, double gapMs = 100, double fromMs = 0) {
  std::vector<Word> words;
  double at = fromMs;
  std::size_t start = 0;
  while (start < text.size()) {
    // After the last word find gives npos; capping it at the size makes start land past the end
    // and stops the loop.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    // Doubled spaces give an empty piece, which adds no word and takes no time.
    if (end > start) {
      words.push_back(testing::word(text.substr(start, end - start), at, at + wordMs));
      at += wordMs + gapMs;
    }
    start = end + 1;
  }
  return words;
}

TEST(DeliveryReport, PaceCountsShortGapsAndNeedsFourWords) {
  using testing::word;
  struct Case {
    const char* name;
    std::vector<Word> words;
    std::optional<int> pace;
  };
  // Time is the sum of the words' own lengths plus the short gaps, not first start to last end:
  // the overlap row spans 950 ms, which would give 253, yet counts 1000. Results round to whole
  // words, 96.04 to 96.
  const std::vector<Case> cases{
      {"three words", {word("a", 0, 100), word("b", 100, 200), word("c", 200, 300)}, std::nullopt},
      // 4 words of 250 ms with no gaps: 4 / (1000 / 60000) = 240.
      {"no gaps", {word("a", 0, 250), word("b", 250, 500), word("c", 500, 750), word("d", 750, 1000)}, 240},
      // A gap of 1499 ms counts in full: 4 words over 2499 ms.
      {"gap just under the limit",
       {word("a", 0, 250), word("b", 1749, 1999), word("c", 1999, 2249), word("d", 2249, 2499)},
       96},
      // A 2000 ms gap adds nothing: 4 words over 1000 ms.
      {"long pause", {word("a", 0, 250), word("b", 2250, 2500), word("c", 2500, 2750), word("d", 2750, 3000)}, 240},
      // Overlaps add nothing either.
      {"overlap", {word("a", 0, 250), word("b", 200, 450), word("c", 450, 700), word("d", 700, 950)}, 240},
      {"no speaking time", {word("a", 0, 0), word("b", 0, 0), word("c", 0, 0), word("d", 0, 0)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeliveryReport::paceOf(c.words), c.pace);
  }
}

TEST(DeliveryReport, TipsFollowTheirThresholdsAndOrder) {
  using Part = DeliveryReport::Part;
  struct Case {
    const char* name;
    // 0 stands for no pace here and yields neither a pace tip nor praise.
    int pace;
    std::vector<Part> parts;
    int fillers;
    std::vector<std::string> fillerWords;
    // A share from 0 to 1; absent when it wasn't measured, which gives no tip.
    std::optional<double> away;
    std::vector<std::string> tips;
  };
  // Above 170 is fast and below 110 is slow; the table holds both limits and the first value
  // beyond each.
  const std::string fastTake =
      "You spoke at 171 words a minute: slow down a little and let the key lines land (aim for about 150).";
  const std::string slowTake =
      "You spoke at 109 words a minute: pick up the pace a little and lift your energy (aim for about 140).";
  // Appears from 3 fillers on; the praise row has 2 and stays free of it.
  const std::string fillerTip =
      "3 filler words (um \u00D72, like \u00D71): when you lose the line, pause silently instead. Remove fillers can "
      "cut these.";
  // Starts at exactly 0.25, while 0.249 still earns praise.
  const std::string awayTip =
      "You looked away from the lens about 25 % of the time: keep the pill just under the camera and glance back up at "
      "the end of each line.";
  // Praise comes only when no other tip does: at an easy 140, four fillers give the filler tip
  // alone. The last row uses 0.625 because binary holds it exactly, so 62.5 is a true half and
  // must become 63, not the even 62.
  const std::vector<Case> cases{
      {"nothing to say without a pace", 0, {}, 0, {}, std::nullopt, {}},
      {"praise", 140, {}, 2, {}, 0.249, {"Good take: an easy pace (140 words a minute) and few fillers."}},
      {"fast take", 171, {}, 0, {}, std::nullopt, {fastTake}},
      {"170 is not fast",
       170,
       {},
       0,
       {},
       std::nullopt,
       {"Good take: an easy pace (170 words a minute) and few fillers."}},
      {"slow take", 109, {}, 0, {}, std::nullopt, {slowTake}},
      {"110 is not slow",
       110,
       {},
       0,
       {},
       std::nullopt,
       {"Good take: an easy pace (110 words a minute) and few fillers."}},
      {"a fast part wins over a slow take, the faster part named, earlier on a tie",
       60,
       {Part{"Intro", 171, 0}, Part{"Demo", 190, 0}, Part{"Close", 190, 0}, Part{"Slow", 170, 0}},
       0,
       {},
       std::nullopt,
       {"\"Demo\" ran at 190 words a minute: slow down and pause after each point (aim for about 150)."}},
      {"fillers and looking away after the pace",
       171,
       {},
       3,
       {"um \u00D72", "like \u00D71"},
       0.25,
       {fastTake, fillerTip, awayTip}},
      {"filler tip without words",
       140,
       {},
       4,
       {},
       std::nullopt,
       {"4 filler words: when you lose the line, pause silently instead. Remove fillers can cut these."}},
      {"looking away rounds half away from zero",
       140,
       {},
       0,
       {},
       0.625,
       {"You looked away from the lens about 63 % of the time: keep the pill just under the camera and glance back up "
        "at the end of each line."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeliveryReport::tipsFor(c.pace, c.parts, c.fillers, c.fillerWords, c.away), c.tips);
  }
}

TEST(DeliveryReport, FillersAreCountedByHitAndListedMostFrequentFirst) {
  // "um" twice, "uh" twice, "erm" once: equal counts sort by the word.
  const auto words = said("so um this is uh the part um where uh we erm start talking now");
  // No script means no parts, and no measurement of the eyes leaves lookingAway absent.
  const DeliveryReport report = DeliveryReport::make(words, nullptr, "en-US", std::nullopt);
  EXPECT_EQ(report.fillers, 5);
  EXPECT_EQ(report.fillerWords, (std::vector<std::string>{"uh \u00D72", "um \u00D72", "erm \u00D71"}));
  EXPECT_TRUE(report.parts.empty());
  // 10 spoken words over the whole 5900 ms: the gaps around the fillers count.
  EXPECT_EQ(report.wordsPerMinute, 102);
  EXPECT_FALSE(report.lookingAway);
}

// Builds the script by hand, with the word ranges that alignment reads, so that a beat can have an
// empty title.
Script scriptOf(const std::vector<std::pair<std::string, std::vector<std::string>>>& beats) {
  Script script;
  for (const auto& [title, lines] : beats) {
    // The beat's id is its index, read before the beat is added.
    const auto id = static_cast<std::int64_t>(script.beats.size());
    script.beats.push_back(Script::Beat{id, title, {}});
    for (const std::string& line : lines) {
      Script::Block block;
      // Unique as long as each line has a word and there are fewer than 100 beats: the word count
      // moves the id by at least 100 a line, and the beat fills the last two digits.
      block.id = static_cast<std::int64_t>(script.words.size()) * 100 + id;
      block.plain = line;
      block.wordStart = static_cast<std::int64_t>(script.words.size());
      for (const std::string& token : speechWords(line))
        script.words.push_back(ScriptWord{token, block.id, 0, 0, false, std::nullopt});
      // One past the block's last word, so it can be set only after the loop has added them.
      block.wordEnd = static_cast<std::int64_t>(script.words.size());
      // Moved last, since the words above still take their block's id from it.
      script.beats.back().blocks.push_back(std::move(block));
    }
  }
  return script;
}

TEST(DeliveryReport, PartsFollowTheAlignedScript) {
  const Script script = scriptOf({{"Intro", {"Hello and welcome to the channel today."}},
                                  {"", {"Nothing here has a title."}},
                                  {"Unsaid", {"This line is never read out loud."}},
                                  {"Demo", {"Now you know we open the editor."}},
                                  {"Close", {"Thanks."}}});
  // Words before the first aligned one belong to no beat; the untitled beat and
  // the one never said have no part; the close has one word besides its filler.
  auto words = said("okay so hello and welcome to the channel today nothing here has a title now");
  // Each phrase starts from the end of the words joined so far, so every insert has to come before
  // the next said. Once the 700 ms phrase is taken out, the 600 ms on either side leave 1900 ms
  // between "now" and "we", past the limit for a counted gap.
  auto phrase = said("you know", 300, 100, words.back().endMs + 600);
  words.insert(words.end(), phrase.begin(), phrase.end());
  auto demo = said("we open the editor", 300, 100, words.back().endMs + 600);
  words.insert(words.end(), demo.begin(), demo.end());
  auto close = said("thanks um", 300, 100, words.back().endMs + 2000);
  words.insert(words.end(), close.begin(), close.end());

  const DeliveryReport report = DeliveryReport::make(words, &script, "en", std::nullopt);
  EXPECT_EQ(report.fillers, 2) << "the phrase and the hesitation";
  ASSERT_EQ(report.parts.size(), 3u);
  EXPECT_EQ(report.parts[0], (DeliveryReport::Part{"Intro", 156, 0})) << "7 words in 2700 ms";
  EXPECT_EQ(report.parts[1].title, "Demo");
  // Parts count filler words, while the report counts hits: the parts add up to 0 + 2 + 1 = 3, the
  // report to 2.
  EXPECT_EQ(report.parts[1].fillers, 2) << "both words of the phrase";
  // "now" closes the first stretch of speech but belongs to this beat: 300 ms for it and 1500 ms
  // for the other four words, 5 × 60000 / 1800 = 166.7.
  EXPECT_EQ(report.parts[1].wordsPerMinute, 167) << "5 words in 1800 ms: the 1900 ms around the phrase add nothing";
  EXPECT_EQ(report.fillerWords, (std::vector<std::string>{"um \u00D71", "you know \u00D71"}));
  // One word is under the four that a pace needs, so only the filler is reported. "um" isn't in
  // the script and goes to the beat being read.
  EXPECT_EQ(report.parts[2], (DeliveryReport::Part{"Close", std::nullopt, 1}));
}

TEST(DeliveryReport, JsonHasExactlyItsKeys) {
  DeliveryReport report;
  report.wordsPerMinute = 150;
  report.parts = {DeliveryReport::Part{"Intro", 160, 1}, DeliveryReport::Part{"Close", std::nullopt, 0}};
  report.fillers = 3;
  report.fillerWords = {"um \u00D73"};
  report.tips = {"A tip."};
  const Json j = report.toJson();
  // Compared as a whole string, so an added key fails too. An absent pace or lookingAway is left
  // out, not written as null.
  EXPECT_EQ(dumpCompact(j),
            R"({"fillerWords":["um ×3"],"fillers":3,"parts":[{"fillers":1,"title":"Intro","wordsPerMinute":160},)"
            R"({"fillers":0,"title":"Close"}],"tips":["A tip."],"wordsPerMinute":150})");
  EXPECT_EQ(DeliveryReport::fromJson(j), report);

  report.lookingAway = 0.5;
  EXPECT_EQ(report.toJson().at("lookingAway"), 0.5);
  EXPECT_EQ(DeliveryReport::fromJson(report.toJson()), report);
  EXPECT_NE(DeliveryReport::fromJson(j), report) << "an absent measurement equals only an absent one";

  // The required keys; lookingAway isn't among them, as the report above reads back without it.
  for (const char* key : {"wordsPerMinute", "parts", "fillers", "fillerWords", "tips"}) {
    SCOPED_TRACE(key);
    // A fresh copy for each key, so that exactly one is missing at a time.
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(DeliveryReport::fromJson(missing), DecodingError);
  }
  Json partWithoutFillers = j;
  // The same holds inside a part: its fillers are required, though its pace may be absent.
  partWithoutFillers["parts"][0].erase("fillers");
  EXPECT_THROW(DeliveryReport::fromJson(partWithoutFillers), DecodingError);
}

}  // namespace
}  // namespace brevanto
