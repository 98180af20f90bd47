#pragma once
// Thread: any. How screen points map to the pixels of the screen track. Screen
// points are global: origin at the top left of the primary display, y downwards
// (root-window pixels on X11).

#include "foundation/JsonFwd.h"

namespace brevanto {

struct CaptureGeometry {
  // A rectangle in screen points; stored as [[x, y], [width, height]].
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    static Rect fromJson(const Json& j);
    Json toJson() const;
  };
  // A size in pixels; stored as [width, height].
  struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
    static Size fromJson(const Json& j);
    Json toJson() const;
  };

  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };

  Rect screenRect;
  Size videoSize;

  // Video pixels per screen point, horizontally; the cursor's sizes use it on both axes.
  double scale() const;
  // A global screen point in the video's pixels from its top-left corner, to a tenth
  // of a pixel (halves away from zero). Not clamped: a point outside the captured
  // rectangle lies below 0 or beyond the video's size.
  Point videoPoint(Point screen) const;

  bool operator==(const CaptureGeometry&) const = default;
  static CaptureGeometry fromJson(const Json& j);
  Json toJson() const;
};

}  // namespace brevanto
