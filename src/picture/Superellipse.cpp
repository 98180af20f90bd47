#include "picture/Superellipse.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace brevanto {

namespace {

// Cosines and sines this close to zero are zero: otherwise the curve would pick up
// a stray sign (and a point off the edge's midpoint) from rounding in cos(pi / 2).
constexpr double kZero = 1e-12;

double signedPower(double value, double power) {
  if (std::abs(value) < kZero) return 0;
  return std::copysign(std::pow(std::abs(value), power), value);
}

}  // namespace

std::vector<picture::Point> superellipsePoints(int count, const picture::Rect& rect, double exponent) {
  assert(count >= 0 && "a negative number of points");
  std::vector<picture::Point> points;
  if (count <= 0) return points;
  points.reserve(static_cast<std::size_t>(count));
  const double power = 2 / exponent;
  const double halfWidth = rect.width / 2, halfHeight = rect.height / 2;
  for (int i = 0; i < count; ++i) {
    const double theta = static_cast<double>(i) / count * 2 * std::numbers::pi;
    points.push_back({rect.midX() + halfWidth * signedPower(std::cos(theta), power),
                      rect.midY() + halfHeight * signedPower(std::sin(theta), power)});
  }
  return points;
}

}  // namespace brevanto
