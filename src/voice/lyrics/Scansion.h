#pragma once
// Thread: any. A lyric line as the syllables a singer sings: word splitting, the
// Indic path and the small functions on syllable lists that the line fit, the
// checks and the rhyme test share. Everything here is a pure function.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "voice/lyrics/SongLanguage.h"
#include "voice/lyrics/Syllable.h"

namespace brevanto {

struct ScannedLine {
  std::string text;  // trimmed of space separators and tabs
  std::vector<Syllable> syllables;
  // Whether the weights are the words' real stress: false only for a Russian line
  // without a usable scan hint.
  bool stressKnown = true;
  bool operator==(const ScannedLine&) const = default;
};

namespace Scansion {

// The sung syllables of one line in the language of `code`, written in `script`,
// with its scan hint (stress-marked Russian, vowel-pointed Arabic or Urdu) when
// the writer gave one. Never fails: a line without words of the expected script
// has no syllables.
ScannedLine scan(std::string_view text, std::string_view code, SongScript script,
                 std::optional<std::string_view> hint = std::nullopt);

// The words of a text: the word tokens of the Unicode word boundaries (a right
// single quotation mark read as an apostrophe, so "Don’t" is one word), keeping
// those that hold a letter; numbers and stray symbols are no words.
std::vector<std::string> words(std::string_view text);

// The syllables of a line's words in an Indic script: each word by akshara, with
// the schwa rule of the language (dropped finally and medially for Hindi, Marathi
// and Punjabi, finally for Bengali, kept elsewhere), each syllable's `word` set,
// and a Tamil line's last syllable ending in the vowel sign u reduced.
std::vector<Syllable> indicLine(const std::vector<std::string>& words, std::string_view code, SongScript script);

// How many syllables may be left out in singing.
std::size_t optionalCount(const std::vector<Syllable>& syllables);

std::vector<int> weights(const std::vector<Syllable>& syllables);

// The stress shape: "/" for weight 2, "\" for weight 1, "x" for any other.
std::string shape(const std::vector<Syllable>& syllables);

}  // namespace Scansion

}  // namespace brevanto
