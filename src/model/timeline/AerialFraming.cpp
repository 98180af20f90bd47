#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/timeline/AerialFrame.h"

namespace brevanto {

namespace {

constexpr size_t kMedianReach = 2;           // window of 5 points
constexpr double kPositionDeadBand = 0.05;   // share of the frame
constexpr size_t kPositionAverageReach = 3;  // window of 7 points
constexpr size_t kRollAverageReach = 5;      // window of 11 points
constexpr double kRollDeadBand = 0.4;        // degrees
constexpr double kRollLimit = 5;             // degrees either way
constexpr double kCentre = 0.5;
constexpr double kLeastTurn = 0.001;  // degrees; anything smaller is not worth resampling

// Raw paths come from detectors, which can yield NaN for a lost frame. A NaN is
// treated as a missing value: it never reaches a sort (where it breaks the ordering)
// and never reaches a stored path (which could then not be written).

double cleanRoll(double roll) {
  if (std::isnan(roll) || std::fabs(roll) < kRollDeadBand) return 0;
  return std::clamp(roll, -kRollLimit, kRollLimit);
}

double orCentre(double share) { return std::isnan(share) ? kCentre : share; }

struct Window {
  size_t from;
  size_t to;  // inclusive
};

Window around(size_t i, size_t reach, size_t n) {
  return Window{i >= reach ? i - reach : 0, std::min(i + reach, n - 1)};
}

// The upper median of the numbers in the window; NaN when there are none.
template <typename Field>
double median(const std::vector<AerialFrame::Point>& points, Window w, Field field) {
  std::vector<double> values;
  values.reserve(w.to - w.from + 1);
  for (size_t k = w.from; k <= w.to; ++k) {
    const double v = points[k].*field;
    if (!std::isnan(v)) values.push_back(v);
  }
  if (values.empty()) return std::nan("");
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// The mean of the numbers in the window; NaN when there are none.
template <typename Field>
double mean(const std::vector<AerialFrame::Point>& points, Window w, Field field) {
  double sum = 0;
  size_t count = 0;
  for (size_t k = w.from; k <= w.to; ++k) {
    const double v = points[k].*field;
    if (std::isnan(v)) continue;
    sum += v;
    ++count;
  }
  return count == 0 ? std::nan("") : sum / static_cast<double>(count);
}

// Trails the value at the width of the dead band, so drift smaller than the band
// leaves the window still.
double trail(double held, double value) {
  if (std::isnan(value)) return held;
  if (std::isnan(held)) return value;
  if (std::fabs(value - held) <= kPositionDeadBand) return held;
  return value > held ? value - kPositionDeadBand : value + kPositionDeadBand;
}

}  // namespace

std::vector<AerialFrame::Point> AerialFrame::smoothedPoints(const std::vector<Point>& points) {
  const size_t n = points.size();
  if (n < 3) {
    std::vector<Point> out = points;
    for (Point& p : out) {
      p.x = orCentre(p.x);
      p.y = orCentre(p.y);
      p.roll = cleanRoll(p.roll);
    }
    return out;
  }

  std::vector<Point> medians(n);
  for (size_t i = 0; i < n; ++i) {
    const Window w = around(i, kMedianReach, n);
    medians[i] = Point{points[i].ms, median(points, w, &Point::x), median(points, w, &Point::y),
                       median(points, w, &Point::roll)};
  }

  std::vector<Point> held(n);
  double hx = medians[0].x;
  double hy = medians[0].y;
  for (size_t i = 0; i < n; ++i) {
    hx = trail(hx, medians[i].x);
    hy = trail(hy, medians[i].y);
    held[i] = Point{medians[i].ms, hx, hy, medians[i].roll};
  }

  std::vector<Point> out(n);
  for (size_t i = 0; i < n; ++i) {
    const Window pw = around(i, kPositionAverageReach, n);
    const Window rw = around(i, kRollAverageReach, n);
    out[i] = Point{held[i].ms, orCentre(mean(held, pw, &Point::x)), orCentre(mean(held, pw, &Point::y)),
                   cleanRoll(mean(held, rw, &Point::roll))};
  }
  return out;
}

AerialFrame::Point AerialFrame::sample(const std::vector<Point>& points, double atMs) {
  if (points.empty()) return Point{atMs, kCentre, kCentre, 0};
  if (atMs <= points.front().ms) return points.front();
  if (atMs >= points.back().ms) return points.back();

  // A plain scan, not a binary search: a path out of order still gets the first
  // point at or after the time.
  const auto next = std::find_if(points.begin() + 1, points.end(), [atMs](const Point& p) { return p.ms >= atMs; });
  // Only a NaN time compares false with every point.
  if (next == points.end()) return points.front();

  const Point& p = *(next - 1);
  const Point& q = *next;
  const double f = q.ms > p.ms ? (atMs - p.ms) / (q.ms - p.ms) : 0;
  return Point{atMs, p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, p.roll + (q.roll - p.roll) * f};
}

Picture AerialFrame::reframe(const Picture& picture, bool level, double x, double y, double roll, double targetAspect) {
  const Rect extent = picture.extent();
  const double W = extent.width;
  const double H = extent.height;
  const double a = targetAspect;
  // Written as negations so NaN and infinite sizes also leave the picture alone.
  if (!(W > 1) || !(H > 1) || !(a > 0) || !std::isfinite(W) || !std::isfinite(H) || !std::isfinite(a)) {
    return picture;
  }
  if (!level || std::isnan(roll)) roll = 0;

  // The largest window of the target shape.
  double width = W / H <= a ? W : a * H;
  double height = W / H <= a ? W / a : H;

  // Shrink it until the window turned by the roll still lies inside the picture.
  // Absolute sine and cosine keep the bounds right for any angle.
  const double radians = std::fabs(roll) * std::numbers::pi / 180;
  const double s = std::fabs(std::sin(radians));
  const double c = std::fabs(std::cos(radians));
  const double k = std::min({1.0, W / (height * s + width * c), H / (height * c + width * s)});
  width *= k;
  height *= k;

  const double hx = (width * c + height * s) / 2;
  const double hy = (height * c + width * s) / 2;
  const double cx = std::min(std::max(orCentre(x) * W, hx), W - hx);
  const double cy = std::min(std::max(orCentre(y) * H, hy), H - hy);
  // The picture plane is y-up; the path counts y from the top.
  const Vec2 centre{extent.x + cx, extent.y + H - cy};

  Picture out = picture;
  if (std::fabs(roll) > kLeastTurn) {
    // The window lies inside the extent and so inside any earlier crop, which can be
    // dropped rather than turned with the picture.
    if (out.crop && !out.transform.keepsAxes()) out = out.uncropped();
    out = out.transformed(AffineTransform::rotation(-roll * std::numbers::pi / 180).about(centre));
  }
  return out.cropped(Rect{centre.x - width / 2, centre.y - height / 2, width, height});
}

}  // namespace brevanto
