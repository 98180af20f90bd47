#pragma once
// Thread: any (pure). What the compositor reads of a camera bubble look: its shape,
// size, corner, mirroring and face-cam framing, and where the bubble sits over the
// screen. The look itself is stored by the camera bubble as its own JSON object;
// fields missing from it (or unreadable) take the default look's values.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

struct BubbleGeometry {
  enum class Shape { circle, squircle, roundedRectangle, rectangle };
  enum class Size { small, medium, large };
  enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

  // The default bubble look: a medium squircle in the bottom-right corner, mirrored.
  Shape shape = Shape::squircle;
  Size size = Size::medium;
  Corner corner = Corner::bottomRight;
  bool mirrored = true;
  std::optional<double> facecamScale;
  std::optional<double> facecamX;
  std::optional<std::string> facecamEdge;

  bool operator==(const BubbleGeometry&) const = default;

  static BubbleGeometry of(const BubbleLook& look);

  // The bubble's square (top-left coordinates) inside the rectangle where the screen
  // is drawn; `scale` is the height in points that the rectangle's height stands
  // for, so the bubble keeps the size it had on the recorded screen.
  CanvasStyle::Rect frame(const CanvasStyle::Rect& in, double scale) const;

  // The superellipse exponent of the shape's mask.
  double exponent() const;
};

template <>
struct EnumTable<BubbleGeometry::Shape> {
  using S = BubbleGeometry::Shape;
  static constexpr std::array<std::pair<S, std::string_view>, 4> entries{{
      {S::circle, "circle"},
      {S::squircle, "squircle"},
      {S::roundedRectangle, "roundedRectangle"},
      {S::rectangle, "rectangle"},
  }};
};

template <>
struct EnumTable<BubbleGeometry::Size> {
  using S = BubbleGeometry::Size;
  static constexpr std::array<std::pair<S, std::string_view>, 3> entries{{
      {S::small, "small"},
      {S::medium, "medium"},
      {S::large, "large"},
  }};
};

template <>
struct EnumTable<BubbleGeometry::Corner> {
  using C = BubbleGeometry::Corner;
  static constexpr std::array<std::pair<C, std::string_view>, 4> entries{{
      {C::topLeft, "topLeft"},
      {C::topRight, "topRight"},
      {C::bottomLeft, "bottomLeft"},
      {C::bottomRight, "bottomRight"},
  }};
};

}  // namespace brevanto
