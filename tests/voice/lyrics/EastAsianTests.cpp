/*
 * Checks how lines of Mandarin, Cantonese, Japanese and Korean are split into syllables or morae
 * with weights and, for the two Chinese languages, tones. Each test passes a line to its Scansion
 * function and compares the result in the compact form that shown builds. Latin letters, digits
 * and punctuation give no syllables.
 */
#include "voice/lyrics/EastAsian.h"

namespace brevanto {
namespace {

// Each syllable as "text:weight", with the tone after "t" and "~" when reduced.
std::vector<std::string> shown(const std::vector<Syllable>& syllables) {
  // A neutral tone shows as "t0" and a missing tone shows no "t" at all, so the two can't be
  // confused in a comparison.
  std::vector<std::string> out;
  for (const auto& s : syllables)
    out.push_back(s.text + ":" + std::to_string(s.weight) + (s.tone ? "t" + std::to_string(*s.tone) : "") +
                  (s.reduced ? "~" : ""));
  return out;
}

TEST(EastAsian, MandarinTonesFromPinyinAndWeakParticles) {
  const auto line = Scansion::mandarinLine("我的爱");
  EXPECT_EQ(shown(line), (std::vector<std::string>{"我:1t3", "的:0t0~", "爱:2t4"}));
  // The romanized form carries no tone mark; the tone is held apart as a number.
  EXPECT_EQ(line[0].romanized, "wo");
  EXPECT_EQ(line[2].romanized, "ai");
  EXPECT_EQ(shown(Scansion::mandarinLine("好吗")), (std::vector<std::string>{"好:1t3", "吗:0t0~"}));
  EXPECT_EQ(Scansion::mandarinLine("我爱 you").size(), 2u);
  EXPECT_TRUE(Scansion::mandarinLine("hello, 123").empty());
  EXPECT_TRUE(Scansion::mandarinLine("").empty());

  const struct {
    std::string_view reading;
    int tone;
  } tones[] = {{"mā", 1}, {"má", 2}, {"mǎ", 3}, {"mà", 4}, {"ma", 0}, {"lǜ", 4}, {"", 0}};
  // The tone is read from the mark over the vowel. In "lǜ" the two dots belong to the vowel and
  // must not hide the falling mark, and a reading with no mark is neutral, 0.
  for (const auto& t : tones) {
    SCOPED_TRACE(std::string(t.reading));
    EXPECT_EQ(Scansion::pinyinTone(t.reading), t.tone);
  }
}

TEST(EastAsian, CantoneseTonesFromTheTable) {
  const auto line = Scansion::cantoneseLine("我愛你 la");
  // The first and last characters share tone 5 but weigh 1 and 2, so the weight doesn't follow
  // from the tone alone.
  EXPECT_EQ(shown(line), (std::vector<std::string>{"我:1t5", "愛:1t3", "你:2t5"}));
  // A character the table lacks has no tone (a private-use look-alike stands in).
  EXPECT_EQ(shown(Scansion::cantoneseLine("\U0002FFFD")), (std::vector<std::string>{"\U0002FFFD:2"}));
  EXPECT_TRUE(Scansion::cantoneseLine("hello").empty());
}

TEST(EastAsian, JapaneseMoraeAndKoreanBlocks) {
  const struct {
    std::string_view line;
    std::vector<std::string> syllables;
  } cases[] = {
      {"きょう", {"き:1", "う:1"}},
      {"東京", {"東:1", "東:1", "京:1", "京:1"}},
      {"ほん", {"ほ:1", "ん:2"}},
      {"ラーメン", {"ラ:1", "ー:1", "メ:1", "ン:2"}},
      {"きって。", {"き:1", "っ:1", "て:1"}},
      {"love", {}},
  };
  // A small kana such as ょ joins the one before it, so きょう has two morae, while っ and ー count as
  // one each. A kanji counts as two morae that repeat its text.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(shown(Scansion::japaneseLine(c.line)), c.syllables);
  }
  const auto tokyo = Scansion::japaneseLine("東京");
  EXPECT_TRUE(tokyo[0].wordStart);
  EXPECT_FALSE(tokyo[1].wordStart);

  // A block with a final consonant, like 랑, weighs 2 and an open one weighs 1.
  EXPECT_EQ(shown(Scansion::koreanLine("사랑해요")), (std::vector<std::string>{"사:1", "랑:2", "해:1", "요:1"}));
  EXPECT_TRUE(Scansion::koreanLine("\u1100\u1161 \u3131").empty());  // jamo are not counted
}

}  // namespace
}  // namespace brevanto
