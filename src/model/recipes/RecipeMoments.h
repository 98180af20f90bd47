#pragma once
// Thread: any; pure functions. What the recording recipes read from one recording:
// who speaks when, what the talk is about, when the product is revealed (from the
// words said and from how much the picture changes), how much two small frames
// differ, and where each speaker's face is. Times are source milliseconds.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace RecipeMoments {

// One speaker's face: the centre and height of its box, as fractions of the camera
// picture in the face detector's coordinates.
struct Face {
  double x = 0, y = 0, height = 0;
  bool operator==(const Face&) const = default;
  static Face fromJson(const Json& j);
  Json toJson() const;
};

struct Topic {
  double atMs = 0;     // where its B-roll is to appear
  std::string label;   // its keywords joined by ", "
  std::string prompt;  // the generation prompt for its B-roll
  bool operator==(const Topic&) const = default;
};

struct Turn {
  std::optional<int> speaker;
  double fromMs = 0;
  double toMs = 0;
  bool operator==(const Turn&) const = default;
};

// One motion sample: how much the picture changed (0 to 1) since the sample before.
struct Motion {
  double ms = 0;
  double change = 0;
  bool operator==(const Motion&) const = default;
};

// A spoken hint of the reveal and how strongly it hints.
struct Cue {
  double ms = 0;
  double weight = 0;
  bool operator==(const Cue&) const = default;
};

// The minimum passage length topics are cut to.
inline constexpr double topicPassageMs = 20000;

const std::unordered_set<std::string>& stopWords();
const std::unordered_set<std::string>& revealWords();
const std::unordered_set<std::string>& softRevealWords();

// Lower-cased, punctuation and white space trimmed from both ends ("Here's," gives
// "here's").
std::string normalised(std::string_view text);

// At most `count` distinct normalised words, most frequent first (ties by first
// appearance): longer than 3 characters, no stop words, no digits.
std::vector<std::string> keywords(const std::vector<std::string>& texts, std::size_t count);

// Stretches of speech by one speaker; only a change of speaker starts a new one.
std::vector<Turn> turns(std::span<const Word> words);

// Up to `count` topics of the longest passages, longest first.
std::vector<Topic> topics(std::span<const Word> words, int count);

// The topic of one passage starting at startMs, or none without a keyword.
std::optional<Topic> topic(double startMs, std::string_view text);

// The strongest cue weight from 2500 ms before to 1000 ms after the time (cues
// sorted by time); 0 without one.
double cueStrength(std::span<const Cue> cues, double atMs);

// The reveal: the sample whose picture change (relative to the largest) plus the
// nearby cue strength is highest; without samples, just after the first reveal
// word said from 3 s on. None when neither gives one.
std::optional<double> reveal(std::span<const Motion> motion, std::span<const Word> words, double durationMs);

}  // namespace RecipeMoments

}  // namespace brevanto
