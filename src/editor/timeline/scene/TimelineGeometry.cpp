/*
 * Works out where things sit on the timeline: points per millisecond, lane tops, the track under a
 * height, snap times, free places, scroll offsets and ruler ticks. make fixes the scale that the
 * other horizontal sums depend on, and LaneMetrics adds up the heights from the ruler down, with
 * laneHeight shared by layout and hit test so the two agree. snapTargets gathers candidate times
 * in the form snap takes. OutputTimes is built once per timeline state and then asked many times.
 * Only PinchZoom changes between calls, keeping its base until ended().
 */
#include "editor/timeline/scene/TimelineGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/Formatting.h"

namespace brevanto {

// At zoom 1 the edit exactly fills the visible width: a 1136-point timeline leaves 1000 points
// beside the header, so 10000 ms get 0.1 points per ms, and zoom 2 gives 0.2. Taking at least 1 ms
// as divisor keeps the scale finite for an empty edit, while durationMs is stored as passed.
TimelineGeometry TimelineGeometry::make(double width, double durationMs, double zoom) {
  const double visible = TimelineLayout::visibleWidth(width);
  const double d = std::max(durationMs, 1.0);
  return TimelineGeometry{visible / d * std::max(zoom, 1.0), durationMs};
}

double TimelineGeometry::msAt(double x) const { return std::min(durationMs, std::max(0.0, x / scale)); }

// Nearness is judged in points, so the reach in time shrinks as the zoom grows: at 0.1 points per
// ms a target pulls from 60 ms away, at 1 point per ms from only 6.
TimelineGeometry::Snapped TimelineGeometry::snap(double ms, const std::vector<double>& targets) const {
  const double* nearest = nullptr;
  for (const double& target : targets) {
    // Strictly nearer only: on equal distance the earlier target stays.
    if (!nearest || std::abs(target - ms) < std::abs(*nearest - ms)) nearest = &target;
  }
  if (nearest && std::abs(*nearest - ms) * scale <= snapDistance) return {*nearest, *nearest};
  return {ms, std::nullopt};
}

double LaneMetrics::laneHeight(Track::Kind kind) {
  switch (kind) {
    case Track::Kind::overlay:
      return 36;
    case Track::Kind::music:
      return 40;
    case Track::Kind::sfx:
      return 32;
  }
  return 36;
}

// With the default metrics the first track starts at 124 (20 + 6 + 64 + 6 + 22 + 6). An overlay
// lane followed by a music lane gives tops 124 and 166, and dropTop then answers 212.
std::vector<double> LaneMetrics::trackTops(const std::vector<const Track*>& tracks) const {
  std::vector<double> tops;
  tops.reserve(tracks.size());
  double y = firstTrackTop();
  for (const Track* track : tracks) {
    tops.push_back(y);
    y += laneHeight(track->kind) + spacing;
  }
  return tops;
}

double LaneMetrics::dropTop(const std::vector<const Track*>& tracks) const {
  double y = firstTrackTop();
  for (const Track* track : tracks) y += laneHeight(track->kind) + spacing;
  return y;
}

double LaneMetrics::totalHeight(const std::vector<const Track*>& tracks) const {
  return dropTop(tracks) + dropLaneHeight;
}

namespace TimelineLayout {

double visibleWidth(double width) { return std::max(width - LaneMetrics::headerWidth, 1.0); }

// The pointers lead into timeline.tracks, so the result is valid only while that vector is neither
// changed nor destroyed.
std::vector<const Track*> orderedTracks(const Timeline& timeline) {
  std::vector<const Track*> ordered;
  ordered.reserve(timeline.tracks.size());
  for (const Track::Kind kind : {Track::Kind::overlay, Track::Kind::music, Track::Kind::sfx}) {
    for (const Track& track : timeline.tracks) {
      if (track.kind == kind) ordered.push_back(&track);
    }
  }
  return ordered;
}

// e is the bottom of the lane above, at first the zoom lane's (118 by default). Each band reaches
// half a gap beyond its lane: an overlay lane at 124 to 160 takes heights from 121 up to, but not
// including, 163, where the next band begins.
const Track* trackAt(double y, const std::vector<const Track*>& ordered, const LaneMetrics& metrics) {
  double e = metrics.rulerHeight + metrics.spacing + metrics.segmentHeight + metrics.spacing + metrics.zoomLaneHeight;
  for (const Track* track : ordered) {
    const double top = e + metrics.spacing;
    const double bottom = top + LaneMetrics::laneHeight(track->kind);
    if (y >= top - metrics.spacing / 2 && y < bottom + metrics.spacing / 2) return track;
    e = bottom;
  }
  return nullptr;
}

// Returning early leaves starts_ empty, which sends both lookups to the timeline's own functions.
// The negated comparisons also turn away NaN times, which would break the binary search.
OutputTimes::OutputTimes(const Timeline& timeline) : timeline_(timeline) {
  const auto& segments = timeline.segments;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Timeline::Segment& s = segments[i];
    if (!(s.sourceStartMs <= s.sourceEndMs) || (i > 0 && !(segments[i - 1].sourceEndMs <= s.sourceStartMs))) return;
  }
  starts_ = timeline.segmentStartsMs();
}

// Build a new object after the segments change: the starts are computed once, and only a different
// segment count is noticed here.
std::optional<double> OutputTimes::operator()(double atSourceMs) const {
  const auto& segments = timeline_.segments;
  if (segments.empty() || starts_.size() != segments.size()) return timeline_.outputMs(atSourceMs);
  // The first segment ending at or after the moment is the only one that can hold it
  // first in play order.
  const auto found = std::partition_point(segments.begin(), segments.end(),
                                          [&](const Timeline::Segment& s) { return s.sourceEndMs < atSourceMs; });
  // A moment in a gap between segments was cut from the edit and has no output time. On a boundary
  // two segments share, the earlier one answers.
  if (found == segments.end() || !(found->sourceStartMs <= atSourceMs)) return std::nullopt;
  // For a segment of source 1000 to 3000 with a measured speed of 2 and an output start of 500,
  // source 1400 maps to 400 / 2 + 500 = 700. Reversed, the offset runs from the end: 1600 / 2 +
  // 500 = 1300.
  const double offset = found->isReversed() ? found->sourceEndMs - atSourceMs : atSourceMs - found->sourceStartMs;
  return offset / found->measuredSpeed() + starts_[std::size_t(found - segments.begin())];
}

std::optional<OutputRange> OutputTimes::span(double sourceFromMs, double sourceToMs) const {
  const auto& segments = timeline_.segments;
  if (segments.empty() || starts_.size() != segments.size()) return timeline_.outputSpan(sourceFromMs, sourceToMs);
  if (!(sourceFromMs <= sourceToMs)) return std::nullopt;
  // In source order the first segment that reaches the range plays its earliest kept
  // moment and the last one that starts inside it its latest.
  const auto first = std::partition_point(segments.begin(), segments.end(),
                                          [&](const Timeline::Segment& s) { return s.sourceEndMs < sourceFromMs; });
  const auto past = std::partition_point(segments.begin(), segments.end(),
                                         [&](const Timeline::Segment& s) { return s.sourceStartMs <= sourceToMs; });
  // When the range lies wholly in a gap, both searches stop at the segment after it, so first
  // equals past and nothing of the range is kept. Passing this check also makes past - 1 a valid
  // segment.
  if (first == segments.end() || first >= past) return std::nullopt;
  // Clips the range to one segment and maps both ends. A reversed segment maps the later source
  // time to the earlier output time, hence the min and max.
  const auto ends = [&](std::vector<Timeline::Segment>::const_iterator it) {
    const Timeline::Segment& s = *it;
    const double from = std::max(sourceFromMs, s.sourceStartMs), to = std::min(sourceToMs, s.sourceEndMs);
    const auto at = [&](double t) {
      return (s.isReversed() ? s.sourceEndMs - t : t - s.sourceStartMs) / s.measuredSpeed() +
             starts_[std::size_t(it - segments.begin())];
    };
    return std::pair{std::min(at(from), at(to)), std::max(at(from), at(to))};
  };
  return OutputRange{ends(first).first, ends(past - 1).second};
}

// excluding should name the items being dragged or trimmed, or their own old edges would attract
// them. Markers and items without a place in the edit add nothing.
std::vector<double> snapTargets(const Timeline& timeline, const std::set<std::string>& excluding, double playheadMs) {
  const double duration = timeline.durationMs();
  std::vector<double> targets{0, duration, playheadMs};
  const auto starts = timeline.segmentStartsMs();
  targets.insert(targets.end(), starts.begin(), starts.end());
  const OutputTimes outputMs(timeline);
  for (const Marker& marker : timeline.markers) {
    if (auto at = outputMs(marker.sourceMs)) targets.push_back(*at);
  }
  for (const Track& track : timeline.tracks) {
    for (const TrackItem& item : track.items) {
      if (excluding.contains(item.id)) continue;
      if (auto range = item.outputRange(timeline, duration)) {
        targets.push_back(range->start);
        targets.push_back(range->end);
      }
    }
  }
  return targets;
}

double freeStart(double nearMs, double lengthMs, const std::vector<std::pair<double, double>>& occupied,
                 double editMs) {
  const double L = lengthMs, E = editMs;
  // Overlaps of up to half a millisecond are let through, so items that touch, or differ by
  // rounding, do not collide.
  const auto collides = [&](double x) {
    return std::any_of(occupied.begin(), occupied.end(),
                       [&](const auto& span) { return x + L - 0.5 > span.first && span.second - 0.5 > x; });
  };
  // An item longer than the edit is clamped to start 0.
  const double c = std::min(std::max(E - L, 0.0), std::max(nearMs, 0.0));
  if (c + L <= E + 0.5 && !collides(c)) return c;
  std::optional<double> best;
  for (const auto& [a, b] : occupied) {
    // The places tried are right after and right before each span. A 1000 ms item wished at 1500
    // with 1000 to 3000 occupied can go to 3000 or 0, both 1500 away, and 3000 wins as the first
    // listed.
    for (const double x : {b, a - L}) {
      if (x < 0 || x + L > E + 0.5 || collides(x)) continue;
      // Strictly nearer only: on equal distance the candidate listed first stays.
      if (!best || std::abs(x - c) < std::abs(*best - c)) best = x;
    }
  }
  return best.value_or(c);
}

std::optional<double> followPlayhead(bool recenter, double zoom, double playheadMs, double scale, double durationMs,
                                     double width, double scrollX) {
  // At zoom 1 the whole edit is in view, so there is nothing to scroll.
  if (!(zoom > 1)) return std::nullopt;
  static constexpr double edge = 24;
  const double playheadX = playheadMs * scale;
  const double content = scale * durationMs;
  if (recenter) return std::max(0.0, std::min(content - width, playheadX - width / 2));
  // Paging puts the playhead 24 points from the left edge. With a width of 1000 and scroll 0, a
  // playhead at 980 has passed 976 and moves the scroll to 956, or to the last full page near the
  // end of the edit.
  if (playheadX > scrollX + width - edge || playheadX < scrollX) {
    return std::max(0.0, std::min(content - width, playheadX - edge));
  }
  return std::nullopt;
}

}  // namespace TimelineLayout

