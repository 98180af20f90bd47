#pragma once
// Thread: any. How screen points map to the pixels of the screen track.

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

  Rect screenRect;
  Size videoSize;

  bool operator==(const CaptureGeometry&) const = default;
  static CaptureGeometry fromJson(const Json& j);
  Json toJson() const;
};

}  // namespace brevanto
