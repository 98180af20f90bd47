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

// A German final e is sung, where the English table (Liebe, Sonne, meine) and the
// English silent endings (gehe, Tage, Hauses) would drop it; umlauts are vowels.
TEST(English, GermanWordsCountEveryVowelRun) {
  const struct {
    std::string_view word;
    std::vector<int> weights;
  } cases[] = {
      {"Liebe", {2, 0}},       {"Sonne", {2, 0}},   {"meine", {2, 0}},     {"gehe", {2, 0}},
      {"Tage", {2, 0}},        {"Hauses", {2, 0}},  {"Freude", {2, 0}},    {"M\u00e4dchen", {2, 0}},
      {"tr\u00e4ume", {2, 0}}, {"sch\u00f6n", {2}}, {"f\u00fcr", {2}},     {"Himmel", {2, 0}},
      {"Nacht", {2}},          {"Yacht", {2}},      {"Sehnsucht", {2, 0}}, {"Abendsonne", {2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(Scansion::weights(Scansion::latinWord(c.word, false)), c.weights);
  }
  // A German line counts its syllables so: 2 + 2 + 2 + 1.
  EXPECT_EQ(Scansion::scan("Liebe meine Sonne Nacht", "de", SongScript::latin).syllables.size(), 7u);
  // English words keep the table and the silent e.
  EXPECT_EQ(Scansion::weights(Scansion::latinWord("make", true)), (std::vector<int>{2}));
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
      {"the", false, {2}},  // German words never take the English table's stress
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
