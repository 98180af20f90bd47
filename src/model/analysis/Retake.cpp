#include "model/analysis/Retake.h"

#include <algorithm>

namespace brevanto {

namespace {

// Less than this of a retake left in the edit is a remnant of a cut, not the take.
constexpr double kOverlapMs = 50;

}  // namespace

std::vector<Retake> Retake::inTimeline(std::span<const Retake> retakes, std::span<const Timeline::Segment> segments) {
  std::vector<Retake> out;
  for (const auto& retake : retakes) {
    const bool kept = std::any_of(segments.begin(), segments.end(), [&](const Timeline::Segment& s) {
      return s.sourceEndMs > retake.sourceFromMs + kOverlapMs && s.sourceStartMs < retake.sourceToMs - kOverlapMs;
    });
    if (kept) out.push_back(retake);
  }
  return out;
}

}  // namespace brevanto
