#pragma once
// Thread: any (plain values). The timeline's arithmetic of space and time: points
// per millisecond at a zoom, lane heights and their order, which track lane a height
// falls in, snapping, a free place for an item on a track, the scroll that follows
// the playhead, pinch zoom and the ruler's steps. Lengths are device-independent
// pixels (the points of the layout), times edit milliseconds.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/timeline/Timeline.h"
#include "model/timeline/Track.h"

namespace brevanto {

struct TimelineGeometry {
  // How near a target a time must come, on screen, to snap to it.
  static constexpr double snapDistance = 6;

  double scale = 1;       // points per ms of edit time at the current zoom
  double durationMs = 0;  // the edit's length (0 without an edit)

  // From the width the whole timeline is given (header column included).
  static TimelineGeometry make(double width, double durationMs, double zoom);

  double x(double ms) const { return ms * scale; }
  // The lanes' width: the edit at this scale.
  double contentWidth() const { return scale * durationMs; }
  // The edit time at a horizontal position of the lanes, kept inside the edit.
  double msAt(double x) const;

  struct Snapped {
    double ms = 0;
    std::optional<double> guideMs;  // where the guide line shows; none when nothing was near
    bool operator==(const Snapped&) const = default;
  };
  Snapped snap(double ms, const std::vector<double>& targets) const;

  bool operator==(const TimelineGeometry&) const = default;
};

// The heights of the lanes and the header column's width, in points. The editor
// window gives these values; they are fields so that a window could give others.
struct LaneMetrics {
  static constexpr double headerWidth = 136;  // its 8-point trailing padding included
  static constexpr double headerPadding = 8;

  double rulerHeight = 20;
  double segmentHeight = 64;
  double zoomLaneHeight = 22;
  double dropLaneHeight = 26;
  double spacing = 6;

  static double laneHeight(Track::Kind kind);
  double segmentTop() const { return rulerHeight + spacing; }
  double zoomTop() const { return segmentTop() + segmentHeight + spacing; }
  double firstTrackTop() const { return zoomTop() + zoomLaneHeight + spacing; }
  // Ruler, segment and zoom lanes, every track lane with its spacing, the drop lane.
  double totalHeight(const std::vector<const Track*>& tracks) const;
  // The top of each track lane, in display order, and the drop lane's top after them.
  std::vector<double> trackTops(const std::vector<const Track*>& tracks) const;
  double dropTop(const std::vector<const Track*>& tracks) const;
};

namespace TimelineLayout {

// The visible width of the lanes for a timeline this wide.
double visibleWidth(double width);
// Overlay tracks, then music, then sfx; the document's order within one kind.
std::vector<const Track*> orderedTracks(const Timeline& timeline);
// The track whose lane holds a height of the lanes' space (bands meet in the middle
// of the gaps), or none above the first band and below the last.
const Track* trackAt(double y, const std::vector<const Track*>& ordered, const LaneMetrics& metrics);
// Timeline::outputMs for many moments of one timeline (which must outlive it), as
// the lanes map markers and zooms on every drag move: a binary search each while the
// segments play in source order without overlapping, else outputMs itself; the same
// times either way. Likewise Timeline::outputSpan for the zooms' ranges.
class OutputTimes {
 public:
  explicit OutputTimes(const Timeline& timeline);
  std::optional<double> operator()(double atSourceMs) const;
  std::optional<OutputRange> span(double sourceFromMs, double sourceToMs) const;

 private:
  const Timeline& timeline_;
  std::vector<double> starts_;  // empty unless the segments are in source order
};
// Times a dragged or trimmed item snaps to: 0, the edit's end, the playhead, every
// segment start, every marker kept in the edit, then the start and end of every item
// not left out. Duplicates stay.
std::vector<double> snapTargets(const Timeline& timeline, const std::set<std::string>& excluding, double playheadMs);
// A start near `nearMs` where an item of `lengthMs` fits among the occupied spans
// of a track within an edit of `editMs`; the clamped wish when nothing fits.
double freeStart(double nearMs, double lengthMs, const std::vector<std::pair<double, double>>& occupied, double editMs);
// The scroll offset that keeps the playhead in view, or none to leave the scroll.
// recenter: after the zoom changed (centres it); else while playing (pages it).
std::optional<double> followPlayhead(bool recenter, double zoom, double playheadMs, double scale, double durationMs,
                                     double width, double scrollX);

}  // namespace TimelineLayout

// The zoom factor of the timeline, 1 (the whole edit fits) to 200.
struct TimelineZoom {
  static constexpr double minimum = 1;
  static constexpr double maximum = 200;
  static constexpr double keyStep = 1.5;
  static double clamp(double zoom);
};

// A pinch: magnification is measured from the pinch's start; the zoom in force when
// it starts is its base.
struct PinchZoom {
  static constexpr double threshold = 0.01;
  std::optional<double> base;
  // The new zoom for this change, or none while the magnification has not moved
  // far enough to count.
  std::optional<double> changed(double magnification, double currentZoom);
  void ended() { base.reset(); }
};

namespace Ruler {

// The tick step for this scale: the first of 100 ms … 5 min at least 64 points
// long, else ten minutes.
double step(double scale);
// The label of a tick at t under this step.
std::string label(double t, double step);
// The tick times from fromMs to toMs (inside 0 … durationMs); none for a negative
// length.
std::vector<double> ticks(double step, double durationMs, double fromMs, double toMs);

}  // namespace Ruler

}  // namespace brevanto
