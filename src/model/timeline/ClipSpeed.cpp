// Clip speeds and ramps: the time map of a re-timed clip, re-timing an item and
// putting it back so that the items after it keep their distance.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "model/timeline/ClipRamp.h"
#include "model/timeline/Timeline.h"
#include "model/timeline/Timemap.h"
#include "model/timeline/Track.h"

namespace brevanto {

namespace {

// A speed this close to 1 is played, and stored, as the natural speed.
constexpr double kUnitSpeedTolerance = 1e-4;
// The map is built in media steps of this length...
constexpr double kMapStepMs = 40;
// ...and neighbouring steps closer in speed than this form one straight piece.
constexpr double kMergeSpeedTolerance = 0.0005;
// Media left over below this is not worth a step of its own.
constexpr double kMediaEndToleranceMs = 0.001;
// A day of media in 40 ms steps. Longer media is stepped coarser so that building a
// map never takes more steps than this, however long the media says it is.
constexpr double kMaxMapSteps = 24.0 * 60 * 60 * 1000 / kMapStepMs;
// About 31 years. No media is this long: such a length comes from a damaged or
// hand-edited file, and gets no map rather than times that are no longer finite.
constexpr double kMaxMapMediaMs = 1e12;
// Changes of length up to this move nothing; starts within it count as "after".
constexpr double kRippleToleranceMs = 0.5;
// Guards the slope of an end piece of an inverted map against a zero-length piece.
constexpr double kShortestSlopePieceMs = 1e-6;

// Clamped to what the player can do. Not a number (only built in memory, never read
// from a file) plays at the natural speed.
double clampSpeed(double speed) {
  if (std::isnan(speed)) return 1;
  return std::clamp(speed, Timeline::slowestSpeed, Timeline::fastestSpeed);
}

// Media after the in point that an item can play: up to the end of the file when
// its length is known, otherwise four times the item's length (enough for speed 4).
double mediaAfterIn(const TrackItem& item) {
  if (item.mediaDurationMs) {
    const double rest = *item.mediaDurationMs - item.inMs;
    return rest > 0 ? rest : 0.0;
  }
  return 4 * item.durationMs;
}

// The output start of an item, or nothing when its source moment was cut.
std::optional<double> startOf(const Timeline& timeline, const TrackItem& item) {
  if (item.anchor.isSource()) return timeline.outputMs(item.anchor.ms);
  return item.anchor.ms;
}

}  // namespace

std::optional<Timemap> ClipRamp::timemap(const std::optional<ClipRamp>& ramp, double speed, double mediaMs) {
  // Not a number, infinite and absurd lengths fail here too.
  if (!(mediaMs > 0) || !(mediaMs <= kMaxMapMediaMs)) return std::nullopt;
  const double base = clampSpeed(speed);
  if (!ramp && std::abs(base - 1) <= kUnitSpeedTolerance) return std::nullopt;

  double rampSpeed = base, halfHold = 0, ease = 1, centre = 0;
  if (ramp) {
    rampSpeed = clampSpeed(ramp->speed);
    halfHold = ramp->holdMs > 0 ? ramp->holdMs / 2 : 0.0;
    ease = ramp->easeMs >= 1 ? ramp->easeMs : 1.0;
    centre = ramp->atMs;
  }
  auto speedAt = [&](double middle) {
    if (!ramp) return base;
    const double r = std::abs(middle - centre);
    if (r <= halfHold) return rampSpeed;
    if (r < halfHold + ease) {
      const double t = std::clamp((r - halfHold) / ease, 0.0, 1.0);
      const double t3 = t * t * t;
      const double smoother = 6 * t3 * t * t - 15 * t3 * t + 10 * t3;
      return base + (rampSpeed - base) * (1 - smoother);
    }
    return base;
  };

  const double stepMs = std::max(kMapStepMs, mediaMs / kMaxMapSteps);
  Timemap map;
  map.points.push_back({0, 0});
  double itemAt = 0, mediaAt = 0;
  std::optional<double> previous;  // the last step's speed
  // Step ends are counted rather than summed, so that coarse steps over very long
  // media cannot drift; with 40 ms steps both are exact. A step never passes the
  // end and the last lands on it, so the loop takes at most kMaxMapSteps + 1 turns;
  // the count is a guard besides.
  for (double steps = 0; mediaMs - kMediaEndToleranceMs > mediaAt && steps <= kMaxMapSteps + 1; ++steps) {
    const double next = std::min((steps + 1) * stepMs, mediaMs);
    const double length = next - mediaAt;
    const double s = speedAt(mediaAt + length / 2);
    // Equal speeds make one straight piece; (0, 0) is never dropped, as a previous
    // step always added a point after it.
    if (previous && std::abs(*previous - s) < kMergeSpeedTolerance) map.points.pop_back();
    itemAt += length / s;
    mediaAt = next;
    map.points.push_back({itemAt, mediaAt});
    previous = s;
  }
  return map;
}

std::optional<Timemap> TrackItem::timemap() const {
  if (warp && warp->points.size() >= 2) return warp;
  if (kind != Kind::video) return std::nullopt;
  return ClipRamp::timemap(ramp, speed.value_or(1), mediaAfterIn(*this));
}

TrackItem TrackItem::settingSpeed(double newSpeed, const std::optional<ClipRamp>& newRamp) const {
  const auto current = timemap();
  const double playing = current ? current->map(durationMs) : durationMs;
  const double available = mediaAfterIn(*this);
  // Never more media than the item plays now. Written out so that a length that is
  // not a number loses to one that is.
  const double keep = available < playing || std::isnan(playing) ? available : playing;

  TrackItem out = *this;
  out.warp.reset();
  out.ramp.reset();
  // A ramp must sit within the media kept. Only an item of negative length keeps
  // "less than no" media; the interval is then empty, and the ramp goes like any
  // other ramp outside the media.
  if (newRamp && newRamp->atMs >= 0 && newRamp->atMs <= keep) {
    ClipRamp r = *newRamp;
    r.speed = clampSpeed(r.speed);
    r.holdMs = r.holdMs > 0 ? r.holdMs : 0.0;
    r.easeMs = r.easeMs >= kMapStepMs ? r.easeMs : kMapStepMs;  // an ease is at least one step of the map
    out.ramp = r;
  }
  const double clamped = clampSpeed(newSpeed);
  if (std::abs(clamped - 1) < kUnitSpeedTolerance)
    out.speed.reset();
  else
    out.speed = clamped;

  const auto map = ClipRamp::timemap(out.ramp, clamped, keep);
  const double length = map ? map->points.back().from : keep;
  // Not finite covers not a number; an infinite length could never be saved.
  out.durationMs = std::isfinite(length) && length > TrackItem::shortestMs ? length : TrackItem::shortestMs;
  return out;
}

double TrackItem::itemMs(double atMediaMs) const {
  const double x = atMediaMs - inMs;
  const auto map = timemap();
  if (!map || map->points.size() < 2) return x;
  const Timemap inverse = map->inverted();
  const auto& q = inverse.points;
  const Timemap::Point& q0 = q[0];
  const Timemap::Point& q1 = q[1];
  if (x < q0.from) return q0.to + (q1.to - q0.to) / std::max(q1.from - q0.from, kShortestSlopePieceMs) * (x - q0.from);
  const Timemap::Point& qn = q[q.size() - 1];
  const Timemap::Point& qp = q[q.size() - 2];
  if (x > qn.from) return qn.to + (x - qn.from) * (qn.to - qp.to) / std::max(qn.from - qp.from, kShortestSlopePieceMs);
  return inverse.map(x);
}

void Timeline::replaceItem(const TrackItem& item) {
  const auto at = locateItem(item.id);
  if (!at) return;
  auto& lane = tracks[at->track].items;
  const double oldStart = startOf(*this, lane[at->item]).value_or(0);
  const double oldDuration = lane[at->item].durationMs;
  const double change = item.durationMs - oldDuration;
  lane[at->item] = item;
  if (!(std::abs(change) > kRippleToleranceMs)) return;

  const double after = oldStart + oldDuration - kRippleToleranceMs;
  const double length = durationMs();
  for (std::size_t k = 0; k < lane.size(); ++k) {
    if (k == at->item) continue;
    TrackItem& other = lane[k];
    const auto start = startOf(*this, other);
    if (!start || !(*start >= after)) continue;  // cut out, or before the re-timed item
    double moved = std::max(*start + change, 0.0);
    moved = std::min(moved, length);
    if (other.anchor.isSource()) {
      if (auto position = sourcePosition(moved))
        other.anchor.ms = position->sourceMs;
      else
        other.anchor.ms = moved;
    } else {
      other.anchor.ms = moved;
    }
  }
}

}  // namespace brevanto
