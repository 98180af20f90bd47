#pragma once
// Thread: any (pure functions; the tables and patterns are made once). The words a
// speaker says for written English: numbers, money, times, fractions, ordinals,
// years, units, maths notation, symbols and abbreviations spoken out. A text is cut
// into segments in text order, each either passed through or rewritten, and a
// rewritten one keeps the characters (grapheme clusters) of its written form, so a
// spoken word still points at what was written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::SpokenForms {

struct Segment {
  // Passed through: the characters of the range. Rewritten: " " + words + " ".
  std::string spoken;
  std::int64_t start = 0, end = 0;  // [start, end) in characters of the input
  bool rewritten = false;
  bool operator==(const Segment&) const = default;
};

// Whether the speech language is English: the prompter's speech-language setting
// when set and not empty (its first two characters "en"), else the current
// locale's language ("en", or none).
bool isEnglish();
// The prompter's speech-language setting ("prompter.speechLocale") as the shell
// last read it; none or empty: the current locale decides.
void setSpeechLocale(std::optional<std::string> identifier);

// The segments of a text; an empty text gives none. Does not consult the setting.
std::vector<Segment> segments(std::string_view text);
// The spoken fields of segments(text) joined with nothing between them.
std::string spokenText(std::string_view text);

// A string of decimal digits in words: spelled out ("one thousand two hundred"),
// digit by digit when it has a leading zero or reaches 10^12, unchanged when it is
// not an integer.
std::string numberWords(std::string_view digits);
std::string ordinalWords(std::int64_t value);
std::string fractionWords(std::int64_t numerator, std::int64_t denominator);
// A four-digit year as said: "nineteen oh five", "twenty twenty four".
std::string yearWords(std::string_view digits);

}  // namespace brevanto::SpokenForms
