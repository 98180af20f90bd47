#pragma once
// Thread: any (pure). What the item section's one-click rows and keyframe lanes
// compute: a box placed at a preset place of the canvas, the keys of the entrance
// animations, and putting one key into a lane.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/looks/KeyPoint.h"
#include "model/timeline/Track.h"

namespace brevanto {

// Where a box goes on a canvas of canvasWidth x canvasHeight pixels: full frame, or
// centred or in a corner with an even margin (0.04 of the width, the same distance in
// pixels vertically), keeping its width and its shape in pixels; a full-frame box
// starts from a width of 0.35. The width is held within 0.05...1 and the height at 1.
Box placedBox(const Box& current, Box::Placement placement, double canvasWidth, double canvasHeight);

enum class EntrancePreset { pop, slowZoom, slideIn, gentleFloat };

// The item's whole keyframes map for a preset, from the item's length and box. The
// float's keys stop at the shorter of the item and the edit (a length that is not a
// number or below 0 counts as 0), so no length makes keys without end.
std::map<std::string, std::vector<KeyPoint>> entranceKeyframes(EntrancePreset preset, const TrackItem& item,
                                                               double editLengthMs);

// Two keys closer than this in time are one key.
inline constexpr double kSameKeyMs = 20;

// The lane with a key of value v at time t: a key within kSameKeyMs of t (the first)
// takes the value and, when given, the ease, keeping its time; otherwise a new key is
// added with the ease given, else the one of the last earlier key, else smooth. Sorted
// by time, stably.
std::vector<KeyPoint> upsertKey(std::vector<KeyPoint> keys, double t, double v, std::optional<Easing> ease);

// The index of the first key within kSameKeyMs of t.
std::optional<std::size_t> keyNear(const std::vector<KeyPoint>& keys, double t);

struct KeyLane {
  KeyProperty property;
  const char* label;  // "Left–right" ...
  double lower, upper;
};
// The five lanes in their order: x, y, scale, rotation, opacity.
const std::vector<KeyLane>& keyLanes();
const KeyLane& keyLane(KeyProperty property);
// The value of a first key on an empty lane: the box's centre, a scale of 1, no
// rotation, the item's opacity.
double firstKeyValue(KeyProperty property, const TrackItem& item);

}  // namespace brevanto
