#pragma once
// Thread: any (pure). The outline and size classes of the camera bubble, stored by
// their names, with what each stands for on screen.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

namespace brevanto {

enum class BubbleShape { circle, squircle, roundedRectangle, rectangle };
enum class BubbleSize { small, medium, large };

template <>
struct EnumTable<BubbleShape> {
  static constexpr std::array<std::pair<BubbleShape, std::string_view>, 4> entries{{
      {BubbleShape::circle, "circle"},
      {BubbleShape::squircle, "squircle"},
      {BubbleShape::roundedRectangle, "roundedRectangle"},
      {BubbleShape::rectangle, "rectangle"},
  }};
};

template <>
struct EnumTable<BubbleSize> {
  static constexpr std::array<std::pair<BubbleSize, std::string_view>, 3> entries{{
      {BubbleSize::small, "small"},
      {BubbleSize::medium, "medium"},
      {BubbleSize::large, "large"},
  }};
};

// The side of the square bubble panel on screen, in points.
constexpr double sidePoints(BubbleSize size) {
  switch (size) {
    case BubbleSize::small:
      return 160;
    case BubbleSize::medium:
      return 220;
    case BubbleSize::large:
      return 320;
  }
  return 220;
}

// The exponent of the superellipse drawing the outline: 2 is a circle, larger ones
// are squarer.
constexpr double outlineExponent(BubbleShape shape) {
  switch (shape) {
    case BubbleShape::circle:
      return 2;
    case BubbleShape::squircle:
      return 5;
    case BubbleShape::roundedRectangle:
      return 9;
    case BubbleShape::rectangle:
      return 40;
  }
  return 5;
}

}  // namespace brevanto
