#include "model/composition/BubbleGeometry.h"

#include <algorithm>
#include <tuple>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kFields = std::tuple{
    fieldOr("shape", &BubbleGeometry::shape),
    fieldOr("size", &BubbleGeometry::size),
    fieldOr("corner", &BubbleGeometry::corner),
    fieldOr("mirrored", &BubbleGeometry::mirrored),
    field("facecamScale", &BubbleGeometry::facecamScale),
    field("facecamX", &BubbleGeometry::facecamX),
    field("facecamEdge", &BubbleGeometry::facecamEdge),
};

// Sides and margin in points of the recorded screen.
constexpr double kMargin = 24;

}  // namespace

BubbleGeometry BubbleGeometry::of(const BubbleLook& look) {
  BubbleGeometry g;
  // Each field on its own, so one unreadable field keeps its default alone.
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          try {
            decodeFieldsInto(look.value.get(), g, std::tuple{field});
          } catch (const JsonError&) {
          }
        };
        (one(f), ...);
      },
      kFields);
  return g;
}

CanvasStyle::Rect BubbleGeometry::frame(const CanvasStyle::Rect& in, double scale) const {
  const double unit = in.height / std::max(1.0, scale);
  const double side = unit * (size == Size::small ? 160 : size == Size::medium ? 220 : 320);
  const double margin = unit * kMargin;
  const bool right = corner == Corner::topRight || corner == Corner::bottomRight;
  const bool bottom = corner == Corner::bottomLeft || corner == Corner::bottomRight;
  const double x = right ? in.x + in.width - margin - side : in.x + margin;
  const double y = bottom ? in.y + in.height - margin - side : in.y + margin;
  return {x, y, side, side};
}

double BubbleGeometry::exponent() const {
  switch (shape) {
    case Shape::circle:
      return 2;
    case Shape::squircle:
      return 5;
    case Shape::roundedRectangle:
      return 9;
    case Shape::rectangle:
      return 40;
  }
  return 5;
}

}  // namespace brevanto
