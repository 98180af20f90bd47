// The named changes between two edits.

#include "model/edit/DocumentChange.h"

#include <algorithm>
#include <set>

#include "model/edit/DocumentApplier.h"

namespace brevanto {

namespace {

using Change = DocumentChange;

bool uniqueItemIds(const Timeline& t) {
  std::set<std::string_view> seen;
  for (const auto& track : t.tracks)
    for (const auto& item : track.items)
      if (!seen.insert(item.id).second) return false;
  return true;
}

bool sameOwnValues(const Track& a, const Track& b) {
  return a.kind == b.kind && a.name == b.name && a.isMuted == b.isMuted && a.isLocked == b.isLocked &&
         a.isHidden == b.isHidden;
}

bool holds(const std::vector<TrackItem>& items, std::string_view id) {
  return std::ranges::any_of(items, [&](const TrackItem& item) { return item.id == id; });
}

// The ids of the items of `items` that `other` holds too, in order.
std::vector<std::string_view> keptIds(const std::vector<TrackItem>& items, const std::vector<TrackItem>& other) {
  std::vector<std::string_view> ids;
  for (const auto& item : items)
    if (holds(other, item.id)) ids.push_back(item.id);
  return ids;
}

const Track* trackWithId(const Timeline& t, std::string_view id) {
  for (const auto& track : t.tracks)
    if (track.id == id) return &track;
  return nullptr;
}

// Appends the changes of the timeline; false when they cannot say it: segments
// added, taken away or reordered, tracks taken away or reordered, markers or the
// recording's length changed.
bool timelineChanges(const Timeline& a, const Timeline& b, std::vector<Change>& out) {
  if (a.sourceDurationMs != b.sourceDurationMs || a.markers != b.markers) return false;
  if (a.segments.size() != b.segments.size()) return false;
  for (std::size_t i = 0; i < a.segments.size(); ++i)
    if (a.segments[i].id != b.segments[i].id) return false;
  // Every track stays, in its order; new ones may come in between.
  std::vector<std::string_view> kept;
  for (const auto& track : b.tracks)
    if (trackWithId(a, track.id)) kept.push_back(track.id);
  if (kept.size() != a.tracks.size()) return false;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i] != a.tracks[i].id) return false;
  if (!uniqueItemIds(a) || !uniqueItemIds(b)) return false;

  // Items taken away first, so that an item moved to another track is gone from its
  // old one before it is added; then the changed ones; then the added tracks and
  // items, each at its place, lowest first.
  std::vector<Change> removed, set, added;
  for (std::size_t t = 0; t < b.tracks.size(); ++t) {
    const Track* old = trackWithId(a, b.tracks[t].id);
    if (!old) {
      added.push_back(Change::AddTrack{b.tracks[t], t});
      continue;
    }
    const auto& before = old->items;
    const auto& after = b.tracks[t].items;
    if (before == after) continue;
    if (keptIds(before, after) != keptIds(after, before)) return false;
    for (const auto& item : before)
      if (!holds(after, item.id)) removed.push_back(Change::RemoveItem{item.id});
    for (std::size_t k = 0; k < after.size(); ++k) {
      const auto& item = after[k];
      const auto was = std::ranges::find_if(before, [&](const TrackItem& i) { return i.id == item.id; });
      if (was == before.end())
        added.push_back(Change::AddItem{b.tracks[t].id, item, k});
      else if (*was != item)
        set.push_back(Change::SetItem{item, false, *was});
    }
  }
  for (std::size_t i = 0; i < a.segments.size(); ++i)
    if (a.segments[i] != b.segments[i]) out.push_back(Change::SetSegment{b.segments[i]});
  for (const auto& track : b.tracks)
    if (const Track* old = trackWithId(a, track.id); old && !sameOwnValues(*old, track))
      out.push_back(Change::SetTrack{track});
  for (auto* group : {&removed, &set, &added})
    for (auto& c : *group) out.push_back(std::move(c));
  if (a.zooms != b.zooms) out.push_back(Change::SetZooms{b.zooms});
  return true;
}

template <auto Member>
void addLook(const EditDocument& a, const EditDocument& b, std::vector<Change>& out) {
  if (a.*Member != b.*Member) out.push_back(Change::SetLook<Member>{b.*Member});
}

}  // namespace

std::vector<DocumentChange> DocumentChange::between(const EditDocument& before, const EditDocument& after) {
  if (before == after) return {};
  std::vector<Change> out;
  if (before.version != after.version || !timelineChanges(before.timeline, after.timeline, out))
    return {ReplaceEdit{after}};
  addLook<&EditDocument::canvas>(before, after, out);
  addLook<&EditDocument::bubble>(before, after, out);
  addLook<&EditDocument::cursor>(before, after, out);
  addLook<&EditDocument::captions>(before, after, out);
  addLook<&EditDocument::grade>(before, after, out);
  addLook<&EditDocument::effect>(before, after, out);
  addLook<&EditDocument::multicam>(before, after, out);
  addLook<&EditDocument::atmosphere>(before, after, out);
  addLook<&EditDocument::personLook>(before, after, out);
  addLook<&EditDocument::cameraEnhance>(before, after, out);
  addLook<&EditDocument::dub>(before, after, out);
  if (before.palette != after.palette || before.style != after.style)
    out.push_back(SetPalette{after.palette, after.style});
  if (before.voiceCleanup != after.voiceCleanup || before.cameraHidesInSilence != after.cameraHidesInSilence ||
      before.zoomMotionBlur != after.zoomMotionBlur)
    out.push_back(SetFlags{after.voiceCleanup, after.cameraHidesInSilence, after.zoomMotionBlur});
  // A field of the edit no kind above names (one added later) still arrives whole.
  if (DocumentApplier::apply(out, before).document != after) return {ReplaceEdit{after}};
  return out;
}

}  // namespace brevanto
