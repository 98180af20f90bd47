/*
 * Works out the camera bubble's square and mask exponent from a look, scaling point sizes to the
 * rectangle where the screen is drawn.
 */
#include "model/composition/BubbleGeometry.h"

#include <algorithm>

namespace brevanto {

namespace {

// Margin in points of the recorded screen.
constexpr double kMargin = 24;

}  // namespace

BubbleGeometry BubbleGeometry::of(const BubbleLook& look) {
  // The values fill the members by position, so this order must follow their declaration.
  return {look.shape, look.size, look.corner, look.mirrored, look.facecamScale, look.facecamX, look.facecamEdge};
}

CanvasStyle::Rect BubbleGeometry::frame(const CanvasStyle::Rect& in, double scale) const {
  // With scale 1080 and a drawn height of 540, a point is 0.5 units and the margin 12. The floor
  // of 1 prevents division by zero.
  const double unit = in.height / std::max(1.0, scale);
  const double side = unit * sidePoints(size);
  const double margin = unit * kMargin;
  const bool right = isRight(corner);
  const bool bottom = isBottom(corner);
  const double x = right ? in.x + in.width - margin - side : in.x + margin;
  const double y = bottom ? in.y + in.height - margin - side : in.y + margin;
  return {x, y, side, side};
}

double BubbleGeometry::exponent() const { return outlineExponent(shape); }

}  // namespace brevanto
