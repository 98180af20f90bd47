// The key words an emphasised caption page draws in its accent colour.
#include <gtest/gtest.h>

#include "model/captions/CaptionEmphasis.h"

namespace brevanto {
namespace {

// Listed words and words with a digit are collected together; length decides only when neither
// kind is found. "3x faster builds" with "builds" listed gives {0, 2}, and "faster" stays out
// although its six characters would qualify. In "the compositor draws captions" nothing is listed
// and no digit appears, so the ten characters of "compositor" beat the eight of "captions".
TEST(CaptionEmphasisTest, ListedWordsAndNumbersElseTheOneLongestUncommonWord) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> listed;
    // Zero-based positions in `words`. An empty set means the page shows no accented word.
    std::set<int> chosen;
  };
  const std::vector<Case> cases = {
      {"a listed word, compared without case or punctuation", {"We", "Ship", "today!"}, {"TODAY"}, {2}},
      {"listed words trimmed themselves", {"launch", "day"}, {"  «Launch»  "}, {0}},
      {"symbols and spaces trimmed too", {"$price", "rises"}, {"price"}, {0}},
      {"a word with a digit", {"in", "2024", "we", "grew"}, {}, {1}},
      {"digits of other scripts", {"बस", "५", "मिनट"}, {}, {1}},
      {"listed and digits together", {"3x", "faster", "builds"}, {"builds"}, {0, 2}},
      {"else the longest word of more than five characters", {"the", "compositor", "draws", "captions"}, {}, {1}},
      {"the first of equally long ones", {"editor", "camera", "shorts"}, {}, {0}},
      {"common words are never chosen for length", {"because", "everything", "works"}, {}, {}},
      {"five characters are not enough", {"short", "words", "only"}, {}, {}},
      {"length in characters, not bytes", {"ünïcö", "naïve"}, {}, {}},
      {"punctuation does not make a word longer", {"hello,,,", "there"}, {}, {}},
      {"no words", {}, {"anything"}, {}},
      {"an empty listed word matches nothing", {"—", "ok"}, {"!!"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole sets also catches a word chosen in addition to the expected ones.
    EXPECT_EQ(emphasizedWordIndices(c.words, c.listed), c.chosen);
  }
}

}  // namespace
}  // namespace brevanto
