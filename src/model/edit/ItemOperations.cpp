// The applier's cases on the extra lanes of a timeline, its tracks and their
// items, and on its markers. Segments and zooms are never touched here.
//
// Only "move" looks at a track's lock, and only at the lock of the track the item
// is on: the other cases change items on locked tracks too.

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include <utility>

#include "foundation/Text.h"
#include "model/edit/EditCases.h"

namespace brevanto::EditApplier {

namespace {

using cases::limited;

// Labels are cut to this many characters (grapheme clusters).
constexpr std::size_t kLabelCharacters = 60;

// Edit time held to 0 ... the edit's length; a time that is not a number is 0.
double withinEdit(double ms, double durationMs) {
  if (!(ms > 0)) return 0;
  return std::min(ms, durationMs);
}

// Where the item starts in edit time, or nothing when its source moment was cut.
std::optional<double> editStart(const TrackItem& item, const Timeline& t) {
  if (item.anchor.isSource()) return t.outputMs(item.anchor.ms);
  return item.anchor.ms;
}

// The anchor that places an item at an edit time, keeping the anchor's kind.
Anchor placedAt(const Anchor& anchor, double atMs, const Timeline& t) {
  if (!anchor.isSource()) return Anchor::output(atMs);
  const auto position = t.sourcePosition(atMs);
  return Anchor::source(position ? position->sourceMs : atMs);
}

TrackItem& itemAt(Timeline& t, const ItemLocation& at) { return t.tracks[at.track].items[at.item]; }

std::optional<std::size_t> findMarker(const Timeline& t, std::string_view id) {
  for (std::size_t i = 0; i < t.markers.size(); ++i)
    if (t.markers[i].id == id) return i;
  return std::nullopt;
}

std::string label(std::string_view text) { return std::string(firstCharacters(text, kLabelCharacters)); }

// The duration a change would give the item, or nothing when it sets none: under
// the shortest an item may be, the change is refused.
std::optional<double> changedDuration(const TrackItem& item, const EditOp::ItemChange& change) {
  if (!change.durationMs) return std::nullopt;
  double duration = *change.durationMs;
  // A clip that does not loop plays no further than its media; `loops` as it was
  // before this change.
  if (duration >= TrackItem::shortestMs && item.mediaDurationMs && !item.loops)
    duration = std::min(duration, *item.mediaDurationMs - item.inMs);
  return duration;
}

std::optional<Reason> checkChange(const TrackItem& item, const EditOp::ItemChange& change) {
  // Also refused when the media left after the in point is shorter than that.
  if (auto duration = changedDuration(item, change); duration && !(*duration >= TrackItem::shortestMs))
    return cases::refuse(refusal::tooShort);
  return std::nullopt;
}

// The present fields of a change that checkChange let through.
void applyChange(TrackItem& item, const EditOp::ItemChange& change) {
  if (auto duration = changedDuration(item, change)) item.durationMs = *duration;
  if (change.volume) item.volume = limited(*change.volume, 0, 2);
  if (change.opacity) item.opacity = limited(*change.opacity, 0, 1);
  if (change.x) item.box.x = limited(*change.x, -0.5, 1.5);
  if (change.y) item.box.y = limited(*change.y, -0.5, 1.5);
  if (change.w) item.box.w = limited(*change.w, 0.02, 2);
  if (change.h) item.box.h = limited(*change.h, 0.02, 2);
  if (change.fit) item.fit = *change.fit;
  if (change.fadeInMs) item.fadeInMs = std::max(0.0, *change.fadeInMs);
  if (change.fadeOutMs) item.fadeOutMs = std::max(0.0, *change.fadeOutMs);
  if (change.ducks) item.ducks = *change.ducks;
  if (change.duckedVolume) item.duckedVolume = limited(*change.duckedVolume, 0, 1);
  if (change.loops) item.loops = *change.loops;
  if (change.device && !change.noDevice.value_or(false)) item.device = change.device;
  if (change.noDevice.value_or(false)) item.device.reset();
  if (change.behindPerson) {
    if (*change.behindPerson) {
      item.behindPerson = true;
    } else {
      item.behindPerson.reset();
      if (!change.behindNear) item.behindNear.reset();
    }
  }
  if (change.behindNear) {
    if (*change.behindNear) {
      item.behindNear = true;
      item.behindPerson = true;  // near things are behind the person as well
    } else {
      item.behindNear.reset();
    }
  }
}

}  // namespace

Outcome trimItem(std::string_view id, std::optional<double> startMs, std::optional<double> endMs, const Timeline& in) {
  Timeline out = in;
  if (auto reason = cases::trimItemInPlace(id, startMs, endMs, out)) return std::move(*reason);
  return out;
}

namespace cases {

// Every case checks all it must before it changes anything, so that a refusal
// leaves the timeline as it was.

Refusal trimItemInPlace(std::string_view id, std::optional<double> startMs, std::optional<double> endMs, Timeline& t) {
  const auto at = t.locateItem(id);
  if (!at) return refuse(refusal::noSuchItem);
  TrackItem& item = itemAt(t, *at);
  const auto s0 = editStart(item, t);
  if (!s0) return refuse(refusal::itemNotInEdit);

  double s = startMs.value_or(*s0);
  if (!(s > 0)) s = 0;
  const double e = endMs.value_or(*s0 + item.durationMs);
  double length = e - s;
  if (!(length >= TrackItem::shortestMs)) return refuse(refusal::wouldTrimItemAway);

  double inPoint = item.inMs;
  if (hasAudio(item.kind)) {
    inPoint = item.inMs + (s - *s0);
    if (inPoint < 0) return refuse(refusal::noMediaBeforeStart);
  }
  if (item.mediaDurationMs && !item.loops) {
    length = std::min(length, *item.mediaDurationMs - inPoint);
    // Less media is left after the new in point than an item may be long.
    if (!(length >= TrackItem::shortestMs)) return refuse(refusal::wouldTrimItemAway);
  }

  if (s != *s0) item.anchor = placedAt(item.anchor, std::min(s, t.durationMs()), t);
  item.durationMs = length;
  item.inMs = inPoint;
  return std::nullopt;
}

Refusal edit(const EditOp::Move& op, Timeline& t, const Context&) {
  const auto at = t.locateItem(op.id);
  if (!at) return refuse(refusal::noSuchItem);
  // Only the lock of the track the item is on counts.
  if (t.tracks[at->track].isLocked) return refuse(refusal::trackLocked);

  std::size_t target = at->track;
  if (op.track) {
    auto named = std::find_if(t.tracks.begin(), t.tracks.end(), [&](const Track& k) { return k.id == *op.track; });
    if (named == t.tracks.end()) return refuse(refusal::noSuchTrack);
    if (!accepts(named->kind, itemAt(t, *at).kind)) return refuse(refusal::trackCannotHold);
    target = static_cast<std::size_t>(named - t.tracks.begin());
  }

  auto& from = t.tracks[at->track].items;
  TrackItem item = std::move(from[at->item]);
  from.erase(from.begin() + static_cast<std::ptrdiff_t>(at->item));
  item.anchor = placedAt(item.anchor, withinEdit(op.toMs, t.durationMs()), t);
  // The item goes to the end of its lane, so lane order is not time order.
  t.tracks[target].items.push_back(std::move(item));
  return std::nullopt;
}

Refusal edit(const EditOp::SetItem& op, Timeline& t, const Context&) {
  const auto at = t.locateItem(op.id);
  if (!at) return refuse(refusal::noSuchItem);
  TrackItem& item = itemAt(t, *at);
  if (auto reason = checkChange(item, op.change)) return reason;
  applyChange(item, op.change);
  return std::nullopt;
}

Refusal edit(const EditOp::Keyframes& op, Timeline& t, const Context&) {
  const auto at = t.locateItem(op.id);
  if (!at) return refuse(refusal::noSuchItem);
  TrackItem& item = itemAt(t, *at);
  auto lanes = item.keyframes ? std::move(*item.keyframes) : std::map<std::string, std::vector<KeyPoint>>{};
  const std::string property(toText(op.property));
  if (op.keys.empty())
    lanes.erase(property);
  else
    lanes[property] = KeyPoint::normalized(op.keys);  // one key per time, the last one wins
  if (lanes.empty())
    item.keyframes.reset();
  else
    item.keyframes = std::move(lanes);
  return std::nullopt;
}

Refusal deleteItemsAndMarkers(const std::vector<std::string>& ids, Timeline& t) {
  // Identifiers that name nothing, or a segment, are passed over here.
  const std::unordered_set<std::string_view> named(ids.begin(), ids.end());
  for (Track& track : t.tracks) std::erase_if(track.items, [&](const TrackItem& i) { return named.contains(i.id); });
  std::erase_if(t.markers, [&](const Marker& m) { return named.contains(m.id); });
  return std::nullopt;
}

Refusal edit(const EditOp::RippleDelete& op, Timeline& t, const Context&) {
  if (!namesAnyItem(op.ids, t)) return refuse(refusal::noSuchItems);
  t.rippleDeleteItems(std::set<std::string>(op.ids.begin(), op.ids.end()));
  return std::nullopt;
}

Refusal edit(const EditOp::AddMarker& op, Timeline& t, const Context&) {
  const auto position = t.sourcePosition(std::isnan(op.atMs) ? 0.0 : op.atMs);
  if (!position) return refuse(refusal::emptyTimeline);
  Marker marker;
  marker.id = t.nextMarkerID();
  marker.sourceMs = position->sourceMs;
  marker.label = label(op.label);
  marker.color = Marker::Color::orange;
  t.markers.push_back(std::move(marker));  // appended, not sorted
  return std::nullopt;
}

Refusal edit(const EditOp::SetMarker& op, Timeline& t, const Context&) {
  const auto i = findMarker(t, op.id);
  if (!i) return refuse(refusal::noSuchMarker);
  t.markers[*i].label = label(op.label);
  return std::nullopt;
}

Refusal edit(const EditOp::RemoveMarker& op, Timeline& t, const Context&) {
  if (std::erase_if(t.markers, [&](const Marker& m) { return m.id == op.id; }) == 0)
    return refuse(refusal::noSuchMarker);
  return std::nullopt;
}

}  // namespace cases

}  // namespace brevanto::EditApplier
