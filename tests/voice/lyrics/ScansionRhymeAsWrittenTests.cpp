#include "voice/lyrics/Rhyme.h"
#include "voice/lyrics/Romance.h"
#include "voice/lyrics/Scansion.h"

namespace brevanto {
namespace {

// Lines whose rhyme, syllables or stresses were once answered otherwise than the
// rules of the lyric analysis give them.

TEST(ScansionRhymeAsWritten, LastSyllablesOfOtherScriptsRhyme) {
  const struct {
    std::string_view a, b, language;
    RhymeKind kind;
  } cases[] = {
      // A Hangul block or a kana is one scalar: the same last syllable is a full rhyme.
      {"사랑해", "노래해", "ko", RhymeKind::perfect},
      {"こころ", "ところ", "ja", RhymeKind::perfect},
      {"사랑", "바람", "ko", RhymeKind::none},
      {"夢", "雨", "ja", RhymeKind::none},
  };
  for (const auto& c : cases) {
    const SongLanguage lang = SongLanguage::find(c.language);
    EXPECT_EQ(Rhyme::between(Scansion::scan(c.a, lang.code, lang.script), Scansion::scan(c.b, lang.code, lang.script),
                             lang),
              c.kind)
        << c.a << " / " << c.b;
  }
}

TEST(ScansionRhymeAsWritten, FrenchPhraseEndsAfterATypographicApostrophe) {
  const struct {
    std::string_view line;
    std::set<int> ends;
    std::string_view shape;
  } cases[] = {
      {"Je t\u2019aime, mon amour", {1, 3}, "\\/x\\\\/"},
      {"Je t'aime, mon amour", {1, 3}, "\\/x\\\\/"},
      {"l\u2019amour, toujours", {0, 1}, "\\/\\/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const auto words = Scansion::words(c.line);
    EXPECT_EQ(Scansion::frenchPhraseEnds(c.line, words), c.ends);
    EXPECT_EQ(Scansion::shape(Scansion::scan(c.line, "fr", SongScript::latin).syllables), c.shape);
  }
}

}  // namespace
}  // namespace brevanto
