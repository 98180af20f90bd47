#include "voice/lyrics/RussianArabic.h"

#include "voice/lyrics/Scansion.h"

namespace brevanto {
namespace {

// Each syllable as "vowel:weight", with "~" after a reduced one.
std::vector<std::string> shown(const std::vector<Syllable>& syllables) {
  std::vector<std::string> out;
  for (const auto& s : syllables)
    out.push_back(s.romanized.value_or(s.text) + ":" + std::to_string(s.weight) + (s.reduced ? "~" : ""));
  return out;
}

TEST(Russian, StressComesFromTheHintOrFromYo) {
  const auto words = Scansion::words("я тебя люблю");
  const auto plain = Scansion::russianLine(words, std::nullopt);
  EXPECT_FALSE(plain.stressKnown);
  EXPECT_EQ(shown(plain.syllables), (std::vector<std::string>{"я:0~", "е:1", "я:1", "ю:1", "ю:1"}));

  const auto hinted = Scansion::russianLine(words, "я тебя\u0301 люблю\u0301");
  EXPECT_TRUE(hinted.stressKnown);
  EXPECT_EQ(shown(hinted.syllables), (std::vector<std::string>{"я:0~", "е:0~", "я:2", "ю:0", "ю:2"}));

  EXPECT_EQ(shown(Scansion::russianLine({"день"}, std::nullopt).syllables), (std::vector<std::string>{"е:1"}));
  EXPECT_EQ(shown(Scansion::russianLine({"день"}, "день").syllables), (std::vector<std::string>{"е:2"}));
  // One token more than the line has words: no marks.
  EXPECT_FALSE(Scansion::russianLine(words, "я тебя\u0301 люблю\u0301 всегда").stressKnown);
  EXPECT_EQ(shown(Scansion::russianLine({"ещё"}, std::nullopt).syllables), (std::vector<std::string>{"е:0~", "ё:2"}));
  EXPECT_TRUE(Scansion::russianLine({"hello"}, std::nullopt).syllables.empty());
  EXPECT_EQ(Scansion::russianLine(words, std::nullopt).syllables[1].text, "тебя");
}

TEST(Russian, HintTokensAndStressMarks) {
  EXPECT_EQ(Scansion::hintTokens("люблю\u0301, тебя\u0301"), (std::vector<std::string>{"люблю\u0301", "тебя\u0301"}));
  EXPECT_EQ(Scansion::hintTokens("«да»—нет!  ну"), (std::vector<std::string>{"да", "нет", "ну"}));
  EXPECT_EQ(Scansion::hintTokens(""), (std::vector<std::string>{}));
  const struct {
    std::string_view token;
    std::optional<int> stress;
  } cases[] = {
      {"тебя\u0301", 1},      {"ТЕ\u0301БЯ", 0},       {"ещё", 1}, {"\u0301мама", std::nullopt},
      {"мама", std::nullopt}, {"ё\u0301лка\u0301", 1},  // a later mark wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token));
    EXPECT_EQ(Scansion::russianStress(c.token), c.stress);
  }
}

TEST(Arabic, PointedAndUnpointedWordsAreLightOrHeavy) {
  const struct {
    std::string_view word;
    std::vector<int> weights;
  } cases[] = {
      {"كَتَبَ", {1, 1, 1}},   {"كِتَابٌ", {1, 2, 2}},  // the alif after fatha is absorbed; tanwin closes
      {"كتاب", {1, 2}},                           // unpointed: the final consonant only closes the last
      {"مَدْرَسَة", {2, 1, 1}},                       // sukun closes mad; the final teh marbuta adds nothing
      {"مُحَمَّد", {1, 2, 2}},                        // the shadda closes the syllable before it
      {"اَلْبَيْت", {2, 2}},                          // the initial alif is closed by lam; bay absorbs its ya
      {"hello", {}},        {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(Scansion::weights(Scansion::arabicWord(c.word)), c.weights);
  }
  const auto kitab = Scansion::arabicWord("كِتَابٌ");
  EXPECT_TRUE(kitab[0].wordStart);
  EXPECT_FALSE(kitab[1].wordStart);
  EXPECT_EQ(kitab[1].text, "كِتَابٌ");
  std::vector<Syllable> none;
  Scansion::markLastHeavy(none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace brevanto
