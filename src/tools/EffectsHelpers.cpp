/*
 * Decides whether a graphic covers a stretch of the edit, and clears items by title prefix, one
 * list at a time or across the tracks.
 */
#include "tools/EffectsHelpers.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace brevanto {

bool graphicOverlaps(const Timeline& timeline, double fromMs, double toMs) {
  for (const Track& track : timeline.tracks)
    for (const TrackItem& item : track.items) {
      if (item.kind != TrackItem::Kind::composition) continue;
      std::string name = item.title + " " + item.file;
      // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which
      // is undefined.
      std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name.find("caption") != std::string::npos || name.find("lower") != std::string::npos) continue;
      // A source anchor is mapped through the cuts; any other is already edit time.
      const std::optional<double> start =
          item.anchor.isSource() ? timeline.outputMs(item.anchor.ms) : std::optional<double>(item.anchor.ms);
      if (!start) continue;
      // With a window of 1000 to 2000, an item at 500 lasting 500 ms ends at 1000 and doesn't
      // count.
      if (*start<toMs&& * start + item.durationMs> fromMs) return true;
    }
  return false;
}

std::size_t removeItems(std::string_view titlePrefix, std::vector<TrackItem>& items) {
  const auto moved = std::ranges::stable_partition(
      items, [&](const TrackItem& item) { return !std::string_view(item.title).starts_with(titlePrefix); });
  return static_cast<std::size_t>(moved.begin() - items.begin());
}

std::size_t removeItemsEverywhere(std::string_view titlePrefix, Timeline& timeline) {
  std::size_t removed = 0;
  for (Track& track : timeline.tracks) {
    const std::size_t keep = removeItems(titlePrefix, track.items);
    // Counted before the erase, which shrinks the list.
    removed += track.items.size() - keep;
    track.items.erase(track.items.begin() + static_cast<std::ptrdiff_t>(keep), track.items.end());
  }
  return removed;
}

}  // namespace brevanto
