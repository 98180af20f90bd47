#include "model/timeline/DroneAnalysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "model/timeline/DroneInfo.h"
#include "model/timeline/Timeline.h"
#include "model/timeline/Timemap.h"

namespace brevanto {

namespace {

constexpr std::size_t kFewestSamples = 5;
constexpr double kEarliestRevealMs = 1000;
constexpr double kRevealLeadMs = 500;
constexpr double kLeastMedian = 0.02;
constexpr double kClearReveal = 1.6;
constexpr double kRevealEdge = 0.12;

constexpr double kLeastConfidence = 0.3;
constexpr double kMeasuresAgree = 3;
constexpr double kTiltReachMs = 1500;
constexpr double kTiltSpread = 2.5;
constexpr double kSteadyShare = 0.7;

constexpr double kDefaultRampSpeed = 0.4;
constexpr double kRampHoldMs = 700;
constexpr double kRampEaseMs = 1000;

double upperMedian(std::vector<double> values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

std::string shortest(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
  return text;
}

std::string tenths(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

std::optional<DroneReveal> findReveal(const std::vector<DroneFrameSample>& samples, double edgeFraction) {
  if (samples.size() <= kFewestSamples) return std::nullopt;
  const double first = samples.front().ms, last = samples.back().ms;
  if (!(first < last)) return std::nullopt;
  // Each signal over its clip's usual value, so that a clip that changes all the
  // time doesn't win on size alone.
  std::vector<double> change, saliency;
  for (const auto& s : samples) {
    change.push_back(finiteOr0(s.change));
    saliency.push_back(finiteOr0(s.saliencyChange));
  }
  const double changeMedian = std::max(upperMedian(change), kLeastMedian);
  const double saliencyMedian = std::max(upperMedian(saliency), kLeastMedian);
  const double span = last - first;
  const double from = std::max(first + edgeFraction * span, first + kEarliestRevealMs);
  const double to = last - edgeFraction * span;
  std::optional<std::size_t> best;
  double bestScore = 0;
  bool bestBySaliency = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].ms < from || samples[i].ms > to) continue;
    const double byChange = change[i] / changeMedian, bySaliency = saliency[i] / saliencyMedian;
    const double score = std::max(byChange, bySaliency);
    if (!best || score > bestScore) {
      best = i;
      bestScore = score;
      bestBySaliency = bySaliency > byChange;
    }
  }
  if (!best) return std::nullopt;
  DroneReveal reveal;
  reveal.ms = std::max(samples[*best].ms - kRevealLeadMs, first);
  reveal.strength = std::round(bestScore * 100) / 100;
  reveal.why = bestBySaliency ? "what draws the eye changes most here" : "the picture changes most here";
  return reveal;
}

std::vector<double> levelPoints(const std::vector<DroneFrameSample>& samples) {
  struct Point {
    double ms, tilt;
  };
  std::vector<Point> points;
  for (const auto& s : samples) {
    if (!s.horizon || !s.horizonConfidence || !s.skyLine) continue;
    if (!(*s.horizonConfidence >= kLeastConfidence) || !(std::fabs(*s.horizon - *s.skyLine) <= kMeasuresAgree))
      continue;
    points.push_back({s.ms, (*s.horizon + *s.skyLine) / 2});
  }
  std::vector<double> out;
  out.reserve(samples.size());
  for (const auto& s : samples) {
    std::vector<double> near;
    for (const Point& p : points)
      if (std::fabs(p.ms - s.ms) <= kTiltReachMs) near.push_back(p.tilt);
    if (near.size() < 3) {
      out.push_back(0);
      continue;
    }
    const double median = upperMedian(near);
    const auto close = std::ranges::count_if(near, [&](double t) { return std::fabs(t - median) <= kTiltSpread; });
    const auto needed = static_cast<std::ptrdiff_t>(std::ceil(kSteadyShare * static_cast<double>(near.size())));
    out.push_back(close >= needed ? median : 0.0);
  }
  return out;
}

std::vector<AerialFrame::Point> framingPoints(const std::vector<DroneFrameSample>& samples,
                                              AerialFrame::Follow follow) {
  const std::vector<double> rolls = levelPoints(samples);
  std::vector<AerialFrame::Point> points;
  points.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool scene = follow == AerialFrame::Follow::scene;
    points.push_back({samples[i].ms, scene ? samples[i].focusX : 0.5, scene ? samples[i].focusY : 0.5, rolls[i]});
  }
  return points;
}

std::vector<AerialFrame::Point> followingSubject(std::vector<AerialFrame::Point> points,
                                                 const std::vector<TrackedPoint>& tracked) {
  if (tracked.empty()) return points;
  for (auto& p : points) {
    const TrackedPoint* nearest = &tracked.front();
    for (const auto& t : tracked)
      if (std::fabs(t.ms - p.ms) < std::fabs(nearest->ms - p.ms)) nearest = &t;  // the earlier wins a tie
    p.x = nearest->x;
    p.y = nearest->y;
  }
  return points;
}

double revealRampSpeed(const std::optional<DroneInfo>& drone, double timelineFps) {
  double speed = kDefaultRampSpeed;
  if (drone && !drone->conformed && drone->fileFps && timelineFps > 0 && *drone->fileFps >= 2 * timelineFps - 0.5)
    speed = timelineFps / *drone->fileFps;
  return std::clamp(speed, Timeline::slowestSpeed, Timeline::fastestSpeed);
}

double playingMediaMs(const TrackItem& item, double fileDurationMs) {
  const auto map = item.timemap();
  const double shown = map ? map->map(item.durationMs) : item.durationMs;
  double usable = fileDurationMs - item.inMs;
  if (item.mediaDurationMs) usable = std::min(usable, *item.mediaDurationMs - item.inMs);
  const double bound = std::min(usable, shown);
  return std::isfinite(bound) && bound > 0 ? bound : 0.0;
}

RevealRamp revealRamp(const TrackItem& item, const std::vector<DroneFrameSample>& samples, double fileDurationMs,
                      std::optional<double> atMs, double timelineFps) {
  const double bound = playingMediaMs(item, fileDurationMs);
  double moment = bound / 2;
  std::string description;
  if (atMs) {
    moment = *atMs;
    description = "at the moment asked for";
  } else {
    std::vector<DroneFrameSample> playing;
    for (const auto& s : samples)
      if (s.ms >= item.inMs && s.ms <= item.inMs + bound) playing.push_back(s);
    const auto reveal = findReveal(playing, kRevealEdge);
    if (reveal && reveal->strength >= kClearReveal) {
      moment = reveal->ms - item.inMs;
      description = "the reveal at " + tenths(reveal->ms / 1000) + " s: " + reveal->why + " (" +
                    shortest(reveal->strength) + "\u00D7 the clip's usual change)";
    } else {
      description = "no clear reveal in the picture: the ramp sits in the middle";
    }
  }
  ClipRamp ramp;
  ramp.atMs = std::isfinite(moment) && moment > 0 ? moment : 0.0;
  ramp.speed = revealRampSpeed(item.drone, timelineFps);
  ramp.holdMs = kRampHoldMs;
  ramp.easeMs = kRampEaseMs;
  return RevealRamp{item.settingSpeed(1, ramp), ramp, std::move(description)};
}

}  // namespace brevanto
