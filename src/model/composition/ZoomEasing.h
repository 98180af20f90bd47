#pragma once
// Thread: any (pure). The eased magnification of the timeline's zooms at a moment
// of the recording, and the zoom that covers it.

#include <optional>
#include <vector>

#include "model/timeline/Timeline.h"

namespace brevanto {

// The first zoom (in stored order) whose source range holds t, ends included;
// nothing for a time no zoom holds (or NaN).
const Timeline::Zoom* zoomCovering(const std::vector<Timeline::Zoom>& zooms, double sourceMs);

// 1 outside every zoom; inside the covering zoom, its scale reached with a cubic
// ease over min(half its length, 450 ms) at both ends.
double zoomScale(const std::vector<Timeline::Zoom>& zooms, double atSourceMs);

}  // namespace brevanto
