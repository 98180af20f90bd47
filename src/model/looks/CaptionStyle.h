#pragma once
// Thread: any. The caption choice of an edit (preset, size and the optional
// overrides of position, font, colours, emphasis, entrance and words). The edit
// only stores and compares it, so it is kept as the JSON object it was written as
// until the caption looks that draw it exist.

#include "foundation/JsonStandIn.h"

namespace brevanto {

struct CaptionStyleTag;
using CaptionStyle = JsonStandIn<CaptionStyleTag>;

}  // namespace brevanto
