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
    EXPECT_EQ(
        Rhyme::between(Scansion::scan(c.a, lang.code, lang.script), Scansion::scan(c.b, lang.code, lang.script), lang),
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

// A decomposed accent ("o" and U+0301) reads as the composed letter it stands for.
TEST(ScansionRhymeAsWritten, DecomposedAccentsReadAsTheirLetters) {
  const struct {
    std::string_view word, code;
    std::vector<std::string> pieces;
    int stressed;
  } cases[] = {
      {"cancio\u0301n", "es", {"canc", "ión"}, 1},
      {"corac\u0327a\u0303o", "pt", {"cor", "aç", "ão"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    const auto cut = Scansion::romanceWord(c.word, c.code);
    EXPECT_EQ(cut.pieces, c.pieces);
    EXPECT_EQ(cut.stressed, c.stressed);
  }
  const auto fete = Scansion::frenchLine({"fe\u0302te"}, {0});
  ASSERT_EQ(fete.size(), 2u);
  EXPECT_EQ(fete[0].romanized, "ê");
}

// The stressed tail of a Romance word starts at its stressed vowel: an unaccented i
// or u before it glides, except at the word's end, where the pair is two syllables.
TEST(ScansionRhymeAsWritten, RomanceTailsSkipTheGlideBeforeTheStress) {
  const struct {
    std::string_view a, b, code;
    std::string_view tailA;
    RhymeKind kind;
  } cases[] = {
      {"canción", "corazón", "es", "on", RhymeKind::perfect},
      {"cielo", "vuelo", "es", "elo", RhymeKind::perfect},
      {"Dios", "adiós", "es", "os", RhymeKind::perfect},
      {"tiempo", "templo", "es", "empo", RhymeKind::slant},
      {"cuore", "amore", "it", "ore", RhymeKind::perfect},
      {"viene", "bene", "it", "ene", RhymeKind::perfect},
      {"quando", "mando", "pt", "ando", RhymeKind::perfect},
      // unchanged: a final pair, an accented i, a glide before a weak vowel
      {"mio", "ho", "it", "io", RhymeKind::none},
      {"día", "tenía", "es", "ia", RhymeKind::perfect},
      {"ruido", "olvido", "es", "uido", RhymeKind::none},
      {"coração", "canção", "pt", "ao", RhymeKind::perfect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(Rhyme::romanceTail(c.a, c.code), c.tailA);
    EXPECT_EQ(Rhyme::romance(c.a, c.b, c.code), c.kind);
  }
  const SongLanguage spanish = SongLanguage::find("es");
  EXPECT_EQ(Rhyme::between(Scansion::scan("es mi canción", "es", SongScript::latin),
                           Scansion::scan("de mi corazón", "es", SongScript::latin), spanish),
            RhymeKind::perfect);
}

}  // namespace
}  // namespace brevanto
