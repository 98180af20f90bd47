#include "model/timeline/DroneAnalysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/Json.h"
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

// ---- telemetry, flight shape, reveals and the camera move ---------------------------

namespace brevanto {

namespace {

constexpr double kEarthRadiusMetres = 6371000;
constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kFewestAltitudes = 3;
// Moves of at least this much count between positions (GPS wanders by about this).
constexpr double kLeastStepMetres = 0.5;
constexpr double kOrbitTurning = 180;
constexpr double kOrbitRadius = 5;
constexpr double kRiseMetresPerSecond = 0.3;
constexpr double kDronieClimb = 8;
constexpr double kDronieAway = 8;
constexpr double kStillChange = 0.01;
constexpr double kTopDownShare = 0.8;
constexpr double kTrackingFocusSpread = 0.08;
constexpr double kTrackingMove = 0.15;

double radians(double degrees) { return degrees * kPi / 180; }

// Metres east and north of a reference point (small areas: flat).
std::pair<double, double> metresFrom(double lat0, double lon0, double lat, double lon) {
  return {radians(lon - lon0) * kEarthRadiusMetres * std::cos(radians(lat0)), radians(lat - lat0) * kEarthRadiusMetres};
}

double mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / double(values.size());
}

double spread(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  const double m = mean(values);
  double sum = 0;
  for (double v : values) sum += (v - m) * (v - m);
  return std::sqrt(sum / double(values.size()));
}

}  // namespace

std::vector<double> DroneTelemetry::climbPerFrame(const std::vector<DroneFrameSample>& frames) const {
  std::vector<std::pair<double, double>> altitudes;  // ms, metres
  for (const Sample& s : samples)
    if (s.relativeAltitude) altitudes.emplace_back(s.t * 1000, *s.relativeAltitude);
  if (altitudes.size() < kFewestAltitudes) return {};
  std::vector<double> climb;
  climb.reserve(frames.size());
  for (const DroneFrameSample& f : frames) {
    // The samples on either side of the frame (the two nearest at the ends).
    auto after = std::ranges::lower_bound(altitudes, f.ms, {}, &std::pair<double, double>::first);
    if (after == altitudes.begin()) ++after;
    if (after == altitudes.end()) --after;
    const auto before = std::prev(after);
    const double seconds = (after->first - before->first) / 1000;
    climb.push_back(seconds > 0 ? (after->second - before->second) / seconds : 0.0);
  }
  return climb;
}

std::optional<FlightGeometry> DroneTelemetry::flightGeometry() const {
  std::vector<const Sample*> placed;
  for (const Sample& s : samples)
    if (s.latitude && s.longitude) placed.push_back(&s);
  if (placed.size() < 2) return std::nullopt;
  const double lat0 = *placed.front()->latitude, lon0 = *placed.front()->longitude;
  std::vector<std::pair<double, double>> points;
  for (const Sample* s : placed) points.push_back(metresFrom(lat0, lon0, *s->latitude, *s->longitude));
  FlightGeometry g;
  std::optional<double> heading;
  std::pair<double, double> last = points.front();
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double dx = points[i].first - last.first, dy = points[i].second - last.second;
    const double step = std::hypot(dx, dy);
    if (step < kLeastStepMetres) continue;
    g.pathMetres += step;
    const double h = std::atan2(dy, dx) * 180 / kPi;
    if (heading) {
      double turn = h - *heading;
      while (turn > 180) turn -= 360;
      while (turn < -180) turn += 360;
      g.turningDegrees += std::abs(turn);
    }
    heading = h;
    last = points[i];
  }
  double cx = 0, cy = 0;
  for (const auto& [x, y] : points) {
    cx += x;
    cy += y;
  }
  cx /= double(points.size());
  cy /= double(points.size());
  std::vector<double> distances;
  for (const auto& [x, y] : points) distances.push_back(std::hypot(x - cx, y - cy));
  g.radiusMetres = mean(distances);
  g.awayMetres = std::hypot(points.back().first, points.back().second);
  std::optional<double> firstAltitude, lastAltitude;
  for (const Sample& s : samples)
    if (s.relativeAltitude) {
      if (!firstAltitude) firstAltitude = s.relativeAltitude;
      lastAltitude = s.relativeAltitude;
    }
  if (firstAltitude && lastAltitude) g.climbMetres = *lastAltitude - *firstAltitude;
  return g;
}

std::vector<DroneReveal> RevealFinder::find(const std::vector<DroneFrameSample>& samples,
                                            const std::vector<double>& climb, double edgeFraction) {
  auto reveal = findReveal(samples, edgeFraction);
  if (!reveal || reveal->strength < kClearReveal) return {};
  if (climb.size() == samples.size()) {
    // The climb over the second before and after the reveal.
    std::vector<double> around;
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (std::abs(samples[i].ms - reveal->ms) <= 1000) around.push_back(climb[i]);
    if (mean(around) >= kRiseMetresPerSecond) reveal->why += " as the drone rises";
  }
  return {*reveal};
}

DroneMove classifyDroneMove(const std::vector<DroneFrameSample>& samples, const std::optional<FlightGeometry>& geometry,
                            const std::vector<DroneReveal>& reveals) {
  if (samples.empty()) return DroneMove::still;
  if (geometry && geometry->turningDegrees >= kOrbitTurning && geometry->radiusMetres >= kOrbitRadius)
    return DroneMove::orbit;
  if (!reveals.empty()) {
    const bool rising = reveals.front().why.ends_with("as the drone rises") ||
                        (geometry && geometry->climbMetres >= kDronieClimb && geometry->awayMetres < kDronieAway);
    return rising ? DroneMove::riseReveal : DroneMove::pushReveal;
  }
  if (geometry && geometry->climbMetres >= kDronieClimb && geometry->awayMetres >= kDronieAway)
    return DroneMove::dronie;
  std::vector<double> change, focusX, focusY;
  std::size_t withoutHorizon = 0;
  for (const DroneFrameSample& s : samples) {
    change.push_back(std::isfinite(s.change) ? s.change : 0.0);
    focusX.push_back(s.focusX);
    focusY.push_back(s.focusY);
    if (!s.horizon && !s.skyLine) ++withoutHorizon;
  }
  if (mean(change) < kStillChange) return DroneMove::still;
  if (double(withoutHorizon) >= kTopDownShare * double(samples.size())) return DroneMove::topDown;
  // Attention held steady on one point of a moving picture: following a subject.
  if (spread(focusX) + spread(focusY) < kTrackingFocusSpread && mean(change) >= kTrackingMove)
    return DroneMove::tracking;
  const std::size_t half = change.size() / 2;
  const double early = mean({change.begin(), change.begin() + std::ptrdiff_t(half)});
  const double late = mean({change.begin() + std::ptrdiff_t(half), change.end()});
  return late < early ? DroneMove::pullOut : DroneMove::pushIn;
}

}  // namespace brevanto
