// Cuts moved onto the beats of the edit's music.
#include <cmath>
#include <cstdlib>

#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

constexpr double kShortestPieceMs = 100;  // of source, on either side of a moved cut
constexpr double kSameTakeMs = 1;         // closer than this in the source: one take, split

// The first of the nearest beats to t (beats ascending).
double nearestBeat(std::span<const double> beats, double t) {
  double best = beats.front();
  for (double b : beats)
    if (std::abs(b - t) < std::abs(best - t)) best = b;
  return best;
}

}  // namespace

Timeline::BeatSnap Timeline::snapCutsToBeats(std::span<const double> beatsMs, double toleranceMs) const {
  BeatSnap out{*this, 0};
  if (beatsMs.empty() || segments.empty()) return out;
  auto& segs = out.timeline.segments;
  double before = 0;  // edit time at which segment c − 1 starts, as changed so far
  for (std::size_t c = 1; c < segs.size(); before += segs[c - 1].outputLengthMs(), ++c) {
    const double cut = before + segs[c - 1].outputLengthMs();
    const double shift = nearestBeat(beatsMs, cut) - cut;
    if (!(std::abs(shift) >= 1 && std::abs(shift) <= toleranceMs)) continue;
    Segment& prev = segs[c - 1];
    Segment& next = segs[c];
    const double newEnd = prev.sourceEndMs + shift * prev.speed;
    if (!(newEnd >= 0 && newEnd - prev.sourceStartMs >= kShortestPieceMs && newEnd <= sourceDurationMs)) continue;
    if (std::abs(prev.sourceEndMs - next.sourceStartMs) < kSameTakeMs) {
      if (!(next.sourceEndMs - newEnd >= kShortestPieceMs)) continue;
      next.sourceStartMs = newEnd;
    }
    prev.sourceEndMs = newEnd;
    ++out.moved;
  }
  return out;
}

}  // namespace brevanto
