#pragma once
// Thread: any. A speed ramp of a clip: the media slows or speeds up around a moment.

#include "foundation/Json.h"

namespace brevanto {

struct ClipRamp {
  double atMs = 0;    // media ms from the in point: the centre of the ramp
  double speed = 1;   // speed held at the centre (used clamped to 0.25 to 4)
  double holdMs = 0;  // media ms played fully at the ramp speed, half on each side
  double easeMs = 0;  // media ms of easing on each side of the hold

  bool operator==(const ClipRamp&) const = default;
  static ClipRamp fromJson(const Json& j);
  Json toJson() const;
};

}  // namespace brevanto
