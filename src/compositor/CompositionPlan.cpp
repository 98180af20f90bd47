/*
 * Settles what a build's plan means at one moment. Building the instruction moves the plan into
 * shared, constant storage and lists the source tracks a frame needs. The two queries then answer
 * from that plan alone: which angle file the camera track shows, and whether cameras fill the
 * frame so that the screen need not be drawn.
 */
#include "compositor/CompositionPlan.h"

#include <algorithm>

#include "compositor/CompositorStages.h"

namespace brevanto {

RenderInstruction::RenderInstruction(MediaTimeRange timeRange, CompositionPlan plan)
    : timeRange_(timeRange), plan_(std::make_shared<const CompositionPlan>(std::move(plan))) {
  // Read from the stored plan, since the parameter has been moved from.
  const CompositionPlan& p = *plan_;
  required_.push_back(p.screenTrackID);
  if (p.cameraTrackID) required_.push_back(*p.cameraTrackID);
  // The map runs in order of item id, so the track numbers are sorted apart.
  std::vector<std::int32_t> overlays;
  for (const auto& [id, track] : p.overlayTrackIDs) overlays.push_back(track);
  std::sort(overlays.begin(), overlays.end());
  required_.insert(required_.end(), overlays.begin(), overlays.end());
  for (const auto& extra : {p.altScreenTrackID, p.altCameraTrackID, p.partnerTrackID})
    if (extra) required_.push_back(*extra);
}

// Pieces must be in time order without overlap. Ends are exclusive: at exactly a piece's end the
// next piece answers, or the main file in a gap.
std::string CompositionPlan::angleAt(MediaTime t) const {
  // The first piece that ends after t; it shows when it has begun.
  const auto it = std::upper_bound(anglePieces.begin(), anglePieces.end(), t,
                                   [](MediaTime at, const AnglePiece& p) { return at < p.target.end(); });
  if (it != anglePieces.end() && it->target.start <= t) return it->file;
  return std::string(Multicam::mainFile);
}

bool CompositionPlan::showsCamerasOnlyAt(MediaTime time) const {
  const EditDocument& d = document;
  if (!d.multicam || !cameraTrackID || !partnerTrackID) return false;
  const double t = time.ms();
  // The recording's time, as the compositor finds it.
  const auto& segments = d.timeline.segments;
  // A freeze holds its segment's first picture, so the shot is looked up at that source time
  // however long the freeze has run.
  const auto position = d.timeline.pictureSource(t);
  double s = position ? position->sourceMs : t;
  if (position && position->segmentIndex < segments.size() && segments[position->segmentIndex].isFreeze())
    s = segments[position->segmentIndex].sourceStartMs;
  if (!d.multicam->shot(s).partner) return false;
  for (const auto& w : transitions)
    if (w.halfMs > 0 && w.cutMs - w.halfMs <= t && t < w.cutMs + w.halfMs) return false;
  // The first moments of a segment may dissolve from what the one before showed,
  // the screen among it.
  std::size_t i = 0;
  if (position)
    i = position->segmentIndex;
  else if (auto p = d.timeline.sourcePosition(t))
    i = p->segmentIndex;
  if (i > 0 && i < segments.size() && t - d.timeline.segmentStartsMs()[i] < kLayoutDissolveMs) return false;
  return true;
}

}  // namespace brevanto
