/*
 * Reads drone footage from per-frame samples and optional telemetry: how far the horizon tilts,
 * where the view opens up, what move the camera makes, and which slow-motion ramp suits the clip.
 * Tilt flows from levelPoints into steadyHorizon and framingPoints, whose points followingSubject
 * can re-aim at a tracked subject. RevealFinder::find scores the samples, and its result feeds
 * both revealRamp and classifyDroneMove. readDroneClip ties the second half together: telemetry
 * becomes climbs for the reveal and a flight geometry for the move, and the reveal must come first
 * because the move rules use it. Samples are expected in time order, and medians carry most
 * decisions so that single bad frames have little effect.
 */
#include "model/timeline/DroneAnalysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "foundation/Json.h"
#include "model/timeline/DroneInfo.h"
#include "model/timeline/Timeline.h"
#include "model/timeline/Timemap.h"

namespace brevanto {

namespace {

// Compared with <=, so find needs at least six samples.
constexpr std::size_t kFewestSamples = 5;
constexpr double kEarliestRevealMs = 1000;
constexpr double kRevealLeadMs = 500;
// Floor for the divisor of a reveal's strength, so a nearly motionless clip does not turn a tiny
// peak into a large ratio.
constexpr double kLeastMedian = 0.02;

// Shared by levelPoints and classifyDroneMove: changing it moves both the tilt readings and the
// share of frames that count as showing a horizon.
constexpr double kLeastConfidence = 0.3;
constexpr double kMeasuresAgree = 3;
// Reaches to each side of a sample, so a tilt is judged over up to three seconds.
constexpr double kTiltReachMs = 1500;
constexpr double kTiltSpread = 2.5;
constexpr double kSteadyShare = 0.7;

constexpr double kDefaultRampSpeed = 0.4;
constexpr double kRampHoldMs = 700;
constexpr double kRampEaseMs = 1000;

// Takes its own copy because nth_element reorders it. The list must not be empty, since the middle
// element is dereferenced, and must hold no NaN, which has no place in the ordering. An even count
// gives the upper of the two middle values: {1, 2, 3, 4} gives 3.
double upperMedian(std::vector<double> values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// Keeps NaN and infinity out of the maxima, sums and medians below, where one such value would
// spoil the whole result.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

// Uses the fewest digits that read back as the same number, and keeps a decimal point on whole
// ones: 1.35 stays "1.35", 2 becomes "2.0".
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

// Fits a line to the lower edge of the set area that hangs from the top of the mask, stored row by
// row. The slope is the median over pairs of columns and the offset the median of what remains, so
// trees or towers in a minority of columns barely move it. The result is in degrees.
std::optional<double> DroneFrameSample::skyLineAngle(const std::vector<bool>& mask, int width, int height) {
  // Eight columns or more keep width / 8 at one or above, so no pair of points below can share an
  // x and divide by zero. The size check keeps the mask lookups in range.
  if (width <= 7 || height <= 7 || mask.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return std::nullopt;
  struct Point {
    double x, y;
  };
  std::vector<Point> points;
  for (int x = 0; x < width; ++x) {
    int y = 0;
    while (y < height && mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x]) ++y;
    // A column counts only if its edge lies inside the picture: one set for fewer than two rows
    // from the top, or down to the last row or the one before it, shows no usable edge.
    if (y < height - 1 && y > 1) points.push_back({double(x), double(y)});
  }
  // At least half the columns must show an edge: 32 of 64.
  if (2 * points.size() < static_cast<std::size_t>(width)) return std::nullopt;
  // Close columns are not paired, because a one-pixel step between neighbours would read as a
  // steep slope.
  const int apart = width / 8;
  std::vector<double> slopes;
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      if (points[j].x - points[i].x >= apart)
        slopes.push_back((points[j].y - points[i].y) / (points[j].x - points[i].x));
  if (slopes.empty()) return std::nullopt;
  const double slope = upperMedian(std::move(slopes));
  std::vector<double> intercepts, residuals;
  for (const Point& p : points) intercepts.push_back(p.y - slope * p.x);
  const double intercept = upperMedian(std::move(intercepts));
  for (const Point& p : points) residuals.push_back(std::fabs(p.y - (slope * p.x + intercept)));
  // Half the edge points or more must lie near the line, within 2% of the height but never less
  // than one pixel: 2 pixels at height 100, 1 at height 40. A ragged edge gives no angle.
  if (upperMedian(std::move(residuals)) > std::max(1.0, 0.02 * height)) return std::nullopt;
  // Rows count downwards, so the sign is flipped to make a line that rises to the right positive.
  // An edge that drops 10 pixels over 100 columns gives about -5.7.
  return std::atan(-slope) * 180 / std::numbers::pi;
}

// Scales by the largest value so that measures with different units can be added. Without a
// positive value everything becomes 0, which avoids dividing by zero.
std::vector<double> RevealFinder::normalized(const std::vector<double>& values) {
  const double largest = values.empty() ? 0 : *std::ranges::max_element(values);
  std::vector<double> out(values.size(), 0.0);
  if (!(largest > 0)) return out;
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i] / largest;
  return out;
}

// Scores each sample, smooths the scores, and takes the highest one away from the clip's ends.
// Gives nothing for too few samples, for no time span, or when no sample falls inside the allowed
// stretch.
std::optional<RevealFinder::Reveal> RevealFinder::find(const std::vector<DroneFrameSample>& samples,
                                                       const std::vector<double>* climbs, double edgeFraction) {
  const std::size_t n = samples.size();
  if (n <= kFewestSamples) return std::nullopt;
  const double first = samples.front().ms, last = samples.back().ms;
  if (!(first < last)) return std::nullopt;
  // Climbs count only one to a sample: a list of another length belongs to other frames.
  const bool climbing = climbs && climbs->size() == n;
  std::vector<double> saliency, change, climb;
  for (std::size_t i = 0; i < n; ++i) {
    saliency.push_back(finiteOr0(samples[i].saliencyChange));
    change.push_back(finiteOr0(samples[i].change));
    if (climbing) climb.push_back(std::max(finiteOr0((*climbs)[i]), 0.0));  // a descent is no climb
  }
  const std::vector<double> S = normalized(saliency), C = normalized(change), K = normalized(climb);
  std::vector<double> score(n);
  // The weights add up to 1 either way: without climbs their 0.15 goes to the mean of the other
  // two measures, so scores stay on the same scale.
  for (std::size_t i = 0; i < n; ++i)
    score[i] = 0.55 * S[i] + 0.3 * C[i] + 0.15 * (climbing ? K[i] : (S[i] + C[i]) / 2);
  std::vector<double> smoothed(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Averages a sample with its neighbours, two values at the ends and three elsewhere. The test
    // for 0 matters because i - 1 would wrap around on an unsigned index.
    const std::size_t from = i == 0 ? 0 : i - 1, to = std::min(i + 1, n - 1);
    double sum = 0;
    for (std::size_t k = from; k <= to; ++k) sum += score[k];
    smoothed[i] = sum / double(to - from + 1);
  }
  const double span = last - first;
  // The start is held back by the edge share or one second, whichever is longer. With a share of
  // 0.1 and a 4 s span the stretch runs from 1000 ms to 3600 ms after the first sample.
  const double lower = std::max(first + edgeFraction * span, first + kEarliestRevealMs);
  const double upper = last - edgeFraction * span;
  std::optional<std::size_t> best;
  std::vector<double> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(samples[i].ms >= lower && samples[i].ms <= upper)) continue;
    candidates.push_back(smoothed[i]);
    // The strict comparison keeps the earliest of equal peaks.
    if (!best || smoothed[i] > smoothed[*best]) best = i;
  }
  if (!best) return std::nullopt;
  // Strength is the peak measured against the usual score within the stretch: a peak of 0.6 over a
  // median of 0.3 gives 2. With a median of 0.005 the floor applies, and a peak of 0.03 gives 1.5.
  const double scale = std::max(kLeastMedian, upperMedian(std::move(candidates)));
  Reveal reveal;
  reveal.strength = std::round(smoothed[*best] / scale * 100) / 100;
  // Placed slightly ahead of the peak so the change itself is still to come, but not before the
  // first sample.
  reveal.ms = std::max(first, samples[*best].ms - kRevealLeadMs);
  reveal.why = S[*best] < C[*best] ? "the picture changes most here" : "what draws the eye changes most here";
  if (climbing) reveal.why += ", with the climb";
  return reveal;
}

