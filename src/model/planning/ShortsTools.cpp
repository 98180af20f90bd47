/*
 * Both measures walk the segments in source time: one sums played lengths, the other looks for a
 * single holding segment.
 */
#include "model/planning/ShortsTools.h"

#include <algorithm>

namespace brevanto {

double ShortsTools::passageLengthMs(double fromMs, double toMs, std::span<const Timeline::Segment> segments) {
  double total = 0;
  for (const auto& s : segments) {
    const double overlap = std::min(toMs, s.sourceEndMs) - std::max(fromMs, s.sourceStartMs);
    // A range apart from the segment gives a negative overlap; 3000 ms at speed 1.5 adds 2000 ms.
    if (overlap > 0) total += overlap / s.measuredSpeed();
  }
  return total;
}

bool ShortsTools::spanIsKept(std::span<const Timeline::Segment> segments, double fromMs, double toMs) {
  return std::any_of(segments.begin(), segments.end(), [&](const Timeline::Segment& s) {
    return s.sourceStartMs <= fromMs + keptSlackMs && s.sourceEndMs >= toMs - keptSlackMs;
  });
}

}  // namespace brevanto
