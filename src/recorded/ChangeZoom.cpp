/*
 * Scans a recording at one frame per second, reduces each decoded frame to a coarse grey grid and
 * compares it with the grid of the last frame that decoded. A difference of suitable size and
 * extent becomes a change, and only then does the slower saliency search run to narrow its region.
 * A separate step takes the finished list, joins changes close in time and place into groups, and
 * turns the groups that pass the spacing and size checks into zooms. The two steps share no state,
 * so zooms can be planned again without decoding.
 */
#include "recorded/ChangeZoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <QImage>

#include "platform/media/MediaInput.h"
#include "platform/saliency/SalientObjects.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::ChangeZoom {

namespace {

constexpr double kSampleStepMs = 1000;
constexpr int kLargestSide = 640;
constexpr double kToleranceSeconds = 0.1;

constexpr double kCellChange = 18;         // a grey step that counts as a change
constexpr double kFewestCells = 0.005;     // share of the cells
constexpr double kMostCells = 0.35;        // more is the whole screen changing
constexpr double kLargestBox = 0.6;        // share of the frame
constexpr double kSalientMargin = 0.03;    // an object's box grown by this
constexpr double kSmallestRefined = 0.05;  // what is left of the region after narrowing

constexpr double kJoinWithinMs = 1100;
constexpr double kJoinMargin = 0.05;
constexpr double kLeadMs = 600;
constexpr double kTailMs = 1500;
constexpr double kShortestMs = 2000;
constexpr double kAfterStartMs = 4000;
constexpr double kAfterEndMs = 1000;
constexpr double kLargestRegionSide = 0.64;

// Desaturation as the colour controls filter does it: linear-light luma.
constexpr double kRed = 0.2125, kGreen = 0.7154, kBlue = 0.0721;

double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toSrgb(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// Built once on first use and only read afterwards, so threads can share it; it spares a power
// function for every colour channel of every pixel.
const std::array<double, 256>& linearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = toLinear(i / 255.0);
    return t;
  }();
  return table;
}

Region grown(const Region& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Boxes that merely touch along an edge give nothing, so a returned region has a width and height
// above zero.
std::optional<Region> intersection(const Region& a, const Region& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Region{x0, y0, x1 - x0, y1 - y0};
}

Region united(const Region& a, const Region& b) {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The image borrows the frame's pixels without copying them, so it must not be used after the
// frame is gone.
QImage imageOf(const VideoFrame& f) {
  return QImage(f.pixels, f.width, f.height, static_cast<qsizetype>(f.bytesPerRow), QImage::Format_RGBA8888);
}

}  // namespace

std::vector<double> sampleTimes(double durationMs) {
  std::vector<double> times;
  if (!std::isfinite(durationMs) || durationMs < 0) return times;
  // Times are multiplied from the index rather than added up, so no error builds up. A duration of
  // 2500 gives 0, 1000 and 2000; a duration of 0 still gives the one sample at 0.
  for (long i = 0;; ++i) {
    const double t = static_cast<double>(i) * kSampleStepMs;
    if (t > durationMs) break;
    times.push_back(t);
  }
  return times;
}

Grid grid(const VideoFrame& f) {
  Grid out(gridCells, 0);
  if (f.pixels == nullptr || f.width <= 0 || f.height <= 0) return out;
  const auto& linear = linearTable();
  for (int r = 0; r < gridRows; ++r) {
    const int y0 = r * f.height / gridRows;
    // Holds a cell to at least one pixel row when the frame has fewer rows than the grid;
    // neighbouring cells then read the same row. Columns work alike.
    const int y1 = std::max(y0 + 1, (r + 1) * f.height / gridRows);
    for (int c = 0; c < gridColumns; ++c) {
      const int x0 = c * f.width / gridColumns;
      const int x1 = std::max(x0 + 1, (c + 1) * f.width / gridColumns);
      double sum = 0;
      for (int y = y0; y < std::min(y1, f.height); ++y) {
        // Steps by bytesPerRow, not width times four, since rows may be padded.
        const std::uint8_t* p = f.pixels + y * f.bytesPerRow + x0 * 4;
        for (int x = x0; x < std::min(x1, f.width); ++x, p += 4)
          sum += kRed * linear[p[0]] + kGreen * linear[p[1]] + kBlue * linear[p[2]];
      }
      const double count = static_cast<double>(std::min(y1, f.height) - y0) * (std::min(x1, f.width) - x0);
      // Rounding to whole greys makes the later threshold exact: a step of 18 is no change, 19 is.
      out[static_cast<std::size_t>(r * gridColumns + c)] = std::round(toSrgb(sum / count) * 255);
    }
  }
  return out;
}

std::optional<Region> changedRegion(const Grid& a, const Grid& b) {
  if (a.size() != gridCells || b.size() != gridCells) return std::nullopt;
  // The bounds start outside the grid on the wrong side, so the first changed cell sets all four.
  int n = 0, minC = gridColumns, maxC = -1, minR = gridRows, maxR = -1;
  for (int i = 0; i < gridCells; ++i) {
    if (!(std::abs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) > kCellChange)) continue;
    ++n;
    const int r = i / gridColumns, c = i % gridColumns;
    minC = std::min(minC, c), maxC = std::max(maxC, c), minR = std::min(minR, r), maxR = std::max(maxR, r);
  }
  const double share = static_cast<double>(n) / gridCells;
  if (n == 0 || share < kFewestCells || share > kMostCells) return std::nullopt;
  // The bounds are inclusive, hence the added one: columns 10 to 13 give x = 10/48 and a width of
  // 4/48.
  const Region box{static_cast<double>(minC) / gridColumns, static_cast<double>(minR) / gridRows,
                   static_cast<double>(maxC - minC + 1) / gridColumns, static_cast<double>(maxR - minR + 1) / gridRows};
  // A few changed cells in opposite corners pass the count but span nearly the whole frame; this
  // drops them.
  if (box.width * box.height > kLargestBox) return std::nullopt;
  return box;
}

