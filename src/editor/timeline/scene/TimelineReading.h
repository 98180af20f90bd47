#pragma once
// Thread: any (plain values). The timeline as a screen reader reads it: each
// segment block and each item block of a track lane, in the order they are shown,
// with the name read out, where it lies in the lanes' space and whether it is
// selected.

#include <string>
#include <vector>

#include "editor/timeline/scene/TimelineScene.h"

namespace brevanto {

struct TimelineReadingEntry {
  enum class Kind { segment, item };
  Kind kind = Kind::segment;
  std::string name;  // "Segment 2 of 5, 0:04.0 to 0:07.5"; "Music, item 1 of 2, 0:10.0 to 0:15.0"
  TimelineScene::Rect rect;
  bool selected = false;
  bool operator==(const TimelineReadingEntry&) const = default;
};

// "1:02.5": minutes and seconds to a tenth.
std::string readableTime(double ms);

// The segments in play order, then each track lane's items.
std::vector<TimelineReadingEntry> timelineReading(const TimelineScene& scene);

}  // namespace brevanto
