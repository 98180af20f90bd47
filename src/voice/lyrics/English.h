#pragma once
// Thread: any. English and German words by syllable. English: count and stress
// from the English pronouncing table when it has the word, otherwise from the
// spelling (vowel runs, silent endings, stress by suffix); one-syllable function
// words are then weak or secondary. German, and the lines of languages no other
// rule handles: one syllable per vowel run (ä, ö and ü are vowels), the first
// stressed. The English table and the English silent endings are not theirs: a
// German final e is always sung (Liebe, Sonne, gehe have two syllables, which
// the table and the English rules give as one).

#include <string_view>
#include <vector>

#include "voice/lyrics/Syllable.h"

namespace brevanto::Scansion {

// The syllables of one word; every syllable's text is the word as passed in.
std::vector<Syllable> latinWord(std::string_view word, bool english);

// The weights of a lower-case word by its spelling alone: one per syllable, at
// least one, exactly one of them 2.
std::vector<int> englishWeights(std::string_view word);
std::vector<int> germanWeights(std::string_view word);

}  // namespace brevanto::Scansion
