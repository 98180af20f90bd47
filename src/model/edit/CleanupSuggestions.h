#pragma once
// Thread: any (pure functions). What the transcript panel and the assistant's
// clean-up and word tools share: how much clean-up is still left in the edit, and
// the edit operations that cut a run of words or bring a cut run back.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "model/edit/EditOp.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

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
// midpoint is still kept. One rule with the review, so the two never disagree.
CleanupSummary cleanupSuggestions(std::span<const Word> words, const Timeline& timeline,
                                  std::optional<std::string_view> locale);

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
