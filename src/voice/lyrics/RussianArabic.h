#pragma once
// Thread: any. Russian lines, one syllable per vowel letter, with the stress from
// the scan hint (an acute accent after the stressed vowel) or from ё, reduced
// unstressed о а е я and weak one-syllable clitics; Arabic and Urdu words from
// their letters and vowel points, light or heavy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "voice/lyrics/Syllable.h"

namespace brevanto::Scansion {

struct RussianScan {
  std::vector<Syllable> syllables;
  bool stressKnown = false;  // the hint gave a mark for every word
};

RussianScan russianLine(const std::vector<std::string>& words, std::optional<std::string_view> hint);

// A hint split at white space, at , . ! ? ; : — – " « » and at hyphens, empty pieces
// dropped.
std::vector<std::string> hintTokens(std::string_view hint);

// Which Russian vowel of a hint token carries the stress (0-based); nothing when
// the token marks none.
std::optional<int> russianStress(std::string_view token);

std::vector<Syllable> arabicWord(std::string_view word);

// The last syllable made heavy; an empty list is left alone.
void markLastHeavy(std::vector<Syllable>& syllables);

}  // namespace brevanto::Scansion