// Gives one tilt for each sample, in the same order, which framingPoints relies on when it indexes
// the result. 0 stands for no dependable tilt nearby.
std::vector<double> levelPoints(const std::vector<DroneFrameSample>& samples) {
  struct Point {
    double ms, tilt;
  };
  std::vector<Point> points;
  for (const auto& s : samples) {
    if (!s.horizon || !s.horizonConfidence || !s.skyLine) continue;
    // Both tests are negated so that NaN fails them. A sample counts only when its two independent
    // readings agree, and then their mean is used.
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
    // Rounded up, so small groups must agree more strictly: all 3 of 3, 3 of 4, 4 of 5. A
    // scattered group means the tilt is changing or misread, and gives 0.
    const auto needed = static_cast<std::ptrdiff_t>(std::ceil(kSteadyShare * static_cast<double>(near.size())));
    out.push_back(close >= needed ? median : 0.0);
  }
  return out;
}

// One tilt for the whole clip, to a tenth. Zeros are dropped first because levelPoints uses them
// for "unknown", and they would otherwise pull the median towards level.
std::optional<double> steadyHorizon(const std::vector<DroneFrameSample>& samples) {
  std::vector<double> steady;
  for (double tilt : levelPoints(samples))
    if (tilt != 0) steady.push_back(tilt);
  if (steady.empty()) return std::nullopt;
  return std::round(upperMedian(std::move(steady)) * 10) / 10;
}

