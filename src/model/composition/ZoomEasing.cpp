/*
 * Computes the magnification at a moment of the recording: finds the zoom covering it and eases
 * its scale in and out symmetrically.
 */
#include "model/composition/ZoomEasing.h"

#include <algorithm>

namespace brevanto {

namespace {

constexpr double kLongestRampMs = 450;

}  // namespace

const Timeline::Zoom* zoomCovering(const std::vector<Timeline::Zoom>& zooms, double sourceMs) {
  for (const auto& z : zooms)
    if (z.sourceStartMs <= sourceMs && sourceMs <= z.sourceEndMs) return &z;
  return nullptr;
}

double zoomScale(const std::vector<Timeline::Zoom>& zooms, double atSourceMs) {
  const Timeline::Zoom* z = zoomCovering(zooms, atSourceMs);
  if (z == nullptr) return 1;
  const double ramp = std::min((z->sourceEndMs - z->sourceStartMs) * 0.5, kLongestRampMs);
  // The distance to the nearer end, so one curve serves both ramps.
  const double d = std::min(z->sourceEndMs - atSourceMs, atSourceMs - z->sourceStartMs);
  // A ramp of 1 ms or less is not divided by, which covers a zoom of no length.
  const double f = ramp > 1 ? d / ramp : d;
  double ease = 1;
  // For a scale of 2 over 2000 ms, 225 ms in gives f = 0.5, ease 0.5 and a magnification of 1.5;
  // the two halves of the curve meet there.
  if (f < 0.5) {
    ease = 4 * f * f * f;
  } else if (f < 1) {
    const double u = 2 - 2 * f;
    ease = 1 - u * u * u / 2;
  }
  return 1 + ease * (z->scale - 1);
}

}  // namespace brevanto
