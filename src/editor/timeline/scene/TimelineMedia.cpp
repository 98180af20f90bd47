/*
 * Looks up, without changing the media, the loudest level in a stretch of sound and the thumbnail
 * to show at a moment.
 */
#include "editor/timeline/scene/TimelineMedia.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

// With 100 levels over 10000 ms, 250 to 260 ms falls inside level 2, and the minimum of one index
// still reads it. A stretch past the end gives 0.
float Waveform::peak(double fromMs, double toMs) const {
  if (!drawable()) return 0;
  const double n = static_cast<double>(levels.size());
  const double i0 = std::max(0.0, std::floor(fromMs / durationMs * n));
  const double i1 = std::min(n, std::max(i0 + 1, std::floor(toMs / durationMs * n)));
  if (!(i0 < i1)) return 0;
  const auto first = levels.begin() + static_cast<std::ptrdiff_t>(i0);
  const auto last = levels.begin() + static_cast<std::ptrdiff_t>(i1);
  return *std::max_element(first, last);
}

// Answers -1 without frames, so check before indexing.
std::ptrdiff_t Filmstrip::frameIndex(double t) const {
  if (frames.empty()) return -1;
  const auto after =
      std::upper_bound(frames.begin(), frames.end(), t, [](double time, const Frame& frame) { return time < frame.t; });
  return after == frames.begin() ? 0 : (after - frames.begin()) - 1;
}

}  // namespace brevanto
