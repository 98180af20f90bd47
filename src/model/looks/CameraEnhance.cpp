/*
 * Turns measured camera frames into enhancement settings and holds stored settings to usable
 * ranges. settings() takes a median of each measure, then derives the key light from face against
 * frame brightness, and the shadow, noise and sharpness values from how dark the frame is.
 * bounded() is a separate step that decoding does not apply.
 */
#include "model/looks/CameraEnhance.h"

#include <algorithm>
#include <cmath>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kFields = std::tuple{
    field("keyLight", &CameraEnhance::keyLight),     field("faceX", &CameraEnhance::faceX),
    field("faceY", &CameraEnhance::faceY),           field("faceWidth", &CameraEnhance::faceWidth),
    field("highlights", &CameraEnhance::highlights), field("shadows", &CameraEnhance::shadows),
    field("contrast", &CameraEnhance::contrast),     field("vibrance", &CameraEnhance::vibrance),
    field("noise", &CameraEnhance::noise),           field("sharpness", &CameraEnhance::sharpness),
    field("amount", &CameraEnhance::amount),
};

// The finite check comes first because std::clamp returns a NaN unchanged.
double held(double v, double lo, double hi, double absent) { return std::isfinite(v) ? std::clamp(v, lo, hi) : absent; }

// Needs at least one value; settings() makes sure by returning early. With an even count it takes
// the upper of the middle two: 1, 2, 3, 4 gives 3.
double upperMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

CameraEnhance CameraEnhance::fromJson(const Json& j) { return decodeFields<CameraEnhance>(j, kFields); }
Json CameraEnhance::toJson() const { return encodeFields(*this, kFields); }

CameraEnhance CameraEnhance::bounded() const {
  CameraEnhance b;
  // The measurement gives at most 0.6 stops; a hand-written file gets up to 2.
  b.keyLight = held(keyLight, 0, 2, 0);
  b.faceX = held(faceX, 0, 1, 0.5);
  b.faceY = held(faceY, 0, 1, 0.5);
  b.faceWidth = held(faceWidth, 0, 1, 0);
  // The fallback is 1 here, not 0, since 1 is the value that leaves highlights alone.
  b.highlights = held(highlights, 0, 1, 1);
  b.shadows = held(shadows, 0, 1, 0);
  b.contrast = held(contrast, 0, 0.2, 0);
  b.vibrance = held(vibrance, 0, 1, 0);
  b.noise = held(noise, 0, 0.1, 0);
  b.sharpness = held(sharpness, 0, 2, 0);
  b.amount = held(amount, 0, 1, 0);
  return b;
}

std::optional<CameraEnhance> CameraEnhance::settings(const std::vector<Sample>& samples) {
  if (samples.empty()) return std::nullopt;
  auto median = [&](double Sample::*m) {
    std::vector<double> v;
    v.reserve(samples.size());
    for (const Sample& s : samples) v.push_back(s.*m);
    return upperMedian(std::move(v));
  };
  const double F = median(&Sample::faceLuma), L = median(&Sample::frameLuma);
  CameraEnhance e;
  // Lifts the face towards 0.9 of the frame's brightness, by 0.8 of the gap in stops. Face 0.3 in
  // frame 0.5 gives 0.8 * log2(1.5), about 0.47. A face already that bright gets 0, and the 0.01
  // test keeps a near-black face out of the division.
  e.keyLight = F > 0.01 ? std::clamp(0.8 * std::log2(0.9 * L / F), 0.0, 0.6) : 0;
  // Runs from 0 at a frame luma of 0.45 or more to 1 at 0.15 or less. A luma of 0.3 gives 0.5, and
  // so shadows 0.275, noise 0.022 and sharpness 0.375.
  const double darkness = std::clamp((0.45 - L) / 0.3, 0.0, 1.0);
  e.faceX = median(&Sample::x);
  e.faceY = median(&Sample::y);
  e.faceWidth = median(&Sample::width);
  e.highlights = 0.85;
  e.shadows = 0.2 + 0.15 * darkness;
  e.contrast = 0.02;
  e.vibrance = 0.15;
  e.noise = 0.012 + 0.02 * darkness;
  e.sharpness = 0.45 - 0.15 * darkness;
  e.amount = 1;
  return e;
}

}  // namespace brevanto