std::pair<double, double> aimPoint(const DroneFrameSample& sample, AerialFrame::Follow follow) {
  if (follow == AerialFrame::Follow::scene) return {sample.focusX, sample.focusY};
  return {0.5, 0.5};
}

std::vector<AerialFrame::Point> framingPoints(const std::vector<DroneFrameSample>& samples,
                                              AerialFrame::Follow follow) {
  const std::vector<double> rolls = levelPoints(samples);
  std::vector<AerialFrame::Point> points;
  points.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto [x, y] = aimPoint(samples[i], follow);
    points.push_back({samples[i].ms, x, y, rolls[i]});
  }
  return points;
}

// Replaces only the aim and keeps each point's time and roll. It takes the nearest tracked
// position without blending, so points before or after the tracking hold its closest end. No
// tracking leaves the points as they were.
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

// The media time the item really plays from its in point: what its duration asks for, cut to what
// the file and the item's own media length still hold. A 10 s file entered at 2 s and asked for 9
// s yields 8 s. Nothing usable gives 0.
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
    // Only samples the item plays may compete; a reveal in a trimmed-away part would put the ramp
    // where nothing is shown.
    for (const auto& s : samples)
      if (s.ms >= item.inMs && s.ms <= item.inMs + bound) playing.push_back(s);
    const auto reveal = RevealFinder::find(playing, nullptr);
    if (reveal && reveal->strength >= RevealFinder::kStrong) {
      // Samples are timed from the start of the file, the ramp from the item's in point: a reveal
      // at 7000 ms with an in point of 4000 ms puts the ramp at 3000. The description keeps the
      // file time.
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

// ---- telemetry, flight shape and the camera move ------------------------------------

namespace brevanto {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMetresPerDegree = 111320;
constexpr std::size_t kFewestAltitudes = 3;
constexpr std::size_t kFewestPositions = 5;
// Steps of more than this count for the path's direction (GPS wanders by about this).
constexpr double kLeastStepMetres = 0.3;
// Half a second to each side makes the altitude difference span one second, so climbs come out in
// metres per second.
constexpr double kClimbHalfMs = 500;

// Unlike upperMedian, accepts an empty list, which happens for the flow values of a clip with one
// sample.
double median(std::vector<double> values) { return values.empty() ? 0.0 : upperMedian(std::move(values)); }

// A whole number as the reasons write it, cut towards zero or rounded; held within
// reach of a 64-bit integer first, and 0 for what is not a number.
std::string whole(double value, bool rounded) {
  if (!std::isfinite(value)) return "0";
  const double held = std::clamp(rounded ? std::round(value) : std::trunc(value), -1e15, 1e15);
  return std::to_string(static_cast<long long>(held));
}

}  // namespace

// Gives one climb for each frame, or an empty list when fewer than three samples carry an
// altitude. Because altitude is held flat beyond the ends, a steady 2 m/s climb reads 2 in the
// middle but only 1 at the first sample.
std::vector<double> DroneTelemetry::climbPerFrame(const std::vector<DroneFrameSample>& frames) const {
  std::vector<std::pair<double, double>> altitudes;  // ms, metres
  for (const Sample& s : samples) {
    const std::optional<double> altitude = s.relativeAltitude ? s.relativeAltitude : s.absoluteAltitude;
    if (altitude) altitudes.emplace_back(s.t * 1000, *altitude);
  }
  if (altitudes.size() < kFewestAltitudes) return {};
  // The altitude at a time: held at the ends, straight between the samples.
  const auto at = [&](double ms) {
    const auto after = std::ranges::find_if(altitudes, [ms](const auto& p) { return p.first >= ms; });
    if (after == altitudes.end()) return altitudes.back().second;
    if (after == altitudes.begin()) return after->second;
    const auto before = std::prev(after);
    // At least 1 ms, so two samples with the same time cannot divide by zero.
    const double span = std::max(after->first - before->first, 1.0);
    return before->second + (after->second - before->second) * (ms - before->first) / span;
  };
  std::vector<double> climb;
  climb.reserve(frames.size());
  for (const DroneFrameSample& f : frames) climb.push_back(at(f.ms + kClimbHalfMs) - at(f.ms - kClimbHalfMs));
  return climb;
}

// Lays the positions on a flat plane in metres, with the first one as origin, and measures the
// path there. Needs five located samples and a later last time, which also keeps the speed's
// divisor above zero.
std::optional<FlightGeometry> DroneTelemetry::flightGeometry() const {
  std::vector<const Sample*> located;
  for (const Sample& s : samples)
    if (s.located()) located.push_back(&s);
  if (located.size() < kFewestPositions || !(located.front()->t < located.back()->t)) return std::nullopt;
  const double lat0 = *located.front()->latitude, lon0 = *located.front()->longitude;
  // Degrees of longitude narrow away from the equator: at 60 degrees latitude one is half as long
  // as a degree of latitude.
  const double east = std::cos(lat0 * kPi / 180) * kMetresPerDegree;
  std::vector<std::pair<double, double>> points;
  for (const Sample* s : located)
    points.emplace_back((*s->longitude - lon0) * east, (*s->latitude - lat0) * kMetresPerDegree);
  FlightGeometry g;
  std::optional<double> heading;
  double turning = 0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double dx = points[i + 1].first - points[i].first, dy = points[i + 1].second - points[i].second;
    const double step = std::hypot(dx, dy);
    g.length += step;
    // Short steps still add to the length but leave the heading alone, so a hovering drone's
    // position jitter does not pile up as turning.
    if (!(step > kLeastStepMetres)) continue;
    const double direction = std::atan2(dy, dx);
    // The remainder takes the shorter way round: from 170 to -170 degrees counts as 20, not -340.
    // Turns keep their sign, so a weave left and right cancels out while a full circle adds up to
    // 360.
    if (heading) turning += std::remainder(direction - *heading, 2 * kPi);
    heading = direction;
  }
  g.turn = std::fabs(turning) * 180 / kPi;
  double cx = 0, cy = 0;
  for (const auto& [x, y] : points) {
    cx += x / double(points.size());
    cy += y / double(points.size());
  }
  std::vector<double> r;
  double mean = 0;
  for (const auto& [x, y] : points) {
    r.push_back(std::hypot(x - cx, y - cy));
    mean += r.back() / double(points.size());
  }
  // Spread is the radii's deviation relative to their mean around the path's centre, near 0 for a
  // circle. Within a metre of the centre the ratio would measure only noise, so it is not
  // computed.
  if (mean > 1) {
    double variance = 0;
    for (double d : r) variance += (d - mean) * (d - mean) / double(r.size());
    g.spread = std::sqrt(variance) / mean;
  }
  std::optional<double> firstAltitude, lastAltitude;
  for (const Sample* s : located)
    if (const auto a = s->relativeAltitude ? s->relativeAltitude : s->absoluteAltitude) {
      if (!firstAltitude) firstAltitude = a;
      lastAltitude = a;
    }
  if (firstAltitude) g.climb = *lastAltitude - *firstAltitude;
  g.displacement = std::hypot(points.back().first, points.back().second);
  g.speed = g.length / (located.back()->t - located.front()->t);
  return g;
}

