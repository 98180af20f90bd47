#pragma once
// Small builders for timelines and tracks, shared by the model's suites.

#include <string>
#include <vector>

#include "model/timeline/Timeline.h"
#include "model/timeline/Track.h"
#include "support/Printing.h"
#include "support/Words.h"

namespace brevanto::testing {

// A segment playing source fromMs…toMs at `speed`.
Timeline::Segment seg(std::string id, double fromMs, double toMs, double speed = 1);
// The same segment played backwards.
Timeline::Segment reversed(Timeline::Segment s);
// A timeline of these segments over a recording of `sourceDurationMs` (a minute unless given).
Timeline timelineOf(std::vector<Timeline::Segment> segments, double sourceDurationMs = 60000);
// A track named after its identifier.
Track track(std::string id, Track::Kind kind, std::vector<TrackItem> items = {}, bool locked = false);

}  // namespace brevanto::testing
