/*
 * Turns a laid-out scene into a flat list of spoken entries, segments first and then the items
 * lane by lane. Times and rectangles come from the scene's boxes and not from the timeline, so a
 * block being trimmed or dragged is read with the bounds it is shown at.
 */
#include "editor/timeline/scene/TimelineReading.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace brevanto {

std::string readableTime(double ms) {
  // Rounding to whole tenths before splitting lets a carry reach the seconds and minutes: 59960 ms
  // becomes 600 tenths and reads 1:00.0, not 0:60.0. Negative times read as 0:00.0.
  const auto tenths = static_cast<long long>(std::llround(std::max(0.0, ms) / 100.0));
  return fmt::format("{}:{:02}.{}", tenths / 600, (tenths / 10) % 60, tenths % 10);
}

std::vector<TimelineReadingEntry> timelineReading(const TimelineScene& scene) {
  std::vector<TimelineReadingEntry> entries;
  const double segmentTop = scene.metrics.segmentTop();
  for (const auto& box : scene.segments)
    entries.push_back({TimelineReadingEntry::Kind::segment,
                       fmt::format("Segment {} of {}, {} to {}", box.index + 1, scene.segments.size(),
                                   readableTime(box.startMs), readableTime(box.endMs)),
                       {box.x, segmentTop, box.width, scene.metrics.segmentHeight},
                       box.selected});
  for (const auto& lane : scene.lanes) {
    const std::string track = lane.track && !lane.track->name.empty() ? lane.track->name : "Track";
    for (const auto& item : lane.items)
      entries.push_back({TimelineReadingEntry::Kind::item,
                         fmt::format("{}, item {} of {}, {} to {}", track, item.item + 1, lane.items.size(),
                                     readableTime(item.startMs), readableTime(item.endMs)),
                         {item.x, lane.top, item.width, lane.height},
                         item.selected});
  }
  return entries;
}

}  // namespace brevanto
