#pragma once
// A voiceover script and its small mark-up for delivery, the one place that knows
// it: one spoken line per text line; a blank line, "[beat]", "[pause 2s]" and a
// trailing "/" or "//" leave silence after the line; "(warm)" at a line's start
// directs the voice; "*word*" stresses a word; "#" starts a heading that is not
// read; anything else in square brackets is left out. Also the timing of spoken
// lines on the voiceover's time axis and what follows from it: caption words, SRT
// text, SSML for this computer's voice and a reading instruction for voice models.
// Pure functions, any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "model/transcript/Transcript.h"

namespace brevanto::VoiceScript {

enum class Pace { slower, natural, faster };
inline constexpr Pace kPaces[] = {Pace::slower, Pace::natural, Pace::faster};
// "Slower", "Natural", "Faster".
std::string_view rawValue(Pace pace);
// Exactly a raw value (letter case as written), else none.
std::optional<Pace> paceFromRaw(std::string_view raw);
// "a little slower than usual", "natural pace", "a little faster, brisk".
std::string_view instruction(Pace pace);
// 135, 150, 168.
int wordsPerMinute(Pace pace);

struct Line {
  std::string spoken;                    // the text to speak, marks removed
  std::optional<std::string> direction;  // "(warm)" at the line's start
  std::vector<std::string> emphasis;     // the stressed words in order, duplicates kept
  double pauseAfterMs = 0;
  bool operator==(const Line&) const = default;
  Json toJson() const;
  static Line fromJson(const Json& j);  // throws Error
};

struct Placement {
  int index = 0;
  std::string text;
  double startMs = 0, endMs = 0;
  bool operator==(const Placement&) const = default;
  // The caption words, filling the placement by their character counts plus one.
  std::vector<Word> words() const;
  Json toJson() const;
  static Placement fromJson(const Json& j);
};

struct Timing {
  std::vector<Placement> lines;
  double totalMs = 0;
  bool operator==(const Timing&) const = default;
  Json toJson() const;
  static Timing fromJson(const Json& j);
};

// The silence the maker leaves before the first line and after the last.
inline constexpr double kLeadInMs = 300;
inline constexpr double kTailMs = 500;

std::vector<Line> lines(std::string_view script);
// User-perceived characters of every spoken text.
std::size_t characterCount(std::span<const Line> lines);
double estimatedSeconds(std::span<const Line> lines, Pace pace);
// Lines placed one after another with their pauses between; unusable lengths
// (negative, not finite, missing) count as 0.
Timing timing(std::span<const Line> lines, std::span<const double> durationsMs, double leadInMs, double tailMs);
std::string srt(std::span<const Placement> placements);
// "HH:MM:SS,mmm", the milliseconds rounded half away from zero.
std::string srtTime(double ms);
std::vector<Word> words(std::span<const Placement> placements);
std::string ssml(std::string_view text, std::span<const std::string> emphasis);
std::string instruction(std::string_view style, Pace pace, const std::optional<std::string>& direction);

// The building blocks of lines().
// Takes out "[beat]" and "[pause …]" marks, adding their pauses to pauseMs.
std::string takeMarks(std::string_view text, double& pauseMs);
// A pause mark's argument: "2s", "250ms", "1.5" (seconds); 500 when empty or
// unreadable; within 0 … 5000.
double pauseMs(std::string_view argument);
std::string stripBrackets(std::string_view text);
// A text of more than 25 words cut after each sentence end.
std::vector<std::string> sentences(std::string_view text);
struct Stressed {
  std::string text;
  std::vector<std::string> words;
};
Stressed stress(std::string_view text);
double naturalPauseMs(std::string_view text);
std::vector<std::string> splitWords(std::string_view text);

}  // namespace brevanto::VoiceScript
