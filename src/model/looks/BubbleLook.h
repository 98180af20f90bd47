#pragma once
// Thread: any. The camera bubble's look (shape, size, corner, mirroring, background,
// chroma key, face-cam framing). Here it is only stored with a take and compared,
// so it is kept as the JSON object it was written as, unchanged.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"
#include "foundation/JsonStandIn.h"

namespace brevanto {

struct BubbleLookTag;
using BubbleLook = JsonStandIn<BubbleLookTag>;

// The corner of the screen the bubble sits in, stored under the look's "corner".
enum class BubbleCorner { topLeft, topRight, bottomLeft, bottomRight };

template <>
struct EnumTable<BubbleCorner> {
  static constexpr std::array<std::pair<BubbleCorner, std::string_view>, 4> entries{{
      {BubbleCorner::topLeft, "topLeft"},
      {BubbleCorner::topRight, "topRight"},
      {BubbleCorner::bottomLeft, "bottomLeft"},
      {BubbleCorner::bottomRight, "bottomRight"},
  }};
};

// The look with its corner set.
BubbleLook withCorner(BubbleLook look, BubbleCorner corner);

// The look used when none is saved: a medium squircle in the bottom-right corner,
// mirrored, everything else at its own default.
BubbleLook defaultBubbleLook();

}  // namespace brevanto
