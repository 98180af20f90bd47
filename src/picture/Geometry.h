#pragma once
// Thread: any. Plane geometry of pictures. Coordinates follow the picture engine's
// convention: origin at the bottom left, y growing upwards; pixel (i, j) of a raster
// covers [i, i + 1] x [j, j + 1] and is sampled at its centre.

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevanto::picture {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// A whole-pixel rectangle.
struct IRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const IRect&) const = default;
  bool isEmpty() const { return width <= 0 || height <= 0; }
  int maxX() const { return x + width; }
  int maxY() const { return y + height; }
  IRect intersected(const IRect& o) const;
  IRect united(const IRect& o) const;
  IRect outset(int dx, int dy) const { return {x - dx, y - dy, width + 2 * dx, height + 2 * dy}; }
};

// A real rectangle; may be empty (nothing) or infinite (everywhere).
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;

  bool operator==(const Rect&) const = default;

  // Beyond this a coordinate counts as infinite.
  static constexpr double kFar = 1e18;
  static Rect infinite() { return {-kFar, -kFar, 2 * kFar, 2 * kFar}; }
  static Rect null() { return {0, 0, 0, 0}; }
  bool isInfinite() const { return width >= kFar && height >= kFar; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Rect intersected(const Rect& o) const;
  Rect united(const Rect& o) const;
  Rect outset(double dx, double dy) const;
  // The whole pixels this rectangle touches (rounded outwards), bounded to the
  // integer range.
  IRect pixelBounds() const;
  // The whole pixels whose centres lie inside.
  IRect pixelCenters() const;
  static Rect from(const IRect& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  bool operator==(const Affine&) const = default;
  static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine rotation(double radians);
  // First this, then `then`.
  Affine followedBy(const Affine& then) const;
  Affine inverted() const;
  bool isIdentity() const { return *this == Affine{}; }
  bool isIntegerTranslation() const;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Rect apply(const Rect& r) const;  // bounding box
};

}  // namespace brevanto::picture
