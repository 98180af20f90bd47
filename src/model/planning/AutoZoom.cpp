/*
 * Plans zooms from clicks: planAutoZooms has them clustered, turns each cluster into a timed and
 * framed zoom, then merges zooms that overlap or nearly touch. A cluster with known targets is
 * framed around them and stands still; one without is framed from its clicks and follows the
 * cursor.
 */
#include "model/planning/AutoZoom.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace brevanto {

namespace {

constexpr double kJoinMs = 2500;
constexpr double kJoinDistance = 0.3;
constexpr double kLeadMs = 800;
constexpr double kTailMs = 1800;
constexpr double kShortestMs = 2000;
constexpr double kMergeGapMs = 300;

}  // namespace

void sortClicksByTime(std::vector<CursorTrack::Click>& clicks) {
  std::stable_sort(clicks.begin(), clicks.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
}

void sortZoomsByStart(std::vector<Timeline::Zoom>& zooms) {
  std::stable_sort(zooms.begin(), zooms.end(),
                   [](const auto& a, const auto& b) { return a.sourceStartMs < b.sourceStartMs; });
}

std::vector<ClickCluster> clusterClicks(std::vector<CursorTrack::Click> clicks, double width, double height) {
  std::vector<ClickCluster> clusters;
  // Written so that a NaN size is refused as well; the divisions below need positive sizes.
  if (!(width > 0) || !(height > 0)) return clusters;
  sortClicksByTime(clicks);
  for (const auto& c : clicks) {
    if (!clusters.empty()) {
      // Measured from the latest click, so a chain of clicks can last longer and wander farther
      // than the limits for one pair.
      const auto& last = clusters.back().back();
      if (c.t - last.t <= kJoinMs && std::abs(c.x - last.x) / width <= kJoinDistance &&
          std::abs(c.y - last.y) / height <= kJoinDistance) {
        clusters.back().push_back(c);
        continue;
      }
    }
    clusters.push_back({c});
  }
  return clusters;
}

ZoomFraming zoomFraming(const ZoomTarget& area) {
  const double w = area.width, h = area.height;
  const double mx = area.x + w / 2, my = area.y + h / 2;
  const double padX = std::max(0.15 * w, 0.03), padY = std::max(0.15 * h, 0.03);
  const double needed = std::max(w + 2 * padX, h + 2 * padY);
  const double scale = std::clamp(needed > 0.01 ? 1 / needed : 100.0, 1.2, 2.5);
  // Half the visible width at this scale; keeping the centre that far from the edges keeps the
  // view on the screen. An area 0.4 wide and 0.2 high centred at x = 0.8 needs 0.52, so scale is
  // 1.92, half 0.26, and the centre moves to 0.74.
  const double half = 0.5 / scale;
  return {std::clamp(mx, half, 1 - half), std::clamp(my, half, 1 - half), scale};
}

Timeline::Zoom zoomForClickCluster(const ClickCluster& cluster, const ZoomTargets& targets, double durationMs,
                                   double width, double height) {
  Timeline::Zoom z;
  if (cluster.empty()) return z;
  const auto& first = cluster.front();
  const auto& last = cluster.back();
  double start = std::max(0.0, first.t - kLeadMs);
  double end = std::min(last.t + kTailMs, durationMs);
  // Happens when the recording's start or end clips the span. With 10000 ms and a click at 9500,
  // 8700 to 10000 is too short, so the start moves back to 8000.
  if (end - start < kShortestMs) {
    end = std::min(start + kShortestMs, durationMs);
    start = std::max(0.0, end - kShortestMs);
  }
  z.sourceStartMs = start;
  z.sourceEndMs = end;

  std::vector<ZoomTarget> found;
  for (const auto& c : cluster)
    if (auto it = targets.find(c.t); it != targets.end()) found.push_back(it->second);
  if (!found.empty()) {
    double x0 = found[0].x, y0 = found[0].y, x1 = found[0].x + found[0].width, y1 = found[0].y + found[0].height;
    for (const auto& r : found) {
      x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    }
    // A click may lie outside the targets found, so the box grows to take it in.
    for (const auto& c : cluster) {
      const double px = c.x / width, py = c.y / height;
      x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
    const ZoomFraming f = zoomFraming({x0, y0, x1 - x0, y1 - y0});
    z.centerX = f.centerX, z.centerY = f.centerY, z.scale = f.scale;
    z.followsCursor = false;
    return z;
  }
  double minX = first.x, maxX = first.x, minY = first.y, maxY = first.y, sumX = 0, sumY = 0;
  for (const auto& c : cluster) {
    minX = std::min(minX, c.x), maxX = std::max(maxX, c.x), minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    sumX += c.x / width, sumY += c.y / height;
  }
  const double spread = std::max((maxX - minX) / width, (maxY - minY) / height);
  // Clicks on one spot give 1 / 0.25 = 4, held at 1.8; a spread of 0.55 or more gives 1.25.
  z.scale = std::clamp(1 / (spread + 0.25), 1.25, 1.8);
  z.centerX = sumX / static_cast<double>(cluster.size());
  z.centerY = sumY / static_cast<double>(cluster.size());
  z.followsCursor = true;
  return z;
}

std::vector<Timeline::Zoom> planAutoZooms(std::vector<CursorTrack::Click> clicks, const ZoomTargets& targets,
                                          double width, double height, double durationMs) {
  if (!(width > 0) || !(height > 0) || clicks.empty()) return {};
  std::vector<Timeline::Zoom> zooms;
  for (const auto& cluster : clusterClicks(std::move(clicks), width, height))
    zooms.push_back(zoomForClickCluster(cluster, targets, durationMs, width, height));
  sortZoomsByStart(zooms);
  std::vector<Timeline::Zoom> merged;
  for (const auto& z : zooms) {
    if (!merged.empty() && z.sourceStartMs <= merged.back().sourceEndMs + kMergeGapMs) {
      auto& m = merged.back();
      m.sourceEndMs = std::max(m.sourceEndMs, z.sourceEndMs);
      // The smaller scale shows more, which suits a span that now covers both places.
      m.scale = std::min(m.scale, z.scale);
      m.centerX = (m.centerX + z.centerX) / 2;
      m.centerY = (m.centerY + z.centerY) / 2;
      m.followsCursor = m.followsCursor || z.followsCursor;
      continue;
    }
    merged.push_back(z);
  }
  // Numbered after merging, so the ids run from z1 without gaps.
  for (std::size_t i = 0; i < merged.size(); ++i) merged[i].id = "z" + std::to_string(i + 1);
  return merged;
}

}  // namespace brevanto
