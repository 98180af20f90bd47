#pragma once
// Thread: any. Plain geometry of a picture as the compositor draws it: which pixels,
// moved and turned how, kept where. Only the description; the compositor applies it.

#include <optional>

namespace brevanto {

struct Vec2 {
  double x = 0;
  double y = 0;
  bool operator==(const Vec2&) const = default;
};

// An axis-aligned rectangle given by its origin (smallest x and y) and size.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }

  // The same area with a non-negative width and height.
  Rect standardized() const;
  // The common part; a zero-sized rectangle when they do not meet.
  Rect intersection(const Rect& other) const;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double tx = 0;
  double ty = 0;

  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double dx, double dy);
  static AffineTransform scale(double sx, double sy);
  // Counter-clockwise in a y-up plane for a positive angle.
  static AffineTransform rotation(double radians);
  // This transform about the point `centre` instead of the origin.
  AffineTransform about(Vec2 centre) const;

  // Applies this transform first, then `next`.
  AffineTransform then(const AffineTransform& next) const;
  std::optional<AffineTransform> inverted() const;
  // Only scales and moves: a rectangle stays an axis-aligned rectangle.
  bool keepsAxes() const { return b == 0 && c == 0; }

  Vec2 apply(Vec2 p) const;
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;
};

// A picture: the source pixels `source` (in their own plane), carried into the
// picture's plane by `transform`, then cut to `crop` (in the picture's plane).
struct Picture {
  Rect source;
  AffineTransform transform;
  std::optional<Rect> crop;

  bool operator==(const Picture&) const = default;

  static Picture withExtent(const Rect& extent) { return Picture{extent, {}, std::nullopt}; }

  // Where the picture's pixels lie in its plane (a bounding box when turned).
  Rect extent() const;
  // Throws Error for a turn of a picture that was already turned and then cropped:
  // a turned crop is no longer a rectangle in either plane.
  Picture transformed(const AffineTransform& t) const;
  Picture cropped(const Rect& r) const;
  // Forgets the crop, keeping the pixels and their placement.
  Picture uncropped() const { return Picture{source, transform, std::nullopt}; }
};

}  // namespace brevanto
