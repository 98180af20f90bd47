#include "voice/lyrics/English.h"

#include "voice/lyrics/Scansion.h"

namespace brevanto {
namespace {

TEST(English, SpellingGivesSyllablesAndStress) {
  const struct {
    std::string_view word;
    std::vector<int> weights;
  } cases[] = {
      {"table", {2, 0}},
      {"whale", {2}},
      {"make", {2}},
      {"jumped", {2}},
      {"wanted", {2, 0}},
      {"boxes", {2, 0}},
      {"pages", {2, 0}},
      {"makes", {2}},
      {"wishes", {2, 0}},
      {"information", {0, 0, 2, 0}},
      {"city", {2, 0}},
      {"electricity", {0, 0, 2, 0, 0}},
      {"guarantee", {0, 0, 2}},
      {"yellow", {2, 0}},
      {"rhythm", {2}},
      {"brr", {2}},
      {"music", {2, 0}},
      {"ed", {2}},
      {"", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(Scansion::englishWeights(c.word), c.weights);
  }
}

TEST(English, WordsTakeStressFromTheTableAndFunctionWordsWeaken) {
  const struct {
    std::string_view word;
    bool english;
    std::vector<int> weights;
  } cases[] = {
      {"the", true, {0}},
      {"I", true, {1}},
      {"You're", true, {1}},
      {"love", true, {2}},
      {"desire", true, {0, 2, 0}},
      {"information", true, {1, 0, 2, 0}},  // the table's secondary stress
      {"lovin'", true, {2, 0}},             // the dropped g, looked up as loving
      {"'til", true, {2}},
      {"--", true, {}},
      {"''", true, {}},
      {"die", false, {2}},
      {"the", false, {0}},  // not made weak, but the table has it unstressed
      {"Sehnsucht", false, {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(Scansion::weights(Scansion::latinWord(c.word, c.english)), c.weights);
  }

  const auto information = Scansion::latinWord("Information", true);
  for (const auto& s : information) {
    EXPECT_EQ(s.text, "Information");
    EXPECT_EQ(s.romanized, "information");
  }
  EXPECT_TRUE(information[0].wordStart);
  EXPECT_FALSE(information[1].wordStart);

  const auto wellKnown = Scansion::latinWord("Well-known", true);
  ASSERT_EQ(wellKnown.size(), 2u);
  EXPECT_EQ(wellKnown[0].text, "well");
  EXPECT_EQ(wellKnown[1].text, "known");
  EXPECT_TRUE(wellKnown[0].wordStart && wellKnown[1].wordStart);
}

}  // namespace
}  // namespace brevanto
