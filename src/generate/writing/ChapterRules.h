#pragma once
// Thread: any; pure functions. Chapters start where sections of speech start, never
// at arbitrary times: the words of the edited video cut into sections a language
// model can name by number, and the model's answered chapters made into starts.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "generate/writing/ProjectMetadata.h"
#include "generate/writing/TranscriptSections.h"

namespace brevanto::ChapterRules {

// A section may end early at a sentence end once it has lasted this long.
inline constexpr double kLongSectionMs = 45000;
// A pause this long between words may end a section.
inline constexpr double kSectionPauseMs = 1200;
// What the writer passes as the shortest section.
inline constexpr double kMinimumSectionMs = 20000;

struct Section {
  double startMs = 0;  // milliseconds of the edit; 0 for the first section
  std::string text;    // its words joined by single spaces
  bool operator==(const Section&) const = default;
};

// The sections of words on the edit's time line, in playback order. A section
// closes before a word when it has lasted `minimumMs` (from its first word's start
// to this word's start) and the pause before this word is at least 1200 ms, or the
// section's last word ends a sentence and it has lasted 45 s.
std::vector<Section> sections(std::span<const TranscriptSections::Word> words, double minimumMs);

// An answered chapter: the section it starts at and its title.
using Answer = std::pair<long long, std::string>;

// The answers as chapters: titles trimmed, empty ones and sections outside the
// list dropped, in section order (the first of a repeated section kept); the first
// chapter starts at 0 however it was answered.
std::vector<ProjectMetadata::Chapter> chapters(std::vector<Answer> answers, std::span<const Section> sections);

}  // namespace brevanto::ChapterRules
