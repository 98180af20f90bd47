#include "model/edit/CleanupSuggestions.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "model/analysis/Cleanup.h"
#include "model/edit/CleanupReview.h"

namespace brevanto {

namespace {

bool validRun(std::span<const Word> words, std::ptrdiff_t from, std::ptrdiff_t to) {
  return from >= 0 && from <= to && static_cast<std::size_t>(to) < words.size();
}

}  // namespace

CleanupSummary cleanupSuggestions(std::span<const Word> words, const Timeline& timeline,
                                  std::optional<std::string_view> locale) {
  CleanupSummary summary;

  CleanupReview::Options pausesOnly;
  pausesOnly.fillers = false;
  for (const auto& pause : CleanupReview::findCuts(words, timeline, locale, pausesOnly)) {
    double kept = 0;
    for (const auto& s : timeline.segments)
      kept += std::max(0.0, std::min(s.sourceEndMs, pause.toMs) - std::max(s.sourceStartMs, pause.fromMs));
    ++summary.pauseCount;
    summary.pauseMs += kept;
  }

  auto hits = Cleanup::fillers(words, locale, Cleanup::editorPauseMs);
  const auto stutters = Cleanup::stutters(words, locale, Cleanup::editorAttemptWords, Cleanup::editorRestartPauseMs);
  hits.insert(hits.end(), stutters.begin(), stutters.end());
  const auto count = static_cast<long long>(words.size());
  for (const auto& hit : hits) {
    const long long from = std::max(0, hit.from);
    const long long to = std::min<long long>(hit.to, count);
    for (long long i = from; i < to; ++i) {
      const Word& word = words[static_cast<std::size_t>(i)];
      if (timeline.outputMs((word.startMs + word.endMs) * 0.5)) {
        ++summary.hitCount;
        break;
      }
    }
  }
  return summary;
}

std::optional<EditOp> removeWordsOperation(std::span<const Word> words, std::ptrdiff_t from, std::ptrdiff_t to) {
  // Hits count words in int.
  if (!validRun(words, from, to) || to >= std::numeric_limits<int>::max()) return std::nullopt;
  const CleanupHit hit{static_cast<int>(from), static_cast<int>(to) + 1, CleanupHit::Kind::filler, {}};
  const auto ranges = Cleanup::timeRanges(std::span(&hit, 1), words, Cleanup::editorPadMs);
  if (ranges.empty()) return std::nullopt;
  return EditOp{EditOp::CutRange{ranges.front().lower, ranges.front().upper}};
}

std::optional<EditOp> restoreWordsOperation(std::span<const Word> words, std::ptrdiff_t from, std::ptrdiff_t to,
                                            double padMs) {
  if (!validRun(words, from, to)) return std::nullopt;
  const auto f = static_cast<std::size_t>(from);
  const auto t = static_cast<std::size_t>(to);
  const double previousEnd = f == 0 ? 0.0 : words[f - 1].endMs;
  const double nextStart = t + 1 == words.size() ? std::numeric_limits<double>::infinity() : words[t + 1].startMs;
  return EditOp{EditOp::RestoreRange{std::max(words[f].startMs - padMs, previousEnd),
                                     std::min(words[t].endMs + padMs, nextStart)}};
}

}  // namespace brevanto
