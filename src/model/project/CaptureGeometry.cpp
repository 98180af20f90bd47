/*
 * Stores the captured screen rectangle and the video's size as bare number arrays and maps global
 * screen points to video pixels. Rect and Size bring their own JSON forms, which the field table
 * combines into one object with the keys "screenRect" and "videoSize".
 */
#include "model/project/CaptureGeometry.h"

#include <array>
#include <cmath>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

using Pair = std::array<double, 2>;  // a point or a size: exactly two numbers

const auto kCaptureGeometryFields = std::tuple{
    field("screenRect", &CaptureGeometry::screenRect),
    field("videoSize", &CaptureGeometry::videoSize),
};

}  // namespace

CaptureGeometry::Rect CaptureGeometry::Rect::fromJson(const Json& j) {
  // Checked before decoding so that a value of the wrong outer shape fails with a message naming
  // what was expected.
  if (!j.is_array() || j.size() != 2) throw DecodingError::typeMismatch("an array of an origin and a size");
  const auto [origin, size] = decodeJson<std::array<Pair, 2>>(j);
  return Rect{origin[0], origin[1], size[0], size[1]};
}

Json CaptureGeometry::Rect::toJson() const { return encodeJson(std::array<Pair, 2>{Pair{x, y}, Pair{width, height}}); }

CaptureGeometry::Size CaptureGeometry::Size::fromJson(const Json& j) {
  const auto [width, height] = decodeJson<Pair>(j);
  return Size{width, height};
}

Json CaptureGeometry::Size::toJson() const { return encodeJson(Pair{width, height}); }

CaptureGeometry CaptureGeometry::fromJson(const Json& j) {
  return decodeFields<CaptureGeometry>(j, kCaptureGeometryFields);
}

Json CaptureGeometry::toJson() const { return encodeFields(*this, kCaptureGeometryFields); }

double CaptureGeometry::scale() const { return videoSize.width / screenRect.width; }

// Subtracting the rectangle's origin comes first, then each axis is scaled by its own ratio. With
// a rectangle at (100, 50) of 1440 by 900 and a video of 2880 by 1800, the point (110.12, 60)
// gives 20.24, rounded to 20.2, and 20.
CaptureGeometry::Point CaptureGeometry::videoPoint(Point screen) const {
  const auto tenths = [](double v) { return std::round(v * 10) / 10; };
  return {tenths((screen.x - screenRect.x) * (videoSize.width / screenRect.width)),
          tenths((screen.y - screenRect.y) * (videoSize.height / screenRect.height))};
}

}  // namespace brevanto
