/*
 * Covers how words of the Romance languages are cut into sung syllables. A single word is first
 * split into pieces with one of them stressed; Spanish, Italian and Portuguese lines then merge
 * vowels that meet between words. French takes another path, with mute e and stress at phrase
 * ends, and needs the original text beside the word list because punctuation marks those ends.
 */
#include "voice/lyrics/Romance.h"

#include "voice/lyrics/Scansion.h"

namespace brevanto {
namespace {

using Scansion::RomanceWord;

TEST(Romance, WordsCutIntoPiecesWithTheirStress) {
  // Each piece holds a vowel group and the consonants after it, and opening consonants join the
  // first piece. A written accent fixes the stress; otherwise "casa", ending in a vowel, is
  // stressed on the piece before last and "amor" on the last. The silent u of "guerra" and
  // "querer" is dropped, as is the elided article of "l'amore". An empty word has no pieces, so
  // its stressed value of 0 is no valid index.
  const struct {
    std::string_view word;
    std::string_view code;
    std::vector<std::string> pieces;
    int stressed;
  } cases[] = {
      {"canción", "es", {"canc", "ión"}, 1},
      {"casa", "es", {"cas", "a"}, 0},
      {"amor", "es", {"am", "or"}, 1},
      {"ayer", "es", {"ay", "er"}, 1},
      {"rey", "es", {"rey"}, 0},
      {"muy", "es", {"muy"}, 0},
      {"ciao", "it", {"ca", "o"}, 0},
      {"guerra", "it", {"gerr", "a"}, 0},
      {"guerra", "es", {"gerr", "a"}, 0},
      {"querer", "es", {"qer", "er"}, 1},
      {"coração", "pt", {"cor", "aç", "ão"}, 2},
      {"falar", "pt", {"fal", "ar"}, 1},
      {"livro", "pt", {"livr", "o"}, 0},
      {"l'amore", "it", {"am", "or", "e"}, 1},
      {"día", "es", {"dí", "a"}, 0},
      {"brr", "es", {"brr"}, 0},
      {"", "es", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + std::string(c.code));
    const RomanceWord cut = Scansion::romanceWord(c.word, c.code);
    EXPECT_EQ(cut.pieces, c.pieces);
    EXPECT_EQ(cut.stressed, c.stressed);
  }
  // These flags decide joining between words. The silent h of "hombre" counts as a vowel start,
  // while the l of "l'amore" blocks a join although its pieces begin at the a.
  EXPECT_TRUE(Scansion::romanceWord("hombre", "es").startsWithVowel);
  EXPECT_FALSE(Scansion::romanceWord("l'amore", "it").startsWithVowel);
  EXPECT_FALSE(Scansion::romanceWord("rey", "es").endsWithVowel);
  EXPECT_TRUE(Scansion::romanceWord("alma", "es").endsWithVowel);
}

// Writes a syllable as "text|vowels and consonants|weight", with a question mark when it may be
// left unsung. A missing middle part prints as nothing.
std::vector<std::string> shown(const std::vector<Syllable>& syllables) {
  std::vector<std::string> out;
  for (const auto& s : syllables)
    out.push_back(s.text + "|" + s.romanized.value_or("") + "|" + std::to_string(s.weight) + (s.optional ? "?" : ""));
  return out;
}

TEST(Romance, LinesJoinVowelsAcrossWordsAndWeakenFunctionWords) {
  // The i of "mi" and the first piece of "alma" become one syllable, which takes the stronger
  // weight, 2. The text of both words is kept with a tie between them.
  EXPECT_EQ(shown(Scansion::romanceLine({"mi", "alma"}, "es")),
            (std::vector<std::string>{"mi\u203Falma|mialm|2", "alma|a|0"}));
  // Weakening depends on the language code: "de" drops to 0 in Spanish but keeps 2 under "fr".
  EXPECT_EQ(shown(Scansion::romanceLine({"de"}, "es")), (std::vector<std::string>{"de|de|0"}));
  EXPECT_EQ(shown(Scansion::romanceLine({"de"}, "fr")), (std::vector<std::string>{"de|de|2"}));
  EXPECT_EQ(shown(Scansion::romanceLine({"canta", "hombre"}, "es")),
            (std::vector<std::string>{"canta|cant|2", "canta\u203Fhombre|ahombr|2", "hombre|e|0"}));
  // Five syllables, two from "bella" and three from "amore", show that the elided article prevents
  // a join.
  EXPECT_EQ(shown(Scansion::romanceLine({"bella", "l'amore"}, "it")).size(), 5u);
  // A chain: a joined syllable joins again with the next word.
  EXPECT_EQ(shown(Scansion::romanceLine({"la", "a", "alma"}, "es")),
            (std::vector<std::string>{"la\u203Fa\u203Falma|laaalm|2", "alma|a|0"}));
  // A word without vowels is one piece, sung as one syllable.
  EXPECT_EQ(shown(Scansion::romanceLine({"brr"}, "es")), (std::vector<std::string>{"brr|brr|2"}));
}

TEST(Romance, FrenchMuteEAndPhraseStress) {
  // Phrase ends are indexes into this word list, so both calls must use the same words and text.
  const auto line = [](std::string_view text) {
    const auto words = Scansion::words(text);
    return shown(Scansion::frenchLine(words, Scansion::frenchPhraseEnds(text, words)));
  };
  // Before a consonant the final e of "belle" stays as an optional syllable; in the next case that
  // of "une" disappears before a vowel. Weight 2 falls on the last full vowel of a phrase, not on
  // the mute e after it.
  EXPECT_EQ(line("belle fille"), (std::vector<std::string>{"belle|e|1", "belle|e|0?", "fille|i|2", "fille|e|0?"}));
  EXPECT_EQ(line("une amie"), (std::vector<std::string>{"une|u|1", "amie|a|1", "amie|ie|2"}));
  EXPECT_EQ(line("elles aiment"), (std::vector<std::string>{"elles|e|1", "elles|e|0?", "aiment|ai|1", "aiment|e|2"}));
  EXPECT_EQ(line("Je chante, mon amour"),
            (std::vector<std::string>{"Je|e|1", "chante|a|2", "chante|e|0?", "mon|o|1", "amour|a|1", "amour|ou|2"}));
  // The e of "le" is the word's single vowel, so it is sung and not optional.
  EXPECT_EQ(line("le les"), (std::vector<std::string>{"le|e|1", "les|e|2"}));
  EXPECT_EQ(line("quelque"), (std::vector<std::string>{"quelque|e|2", "quelque|e|0?"}));

  const auto words = Scansion::words("Viens! Reste — ici");
  EXPECT_EQ(Scansion::frenchPhraseEnds("Viens! Reste — ici", words), (std::set<int>{0, 1, 2}));
  // Even without words the result holds index 0, so a caller must not use it to index an empty
  // list.
  EXPECT_EQ(Scansion::frenchPhraseEnds("", {}), (std::set<int>{0}));
}

}  // namespace
}  // namespace brevanto
