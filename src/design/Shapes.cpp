/*
 * Turns sampled superellipse points into closed painter paths, cuts pictures into rounded
 * thumbnails and announces changes of a shape's exponent.
 */
#include "design/Shapes.h"

#include <QPainter>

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

QPixmap roundedCover(const QImage& picture, QSize size, qreal radius, qreal devicePixelRatio) {
  QPixmap cut(size * devicePixelRatio);
  // From here the painter works in logical units: a size of 40 by 40 at ratio 2 has 80 by 80
  // pixels, yet the clip below uses 40.
  cut.setDevicePixelRatio(devicePixelRatio);
  cut.fill(Qt::transparent);
  QPainter p(&cut);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(), QSizeF(size)), radius, radius);
  p.setClipPath(clip);
  QImage filled = picture.scaled(size * devicePixelRatio, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  filled.setDevicePixelRatio(devicePixelRatio);
  const QSizeF shown = filled.deviceIndependentSize();
  // The side that overflows gets a negative offset: a 160 by 80 picture covering 40 by 40 is shown
  // 80 by 40 and starts at x = -20.
  p.drawImage(QPointF((size.width() - shown.width()) / 2.0, (size.height() - shown.height()) / 2.0), filled);
  return cut;
}

void MorphingSuperellipse::setExponent(double exponent) {
  if (exponent == exponent_) return;
  exponent_ = exponent;
  emit exponentChanged(exponent);
}

}  // namespace brevanto
