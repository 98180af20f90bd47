#pragma once
// Thread: any. Whether the last words of two lyric lines rhyme fully, loosely or
// not at all, by the rule of the song's language: the pronouncing table for
// English, the stressed tail for Spanish, Italian and Portuguese, the word less its
// silent ending for French, folded vowels and the scanned stress for Russian,
// pinyin and the traditional rhyme classes for Mandarin, the written ends of the
// last syllables for the other scripts.

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "foundation/EnumTable.h"
#include "voice/lyrics/Scansion.h"
#include "voice/lyrics/SongLanguage.h"

namespace brevanto {

enum class RhymeKind { perfect, slant, none };

template <>
struct EnumTable<RhymeKind> {
  static constexpr std::array<std::pair<RhymeKind, std::string_view>, 3> entries{{
      {RhymeKind::perfect, "perfect"},
      {RhymeKind::slant, "slant"},
      {RhymeKind::none, "none"},
  }};
};

namespace Rhyme {

// The ARPAbet consonants whose match at two words' ends makes a slant rhyme (all
// but the glides W and Y).
const std::unordered_set<std::string>& consonants();

// How the last words of two scanned lines rhyme; only the language's code and
// script are read.
RhymeKind between(const ScannedLine& a, const ScannedLine& b, const SongLanguage& language);

// Lower case without case or diacritic distinctions (é → e, ü → u, ā → a), as
// names are looked up.
std::string fold(std::string_view text);

// From the vowels before the last vowel to the end of the word.
std::string rime(std::string_view word);
RhymeKind latin(std::string_view a, std::string_view b);
RhymeKind english(std::string_view a, std::string_view b);
std::string romanceTail(std::string_view word, std::string_view code);
RhymeKind romance(std::string_view a, std::string_view b, std::string_view code);
std::string frenchStem(std::string_view word);
std::string russianFold(std::string_view word);
RhymeKind russian(const ScannedLine& a, const ScannedLine& b);
RhymeKind chinese(const ScannedLine& a, const ScannedLine& b);
// The traditional rhyme class of one pinyin syllable ("yao-tiao" for hao); a final
// outside the classes is its own class.
std::string mandarinClass(std::string_view pinyin);

}  // namespace Rhyme

}  // namespace brevanto
