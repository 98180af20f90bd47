/*
 * Turns lanes of timed keys into animated values. Interpolation finds the two keys around a time
 * and blends them with the easing of the earlier one; it relies on ascending times, which
 * normalizing a lane provides. The easings are cubic Bézier curves from (0, 0) to (1, 1).
 */
#include "model/looks/KeyPoint.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// Control points (x1, y1) and (x2, 1): the second y is 1 for every curve, so easingValue leaves it
// out of its sum.
struct Curve {
  double x1, y1, x2;
};

Curve curveOf(Easing e) {
  switch (e) {
    case Easing::easeIn:
      return {0.42, 0, 1.0};
    case Easing::easeOut:
      return {0, 0, 0.58};
    case Easing::easeInOut:
      return {0.42, 0, 0.58};
    case Easing::smooth:
      return {0.23, 1, 0.32};
    case Easing::snappy:
      return {0.77, 0, 0.175};
    case Easing::overshoot:
      return {0.34, 1.56, 0.64};
    case Easing::linear:
      break;
  }
  return {0, 0, 1};
}

}  // namespace

double easingValue(Easing easing, double progress) {
  double p = progress;
  if (!(p > 0)) p = 0;  // also catches not-a-number
  if (p > 1) p = 1;
  if (easing == Easing::linear) return p;
  if (p == 0 || p == 1) return p;
  const Curve c = curveOf(easing);
  // With x1 and x2 within 0...1, x never falls as s grows, so halving the range finds the s for p.
  // Twenty halvings narrow it to about a millionth.
  auto bezierX = [&](double s) { return 3 * s * (1 - s) * (1 - s) * c.x1 + 3 * s * s * (1 - s) * c.x2 + s * s * s; };
  double lo = 0, hi = 1;
  for (int i = 0; i < 20; ++i) {
    double mid = (lo + hi) / 2;
    if (bezierX(mid) < p)
      lo = mid;
    else
      hi = mid;
  }
  double s = (lo + hi) / 2;
  // A y1 above 1, as in overshoot, can carry the result past 1, so callers must not expect 0...1
  // back.
  return 3 * s * (1 - s) * (1 - s) * c.y1 + 3 * s * s * (1 - s) + s * s * s;
}

const auto kKeyPointFields = std::tuple{
    field("t", &KeyPoint::t),
    field("v", &KeyPoint::v),
    field("ease", &KeyPoint::ease),
};

KeyPoint KeyPoint::fromJson(const Json& j) { return decodeFields<KeyPoint>(j, kKeyPointFields); }
Json KeyPoint::toJson() const { return encodeFields(*this, kKeyPointFields); }
void KeyPoint::writeJson(JsonWriter& out) const { writeFields(out, *this, kKeyPointFields); }

std::optional<double> KeyPoint::interpolate(const std::vector<KeyPoint>* lane, double atMs) {
  if (lane == nullptr || lane->empty()) return std::nullopt;
  const auto& keys = *lane;
  if (atMs <= keys.front().t) return keys.front().v;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const KeyPoint& k = keys[i];
    // The strict comparison keeps the divisor above zero, even where two keys share a time.
    if (k.t > atMs) {
      const KeyPoint& j = keys[i - 1];
      double progress = (atMs - j.t) / (k.t - j.t);
      return j.v + (k.v - j.v) * easingValue(j.ease, progress);
    }
  }
  return keys.back().v;
}

std::vector<KeyPoint> KeyPoint::normalized(const std::vector<KeyPoint>& keys) {
  std::map<double, KeyPoint> byTime;
  for (const auto& k : keys) byTime.insert_or_assign(k.t, k);
  std::vector<KeyPoint> out;
  out.reserve(byTime.size());
  for (const auto& entry : byTime) out.push_back(entry.second);
  return out;
}

std::map<std::string, std::vector<KeyPoint>> KeyPoint::popKeyframes(double durationMs) {
  constexpr double kFadedInMs = 90;
  constexpr double kFadeOutMs = 200;
  const double length = std::isfinite(durationMs) ? durationMs : 0;
  // A short overlay fades out from where the fade-in ends, so the lane stays in time order.
  const double fadeFrom = std::max(kFadedInMs, length - kFadeOutMs);
  // A 150 ms overlay fades from 90 to 150; one of 50 ms ends at 90, past its own length.
  const double end = std::max(fadeFrom, length);
  return {
      {"scale", {{0, 0.6, Easing::overshoot}, {140, 1.12, Easing::easeOut}, {220, 1.0, Easing::linear}}},
      {"opacity",
       {{0, 0, Easing::easeOut},
        {kFadedInMs, 1, Easing::linear},
        {fadeFrom, 1, Easing::easeOut},
        {end, 0, Easing::linear}}},
  };
}

}  // namespace brevanto
