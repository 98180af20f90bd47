#pragma once
// Thread: any; pure functions. The automatic zooms of a recording, planned from its
// clicks: clicks close in time and place form a cluster, each cluster one zoom;
// zooms that touch merge. Times are ms of the recording; click positions are pixels
// of the screen picture; zoom centres and targets are fractions of the screen
// (origin top left).

#include <map>
#include <vector>

#include "model/project/CursorTrack.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

// A normalised rectangle of the screen (origin top left): what the person worked with
// at a click.
struct ZoomTarget {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ZoomTarget&) const = default;
};

// Targets by the exact time of their click.
using ZoomTargets = std::map<double, ZoomTarget>;

struct ZoomFraming {
  double centerX = 0.5, centerY = 0.5, scale = 1;
  bool operator==(const ZoomFraming&) const = default;
};

using ClickCluster = std::vector<CursorTrack::Click>;

std::vector<Timeline::Zoom> planAutoZooms(std::vector<CursorTrack::Click> clicks, const ZoomTargets& targets,
                                          double width, double height, double durationMs);
std::vector<ClickCluster> clusterClicks(std::vector<CursorTrack::Click> clicks, double width, double height);
Timeline::Zoom zoomForClickCluster(const ClickCluster& cluster, const ZoomTargets& targets, double durationMs,
                                   double width, double height);
ZoomFraming zoomFraming(const ZoomTarget& area);
void sortClicksByTime(std::vector<CursorTrack::Click>& clicks);
void sortZoomsByStart(std::vector<Timeline::Zoom>& zooms);

}  // namespace brevanto
