#pragma once
// Thread: any. The classic arrangements of screen and camera in a segment.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

namespace brevanto {

// The classic arrangement of screen and camera in a segment.
enum class SegmentLayout { pip, split, camera, screen, stack, facecam };
std::string_view title(SegmentLayout layout);
std::string_view shortTitle(SegmentLayout layout);

template <>
struct EnumTable<SegmentLayout> {
  static constexpr std::array<std::pair<SegmentLayout, std::string_view>, 6> entries{{
      {SegmentLayout::pip, "pip"},
      {SegmentLayout::split, "split"},
      {SegmentLayout::camera, "camera"},
      {SegmentLayout::screen, "screen"},
      {SegmentLayout::stack, "stack"},
      {SegmentLayout::facecam, "facecam"},
  }};
};

}  // namespace brevanto
