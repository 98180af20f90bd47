#include "design/Shapes.h"

namespace brevanto {

QPainterPath superellipsePath(const QRectF& rect, double exponent, int count) {
  QPainterPath path;
  const auto points = superellipsePoints(count, {rect.x(), rect.y(), rect.width(), rect.height()}, exponent);
  if (points.empty()) return path;
  path.moveTo(points.front().x, points.front().y);
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
  path.closeSubpath();
  return path;
}

void MorphingSuperellipse::setExponent(double exponent) {
  if (exponent == exponent_) return;
  exponent_ = exponent;
  emit exponentChanged(exponent);
}

}  // namespace brevanto
