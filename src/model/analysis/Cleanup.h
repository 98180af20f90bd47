#pragma once
// Thread: any. Finds what a speaker would want cut from a take: hesitation sounds,
// filler words and phrases, sentence openers, stutters and restarts. Functions and
// constant tables only; the tables and the hesitation pattern are built once, on
// first use, safely from any thread.
//
// Word indexes refer to the word list passed in. A locale is a language identifier
// such as "de-DE"; an absent one counts as English.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "model/timeline/Ranges.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// A filler, phrase, stutter or retake: the half-open word range from ..< to.
struct CleanupHit {
  enum class Kind { filler, phrase, stutter, retake };

  int from = 0;  // first word
  int to = 0;    // one past the last word
  Kind kind = Kind::filler;
  std::string text;  // the transcribed words, joined by single spaces

  bool operator==(const CleanupHit&) const = default;
};

template <>
struct EnumTable<CleanupHit::Kind> {
  using K = CleanupHit::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 4> entries{{
      {K::filler, "filler"},
      {K::phrase, "phrase"},
      {K::stutter, "stutter"},
      {K::retake, "retake"},
  }};
};

namespace Cleanup {

// The clean-up language of a speech language that has no lists of its own: only
// the hesitation pattern applies.
inline constexpr std::string_view noLists = "none";

// The hesitation sounds of every language, matched against a whole normalised word.
inline constexpr std::string_view hesitationPatternText =
    "(u+m+|u+h+m*|e+r+m+|e+r+|a+h+|a+h+m+|h+m+|h+u+h+|m+h*m+|e+h+m*|e+m+|\u00F6+h+m*|\u00E4+h+m*|e+u+h+|u+h+h+)";

// How much silence a shortened pause keeps after an ordinary word, after a
// sentence end, and after a sentence end followed by a long pause.
struct Rhythm {
  double wordMs = 0;
  double sentenceMs = 0;
  double sectionMs = 0;

  // "clean", "kinetic", "story" or "even", compared after lower-casing.
  static std::optional<Rhythm> named(std::optional<std::string_view> name);

  bool operator==(const Rhythm&) const = default;
};

using WordSet = std::set<std::string, std::less<>>;

// NFKC, lower-cased, ’ and ` turned into ', then only letters, marks, decimal
// digits and ' kept. Empty for a word that is only punctuation.
std::string normalise(std::string_view text);

// The clean-up language key of a locale: its language code when the hesitation or
// discourse lists have it, `noLists` for another speech language, else "en".
std::string language(std::optional<std::string_view> locale);

// Whether the locale's own language has hesitation or discourse lists.
bool supports(std::optional<std::string_view> locale);

// Whether a normalised word matches the whole hesitation pattern. A match that
// cannot run counts as none.
bool matchesHesitationPattern(std::string_view normalised);

// The filler-word sets (hesitation sounds) of the 14 languages with lists, keyed
// by language code, entries normalised. English's set is empty: it relies on the
// pattern alone.
const std::map<std::string, WordSet, std::less<>>& fillerWordSets();

// The filler-word set of a locale; empty for a language without one.
const WordSet& fillerWords(std::optional<std::string_view> locale);

// Whether a word text is a hesitation sound in a clean-up language (a key from
// `language`): its normalised form is not empty and matches the pattern or is in
// that language's set.
bool isHesitation(std::string_view text, std::string_view language);

// Word tests. Gaps run from one word's end to the next word's start; pauseMs is the
// pause that counts as a boundary.
bool endsClause(std::string_view text);
bool boundaryAfter(std::size_t index, std::span<const Word> words, double pauseMs);
bool boundaryBefore(std::size_t index, std::span<const Word> words, double pauseMs);
// Cut off: ends with -, –, —, ... or …, perhaps followed by closing " ' ) ].
bool endsWithDash(std::string_view text);

// The settings the editor cleans up with, wherever it cuts or counts fillers,
// stutters and slivers (the edit operations and the transcript's clean-up panel).
inline constexpr double editorPauseMs = 250;         // a pause this long is a phrase boundary
inline constexpr int editorAttemptWords = 10;        // the longest first attempt of a retake
inline constexpr double editorRestartPauseMs = 400;  // the pause that marks a restart
inline constexpr double editorSliverMs = 250;        // a word-free piece shorter than this is swept
inline constexpr double editorPadMs = 120;           // how far a cut reaches past its words

// Filler and phrase hits in word order.
std::vector<CleanupHit> fillers(std::span<const Word> words, std::optional<std::string_view> locale,
                                double pauseMs = editorPauseMs);

// Stutter and retake hits in word order. A first attempt holds at most
// maxAttemptWords words; restartPauseMs is the pause that marks a restart.
std::vector<CleanupHit> stutters(std::span<const Word> words, std::optional<std::string_view> locale,
                                 int maxAttemptWords = editorAttemptWords,
                                 double restartPauseMs = editorRestartPauseMs);

// The source ranges, in segment order, of the segments (beyond a single one) that
// are shorter than shorterThanMs, neither freeze frames nor reversed, and hold no
// word's midpoint (edges included).
std::vector<MsRange> silentSegments(std::span<const Timeline::Segment> segments, std::span<const Word> words,
                                    double shorterThanMs = editorSliverMs);

// The source ranges of the hits' words, each end moved out by padMs but not past
// the next word's start, sorted and merged.
std::vector<MsRange> timeRanges(std::span<const CleanupHit> hits, std::span<const Word> words,
                                double padMs = editorPadMs);

}  // namespace Cleanup

}  // namespace brevanto
