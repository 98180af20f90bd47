#pragma once
// Thread: any (pure apart from reading the speech language). The words a speaker
// says in a text, cut the one way that scripts, drafts, retakes and the heard text
// the prompter follows are all cut, so that words only ever match when both sides
// went through it: each word folded (case, accents, width), kept to its letters and
// numbers, numbers up to twenty written out, and with the speech language English,
// numbers, symbols and abbreviations spoken (SpokenForms).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct SpeechToken {
  std::string word;                 // the normalised spoken word
  std::int64_t start = 0, end = 0;  // [start, end) in characters of the text cut
  bool operator==(const SpeechToken&) const = default;
};

// The spoken words of a text with the characters of their written forms, in text
// order: every spoken word of one expanded written form has that form's range.
std::vector<SpeechToken> speechTokens(std::string_view text);
// The words of speechTokens alone.
std::vector<std::string> speechWords(std::string_view text);

}  // namespace brevanto
