/*
 * Samples the pointer at fixed steps and turns it into crop centres. Each sample passes a dead
 * zone, then two successive lags, and is clamped so the crop stays inside the source. center()
 * later interpolates between the stored samples.
 */
#include "model/composition/ReframePath.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

constexpr double kDeadZone = 0.22;
constexpr double kTargetPull = 0.16;
constexpr double kSmoothPull = 0.16 * 1.5;

}  // namespace

ReframePath ReframePath::following(const CursorTrack& cursor, CanvasStyle::Size source, CanvasStyle::Size crop,
                                   double fromMs, double toMs, double sourceDurationMs) {
  if (!std::isfinite(fromMs) || !std::isfinite(toMs) || !(fromMs < toMs) ||
      (crop.width >= source.width - 1 && crop.height >= source.height - 1))
    return {};
  double span = toMs - fromMs;
  if (std::isfinite(sourceDurationMs) && sourceDurationMs > 0) span = std::min(span, sourceDurationMs);
  if (!std::isfinite(span)) return {};
  // The extra two samples carry the path to or past the end of the span: 50 ms is 1.5 steps,
  // giving 3 samples at about 0, 33 and 67 ms.
  const auto n = static_cast<long>(span / kStepMs) + 2;
  const double hx = crop.width / 2, hy = crop.height / 2;
  auto clamp = [&](Point p) {
    return Point{std::min(source.width - hx, std::max(p.x, hx)), std::min(source.height - hy, std::max(p.y, hy))};
  };
  const Point p0 = cursor.position(fromMs).value_or(Point{source.width / 2, source.height / 2});
  Point target = clamp(p0), smooth = target;
  ReframePath path;
  path.startMs = fromMs;
  path.centers.reserve(static_cast<std::size_t>(n));
  const double zoneX = kDeadZone * crop.width, zoneY = kDeadZone * crop.height;
  for (long i = 0; i < n; ++i) {
    // Without a pointer position the target stands in for it, which lies inside the dead zone and
    // so causes no movement.
    const Point c = cursor.position(fromMs + static_cast<double>(i) * kStepMs).value_or(target);
    Point moved = target;
    if (c.x > target.x + zoneX)
      moved.x = c.x - zoneX;
    else if (c.x < target.x - zoneX)
      moved.x = c.x + zoneX;
    if (c.y > target.y + zoneY)
      moved.y = c.y - zoneY;
    else if (c.y < target.y - zoneY)
      moved.y = c.y + zoneY;
    const Point clamped = clamp(moved);
    // With a crop 100 wide the zone is 22: a pointer 50 to the right asks for a move of 28, and
    // the target takes 4.48 of it in this step.
    target = {target.x + (clamped.x - target.x) * kTargetPull, target.y + (clamped.y - target.y) * kTargetPull};
    smooth = {smooth.x + (target.x - smooth.x) * kSmoothPull, smooth.y + (target.y - smooth.y) * kSmoothPull};
    path.centers.push_back(clamp(smooth));
  }
  return path;
}

std::optional<ReframePath::Point> ReframePath::center(double atMs) const {
  if (centers.empty()) return std::nullopt;
  const double u = (atMs - startMs) / kStepMs;
  // Written this way, a NaN time also gets the first centre instead of reaching the index cast.
  if (!(u > 0)) return centers.front();
  const double whole = std::floor(u);
  if (whole >= static_cast<double>(centers.size() - 1)) return centers.back();
  const auto i = static_cast<std::size_t>(whole);
  const double f = u - whole;
  const Point& a = centers[i];
  const Point& b = centers[i + 1];
  return Point{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

}  // namespace brevanto
