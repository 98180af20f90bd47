#pragma once
// Thread: any. Small helpers of the tools that place things over the video: whether
// a graphic already covers a stretch of the edit, and clearing the items an earlier
// run of the same tool added. They change nothing but what they are handed.

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/timeline/Timeline.h"

namespace brevanto {

// True when a graphic (a composition whose title and file name hold neither
// "caption" nor "lower", in any case) of any track overlaps the edit-time window
// [fromMs, toMs); touching ends don't overlap, and an item whose recording moment
// the edit cut doesn't count.
bool graphicOverlaps(const Timeline& timeline, double fromMs, double toMs);

// Moves the items whose title begins with `titlePrefix` (compared exactly) behind
// all the others, which keep their order, and gives the index of the first moved
// item (the count when none matches): the caller drops the items from there.
std::size_t removeItems(std::string_view titlePrefix, std::vector<TrackItem>& items);

// The same over every track: the matching items dropped; how many were.
std::size_t removeItemsEverywhere(std::string_view titlePrefix, Timeline& timeline);

}  // namespace brevanto