Region refined(const Region& region, const std::vector<Region>& salient) {
  for (const Region& s : salient) {
    // The object itself must overlap; coming within the margin is not enough. Only the first that
    // does is tried, so the order of the list matters: if it leaves too little, the whole region
    // stands. An object from 0.3 to 0.4 narrows a region from 0.2 to 0.6 to 0.27 to 0.43.
    if (!intersection(s, region)) continue;
    const auto narrowed = intersection(grown(s, kSalientMargin), region);
    if (narrowed && narrowed->width > kSmallestRefined && narrowed->height > kSmallestRefined) return *narrowed;
    return region;
  }
  return region;
}

std::vector<Change> changes(const std::filesystem::path& video, double durationMs, SalientObjects& saliency,
                            std::stop_token stop) {
  std::vector<Change> found;
  const std::vector<double> times = sampleTimes(durationMs);
  if (times.empty()) return found;
  std::optional<FrameGrabber> grabber;
  try {
    // A frame a second needs only the pictures others refer to: the one shown
    // before a skipped picture lies well within the tolerance.
    grabber.emplace(video, FrameGrabber::Options{kToleranceSeconds, kLargestSide, false, true});
  } catch (const MediaError&) {
    return found;
  }
  std::optional<Grid> previous;
  for (const double t : times) {
    if (stop.stop_requested()) break;
    const auto frame = grabber->frame(t / 1000);
    // The previous grid is kept, so the next frame that decodes is compared across the gap.
    if (!frame) continue;
    Grid current = grid(*frame);
    if (previous) {
      if (const auto region = changedRegion(*previous, current)) {
        std::vector<Region> salient;
        for (const QRectF& r : saliency.regions(imageOf(*frame)))
          salient.push_back({r.x(), r.y(), r.width(), r.height()});
        found.push_back({t, refined(*region, salient)});
      }
    }
    // Moves on after a change too, so a dialog that stays open is reported once, not at every
    // later sample.
    previous = std::move(current);
  }
  return found;
}

void sortByTime(std::vector<Change>& changes) {
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.ms < b.ms; });
}

std::vector<Timeline::Zoom> zooms(std::vector<Change> changes, const std::vector<Timeline::Zoom>& avoiding, double D) {
  sortByTime(changes);
  struct Group {
    double start = 0, end = 0;
    Region region;
  };
  std::vector<Group> groups;
  for (const Change& c : changes) {
    if (!groups.empty()) {
      Group& g = groups.back();
      // The gap runs from the group's latest change, so a steady chain can grow long: changes at
      // 3000 and 4000 join, one at 5200 starts anew. Only the newest group is tried, so a change
      // elsewhere on the screen closes the one before it.
      if (c.ms - g.end <= kJoinWithinMs && intersection(grown(g.region, kJoinMargin), c.region)) {
        g.region = united(g.region, c.region);
        g.end = c.ms;
        continue;
      }
    }
    groups.push_back({c.ms, c.ms, c.region});
  }
  std::vector<Timeline::Zoom> out;
  for (const Group& g : groups) {
    double start = std::max(0.0, g.start - kLeadMs);
    double end = std::min(g.end + kTailMs, D);
    // A short zoom is first extended at its end, then at its start if the recording runs out. With
    // D at 10000, a change at 10000 gives 9400 to 10000, which becomes 8000 to 10000.
    if (end - start < kShortestMs) {
      end = std::min(start + kShortestMs, D);
      start = std::max(0.0, end - kShortestMs);
    }
    const bool overlaps = std::any_of(avoiding.begin(), avoiding.end(), [&](const Timeline::Zoom& z) {
      return z.sourceStartMs < end && start < z.sourceEndMs;
    });
    if (overlaps) continue;
    // Spacing is measured from the last zoom kept, so dropped groups block nothing. After a zoom
    // from 4400 to 6500 the next may start at 8400; after one from 4400 to 12000, at 13000.
    if (!out.empty() &&
        (start < out.back().sourceStartMs + kAfterStartMs || start < out.back().sourceEndMs + kAfterEndMs))
      continue;
    // Checked on the united region, since joining can outgrow the limit even when each change was
    // small.
    if (std::max(g.region.width, g.region.height) > kLargestRegionSide) continue;
    const ZoomFraming f = zoomFraming(g.region);
    Timeline::Zoom z;
    z.sourceStartMs = start;
    z.sourceEndMs = end;
    z.scale = f.scale;
    z.centerX = f.centerX;
    z.centerY = f.centerY;
    z.followsCursor = false;
    out.push_back(z);
  }
  return out;
}

}  // namespace brevanto::ChangeZoom
