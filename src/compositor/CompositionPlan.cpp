#include "compositor/CompositionPlan.h"

#include <algorithm>

namespace brevanto {

RenderInstruction::RenderInstruction(MediaTimeRange timeRange, CompositionPlan plan)
    : timeRange_(timeRange), plan_(std::make_shared<const CompositionPlan>(std::move(plan))) {
  const CompositionPlan& p = *plan_;
  required_.push_back(p.screenTrackID);
  if (p.cameraTrackID) required_.push_back(*p.cameraTrackID);
  std::vector<std::int32_t> overlays;
  for (const auto& [id, track] : p.overlayTrackIDs) overlays.push_back(track);
  std::sort(overlays.begin(), overlays.end());
  required_.insert(required_.end(), overlays.begin(), overlays.end());
  for (const auto& extra : {p.altScreenTrackID, p.altCameraTrackID, p.partnerTrackID})
    if (extra) required_.push_back(*extra);
}

std::string CompositionPlan::angleAt(MediaTime t) const {
  // The first piece that ends after t; it shows when it has begun.
  const auto it = std::upper_bound(anglePieces.begin(), anglePieces.end(), t,
                                   [](MediaTime at, const AnglePiece& p) { return at < p.target.end(); });
  if (it != anglePieces.end() && it->target.start <= t) return it->file;
  return std::string(Multicam::mainFile);
}

}  // namespace brevanto
