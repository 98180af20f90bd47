#pragma once
// Thread: any (plain values). Where everything of the timeline stands for one edit,
// scale and selection: the segment blocks with their trim handles, the zoom chips,
// the track lanes with their item blocks, the marker flags and the marks made while
// recording, all in the lanes' space (y = 0 at the top of the ruler). It answers
// which of them a point hits, topmost first, and which segments lie in a stretch of
// the lanes, so that drawing and hit testing touch only what is there.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/timeline/scene/TimelineGeometry.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

enum class TrimEdge { leading, trailing };

// A segment trim in progress: the segment and its proposed bounds in edit time.
struct SegmentTrim {
  std::string id;
  double startMs = 0;
  double endMs = 0;
  bool operator==(const SegmentTrim&) const = default;
};

// Items dragged in edit time, as shown while the drag runs: shifted by deltaMs and,
// for a single item carried to another lane, shown in that track's lane.
struct ItemShift {
  std::set<std::string> ids;
  double deltaMs = 0;
  std::optional<std::string> trackID;
  bool operator==(const ItemShift&) const = default;
};

struct TimelineScene {
  // One point of gap on each side of a segment block, and the narrowest block.
  static constexpr double segmentGap = 1;
  static constexpr double narrowestSegment = 2;
  static constexpr double narrowestZoomChip = 18;
  static constexpr double narrowestItem = 4;
  // The trim handle: a 5-point capsule with 2 points each side, hit 6 points wider.
  static constexpr double handleWidth = 9;
  static constexpr double handleSlop = 6;
  static constexpr double segmentHandleHeight = 30;
  static constexpr double flagHeight = 16;
  static constexpr double itemHandleHeight = 20;
  // A keyframe diamond: a 7-point square turned 45°, hit 5 points wider each side,
  // its top 9 points above the lane's bottom.
  static constexpr double diamondSize = 7;
  static constexpr double diamondSlop = 5;
  static constexpr double diamondRise = 9;

  struct Inputs {
    const Timeline* timeline = nullptr;  // none while no edit is loaded
    TimelineGeometry geometry;
    LaneMetrics metrics;
    std::optional<std::string> selectedSegment;
    std::optional<std::string> selectedZoom;
    std::set<std::string> selectedItems;
    std::optional<SegmentTrim> segmentTrim;
    std::optional<ItemShift> itemShift;
    std::optional<SegmentTrim> itemTrim;  // an item's proposed bounds
    // A keyframe diamond dragged: its keys' time and where it is shown meanwhile.
    std::optional<std::pair<double, double>> keyDrag;
    std::vector<double> markersMs;  // source times marked while recording
    // The width of a marker's flag head for its label (the painter measures text).
    std::function<double(std::string_view label)> flagWidth;
  };

  struct SegmentBox {
    std::size_t index = 0;
    double startMs = 0, endMs = 0;  // as shown (the proposed bounds while trimmed)
    double x = 0, width = 0;
    bool selected = false;
  };
  struct ZoomBox {
    std::size_t index = 0;
    double x = 0, width = 0;
    bool selected = false;
  };
  struct ItemBox {
    std::size_t item = 0;  // index in its track
    double startMs = 0, endMs = 0;
    double x = 0, width = 0;
    bool selected = false;
    // An item of another track carried into this lane by a drag (else null).
    const TrackItem* incoming = nullptr;
  };
  struct Lane {
    const Track* track = nullptr;
    double top = 0, height = 0;
    std::vector<ItemBox> items;
  };
  struct Flag {
    std::size_t marker = 0;
    double x = 0, headWidth = 0;
  };

  struct Hit {
    enum class Kind {
      none,
      markerFlag,
      segmentHandle,
      itemHandle,
      keyframe,
      item,
      segment,
      zoom,
      trackLane,
      dropLane,
      ruler
    };
    Kind kind = Kind::none;
    std::size_t index = 0;  // the marker, segment, zoom, item (in its lane) or key time
    std::size_t lane = 0;   // the track lane of an item or track hit
    TrimEdge edge = TrimEdge::leading;
    bool operator==(const Hit&) const = default;
  };

  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  };

  const Timeline* timeline = nullptr;
  TimelineGeometry geometry;
  LaneMetrics metrics;
  std::vector<double> starts;        // stored edit start of each segment
  std::vector<SegmentBox> segments;  // play order, so x ascends
  std::vector<ZoomBox> zooms;
  std::vector<Lane> lanes;  // display order
  std::vector<Flag> flags;
  std::vector<double> recordedMarks;  // edit times of the marks kept in the edit
  std::optional<std::size_t> selectedSegmentBox;
  // The one selected item, while no drag runs: its trim handles (unless its track is
  // locked) and its keyframe diamonds.
  struct ItemOverlay {
    std::size_t lane = 0, box = 0;
    bool handles = false;
    std::vector<double> keyTimes;    // stored, ascending
    std::vector<double> shownTimes;  // where each diamond is drawn
  };
  std::optional<ItemOverlay> itemOverlay;
  double totalHeight = 0;
  double dropTop = 0;

  static TimelineScene build(const Inputs& inputs);
  // Lays the track lanes and the selected item's overlay out again, the rest kept
  // (an item drag or trim changes only these).
  void layOutTracks(const Inputs& inputs);

  // The stored range (edit ms) of segment i: its start and its length at its speed.
  std::pair<double, double> storedRange(std::size_t segment) const;
  // Indexes [first, last) of the segment blocks that reach into [x0, x1].
  std::pair<std::size_t, std::size_t> segmentsBetween(double x0, double x1) const;
  // The visible bar and the hit area of a selected segment's trim handle.
  Rect handleRect(const SegmentBox& box, TrimEdge edge) const;
  Rect handleHitRect(const SegmentBox& box, TrimEdge edge) const;
  Rect itemHandleRect(TrimEdge edge) const;
  Rect itemHandleHitRect(TrimEdge edge) const;
  Rect diamondRect(std::size_t key) const;
  Rect flagRect(const Flag& flag) const { return {flag.x, 0, flag.headWidth, flagHeight}; }
  double markerLineHeight() const { return totalHeight - metrics.rulerHeight; }

  // What a press at (x, y) of the lanes lands on: a marker flag, a trim handle, an
  // item, a segment or zoom chip, else the bare lane under it.
  Hit hitTest(double x, double y) const;
};

}  // namespace brevanto
