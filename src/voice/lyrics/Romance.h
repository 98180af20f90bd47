#pragma once
// Thread: any. Spanish, Italian and Portuguese lines by syllable, with the stressed
// syllable marked, the unstressed function words weak and synalepha (a vowel-final
// word sung as one syllable with the vowel-initial word after it); French lines by
// vowel group, with the mute e optional (or elided before a vowel) and the stress
// on the last full syllable of each phrase.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "voice/lyrics/Syllable.h"

namespace brevanto::Scansion {

// One Romance word cut into pieces: each runs from a vowel nucleus up to the next
// one (the consonants before the first nucleus belong to the first piece).
struct RomanceWord {
  std::vector<std::string> pieces;
  int stressed = 0;  // index of the stressed piece
  bool startsWithVowel = false;
  bool endsWithVowel = false;
  bool operator==(const RomanceWord&) const = default;
};

RomanceWord romanceWord(std::string_view word, std::string_view code);

// Whether a lower-case letter is a Romance vowel that never glides into another
// (a, e, o and the accented vowels).
bool isStrongRomanceVowel(char32_t c);

// The syllables of a line's words in "es", "it" or "pt".
std::vector<Syllable> romanceLine(const std::vector<std::string>& words, std::string_view code);

// The indices of the French words followed by one of ",;:—–!?." before the next
// letter, and always the last word's.
std::set<int> frenchPhraseEnds(std::string_view text, const std::vector<std::string>& words);

std::vector<Syllable> frenchLine(const std::vector<std::string>& words, const std::set<int>& phraseEnds);

}  // namespace brevanto::Scansion
