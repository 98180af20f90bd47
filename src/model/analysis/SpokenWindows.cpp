/*
 * Collects word ranges first, the hook ahead of the key phrases' sentences, then turns each valid
 * range into a time window, and last sorts and cuts the list. The gathering order matters: of two
 * overlapping windows the one gathered first stays, so the hook wins over a phrase.
 */
#include "model/analysis/SpokenWindows.h"

#include <algorithm>

#include "model/analysis/Sentences.h"

namespace brevanto {

namespace {

constexpr double kPauseMs = 1200;
constexpr double kLeastPauseMs = 500;
constexpr double kLongestMs = 12000;
constexpr std::size_t kMostWindows = 8;

}  // namespace

std::vector<PersonLook::Window> spokenWindows(std::span<const Word> words, const TakeMoments& within) {
  std::vector<WordRange> candidates;
  if (within.hook) candidates.push_back(within.hook->words);
  if (!within.keyPhrases.empty()) {
    const std::vector<WordRange> sentences = sentenceRanges(words, kPauseMs, kLeastPauseMs, kLongestMs);
    for (const TakeMoments::Phrase& phrase : within.keyPhrases) {
      // Sentences run in order and touch: the one holding a word is the last that
      // starts at or before it.
      const int at = phrase.words.first;
      // With sentences starting at words 0, 5 and 9, word 7 gives the one at 9, and the step back
      // gives the one at 5.
      auto it = std::ranges::upper_bound(sentences, at, {}, &WordRange::first);
      if (it == sentences.begin()) continue;
      --it;
      if (it->first <= at && at <= it->last) candidates.push_back(*it);
    }
  }
  std::vector<PersonLook::Window> windows;
  const auto count = static_cast<long long>(words.size());
  for (const WordRange& range : candidates) {
    if (range.first < 0 || range.first > range.last || range.last >= count) continue;
    const PersonLook::Window window{words[std::size_t(range.first)].startMs, words[std::size_t(range.last)].endMs};
    // Strict comparisons let windows that only touch both stay, such as 0 to 1000 and 1000 to
    // 2000.
    const bool overlaps = std::ranges::any_of(windows, [&](const PersonLook::Window& taken) {
      return window.toMs > taken.fromMs && taken.toMs > window.fromMs;
    });
    if (!overlaps) windows.push_back(window);
  }
  std::ranges::stable_sort(windows, {}, &PersonLook::Window::fromMs);
  // The cut follows the sort, so the earliest windows stay.
  if (windows.size() > kMostWindows) windows.resize(kMostWindows);
  return windows;
}

}  // namespace brevanto