// The share of values with the same sign as their median, telling steady motion from shaking: {2,
// 1, -1, 3} gives 0.75. Zeros count as disagreeing, and a zero median gives 0.
double droneMoveAgreement(std::vector<double> values) {
  if (values.empty()) return 0;
  const double m = median(values);
  if (m == 0) return 0;
  const auto same = std::ranges::count_if(values, [m](double v) { return v * m > 0; });
  return double(same) / double(values.size());
}

// The rules run from the most telling to the vaguest and the first match wins, so their order
// matters. Flight geometry is tried first; if it is absent or fits no rule, the picture's own
// motion decides.
DroneMoveGuess classifyDroneMove(const std::vector<DroneFrameSample>& samples,
                                 const std::optional<FlightGeometry>& geometry,
                                 const std::optional<RevealFinder::Reveal>& reveal) {
  using M = DroneMove;
  std::vector<double> tx, ty, zoom, rotation, focusX;
  std::size_t withHorizon = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const DroneFrameSample& s = samples[i];
    if (i > 0) {
      tx.push_back(finiteOr0(s.flow.tx));
      ty.push_back(finiteOr0(s.flow.ty));
      zoom.push_back(finiteOr0(s.flow.zoom));
      rotation.push_back(finiteOr0(s.flow.rotation));
    }
    focusX.push_back(finiteOr0(s.focusX));
    if ((s.horizonConfidence && *s.horizonConfidence >= kLeastConfidence) || s.skyLine) ++withHorizon;
  }
  const double mTx = median(tx), mTy = median(ty), mZoom = median(zoom), mRot = median(rotation);
  const double horizonShare = samples.empty() ? 0 : double(withHorizon) / double(samples.size());
  bool steadyFocus = true;
  // Steady means the focus strays from its median by less than 0.12 on average, as a root mean
  // square. It later separates an orbit from tracking when the picture only slides sideways.
  if (samples.size() >= 2) {
    const double middle = median(focusX);
    double sum = 0;
    for (double x : focusX) sum += (x - middle) * (x - middle);
    steadyFocus = std::sqrt(sum / double(focusX.size())) < 0.12;
  }
  const bool strongReveal = reveal && reveal->strength >= RevealFinder::kStrong;

  if (const auto& g = geometry) {
    if (g->turn >= 90 && g->spread < 0.35 && g->length > 15)
      return {M::orbit, "the flight circles a point (" + whole(g->turn, false) + "\u00B0 around, radius steady)", 0.9};
    // Must precede the rise rule, whose conditions a climb away from the start often meets too. A
    // 12 m climb over 20 m of distance counts here when the zoom is flat, but falls through to a
    // rise when the picture clearly grows.
    if (g->climb >= 5 &&
        (mZoom < -0.01 || (g->displacement > 10 && g->climb >= 0.4 * g->displacement && mZoom < 0.005)))
      return {M::dronie, "it climbs " + whole(g->climb, false) + " m while flying back", 0.8};
    if (g->climb >= 8 && g->climb >= 0.4 * g->displacement)
      return {M::riseReveal,
              "it climbs " + whole(g->climb, false) + " m" + (strongReveal ? " and the view opens up" : ""),
              strongReveal ? 0.9 : 0.75};
    // The end must lie nearly a full path length from the start, 90 m of 100 for example. An even
    // straight flight has a spread of about 0.58, well above the limit that marks a circle.
    if (g->speed > 3 && g->spread >= 0.35 && g->displacement > 0.8 * g->length && std::fabs(mTx) > 0.02)
      return {M::tracking, "a straight line at " + whole(g->speed, true) + " m/s with the view sliding sideways", 0.75};
  }
  if (horizonShare < 0.2 && std::fabs(mRot) > 0.03 && droneMoveAgreement(rotation) > 0.6)
    return {M::topDown, "no horizon and the picture turns: the camera looks straight down", 0.7};
  if (mZoom > 0.02 && droneMoveAgreement(zoom) > 0.6) {
    if (strongReveal) return {M::pushReveal, "flying forward and the view opens up", 0.7};
    return {M::pushIn, "flying forward, the picture grows from the middle", 0.65};
  }
  if (mZoom < -0.02 && droneMoveAgreement(zoom) > 0.6) {
    if (mTy > 0.02) return {M::dronie, "flying back and the picture sinks: back and up", 0.55};
    return {M::pullOut, "flying back, the picture shrinks to the middle", 0.65};
  }
  if (mTy > 0.03 && droneMoveAgreement(ty) > 0.6)
    return {M::riseReveal, std::string("the scene sinks in the frame: climbing") + (strongReveal ? " to a reveal" : ""),
            strongReveal ? 0.65 : 0.5};
  if (std::fabs(mTx) > 0.03 && droneMoveAgreement(tx) > 0.6) {
    if (steadyFocus) return {M::orbit, "the scene slides sideways around a subject that stays put", 0.55};
    return {M::tracking, "the scene slides sideways", 0.5};
  }
  // Reached only when no steady motion was found above, so a missing horizon is the one remaining
  // clue.
  if (std::fabs(mTx) < 0.02 && horizonShare < 0.2 && std::fabs(mTy) < 0.02)
    return {M::topDown, "no horizon and little motion: looking down", 0.45};
  return {M::still, "little motion: a hover or a slow drift", 0.6};
}

DroneClipReading readDroneClip(const std::vector<DroneFrameSample>& samples,
                               const std::optional<DroneTelemetry>& telemetry) {
  // An empty list is passed on as null, so the reveal is then scored from the picture alone.
  const std::vector<double> climbs = telemetry ? telemetry->climbPerFrame(samples) : std::vector<double>{};
  DroneClipReading reading;
  reading.reveal = RevealFinder::find(samples, climbs.empty() ? nullptr : &climbs);
  reading.move = classifyDroneMove(samples, telemetry ? telemetry->flightGeometry() : std::nullopt, reading.reveal);
  return reading;
}

}  // namespace brevanto
