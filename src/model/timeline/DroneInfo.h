#pragma once
// Thread: any. The facts kept about an imported drone clip (maker, model, profile,
// frame rates, telemetry files, place, parts ...). Track items only store, copy and
// compare them, so they are kept as their JSON object until drone import exists.

#include "foundation/JsonStandIn.h"

namespace brevanto {

struct DroneInfoTag;
using DroneInfo = JsonStandIn<DroneInfoTag>;

}  // namespace brevanto
