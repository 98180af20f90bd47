#pragma once
// Thread: any. English and German words by syllable: count and stress from the
// English pronouncing table when it has the word, otherwise from the spelling
// (vowel runs, silent endings, stress by suffix). English one-syllable function
// words are then weak or secondary. Lines of languages no other rule handles
// scan by these rules too, as German.

#include <string_view>
#include <vector>

#include "voice/lyrics/Syllable.h"

namespace brevanto::Scansion {

// The syllables of one word; every syllable's text is the word as passed in.
std::vector<Syllable> latinWord(std::string_view word, bool english);

// The weights of a lower-case word by its spelling alone: one per syllable, at
// least one, exactly one of them 2.
std::vector<int> englishWeights(std::string_view word);

}  // namespace brevanto::Scansion
