#pragma once
// Thread: any. The camera bubble's look (shape, size, corner, mirroring, background,
// chroma key, face-cam framing). Here it is only stored with a take and compared,
// so it is kept as the JSON object it was written as, unchanged.

#include "foundation/JsonStandIn.h"

namespace brevanto {

struct BubbleLookTag;
using BubbleLook = JsonStandIn<BubbleLookTag>;

// The look used when none is saved: a medium squircle in the bottom-right corner,
// mirrored, everything else at its own default.
BubbleLook defaultBubbleLook();

}  // namespace brevanto
