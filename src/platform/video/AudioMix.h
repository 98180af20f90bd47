#pragma once
// Thread: any (plain values). The volume of sound tracks of a composition over time:
// levels set at times and linear ramps over ranges, per track.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/video/MediaTime.h"

namespace brevanto {

struct AudioMix {
  struct Ramp {
    MediaTimeRange range;
    float from = 1, to = 1;
  };
  struct Input {
    std::int32_t trackID = 0;
    std::vector<std::pair<MediaTime, float>> levels;  // a level from a time on
    std::vector<Ramp> ramps;
  };
  std::vector<Input> inputs;
};

}  // namespace brevanto
