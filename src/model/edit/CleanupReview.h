#pragma once
// Thread: any (pure functions). The clean-up review: before anything is cut, the
// proposed cuts (fillers, phrases, stutters, restarts, long pauses, the silence
// before the first word and after the last, earlier takes of script lines), each
// with the words around it and the keep rule that protects it; and the chosen ones
// as cut operations of the edit.

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/analysis/Cleanup.h"
#include "model/analysis/Retake.h"
#include "model/analysis/TakeMoments.h"
#include "model/edit/EditOp.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct CleanupCut {
  enum class Reason { filler, phrase, stutter, retake, pause, earlierTake };

  int id = 0;  // 1, 2, 3 ... in the order of the list it came in
  Reason reason = Reason::filler;
  double fromMs = 0;  // source time
  double toMs = 0;
  std::string text;                        // what is cut: the words, or what the pause is
  std::string context;                     // the words around the cut, the cut marked with « and »
  std::optional<std::string> protectedBy;  // the keep rule that protects it

  bool operator==(const CleanupCut&) const = default;

  // The context of the words from ..< to: up to four words before them, their words
  // between « and » («·» for an empty range or one past the last word), then up
  // to four words after. (Named apart from the field it fills.)
  static std::string contextFrom(std::span<const Word> words, int from, int to);

  // Why the words from ..< to are kept, or nothing: never for hesitation sounds
  // alone; else the first word the person keeps ("“gradient” is a word you keep");
  // else the label of the first keep range they overlap. The locale is the
  // transcript's language identifier.
  static std::optional<std::string> protection(int from, int to, std::span<const Word> words,
                                               std::optional<std::string_view> locale,
                                               std::span<const std::string> keepWords,
                                               std::span<const KeepRange> keepRanges);

  // The ids of the proposals no keep rule protects: those ticked at first.
  static std::set<int> unprotected(std::span<const CleanupCut> cuts);

  // The chosen proposals as "cut_range" operations, one per merged range (ranges
  // that overlap or touch are joined), in source order.
  static std::vector<EditOp> mergedRanges(std::span<const CleanupCut> cuts);
};

template <>
struct EnumTable<CleanupCut::Reason> {
  using R = CleanupCut::Reason;
  static constexpr std::array<std::pair<R, std::string_view>, 6> entries{{
      {R::filler, "filler"},
      {R::phrase, "phrase"},
      {R::stutter, "stutter"},
      {R::retake, "retake"},
      {R::pause, "pause"},
      {R::earlierTake, "earlier_take"},
  }};
};

// The words clean-up keeps in every take: its hook and key phrases, picked by
// the fixed rules, labelled as such.
std::vector<KeepRange> takeKeepRanges(std::span<const Word> words);

namespace CleanupReview {

// What to propose. The defaults are the editor's.
struct Options {
  bool fillers = true;                    // fillers, phrases, stutters and restarts
  bool pauses = true;                     // shortened pauses, the lead-in and the tail
  double minPauseMs = 600;                // only longer gaps are shortened
  std::optional<Cleanup::Rhythm> rhythm;  // silence kept in a pause; without one 120 ms each side
  std::vector<Retake> earlierTakes;
  std::vector<std::string> keepWords;  // words the person always keeps
  std::vector<KeepRange> keepRanges;   // protected stretches of words, with their reasons

  bool operator==(const Options&) const = default;
};

// The filler and phrase hits, then the stutter and retake hits, sorted by their
// first word (ties keep that order).
std::vector<CleanupHit> hits(std::span<const Word> words, std::optional<std::string_view> locale);

// The proposals for a take's words and its edit, sorted by their start in source
// time and numbered from 1. Word cuts are proposed only while one of their words
// still plays; pauses only where the edit still holds them.
std::vector<CleanupCut> findCuts(std::span<const Word> words, const Timeline& timeline,
                                 std::optional<std::string_view> locale, const Options& options);

}  // namespace CleanupReview

}  // namespace brevanto
