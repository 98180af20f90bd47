#pragma once
// Thread: any; pure functions. Two measures of a stretch of source time against
// an edit's segments, shared by condensing and the making of shorts.

#include <span>

#include "model/timeline/Timeline.h"

namespace brevanto::ShortsTools {

// How long the source stretch fromMs..toMs plays in the edit: its overlap with
// each segment's source range, divided by the segment's speed, summed. 0 without
// segments; a segment that could never play (no length, speed 0) adds nothing.
double passageLengthMs(double fromMs, double toMs, std::span<const Timeline::Segment> segments);

// Whether one segment holds the whole stretch, allowing 150 ms at either end.
bool spanIsKept(std::span<const Timeline::Segment> segments, double fromMs, double toMs);

inline constexpr double keptSlackMs = 150;

}  // namespace brevanto::ShortsTools
