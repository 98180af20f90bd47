#pragma once
// Thread: any (pure functions). The clean-up and word commands, one function each,
// which the transcript panel, the editor model, the assistant's tools and the
// command line all use, so that one request cuts the same words wherever it comes
// from: how much clean-up is still left in the edit, and the edit operations that
// remove the fillers, the pauses or the earlier takes, cut a run of words or bring
// a cut run back. With the default options, removing fillers cuts what the
// applier's remove_fillers cuts.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <vector>

#include "model/analysis/Retake.h"
#include "model/edit/CleanupReview.h"
#include "model/edit/EditOp.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// Gaps between words longer than this are the pauses the clean-up removes.
inline constexpr double kCleanupPauseMs = 600;

// The clean-up's options when the project sets none of its own: pauses over
// kCleanupPauseMs, no keep words or ranges, no earlier takes.
CleanupReview::Options defaultCleanupOptions();

// The options every way of cleaning up a take starts from: the defaults with the
// take's hook and key phrases kept (takeKeepRanges).
CleanupReview::Options cleanupOptions(std::span<const Word> words);

// Long pauses and filler or stutter hits the edit still keeps.
struct CleanupSummary {
  int pauseCount = 0;
  int hitCount = 0;
  double pauseMs = 0;  // kept length of the counted pauses

  bool operator==(const CleanupSummary&) const = default;
};

// Counts the pauses the clean-up review proposes with the editor's options (gaps
// between words longer than 600 ms less 120 ms at each side, the silence before
// the first word and after the last) with the part of each the edit still keeps,
// and the filler, phrase, stutter and retake hits of which at least one word's
// midpoint is still kept, protected or not. One rule with the review, so the two
// never disagree.
CleanupSummary cleanupSuggestions(std::span<const Word> words, const Timeline& timeline,
                                  std::optional<std::string_view> locale);

// Removing fillers and repeats: the review's word cuts that no keep rule protects,
// then the word-free slivers they would leave. Empty when there is nothing to cut.
// Without options, those of cleanupOptions(words).
std::vector<EditOp> removeFillersOperations(std::span<const Word> words, const Timeline& timeline,
                                            std::optional<std::string_view> locale,
                                            const CleanupReview::Options& options);
std::vector<EditOp> removeFillersOperations(std::span<const Word> words, const Timeline& timeline,
                                            std::optional<std::string_view> locale);
// The operations for clean-up cuts chosen from the review: one cut_range per merged
// run of cuts, then the word-free slivers they would leave. Empty for no cuts.
std::vector<EditOp> chosenCutsOperations(std::span<const CleanupCut> chosen, std::span<const Word> words,
                                         const Timeline& timeline);
// Removing pauses: every pause the review proposes. The long pauses between words
// go as one remove_silences (which the person's memory learns from), the silence
// before the first word and after the last as cuts of their own.
std::vector<EditOp> removePausesOperations(std::span<const Word> words, const Timeline& timeline,
                                           std::optional<std::string_view> locale);
// Keeping the last takes: a cut of every earlier take the edit still holds.
std::vector<EditOp> keepLastTakesOperations(std::span<const Retake> retakes, const Timeline& timeline);

// A cut_range over words from...to: from word from's start to word to's end, moved
// up to 120 ms later but not into the next word. Nothing unless 0 <= from <= to <
// the number of words, or when the stretch is not longer than zero.
std::optional<EditOp> removeWordsOperation(std::span<const Word> words, std::ptrdiff_t from, std::ptrdiff_t to);

// A restore_range over words from...to, widened by up to padMs on each side but
// never into the neighbouring words (nor before the recording's start). Callers
// pass Cleanup::editorPadMs, so that restoring brings back what a cut took. Nothing
// unless 0 <= from <= to < the number of words.
std::optional<EditOp> restoreWordsOperation(std::span<const Word> words, std::ptrdiff_t from, std::ptrdiff_t to,
                                            double padMs);

}  // namespace brevanto
