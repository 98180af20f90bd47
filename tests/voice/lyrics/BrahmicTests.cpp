#include "voice/lyrics/Brahmic.h"

namespace brevanto {
namespace {

using Brahmic::Schwa;

// Each syllable as "text:weight", with "~" after a reduced one and "^" before a
// word start.
std::vector<std::string> shape(const std::vector<Syllable>& syllables) {
  std::vector<std::string> out;
  for (const auto& s : syllables)
    out.push_back((s.wordStart ? "^" : "") + s.text + ":" + std::to_string(s.weight) + (s.reduced ? "~" : ""));
  return out;
}

TEST(Brahmic, AksharasWithSchwaDeletionAndCodas) {
  const struct {
    std::string_view word;
    char32_t block;
    Schwa schwa;
    std::vector<std::string> expected;
  } cases[] = {
      // kamal: the final schwa goes, the medial one stays beside it
      {"कमल", 0x0900, Schwa::finalAndMedialDropped, {"^क:1", "मल:2"}},
      // samajhna: jha loses its schwa, ma keeps it, naa is long
      {"समझना", 0x0900, Schwa::finalAndMedialDropped, {"^स:1", "मझ:2", "ना:2"}},
      {"कमल", 0x0900, Schwa::kept, {"^क:1", "म:1", "ल:1"}},
      {"समझना", 0x0900, Schwa::kept, {"^स:1", "म:1", "झ:1", "ना:2"}},
      // a conjunct is one akshara of two consonants and closes the one before
      {"अस्त", 0x0900, Schwa::kept, {"^अ:2", "स्त:1"}},
      {"रक्षा", 0x0900, Schwa::kept, {"^र:2", "क्षा:2"}},
      // a final dead consonant joins the syllable before it
      {"जगत्", 0x0900, Schwa::kept, {"^ज:1", "गत्:2"}},
      {"जगत्", 0x0900, Schwa::finalDropped, {"^जगत्:2"}},
      {"जगत्", 0x0900, Schwa::finalAndMedialDropped, {"^जगत्:2"}},
      // anusvara and visarga close a syllable
      {"हंस", 0x0900, Schwa::kept, {"^हं:2", "स:1"}},
      {"दुःख", 0x0900, Schwa::kept, {"^दुः:2", "ख:1"}},
      // virama, joiner, consonant: still one cluster
      {"क्\u200Dष", 0x0900, Schwa::kept, {"^क्ष:1"}},
      // a leading vowel sign or virama is dropped; other scripts give nothing
      {"\u093Eक", 0x0900, Schwa::kept, {"^क:1"}},
      {"\u094Dक", 0x0900, Schwa::kept, {"^क:1"}},
      {"love", 0x0900, Schwa::finalAndMedialDropped, {}},
      {"", 0x0900, Schwa::kept, {}},
      {"कमल", 0x0980, Schwa::kept, {}},
      // Bengali drops only the final schwa
      {"কমল", 0x0980, Schwa::finalDropped, {"^ক:1", "মল:2"}},
      // Malayalam: a final consonant with virama is a reduced light syllable of its
      // own; a chillu closes the syllable it follows
      {"അവന്", 0x0D00, Schwa::kept, {"^അ:1", "വ:1", "ന്:1~"}},
      {"അവൻ", 0x0D00, Schwa::kept, {"^അ:1", "വൻ:2"}},
      {"ന്", 0x0D00, Schwa::kept, {}},
      // the short e and o of the southern scripts are not long; the long ones are
      {"கெ", 0x0B80, Schwa::kept, {"^கெ:1"}},
      {"கே", 0x0B80, Schwa::kept, {"^கே:2"}},
      {"ਪਿਆਰ", 0x0A00, Schwa::finalAndMedialDropped, {"^ਪਿ:1", "ਆਰ:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(shape(Brahmic::syllables(c.word, c.block, c.schwa)), c.expected);
  }
}

TEST(Brahmic, SyllablesCarryNoToneRomanizationOrWord) {
  const auto syllables = Brahmic::syllables("नमस्ते", 0x0900, Schwa::finalAndMedialDropped);
  ASSERT_FALSE(syllables.empty());
  for (const auto& s : syllables) {
    EXPECT_EQ(s.tone, std::nullopt);
    EXPECT_EQ(s.romanized, std::nullopt);
    EXPECT_EQ(s.word, std::nullopt);
    EXPECT_FALSE(s.optional);
  }
  EXPECT_EQ(Brahmic::longVowels().size(), 19u);
  EXPECT_FALSE(Brahmic::longVowels().contains(0x0E));
  EXPECT_FALSE(Brahmic::longVowels().contains(0x46));
}

TEST(Brahmic, OddInputNeverFails) {
  const std::string_view odd[] = {"\xff\xfe\x80", "्््", "ंंं", "क्क्क्क्", "\u0900\u097F", "ാ"};
  for (auto word : odd)
    for (char32_t block : {U'\x0900', U'\x0D00'})
      for (auto schwa : {Schwa::kept, Schwa::finalAndMedialDropped}) (void)Brahmic::syllables(word, block, schwa);
}

}  // namespace
}  // namespace brevanto
