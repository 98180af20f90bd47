#pragma once
// Thread: any. A speed ramp of a clip: the media slows or speeds up around a moment.

#include <optional>

#include "foundation/JsonFwd.h"
#include "model/timeline/Timemap.h"

namespace brevanto {

struct ClipRamp {
  double atMs = 0;    // media ms from the in point: the centre of the ramp
  double speed = 1;   // speed held at the centre (used clamped to 0.25 to 4)
  double holdMs = 0;  // media ms played fully at the ramp speed, half on each side
  double easeMs = 0;  // media ms of easing on each side of the hold

  bool operator==(const ClipRamp&) const = default;
  static ClipRamp fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The map from item time to media time (ms from the in point) of a clip playing
  // mediaMs of media at the base speed, eased into and out of the ramp's speed
  // around its centre. Nothing when the clip plays at its natural speed, or when
  // the length is not a playable one (0 or less, not finite, absurdly long).
  static std::optional<Timemap> timemap(const std::optional<ClipRamp>& ramp, double speed, double mediaMs);
};

}  // namespace brevanto
