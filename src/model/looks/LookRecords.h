#pragma once
// Thread: any. Looks that the edit only stores, copies and compares field by field.
// They are kept as their JSON objects until the looks that draw them exist.

#include "foundation/JsonStandIn.h"
#include "model/looks/Atmosphere.h"
#include "model/looks/Callout.h"
#include "model/looks/EditStyle.h"
#include "model/looks/Grade.h"
#include "model/looks/PersonLook.h"

namespace brevanto {

struct FrameEffectTag;

using FrameEffect = JsonStandIn<FrameEffectTag>;  // frame effect of the whole edit

}  // namespace brevanto