double TimelineZoom::clamp(double zoom) {
  // Infinity would otherwise come out as the maximum zoom.
  if (!std::isfinite(zoom)) return minimum;
  return std::min(maximum, std::max(minimum, zoom));
}

// Each change multiplies the latched base, not the current zoom, so changes do not compound: from
// zoom 4, a magnification of 1.5 gives 6 and then 2 gives 8. Once base is set, values close to 1
// count as well, until ended() clears it.
std::optional<double> PinchZoom::changed(double magnification, double currentZoom) {
  if (!base) {
    if (std::abs(magnification - 1) < threshold) return std::nullopt;
    base = currentZoom;
  }
  return TimelineZoom::clamp(magnification * *base);
}

namespace Ruler {

// At 0.1 points per ms a 500 ms step would be 50 points, too short, so 1000 ms at 100 points is
// taken.
double step(double scale) {
  static constexpr std::array<double, 12> steps{100,   250,   500,   1000,  2000,   5000,
                                                10000, 15000, 30000, 60000, 120000, 300000};
  for (const double s : steps) {
    if (s * scale >= 64) return s;
  }
  return 600000;
}

std::string label(double t, double stepMs) { return stepMs < 1000 ? formatTenths(t) : formatElapsed(t / 1000); }

// Starts on the multiple of the step at or before fromMs, so a step of 1000 from 2500 begins at
// 2000. A step of 0 would never end the loop and is refused. Multiplying a count avoids the
// rounding drift of repeated adding.
std::vector<double> ticks(double stepMs, double durationMs, double fromMs, double toMs) {
  std::vector<double> out;
  if (durationMs < 0 || !(stepMs > 0)) return out;
  const double first = std::max(0.0, std::floor(fromMs / stepMs));
  for (double k = first;; k += 1) {
    const double t = k * stepMs;
    if (t > durationMs || t > toMs) break;
    out.push_back(t);
  }
  return out;
}

}  // namespace Ruler

}  // namespace brevanto
