#pragma once
// Thread: any (pure). The orientation a video track's preferred transform implies,
// in the numbering of picture files' orientation tags.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

namespace brevanto {

enum class ImageOrientation {
  up = 1,
  upMirrored = 2,
  down = 3,
  downMirrored = 4,
  leftMirrored = 5,
  right = 6,
  rightMirrored = 7,
  left = 8,
};

// The orientation of the transform's linear part (x' = a x + c y, y' = b x + d y):
// each coefficient within 0.001 of a whole number, the combination one of the
// eight turns and mirrors; nothing for the identity and for anything else.
std::optional<ImageOrientation> imageOrientation(double a, double b, double c, double d);

template <>
struct EnumTable<ImageOrientation> {
  using O = ImageOrientation;
  static constexpr std::array<std::pair<O, std::string_view>, 8> entries{{
      {O::up, "up"},
      {O::upMirrored, "upMirrored"},
      {O::down, "down"},
      {O::downMirrored, "downMirrored"},
      {O::leftMirrored, "leftMirrored"},
      {O::right, "right"},
      {O::rightMirrored, "rightMirrored"},
      {O::left, "left"},
  }};
};

}  // namespace brevanto
