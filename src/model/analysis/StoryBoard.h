#pragma once
// Thread: any (pure functions). The storyboard's scenes: a recording cut into
// stretches from its footage index and its words, each with a span, a title, what
// was said, its labels and its on-screen text; scenes ranked against one beat of
// a story; and picked scenes turned into timeline segments.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis/FootageIndex.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace StoryBoard {

struct Scene {
  std::string project;          // the recording, as the caller names it
  double fromMs = 0, toMs = 0;  // source span
  std::string track;            // "screen" or "camera" here; callers make other kinds
  std::string title;
  std::string said;                  // the words inside the span
  std::vector<double> frames;        // the times of the frames that make it
  std::vector<std::string> labels;   // distinct, sorted
  std::vector<std::string> text;     // distinct, sorted
  std::optional<std::string> move;   // a drone clip's camera move
  std::optional<std::string> place;  // where a drone clip was shot

  // project#track#start, the start cut to whole milliseconds (0 when not a number).
  std::string id() const;
  bool operator==(const Scene&) const = default;
  Json toJson() const;
};

struct Ranked {
  Scene scene;
  double score = 0;  // 0...1
  std::string why;
  bool operator==(const Ranked&) const = default;
  Json toJson() const;
};

// Words of a heading or line made only of these are a menu bar, never a title.
bool isMenuWord(std::string_view word);
// The query words that ask for aerial footage.
bool isDroneWord(std::string_view word);

// Scenes of the screen and camera frames, by start and then track.
std::vector<Scene> scenes(const std::string& project, std::span<const FootageIndex::Frame> frames,
                          std::span<const Word> words, double screenPadMs, double cameraPadMs);

// Timeline segments of scenes in story order, ids "s" + (position + idOffset).
std::vector<Timeline::Segment> segments(std::span<const Scene> scenes, int idOffset);

// A heading with leading bullets and stray single characters taken off, trimmed
// of punctuation except "?" and "!".
std::string cleanTitle(std::string_view heading);
double textSimilarity(const FootageIndex::Frame& a, const FootageIndex::Frame& b);

// The beat's query words: lower-cased, without stop words or words of one
// character, repeats kept.
std::vector<std::string> queryWords(std::string_view beat);

// The scenes that fit the beat (score at least 0.35), best first, at most limit
// (none for a limit of 0 or below).
std::vector<Ranked> rank(std::span<const Scene> scenes, std::string_view beat,
                         const FootageIndex::WordSimilarity& distance, long limit);

// The words of `said` around the first that matches a query word (3 before, 4
// after), or its first 8.
std::string quote(std::string_view said, std::span<const std::string> query);

}  // namespace StoryBoard

}  // namespace brevanto
