// The archive notes of a script: which notes count, the line each goes over, and
// when that line was said in the take.
#include <gtest/gtest.h>

#include "model/script/ArchiveCues.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using ArchiveCues::Cue;

// One word every 500 ms from `fromMs`, each 400 ms long.
std::vector<Word> said(const std::string& text, double fromMs) {
  std::vector<Word> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const double at = fromMs + 500.0 * double(words.size());
    words.push_back(testing::word(text.substr(start, end - start), at, at + 400));
    start = end + 1;
  }
  return words;
}

std::vector<Word> joined(std::vector<Word> a, const std::vector<Word>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ArchiveCues, NotesCountByTheirPrefixAndGoOverTheLineBeforeThemInTheirBeat) {
  const Script script = Script::parse(
      "# Offices\n\n"
      "## Then\n\n"
      "[note: Archive: 1950s typing pool, rows of desks]\n\n"
      "Offices used to be loud places.\n\n"
      "[note: archive:]\n\n"
      "[note: archived footage of a factory]\n\n"
      "[note:   ARCHIVE:   a busy switchboard  ]\n\n"
      "[note: archive: telephone operators]\n\n"
      "## Lonely\n\n"
      "[note: archive: nothing to go over]\n\n"
      "```\nshown, never read\n```\n");
  const auto cues = ArchiveCues::find(script, {});
  // The first note opens its beat, so it goes over the line after it; the next
  // two follow that line. A prefix alone, "archived" and a beat without a spoken
  // line give nothing.
  const std::string line = "Offices used to be loud places.";
  std::vector<std::string> what;
  for (const Cue& c : cues) {
    what.push_back(c.what);
    EXPECT_EQ(c.line, line);
    EXPECT_EQ(c.sourceMs, std::nullopt) << "an empty transcript times nothing";
    EXPECT_EQ(c.durationMs, std::nullopt);
  }
  EXPECT_EQ(what, (std::vector<std::string>{"1950s typing pool, rows of desks", "a busy switchboard",
                                            "telephone operators"}));
}

TEST(ArchiveCues, ALineIsTimedByItsFirstAndLastMatchedWords) {
  const std::string text =
      "# Story\n\n## One\n\n"
      "We start with a quiet morning in town.\n\n"
      "[note: archive: city street 1950s]\n\n"
      "Then everything changed very fast.\n\n"
      "[note: archive: rocket launch]\n\n"
      "[note: archive: crowds cheering]\n";
  const Script script = Script::parse(text);
  struct Case {
    const char* name;
    std::vector<Word> words;
    std::vector<Cue> expected;
  };
  const std::vector<Word> first = said("we start with a quiet morning in town", 10'000);
  const std::vector<Word> second = said("then everything changed very fast", 20'000);
  const Case cases[] = {
      {"both lines heard",
       joined(first, second),
       {{"city street 1950s", "We start with a quiet morning in town.", 10'000, 3'900},
        {"rocket launch", "Then everything changed very fast.", 20'000, 2'400},
        {"crowds cheering", "Then everything changed very fast.", 20'000, 2'400}}},
      // The first line unheard: its start is the next matched word's, and its end
      // (none of its own) gives no length.
      {"first line unheard",
       second,
       {{"city street 1950s", "We start with a quiet morning in town.", 20'000, std::nullopt},
        {"rocket launch", "Then everything changed very fast.", 20'000, 2'400},
        {"crowds cheering", "Then everything changed very fast.", 20'000, 2'400}}},
      {"nothing matches",
       said("completely different words spoken here today", 0),
       {{"city street 1950s", "We start with a quiet morning in town.", std::nullopt, std::nullopt},
        {"rocket launch", "Then everything changed very fast.", std::nullopt, std::nullopt},
        {"crowds cheering", "Then everything changed very fast.", std::nullopt, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArchiveCues::find(script, c.words), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
