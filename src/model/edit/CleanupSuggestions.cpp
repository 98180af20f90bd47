/*
 * Works out what a clean-up would take from an edit, either as counts or as a list of edit
 * operations; the timeline passed in is read and not changed. Cuts come from
 * CleanupReview::findCuts under options that select words or pauses. Word cuts are then filtered,
 * merged and tried out on a copy of the timeline, to find the slivers that must go with them.
 * Times in the operations are source times, so a list stays meaningful while its earlier entries
 * are applied. Single runs of words skip the review and go straight from word indices to one
 * operation.
 */
#include "model/edit/CleanupSuggestions.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "model/analysis/Cleanup.h"
#include "model/edit/CleanupReview.h"
#include "model/edit/EditApplier.h"

namespace brevanto {

namespace {

// Both ends are inclusive, so with 5 words 0 to 4 passes and 4 to 5 does not. An empty word list
// refuses every run. The sign is checked before the cast, so the cast sees no negative number.
bool validRun(std::span<const Word> words, std::ptrdiff_t from, std::ptrdiff_t to) {
  return from >= 0 && from <= to && static_cast<std::size_t>(to) < words.size();
}

}  // namespace

CleanupReview::Options defaultCleanupOptions() {
  CleanupReview::Options options;
  options.minPauseMs = kCleanupPauseMs;
  return options;
}

CleanupReview::Options cleanupOptions(std::span<const Word> words) {
  CleanupReview::Options options = defaultCleanupOptions();
  options.keepRanges = takeKeepRanges(words);
  return options;
}

namespace {

// The word cuts of the review that no keep rule protects.
std::vector<CleanupCut> openWordCuts(std::span<const Word> words, const Timeline& timeline,
                                     std::optional<std::string_view> locale, CleanupReview::Options options) {
  // The options came by value, so switching off pauses and earlier takes leaves the caller's set
  // as it was.
  options.pauses = false;
  options.earlierTakes.clear();
  std::vector<CleanupCut> open;
  for (auto& cut : CleanupReview::findCuts(words, timeline, locale, options))
    if (!cut.protectedBy) open.push_back(std::move(cut));
  return open;
}

// Shared by the summary and by pause removal, so both work from the same proposed pauses. It
// starts from the plain defaults, so no keep ranges apply here.
CleanupReview::Options pausesOnly() {
  CleanupReview::Options options = defaultCleanupOptions();
  options.fillers = false;
  return options;
}

}  // namespace

CleanupSummary cleanupSuggestions(std::span<const Word> words, const Timeline& timeline,
                                  std::optional<std::string_view> locale) {
  CleanupSummary summary;
  for (const auto& pause : CleanupReview::findCuts(words, timeline, locale, pausesOnly())) {
    // Adds up the overlap of the pause with each segment. A pause from 1000 to 2000 with segments
    // 0 to 1200 and 1700 to 3000 keeps 200 + 300 = 500 ms; the 0.0 floor stops segments outside
    // the pause from subtracting.
    double kept = 0;
    for (const auto& s : timeline.segments)
      kept += std::max(0.0, std::min(s.sourceEndMs, pause.toMs) - std::max(s.sourceStartMs, pause.fromMs));
    ++summary.pauseCount;
    summary.pauseMs += kept;
  }
  // The row counts hits whether a keep rule protects them or not: those that stay
  // after "Remove" are still listed (as protected) in the review.
  auto hits = Cleanup::fillers(words, locale, Cleanup::editorPauseMs);
  const auto stutters = Cleanup::stutters(words, locale, Cleanup::editorAttemptWords, Cleanup::editorRestartPauseMs);
  hits.insert(hits.end(), stutters.begin(), stutters.end());
  const auto count = static_cast<long long>(words.size());
  for (const auto& hit : hits) {
    // A hit covers from up to but not including to, and is clamped to the word list before
    // anything is indexed.
    const long long from = std::max(0, hit.from);
    const long long to = std::min<long long>(hit.to, count);
    for (long long i = from; i < to; ++i) {
      const Word& word = words[static_cast<std::size_t>(i)];
      // A word is tested at its middle: 1000 to 1400 is looked up at 1200. The first kept word
      // settles the hit, and the break stops longer hits from counting more than once.
      if (timeline.outputMs((word.startMs + word.endMs) * 0.5)) {
        ++summary.hitCount;
        break;
      }
    }
  }
  return summary;
}

std::vector<EditOp> removeFillersOperations(std::span<const Word> words, const Timeline& timeline,
                                            std::optional<std::string_view> locale,
                                            const CleanupReview::Options& options) {
  return chosenCutsOperations(openWordCuts(words, timeline, locale, options), words, timeline);
}

std::vector<EditOp> removeFillersOperations(std::span<const Word> words, const Timeline& timeline,
                                            std::optional<std::string_view> locale) {
  return removeFillersOperations(words, timeline, locale, cleanupOptions(words));
}

std::vector<EditOp> chosenCutsOperations(std::span<const CleanupCut> chosen, std::span<const Word> words,
                                         const Timeline& timeline) {
  auto ops = CleanupCut::mergedRanges(chosen);
  // Without this return, slivers already in the timeline would be cut even though no cut was
  // chosen.
  if (ops.empty()) return ops;
  // What the cuts would leave: word-free slivers between them go in the same step.
  const auto after = EditApplier::apply(ops, timeline);
  for (const auto& sliver : Cleanup::silentSegments(after.timeline.segments, words, Cleanup::editorSliverMs))
    ops.push_back(EditOp(EditOp::CutRange{sliver.lower, sliver.upper}));
  return ops;
}

std::vector<EditOp> removePausesOperations(std::span<const Word> words, const Timeline& timeline,
                                           std::optional<std::string_view> locale) {
  std::vector<EditOp> ops;
  if (words.empty()) return ops;
  bool between = false;
  std::vector<CleanupCut> edges;
  for (auto& cut : CleanupReview::findCuts(words, timeline, locale, pausesOnly())) {
    // Relies on words being in time order. With words from 800 to 9000, a cut from 0 to 680 is an
    // edge, while one from 3000 to 4000 only sets the flag.
    if (cut.toMs <= words.front().startMs || cut.fromMs >= words.back().endMs)
      edges.push_back(std::move(cut));
    else
      between = true;
  }
  // One operation stands for all pauses between words, however many were found.
  if (between) ops.push_back(EditOp(EditOp::RemoveSilences{kCleanupPauseMs, false}));
  for (auto& op : CleanupCut::mergedRanges(edges)) ops.push_back(std::move(op));
  return ops;
}

std::vector<EditOp> keepLastTakesOperations(std::span<const Retake> retakes, const Timeline& timeline) {
  std::vector<EditOp> ops;
  for (const auto& r : Retake::inTimeline(retakes, timeline.segments))
    ops.push_back(EditOp(EditOp::CutRange{r.sourceFromMs, r.sourceToMs}));
  return ops;
}

std::optional<EditOp> removeWordsOperation(std::span<const Word> words, std::ptrdiff_t from, std::ptrdiff_t to) {
  // Hits count words in int.
  if (!validRun(words, from, to) || to >= std::numeric_limits<int>::max()) return std::nullopt;
  // Turns the inclusive run into a hit with an exclusive end: words 3 to 5 become 3 to 6.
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
  // After the last word there is no neighbour, so infinity lets the padded end stand.
  const double nextStart = t + 1 == words.size() ? std::numeric_limits<double>::infinity() : words[t + 1].startMs;
  // With padMs 120, a word from 1000 to 1300 between neighbours ending at 950 and starting at 1350
  // gives 950 to 1350, not 880 to 1420.
  return EditOp{EditOp::RestoreRange{std::max(words[f].startMs - padMs, previousEnd),
                                     std::min(words[t].endMs + padMs, nextStart)}};
}

}  // namespace brevanto
