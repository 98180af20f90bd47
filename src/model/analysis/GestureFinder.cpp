/*
 * Finds hand gestures held over time. sampleTimes lays out the moments to look at, classify turns
 * one hand's finger points into a sample, and gestures joins equal samples into runs and keeps
 * those held long enough. The step given to gestures should be the spacing of the samples, since
 * it decides when a run breaks.
 */
#include "model/analysis/GestureFinder.h"

#include <algorithm>
#include <cmath>

namespace brevanto::GestureFinder {

namespace {

constexpr double kThumbReach = 1.08;
constexpr double kFingerReach = 1.15;
// Allows for uneven sample times but not for a missing sample: at a 200 ms step a gap of 320 ms
// continues a run, one of 400 ms ends it.
constexpr double kRunGapSteps = 1.6;

// Positions in Fingers and in the result of extendedFingers; both must keep this order.
enum { thumb, index, middle, ring, little };

double distance(double ax, double ay, Point b) { return std::hypot(b.x - ax, b.y - ay); }

}  // namespace

std::vector<double> sampleTimes(std::span<const std::pair<double, double>> stretches, std::size_t maxSamples,
                                double stepMs) {
  std::vector<double> times;
  // A step that does not move forward would never reach a stretch's end.
  if (!(stepMs > 0) || !std::isfinite(stepMs)) return times;
  for (const auto& [from, to] : stretches) {
    if (!std::isfinite(from) || !std::isfinite(to) || from > to) continue;
    for (std::size_t n = 0; times.size() < maxSamples; ++n) {
      // Multiplied rather than summed, so rounding errors do not build up. The end is included: 0
      // to 400 by 200 gives 0, 200 and 400. All stretches share maxSamples, earlier ones first.
      const double at = from + stepMs * static_cast<double>(n);
      if (at > to) break;
      times.push_back(at);
    }
  }
  return times;
}

std::array<bool, 5> extendedFingers(const Fingers& fingers, double wristX, double wristY) {
  std::array<bool, 5> out{};
  for (std::size_t i = 0; i < fingers.size(); ++i) {
    const double reach = i == thumb ? kThumbReach : kFingerReach;
    // A ratio of two distances from the wrist, so the hand's size in the picture does not matter.
    out[i] = distance(wristX, wristY, fingers[i].tip) > distance(wristX, wristY, fingers[i].middle) * reach;
  }
  return out;
}

std::optional<Sample> classify(const Fingers& fingers, double wristX, double wristY, double atMs) {
  const auto up = extendedFingers(fingers, wristX, wristY);
  // The thumb is ignored here and in the count below, so index and thumb together still mean
  // pointing.
  if (up[index] && !up[middle] && !up[ring] && !up[little])
    return Sample{atMs, Kind::point, 1, fingers[index].tip.x, fingers[index].tip.y};
  const double x = (wristX + fingers[middle].middle.x) / 2;
  const double y = (wristY + fingers[middle].middle.y) / 2;
  // Five extended fingers that fail the wrist test fall through and become a count of 4.
  if (std::ranges::all_of(up, [](bool b) { return b; }) && wristY > fingers[middle].tip.y)
    return Sample{atMs, Kind::palm, 5, x, y};
  const int counted = (up[index] ? 1 : 0) + (up[middle] ? 1 : 0) + (up[ring] ? 1 : 0) + (up[little] ? 1 : 0);
  if (up[index] && counted >= 2 && counted <= 4) return Sample{atMs, Kind::count, counted, x, y};
  return std::nullopt;
}

std::vector<Gesture> gestures(std::vector<Sample> samples, double stepMs, double minMs, double gapMs) {
  std::ranges::stable_sort(samples, {}, &Sample::atMs);
  std::vector<Gesture> kept;
  struct Run {
    Kind kind;
    int fingers;
    double fromMs, toMs;
    double sumX = 0, sumY = 0;
    int count = 0;
  };
  std::optional<Run> run;
  const auto close = [&] {
    if (!run) return;
    const bool longEnough = run->toMs - run->fromMs >= minMs;
    // Measured from the last gesture kept, so a run that was dropped does not hold back the next.
    const bool apart = kept.empty() || run->fromMs - kept.back().toMs >= gapMs;
    if (longEnough && apart)
      kept.push_back({run->kind, run->fromMs, run->toMs, run->fingers, run->sumX / run->count, run->sumY / run->count});
    run.reset();
  };
  std::optional<double> previousMs;
  for (const Sample& s : samples) {
    const bool continues = run && run->kind == s.kind && run->fingers == s.fingers && previousMs &&
                           s.atMs - *previousMs <= kRunGapSteps * stepMs;
    if (!continues) {
      close();
      run = Run{s.kind, s.fingers, s.atMs, s.atMs};
    }
    run->toMs = s.atMs;
    run->sumX += s.x, run->sumY += s.y;
    ++run->count;
    previousMs = s.atMs;
  }
  // The last run has no later sample to close it.
  close();
  return kept;
}

}  // namespace brevanto::GestureFinder
