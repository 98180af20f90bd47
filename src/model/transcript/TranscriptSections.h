#pragma once
// Thread: any; pure functions. A transcript cut into passages of some length, each
// closed at a sentence end or a clear pause once it is long enough, so that a
// passage holds one stretch of thought.

#include <span>
#include <string>
#include <vector>

namespace brevanto {

namespace TranscriptSections {

struct Word {
  std::string text;
  double startMs = 0;
  double endMs = 0;
};

struct Passage {
  double startMs = 0;  // the first word's start; 0 for the first passage
  std::string text;    // its words joined by single spaces
  bool operator==(const Passage&) const = default;
};

// A pause this long closes a passage that has lasted the minimum.
inline constexpr double closingPauseMs = 1200;

// The passages of the words (in time order). No passage closes before it has lasted
// minimumMs from its start; it then closes after a word that ends a sentence or
// before a pause of at least closingPauseMs. The last passage holds the remaining
// words and may be shorter. No words give no passages.
std::vector<Passage> passages(std::span<const Word> words, double minimumMs);

// Whether the text ends a sentence: its last character, past white space and
// closing quotes or brackets, is a sentence-end mark of one of the scripts served.
bool endsSentence(std::string_view text);

}  // namespace TranscriptSections

}  // namespace brevanto
