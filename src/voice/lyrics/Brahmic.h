#pragma once
// Thread: any. The sung syllables of one word in a Brahmic script (Devanagari,
// Bengali, Gurmukhi, Tamil, Telugu, Kannada, Malayalam), by akshara: a consonant or
// cluster with its vowel. Dead consonants close the syllable before them, the
// silent inherent vowel is dropped where the language drops it, and each syllable
// is heavy or light. The seven blocks share one layout, so the rules work on
// offsets inside the script's block.

#include <set>
#include <string_view>
#include <vector>

#include "voice/lyrics/Syllable.h"

namespace brevanto::Brahmic {

// How the inherent vowel (schwa) is dropped.
enum class Schwa {
  kept = 0,          // every inherent vowel is sung
  finalDropped = 1,  // a word-final one is silent
  finalAndMedialDropped = 2,
};

// The block offsets of long vowels: independent vowels, vowel signs and length marks.
const std::set<int>& longVowels();

// The syllables of one word: text, weight (2 heavy, 1 light), reduced and
// wordStart on the first. Scalars outside [blockStart, blockStart + 0x80) are
// passed over; a word with no letter of the block gives none. Never fails.
std::vector<Syllable> syllables(std::string_view word, char32_t blockStart, Schwa schwa);

}  // namespace brevanto::Brahmic
