#pragma once
// Thread: any (pure). The superellipse |x/a|^n + |y/b|^n = 1 as a closed polygon of
// sampled points: the squircle of the design kit's shapes, and the outline the
// compositor masks with. Exponent 2 gives an ellipse; higher ones square it off.

#include <vector>

#include "picture/Geometry.h"

namespace brevanto {

struct Superellipse {
  double exponent = 5;  // the n of the curve
  int segments = 192;   // how many points are sampled

  bool operator==(const Superellipse&) const = default;

  // The squircle every view uses.
  static constexpr Superellipse squircle() { return {5, 192}; }
};

// `count` points on the curve inscribed in `rect`, at the angles i / count x 2 pi
// (counter-clockwise from the middle of the right edge in y-up coordinates). With
// a count divisible by 4 they include the midpoints of the four edges. A count of
// 0 gives none; a negative count is the caller's error.
std::vector<picture::Point> superellipsePoints(int count, const picture::Rect& rect, double exponent);

}  // namespace brevanto
