#include <algorithm>

#include "model/timeline/Timeline.h"

namespace brevanto {

Timeline Timeline::prependingCover(double atOutputMs) const {
  const auto shown = sourcePosition(atOutputMs);
  if (!shown) return *this;
  const Segment& from = segments[shown->segmentIndex];
  // The whole frame inside the segment it comes from, but never before its start.
  const double start = std::max(from.sourceStartMs, std::min(from.sourceEndMs - coverFrameMs, shown->sourceMs));

  Segment cover;
  cover.id = nextSegmentID();
  cover.sourceStartMs = start;
  cover.sourceEndMs = start + coverFrameMs;
  cover.speed = coverFrameMs / coverStillMs;
  cover.layout = from.layout;
  cover.freeze = true;
  cover.muted = from.muted;
  cover.design = from.design;
  cover.hardCut = true;
  cover.locked = from.locked;
  cover.callout = from.callout;
  cover.hidesCaptions = from.hidesCaptions;

  Timeline out = *this;
  out.segments.insert(out.segments.begin(), std::move(cover));
  // What is pinned to the finished video keeps pace with the material it went with;
  // what is pinned to the recording follows it by itself.
  for (Track& track : out.tracks)
    for (TrackItem& item : track.items)
      if (!item.anchor.isSource() && !item.fillsEdit) item.anchor.ms += coverStillMs;
  return out;
}

}  // namespace brevanto
