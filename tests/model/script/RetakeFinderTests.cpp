#include <gtest/gtest.h>

#include "model/script/Script.h"
#include "support/Words.h"

namespace brevanto {
namespace {

// Words a quarter second each, 100 ms apart, from the text.
std::vector<Word> spoken(const std::string& text) {
  std::vector<Word> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const double at = 350.0 * static_cast<double>(words.size());
    words.push_back(testing::word(text.substr(start, end - start), at, at + 250));
    start = end + 1;
  }
  return words;
}

constexpr std::string_view kScript = R"(# Launch

## Intro
Hello and welcome to the show.
- Today we look at the editor.

> Smile here.

## Metadata
Hello and welcome to the show.

## Close
Thanks.
Thanks for watching, see you soon.
<!-- Hello and welcome
to the show -->
)";

TEST(RetakeFinder, TheScriptsLinesAreWhatIsReadOut) {
  const Script script = Script::parse(kScript);
  ASSERT_EQ(script.lines.size(), 4U);
  EXPECT_EQ(script.lines[0].text, "Hello and welcome to the show.");
  EXPECT_EQ(script.lines[0].beat, 0);
  EXPECT_EQ(script.lines[1].text, "Today we look at the editor.");
  EXPECT_EQ(script.lines[3].beat, 1);
  EXPECT_EQ(script.lines[3].words, (std::vector<std::string>{"thanks", "for", "watching", "see", "you", "soon"}));
}

TEST(RetakeFinder, EveryReadingButTheLastOfALine) {
  const Script script = Script::parse(kScript);
  struct Case {
    std::string said;
    std::vector<std::pair<std::size_t, std::size_t>> retakes;  // first and last word of each
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"hello and welcome to the show today we look at the editor", {}, {}},
      {"hello and welcome um hello and welcome to the show", {{0, 2}}, {"Hello and welcome to the show."}},
      {"hello and welcome to uh the show hello and welcome to the show", {{0, 6}}, {"Hello and welcome to the show."}},
      {"hello and no hello and welcome to the show", {}, {}},
      {"today we look at the editor thanks for watching thanks for watching see you soon",
       {{6, 8}},
       {"Thanks for watching, see you soon."}},
      {"thanks for watching see you soon thanks", {}, {}},
      {"Thanks. Thanks for watching, see you soon!", {}, {}},
      {"hello, and welcome - to the show. Hello and welcome to the show", {{0, 6}}, {"Hello and welcome to the show."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const auto words = spoken(c.said);
    const auto found = findRetakes(script, words, {});
    ASSERT_EQ(found.size(), c.retakes.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].sourceFromMs, words[c.retakes[i].first].startMs);
      EXPECT_EQ(found[i].sourceToMs, words[c.retakes[i].second].endMs);
      EXPECT_EQ(found[i].text, c.lines[i]);
    }
  }
}

}  // namespace
}  // namespace brevanto
