/*
 * Turns raw start and end times of speech into ordered spans, then answers for one moment how
 * visible the camera is, from 0 to 1. cameraPresence relies on the order and the gaps that
 * speechSpans leaves, since it finds the silence around a moment in one forward pass.
 */
#include "model/composition/SpeechPresence.h"

#include <algorithm>

namespace brevanto {

namespace {

constexpr double kMergeGapMs = 1000;
constexpr double kLongSilenceMs = 3000;
constexpr double kFadeOutDelayMs = 500;
constexpr double kFadeMs = 300;
constexpr double kFadeInLeadMs = 600;
constexpr double kShortestHiddenMs = 600;

}  // namespace

std::vector<SpeechSpan> speechSpans(std::vector<std::pair<double, double>> pairs) {
  // Merging looks back at the last span only, so the pairs must be in start order first.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SpeechSpan> out;
  for (const auto& [start, end] : pairs) {
    if (!(start < end)) continue;
    // Overlapping pairs give a negative gap and merge too; the larger end is kept, so a pair lying
    // inside the span does not shorten it.
    if (!out.empty() && start - out.back().endMs < kMergeGapMs)
      out.back().endMs = std::max(out.back().endMs, end);
    else
      out.push_back({start, end});
  }
  return out;
}

double cameraPresence(const std::vector<SpeechSpan>& speech, double t, double durationMs) {
  bool hasPrevious = false, hasNext = false;
  double previousEnd = 0, nextStart = durationMs;
  for (const auto& s : speech) {
    if (s.startMs <= t && t <= s.endMs) return 1;
    if (s.endMs <= t) {
      hasPrevious = true;
      previousEnd = s.endMs;
    } else if (s.startMs > t && !hasNext) {
      hasNext = true;
      nextStart = s.startMs;
    }
  }
  // Without speech the silence is the whole edit: shown throughout below 3000 ms, otherwise hidden
  // throughout.
  if (nextStart - previousEnd < kLongSilenceMs) return 1;
  const double hiddenFrom = hasPrevious ? previousEnd + kFadeOutDelayMs + kFadeMs : previousEnd;
  const double hiddenTo = hasNext ? nextStart - kFadeInLeadMs : nextStart;
  if (hiddenTo - hiddenFrom < kShortestHiddenMs) return 1;
  // With speech ending at 10000 and resuming at 20000, the fade out runs from 10500 to 10800 (0.5
  // at 10650) and the fade in from 19400 to 19700.
  const double fadeOut = hasPrevious ? std::clamp(1 - (t - (previousEnd + kFadeOutDelayMs)) / kFadeMs, 0.0, 1.0) : 0.0;
  const double fadeIn = hasNext ? std::clamp((t - (nextStart - kFadeInLeadMs)) / kFadeMs, 0.0, 1.0) : 0.0;
  return std::max(fadeOut, fadeIn);
}

}  // namespace brevanto
