/*
 * Builds timeline and track values for tests; arguments come in by value and are moved into the
 * result, so calls such as reversed(seg("a", 0, 1000)) can be nested.
 */
#include "support/Timelines.h"

namespace brevanto::testing {

Timeline::Segment seg(std::string id, double fromMs, double toMs, double speed) {
  Timeline::Segment s;
  s.id = std::move(id);
  s.sourceStartMs = fromMs;
  s.sourceEndMs = toMs;
  s.speed = speed;
  return s;
}

Timeline::Segment reversed(Timeline::Segment s) {
  s.reversed = true;
  return s;
}

Timeline timelineOf(std::vector<Timeline::Segment> segments, double sourceDurationMs) {
  Timeline t;
  t.sourceDurationMs = sourceDurationMs;
  t.segments = std::move(segments);
  return t;
}

Track track(std::string id, Track::Kind kind, std::vector<TrackItem> items, bool locked) {
  Track t;
  t.id = std::move(id);
  t.kind = kind;
  // Copied from t.id, because id has already been moved from.
  t.name = t.id;
  t.items = std::move(items);
  t.isLocked = locked;
  return t;
}

}  // namespace brevanto::testing
