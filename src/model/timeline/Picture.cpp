/*
 * Works out where a picture's pixels land as it is moved, scaled, turned and cropped. Each Picture
 * step returns a new value: the transform grows through then(), while the crop stays in the
 * picture's plane and is carried along by later transforms. extent() combines the two into one
 * rectangle.
 */
#include "model/timeline/Picture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/Error.h"

namespace brevanto {

Rect Rect::standardized() const {
  Rect r = *this;
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

Rect Rect::intersection(const Rect& other) const {
  const Rect p = standardized();
  const Rect q = other.standardized();
  const double left = std::max(p.minX(), q.minX());
  const double top = std::max(p.minY(), q.minY());
  const double right = std::min(p.maxX(), q.maxX());
  const double bottom = std::min(p.maxY(), q.maxY());
  // Clamping at zero handles rectangles that miss each other: x spans 0 to 10 and 20 to 30 give
  // left 20 and width 0, not -10.
  return Rect{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

AffineTransform AffineTransform::translation(double dx, double dy) { return AffineTransform{1, 0, 0, 1, dx, dy}; }

AffineTransform AffineTransform::scale(double sx, double sy) { return AffineTransform{sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::rotation(double radians) {
  const double s = std::sin(radians);
  const double c = std::cos(radians);
  return AffineTransform{c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::about(Vec2 centre) const {
  return translation(-centre.x, -centre.y).then(*this).then(translation(centre.x, centre.y));
}

// Order matters: scaling by 2 then moving by 5 gives 2x + 5, the reverse 2x + 10.
AffineTransform AffineTransform::then(const AffineTransform& n) const {
  return AffineTransform{
      n.a * a + n.c * b, n.b * a + n.d * b,          n.a * c + n.c * d,
      n.b * c + n.d * d, n.a * tx + n.c * ty + n.tx, n.b * tx + n.d * ty + n.ty,
  };
}

std::optional<AffineTransform> AffineTransform::inverted() const {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return AffineTransform{
      d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det,
  };
}

Vec2 AffineTransform::apply(Vec2 p) const { return Vec2{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Rect AffineTransform::apply(const Rect& r) const {
  const std::array<Vec2, 4> corners{apply(Vec2{r.minX(), r.minY()}), apply(Vec2{r.maxX(), r.minY()}),
                                    apply(Vec2{r.minX(), r.maxY()}), apply(Vec2{r.maxX(), r.maxY()})};
  // All four corners are needed because a turn changes which one is outermost; a negative size
  // also comes out non-negative.
  double left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
  for (const Vec2& p : corners) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return Rect{left, top, right - left, bottom - top};
}

Rect Picture::extent() const {
  const Rect placed = transform.apply(source);
  return crop ? placed.intersection(*crop) : placed;
}

Picture Picture::transformed(const AffineTransform& t) const {
  if (!crop) return Picture{source, transform.then(t), std::nullopt};
  if (t.keepsAxes()) return Picture{source, transform.then(t), t.apply(*crop)};
  // A turn after a crop: move the crop back onto the source pixels, which is exact
  // while the picture so far was only scaled and moved.
  const auto back = transform.inverted();
  if (!transform.keepsAxes() || !back) {
    throw Error("A picture that was turned and then cropped cannot be turned again.");
  }
  // The crop becomes part of the source, so the result has no crop and can be turned again. With a
  // scale of 2, a crop from 50 to 100 keeps source pixels 25 to 50.
  return Picture{source.intersection(back->apply(*crop)), transform.then(t), std::nullopt};
}

Picture Picture::cropped(const Rect& r) const {
  // Repeated crops can only shrink the kept area; intersection() standardizes r itself, so only a
  // first crop needs it here.
  return Picture{source, transform, crop ? crop->intersection(r) : r.standardized()};
}

}  // namespace brevanto
