#pragma once
// Thread: any; pure functions (the stop-word set is built once, on first use,
// safely from any thread). Condensing a long recording into a shorter long-form
// edit: the talk split into passages at natural pauses, each passage scored, topic
// sections found where the vocabulary changes, and passages chosen towards a
// target length, giving the source ranges to cut.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/analysis/RetakeJudge.h"
#include "model/edit/EditDocument.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto::Condense {

struct Passage {
  int from = 0;  // first sentence
  int to = 0;    // one past the last sentence
  double startMs = 0;
  double endMs = 0;
  std::string text;
  double score = 0;                 // 0...1
  std::optional<std::string> note;  // why it is weak
  bool locked = false;              // overlaps a locked stretch: always kept
  int section = 0;                  // topic section, from 0

  bool operator==(const Passage&) const = default;
};

struct Scored {
  std::optional<std::string> note;
  double score = 0;
  bool operator==(const Scored&) const = default;
};

struct Selection {
  std::vector<Passage> passages;
  std::vector<int> kept;  // ascending
  std::vector<Timeline::SourceRange> cuts;
  double keptMs = 0;
  bool operator==(const Selection&) const = default;
};

inline constexpr std::string_view noSpeech = "no speech";
inline constexpr std::string_view streamChatter = "stream chatter";
inline constexpr std::string_view slow = "slow";
inline constexpr std::string_view lotsOfFillers = "lots of fillers";

const std::unordered_set<std::string>& stopWords();
const std::vector<std::string_view>& chatterPhrases();

// Passages of whole sentences: one closes after a sentence once it lasts minMs and
// a pause of pauseMs follows, or before the next sentence would take it past maxMs.
std::vector<Passage> passages(std::span<const RetakeJudge::Sentence> sentences, double minMs, double maxMs,
                              double pauseMs);

// Pace, variety of content words, stream chatter and the filler and stutter hits
// inside the passage (`fillers`) make its score; the weakest reason is its note.
Scored score(const Passage& passage, std::span<const Word> words, int fillers);

// About one section per 8 minutes, at least three passages each, 1 to 12.
int sectionCount(int passages, double durationMs);

// One section number per passage: the count − 1 least similar gaps between
// neighbouring passages' vocabularies start new sections, never two neighbouring
// gaps.
std::vector<int> sections(std::span<const Passage> passages, int count);

// Locked passages, then the intro (with keepIntro), then each section's best
// passage without a note, then the rest by score, while they fit in 110 % of the
// target; the cuts remove everything else with 150 ms kept around each passage.
Selection selectPassages(std::vector<Passage> passages, bool keepIntro, std::span<const Timeline::Segment> segments,
                         double targetMs, double totalMs);

// ---- the whole run --------------------------------------------------------------

// Rates the scored passages further (a judge); may change scores and notes. The
// passages' sentence numbers count in `sentences`.
using Rating = std::function<void(std::span<const RetakeJudge::Sentence> sentences, std::vector<Passage>& passages)>;

struct Plan {
  Timeline cleaned;     // the edit with fillers and stutters removed
  Selection selection;  // passages with scores, notes, sections and kept marks
  Timeline condensed;   // the cleaned edit with the selection's cuts removed
};

// The saved version of a condensed edit is named "Condensed · N min", N being the
// target in whole minutes: at least 1, halves away from zero. None for a target
// that is not finite or whose whole minutes do not fit a signed 64-bit integer.
inline constexpr std::string_view versionPrefix = "Condensed \u00b7 ";
std::optional<std::int64_t> wholeMinutes(double minutes);
std::string versionName(std::int64_t wholeMinutes);

inline constexpr double passageMinMs = 20000;
inline constexpr double passageMaxMs = 90000;
inline constexpr double passagePauseMs = 1500;
inline constexpr double sentencePauseMs = 700;

inline constexpr std::string_view noSpeechLeft = "No speech left in this edit to condense.";
inline constexpr std::string_view leavesNothing = "Condensing would leave nothing.";

// The edit condensed towards targetMs of edit time: cleaned up (unless cleanUp is
// false), its sentences
// (those inside the cleaned edit) grouped into passages, scored, marked locked,
// sectioned, optionally rated, selected and cut. Throws brevanto::Error with one
// sentence for a target that is not a positive number, an edit without words
// inside it (noSpeechLeft), or a result with nothing left (leavesNothing).
Plan condense(const Timeline& timeline, std::span<const Word> words, std::optional<std::string_view> locale,
              double targetMs, const Rating& rating = {}, bool cleanUp = true);

}  // namespace brevanto::Condense
