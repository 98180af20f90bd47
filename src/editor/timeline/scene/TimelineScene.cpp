/*
 * Lays a timeline out as boxes in lane coordinates and finds which of them a point falls on. Edit
 * times become x by one scale, and the lane metrics give the vertical places. build fills the
 * whole scene, while layOutTracks can run again on a built scene to renew just the lanes and the
 * item overlay. The rectangles and hit tests then work from that stored state. The scene holds
 * pointers to the timeline and its tracks, so these must outlive it and stay in place.
 */
#include "editor/timeline/scene/TimelineScene.h"

#include <algorithm>

namespace brevanto {

TimelineScene TimelineScene::build(const Inputs& in) {
  TimelineScene scene;
  scene.timeline = in.timeline;
  scene.geometry = in.geometry;
  scene.metrics = in.metrics;
  const double scale = in.geometry.scale;
  std::vector<const Track*> ordered;
  if (in.timeline) ordered = TimelineLayout::orderedTracks(*in.timeline);
  scene.totalHeight = in.metrics.totalHeight(ordered);
  scene.dropTop = in.metrics.dropTop(ordered);
  // The heights are set before this return, so a scene without a timeline still has a drop lane
  // and a total height to draw and hit.
  if (!in.timeline) return scene;
  const Timeline& t = *in.timeline;

  scene.starts = t.segmentStartsMs();
  const auto& starts = scene.starts;
  scene.segments.reserve(t.segments.size());
  for (std::size_t i = 0; i < t.segments.size(); ++i) {
    const Timeline::Segment& s = t.segments[i];
    double start = starts[i];
    double end = start + s.outputLengthMs();
    // Just the trimmed block takes the proposed bounds. The entries of starts and the blocks after
    // it keep their stored times while the trim runs.
    if (in.segmentTrim && in.segmentTrim->id == s.id) {
      start = in.segmentTrim->startMs;
      end = in.segmentTrim->endMs;
    }
    // An empty optional equals no id, so without a selection no block is marked.
    const bool selected = in.selectedSegment == s.id;
    if (selected) scene.selectedSegmentBox = i;
    // At a scale of 0.1 a segment from 1000 to 3000 ms gets x 101 and width 198, a point of gap on
    // each side. One of 30 ms would be left with 1 point and is widened to 2.
    scene.segments.push_back(SegmentBox{i, start, end, start * scale + segmentGap,
                                        std::max((end - start) * scale - 2 * segmentGap, narrowestSegment), selected});
  }

  const TimelineLayout::OutputTimes outputMs(t);
  for (std::size_t i = 0; i < t.zooms.size(); ++i) {
    const Timeline::Zoom& z = t.zooms[i];
    // From where it is first seen to where it is last seen: a zoom whose start or end
    // was cut still plays over the rest.
    const auto span = outputMs.span(z.sourceStartMs, z.sourceEndMs);
    // Zooms with no place in the edit get no chip, so a position in scene.zooms can differ from
    // the zoom's index. That is why each box stores i.
    if (!span) continue;
    scene.zooms.push_back(ZoomBox{i, span->start * scale,
                                  std::max((span->end - span->start) * scale, narrowestZoomChip),
                                  in.selectedZoom == z.id});
  }

  scene.layOutTracks(in);

  for (const double sourceMs : in.markersMs) {
    // Marks whose source moment has no time in the edit are dropped here, as are marker flags
    // below.
    if (auto at = outputMs(sourceMs)) scene.recordedMarks.push_back(*at);
  }
  for (std::size_t i = 0; i < t.markers.size(); ++i) {
    const Marker& marker = t.markers[i];
    const auto at = outputMs(marker.sourceMs);
    if (!at) continue;
    // Without a function to measure the label, the head is made as wide as it is high.
    const double head = in.flagWidth ? in.flagWidth(marker.label) : flagHeight;
    scene.flags.push_back(Flag{i, *at * scale - 1, head});
  }
  return scene;
}

void TimelineScene::layOutTracks(const Inputs& in) {
  TimelineScene& scene = *this;
  // Emptying both results first lets this run again on a built scene. The scale and metrics are
  // read from the inputs but not stored, so a rerun needs the ones the scene was built with;
  // otherwise the new boxes would disagree with the rectangles computed from the members.
  lanes.clear();
  itemOverlay.reset();
  if (!in.timeline) return;
  const Timeline& t = *in.timeline;
  const double duration = t.durationMs();
  const double scale = in.geometry.scale;
  const auto ordered = TimelineLayout::orderedTracks(t);
  const auto tops = in.metrics.trackTops(ordered);
  scene.lanes.reserve(ordered.size());
  for (std::size_t l = 0; l < ordered.size(); ++l) {
    Lane lane{ordered[l], tops[l], LaneMetrics::laneHeight(ordered[l]->kind), {}};
    const auto shown = [&](const TrackItem& item, std::size_t i, const TrackItem* incoming) {
      auto range = item.outputRange(t, duration);
      if (!range) return;
      // A trim replaces the bounds and a shift is added afterwards, so the order matters if an
      // item has both.
      if (in.itemTrim && in.itemTrim->id == item.id) range = OutputRange{in.itemTrim->startMs, in.itemTrim->endMs};
      if (in.itemShift && in.itemShift->ids.contains(item.id)) {
        range->start += in.itemShift->deltaMs;
        range->end += in.itemShift->deltaMs;
      }
      // The index counts in the item's own track, and items without an output range are skipped. A
      // box's position in lane.items is therefore a different number from its item index, and the
      // two must not be mixed.
      lane.items.push_back(ItemBox{i, range->start, range->end, range->start * scale,
                                   std::max((range->end - range->start) * scale, narrowestItem),
                                   in.selectedItems.contains(item.id), incoming});
    };
    // Without a target track a shift moves items in time alone, and they stay in their own lanes.
    const auto carried = [&](const TrackItem& item) {
      return in.itemShift && in.itemShift->trackID && in.itemShift->ids.contains(item.id);
    };
    for (std::size_t i = 0; i < lane.track->items.size(); ++i) {
      const TrackItem& item = lane.track->items[i];
      // A carried item leaves its own lane unless that lane is the target. In that case it is
      // shown here, and the loop below passes over this track so that it does not appear twice.
      if (carried(item) && *in.itemShift->trackID != lane.track->id) continue;
      shown(item, i, nullptr);
    }
    // A single item dragged over this lane from another shows here, after its own.
    if (in.itemShift && in.itemShift->trackID == lane.track->id) {
      for (const Track* other : ordered) {
        if (other == lane.track) continue;
        for (std::size_t i = 0; i < other->items.size(); ++i) {
          if (carried(other->items[i])) shown(other->items[i], i, &other->items[i]);
        }
      }
    }
    scene.lanes.push_back(std::move(lane));
  }

  // With a shift running there is no overlay. This also means no lane holds an incoming box here,
  // so the index stored in a box does refer to the lane's own track.
  if (in.selectedItems.size() == 1 && !in.itemShift) {
    for (std::size_t l = 0; l < scene.lanes.size() && !scene.itemOverlay; ++l) {
      const Lane& lane = scene.lanes[l];
      for (std::size_t b = 0; b < lane.items.size(); ++b) {
        const TrackItem& item = lane.track->items[lane.items[b].item];
        if (!in.selectedItems.contains(item.id)) continue;
        ItemOverlay overlay{l, b, !lane.track->isLocked, {}, {}};
        if (item.keyframes) {
          for (const auto& [property, keys] : *item.keyframes) {
            for (const KeyPoint& k : keys) overlay.keyTimes.push_back(k.t);
          }
          // Keys of several properties at one time share a diamond: times 0, 500 and 500, 900
          // become 0, 500, 900. The sort must come first, because unique drops only equal
          // neighbours.
          std::sort(overlay.keyTimes.begin(), overlay.keyTimes.end());
          overlay.keyTimes.erase(std::unique(overlay.keyTimes.begin(), overlay.keyTimes.end()), overlay.keyTimes.end());
        }
        for (const double k : overlay.keyTimes) {
          // The match is exact, so the drag must carry the stored key time unchanged. Both lists
          // keep the same length and order, and one key index serves both.
          overlay.shownTimes.push_back(in.keyDrag && in.keyDrag->first == k ? in.keyDrag->second : k);
        }
        scene.itemOverlay = std::move(overlay);
        break;
      }
    }
  }
}

std::pair<double, double> TimelineScene::storedRange(std::size_t segment) const {
  // Reads the stored starts and not the boxes, so a trim in progress does not change the result.
  // It needs a timeline and an index within starts.
  const double start = starts[segment];
  return {start, start + timeline->segments[segment].outputLengthMs()};
}

std::pair<std::size_t, std::size_t> TimelineScene::segmentsBetween(double x0, double x1) const {
  // Blocks are in time order; the narrowest-block rule can push an end a little
  // past the next block's start, hence the margin.
  static constexpr double margin = narrowestSegment + 2 * segmentGap;
  // Both searches rely on the blocks being ordered by x. The margin is 4 points: for x0 = 100 a
  // block ending at 97 is kept and one ending at 95 is left out. The result may thus include
  // blocks that stop short of x0, and an exact test is left to the caller.
  const auto first = std::partition_point(segments.begin(), segments.end(),
                                          [&](const SegmentBox& b) { return b.x + b.width < x0 - margin; });
  const auto last = std::partition_point(first, segments.end(), [&](const SegmentBox& b) { return b.x <= x1; });
  return {static_cast<std::size_t>(first - segments.begin()), static_cast<std::size_t>(last - segments.begin())};
}

TimelineScene::Rect TimelineScene::handleRect(const SegmentBox& box, TrimEdge edge) const {
  // Both handles lie inside the block. On a block at 100 that is 12 wide they cover 100 to 109 and
  // 103 to 112, so they overlap, and hitTest has to choose an order.
  const double x = edge == TrimEdge::leading ? box.x : box.x + box.width - handleWidth;
  return {x, metrics.segmentTop(), handleWidth, metrics.segmentHeight};
}

TimelineScene::Rect TimelineScene::handleHitRect(const SegmentBox& box, TrimEdge edge) const {
  const Rect r = handleRect(box, edge);
  return {r.x - handleSlop, r.y - handleSlop, r.width + 2 * handleSlop, r.height + 2 * handleSlop};
}

// Reads itemOverlay without checking it, as diamondRect does, so callers must first see that it is
// set.
TimelineScene::Rect TimelineScene::itemHandleRect(TrimEdge edge) const {
  const Lane& lane = lanes[itemOverlay->lane];
  const ItemBox& box = lane.items[itemOverlay->box];
  const double x = edge == TrimEdge::leading ? box.x : box.x + box.width - handleWidth;
  return {x, lane.top + (lane.height - itemHandleHeight) / 2, handleWidth, itemHandleHeight};
}

TimelineScene::Rect TimelineScene::itemHandleHitRect(TrimEdge edge) const {
  const Rect r = itemHandleRect(edge);
  return {r.x - handleSlop, r.y - handleSlop, r.width + 2 * handleSlop, r.height + 2 * handleSlop};
}

TimelineScene::Rect TimelineScene::diamondRect(std::size_t key) const {
  const Lane& lane = lanes[itemOverlay->lane];
  const ItemBox& box = lane.items[itemOverlay->box];
  // Key times count from the item's start. With the item shown at 2000 ms, a key at 500 and a
  // scale of 0.1, the centre is at 250 and the left edge at 246.5.
  const double x = (itemOverlay->shownTimes[key] + box.startMs) * geometry.scale - diamondSize / 2;
  return {x, lane.top + lane.height - diamondRise, diamondSize, diamondSize};
}

// Layers are tried from the top down and the first match wins. Handles and diamonds must come
// before the blocks, since they lie over them and their hit areas reach past the block's edges.
TimelineScene::Hit TimelineScene::hitTest(double x, double y) const {
  using K = Hit::Kind;
  // Later flags are drawn over earlier ones.
  for (auto it = flags.rbegin(); it != flags.rend(); ++it) {
    if (flagRect(*it).contains(x, y)) return Hit{K::markerFlag, it->marker};
  }
  if (selectedSegmentBox) {
    const SegmentBox& box = segments[*selectedSegmentBox];
    // The trailing handle is laid over the leading one on a narrow block.
    for (const TrimEdge edge : {TrimEdge::trailing, TrimEdge::leading}) {
      if (handleHitRect(box, edge).contains(x, y)) return Hit{K::segmentHandle, box.index, 0, edge};
    }
  }
  if (itemOverlay) {
    // A locked track loses the handles but its diamonds can still be hit.
    if (itemOverlay->handles) {
      for (const TrimEdge edge : {TrimEdge::trailing, TrimEdge::leading}) {
        if (itemHandleHitRect(edge).contains(x, y)) {
          return Hit{K::itemHandle, lanes[itemOverlay->lane].items[itemOverlay->box].item, itemOverlay->lane, edge};
        }
      }
    }
    // Counts down to 0 without wrapping the unsigned index. Hit areas are 17 points wide, so close
    // keys overlap and the later one wins. The index returned is a position in keyTimes, which may
    // stand for keys of several properties.
    for (std::size_t k = itemOverlay->keyTimes.size(); k-- > 0;) {
      const Rect r = diamondRect(k);
      const Rect hit{r.x - diamondSlop, r.y - diamondSlop, r.width + 2 * diamondSlop, r.height + 2 * diamondSlop};
      if (hit.contains(x, y)) return Hit{K::keyframe, k, itemOverlay->lane};
    }
  }
  for (std::size_t l = 0; l < lanes.size(); ++l) {
    const Lane& lane = lanes[l];
    if (y < lane.top || y >= lane.top + lane.height) continue;
    // Backwards, so an item carried in from another lane, added last, wins over the lane's own
    // items beneath it.
    for (auto it = lane.items.rbegin(); it != lane.items.rend(); ++it) {
      if (x >= it->x && x < it->x + it->width) return Hit{K::item, it->item, l};
    }
    return Hit{K::trackLane, 0, l};
  }
  const double segmentTop = metrics.segmentTop();
  if (y >= segmentTop && y < segmentTop + metrics.segmentHeight) {
    const auto [first, last] = segmentsBetween(x, x);
    // Later blocks are tried first because a widened narrow block can reach into the next one. A
    // point in the gap between blocks hits nothing.
    for (std::size_t i = last; i-- > first;) {
      const SegmentBox& b = segments[i];
      if (x >= b.x && x < b.x + b.width) return Hit{K::segment, b.index};
    }
    return Hit{K::none};
  }
  const double zoomTop = metrics.zoomTop();
  if (y >= zoomTop && y < zoomTop + metrics.zoomLaneHeight) {
    for (auto it = zooms.rbegin(); it != zooms.rend(); ++it) {
      if (x >= it->x && x < it->x + it->width) return Hit{K::zoom, it->index};
    }
    return Hit{K::none};
  }
  if (y >= 0 && y < metrics.rulerHeight) return Hit{K::ruler};
  if (y >= dropTop && y < dropTop + metrics.dropLaneHeight) return Hit{K::dropLane};
  return Hit{K::none};
}

}  // namespace brevanto
