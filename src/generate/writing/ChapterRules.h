#pragma once
// Thread: any; pure functions. Chapters start where sections of speech start, never
// at arbitrary times: the words of the edited video cut into sections a language
// model can name by number, and the model's answered chapters made into starts.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "generate/writing/ProjectMetadata.h"
#include "model/transcript/TranscriptSections.h"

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

// Chapters are at least this far apart, and none starts this close to the end.
inline constexpr double kChapterGapMs = 10000;
// Fewer chapters than this are no chapters.
inline constexpr std::size_t kFewestChapters = 3;

// An answered chapter: the section it starts at and its title.
using Answer = std::pair<long long, std::string>;
// A boundary candidate: the section it opens and how clearly the topic changes there.
using Score = std::pair<long long, double>;

// At most this many chapter starts are chosen beforehand, section 0 included.
inline constexpr std::size_t kMostStarts = 12;
// Once three starts are chosen, a boundary scoring under this opens no more.
inline constexpr double kLeastStartScore = 0.5;

// Whether no chosen start's section begins within 10 s of `startMs` (before or after).
bool isClear(double startMs, std::span<const long long> starts, std::span<const Section> sections);

// The sections where chapters start, from one score per boundary (score i for the
// boundary between sections i and i + 1): 0, then the sections after the
// best-scoring boundaries (equal scores in boundary order) that start at least 10 s
// before the end and 10 s from every start taken, up to 12 starts, taking no score
// under 0.5 once there are three. Ascending; nothing when fewer than three sections
// or fewer than three starts.
std::optional<std::vector<long long>> pickStarts(std::span<const double> scores, std::span<const Section> sections,
                                                 double durationMs);

// Highest score first; equal scores keep their order.
void rankByScore(std::vector<Score>& scores);
// Lowest section first; equal sections keep their order.
void sortBySection(std::vector<Answer>& answers);

// The picks as chapters of an edit `durationMs` long: in section order, picks of
// sections outside the list and with titles empty after trimming skipped; the
// first chapter at 0, each later one at its section's start when that is at least
// 10 s after the previous chapter; the last dropped when it starts within 10 s of
// the end; nothing unless 3 or more remain.
std::vector<ProjectMetadata::Chapter> chapters(std::vector<Answer> picks, std::span<const Section> sections,
                                               double durationMs);

// For chapter starts chosen beforehand, one (start, title) per start in the order
// given: the first answer for that very section, else the answer nearest to it (the
// earlier in the list on a tie), each answer used once; when none are left, the
// section's first four words, else "Part " and the start's number plus one.
std::vector<Answer> titles(std::span<const long long> starts, std::vector<Answer> answers,
                           std::span<const Section> sections);

}  // namespace brevanto::ChapterRules
