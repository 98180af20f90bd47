/*
 * Does the arithmetic of rectangles and affine maps, each method returning a new value and leaving
 * its operands alone. Empty rectangles are handled first throughout: they make an intersection
 * empty, add nothing to a union and stay empty under a map. Real rectangles become pixel
 * rectangles in two ways, by the pixels they touch or by the pixel centres they contain, both
 * passing through one clamp to integers.
 */
#include "picture/Geometry.h"

namespace brevanto::picture {

namespace {

constexpr double kIntLimit = 1 << 29;

// Converting a double outside int's range is undefined, hence the clamp. At 2^29 either way, the
// difference of two edges is at most 2^30 and still fits.
int clampToInt(double v) { return static_cast<int>(std::clamp(v, -kIntLimit, kIntLimit)); }

}  // namespace

IRect IRect::intersected(const IRect& o) const {
  const int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  const int x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

IRect IRect::united(const IRect& o) const {
  if (isEmpty()) return o;
  if (o.isEmpty()) return *this;
  const int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
  return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
}

Rect Rect::intersected(const Rect& o) const {
  if (isEmpty() || o.isEmpty()) return null();
  const double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  // Rectangles that only touch give null, and the negated comparisons send NaN the same way.
  if (!(x1 > x0) || !(y1 > y0)) return null();
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& o) const {
  if (isEmpty()) return o;
  if (o.isEmpty()) return *this;
  const double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
  return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
}

Rect Rect::outset(double dx, double dy) const {
  if (isEmpty() || isInfinite()) return *this;
  return {x - dx, y - dy, width + 2 * dx, height + 2 * dy};
}

IRect Rect::pixelBounds() const {
  if (isEmpty()) return {};
  const int x0 = clampToInt(std::floor(x)), y0 = clampToInt(std::floor(y));
  const int x1 = clampToInt(std::ceil(maxX())), y1 = clampToInt(std::ceil(maxY()));
  return {x0, y0, x1 - x0, y1 - y0};
}

// Takes pixel i when i + 0.5 lies in [x, maxX): 1.2 to 3.1 gives pixels 1 and 2, where pixelBounds
// gives 1 to 3. The half-open rule keeps adjoining rectangles from sharing a pixel.
IRect Rect::pixelCenters() const {
  if (isEmpty()) return {};
  const int x0 = clampToInt(std::ceil(x - 0.5)), y0 = clampToInt(std::ceil(y - 0.5));
  const int x1 = clampToInt(std::ceil(maxX() - 0.5)), y1 = clampToInt(std::ceil(maxY() - 0.5));
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Affine Affine::rotation(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

// Applies this map first, then t: scaling by 2 followed by a move of 3 gives 2x + 3, the other
// order 2x + 6.
Affine Affine::followedBy(const Affine& t) const {
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

Affine Affine::inverted() const {
  const double det = a * d - b * c;
  // A map that flattens the plane has no inverse; the default Affine returned is the only sign.
  if (det == 0) return {};
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

bool Affine::isIntegerTranslation() const {
  return a == 1 && b == 0 && c == 0 && d == 1 && tx == std::round(tx) && ty == std::round(ty) &&
         std::abs(tx) < kIntLimit && std::abs(ty) < kIntLimit;
}

// Returns the box around the four mapped corners, so a rotated rectangle's result is larger than
// its shape.
Rect Affine::apply(const Rect& r) const {
  if (r.isEmpty()) return Rect::null();
  if (r.isInfinite()) return r;
  const Point p[4] = {apply(Point{r.x, r.y}), apply(Point{r.maxX(), r.y}), apply(Point{r.x, r.maxY()}),
                      apply(Point{r.maxX(), r.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const auto& q : p) {
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace brevanto::picture
