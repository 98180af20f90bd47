/*
 * Collects face positions measured over time, stores them as JSON beside a project's media and
 * answers where to cut the picture. Samples enter through merge and addEmpty, and save writes them
 * out. For reading, smoothed returns a steadier copy with the same times, position looks up the
 * face at one moment, and crop turns that into a rectangle. The binary search in position needs
 * points in ascending time, the order merge restores on each call.
 */
#include "model/composition/FaceTrack.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// One table serves both decoding and encoding, so the JSON names cannot drift apart between the
// two.
const auto kPointFields =
    std::tuple{field("ms", &FaceTrack::Point::ms), field("x", &FaceTrack::Point::x), field("y", &FaceTrack::Point::y)};
const auto kTrackFields = std::tuple{field("points", &FaceTrack::points), field("empty", &FaceTrack::empty)};

// In the same 0 to 1 units as the positions, so 6 percent of the picture's width or height.
constexpr double kDeadBand = 0.06;
constexpr double kInterpolateWithinMs = 4000;
constexpr double kNearWithinMs = 2000;

// Takes a copy to sort and must not be given an empty list. For an even count it is the upper of
// the two middle values: 0.2 and 0.4 give 0.4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

FaceTrack::Point FaceTrack::Point::fromJson(const Json& j) { return decodeFields<Point>(j, kPointFields); }
Json FaceTrack::Point::toJson() const { return encodeFields(*this, kPointFields); }
FaceTrack FaceTrack::fromJson(const Json& j) { return decodeFields<FaceTrack>(j, kTrackFields); }
Json FaceTrack::toJson() const { return encodeFields(*this, kTrackFields); }

// Only the last path component counts: "clips/a.mov" leads to faces/a.json in the bundle folder.
std::filesystem::path FaceTrack::fileURL(const std::string& cameraFile, const std::filesystem::path& bundleFolder) {
  // filename() of "a/b/" is empty; of "a/.." it is "..".
  const std::string name = std::filesystem::path(cameraFile).filename().string();
  if (name.empty() || name == "." || name == "..")
    throw Error(fmt::format("\"{}\" does not name a camera file to keep a face track for.", printable(cameraFile)));
  return bundleFolder / folderName / (std::filesystem::path(name).stem().string() + ".json");
}

void FaceTrack::save(const std::string& cameraFile, const std::filesystem::path& bundleFolder) const {
  const std::filesystem::path file = fileURL(cameraFile, bundleFolder);
  std::error_code ec;
  // A folder that already exists is no error. The error code form lets a failure be thrown as
  // FileError with the folder's name instead of a filesystem exception.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec)
    throw FileError(fmt::format("Could not create the folder {}: {}.", file.parent_path().string(), ec.message()),
                    ec.value());
  // Encoded whole before anything is written: a value that cannot be written leaves
  // the file as it was.
  writeFileAtomically(file, dumpCompact(toJson()));
}

void FaceTrack::merge(const std::vector<Point>& newPoints) {
  auto earlier = [](const Point& a, const Point& b) { return a.ms < b.ms; };
  std::vector<Point> added;
  added.reserve(newPoints.size());
  for (const Point& p : newPoints)
    if (std::isfinite(p.ms) && std::isfinite(p.x) && std::isfinite(p.y)) added.push_back(p);
  // Has to be stable: samples of equal time keep the order they were given in, on which the choice
  // of the last one rests.
  std::stable_sort(added.begin(), added.end(), earlier);
  // Of a run of samples at one time, the last given stands.
  std::size_t kept = 0;
  // Compacts in place, the write index never passing the read index. Times 10, 10, 20 skip the
  // first, move the second to slot 0 and the third to slot 1.
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (i + 1 < added.size() && added[i + 1].ms == added[i].ms) continue;
    added[kept++] = added[i];
  }
  added.resize(kept);
  auto replaced = [&](const Point& p) { return std::binary_search(added.begin(), added.end(), p, earlier); };
  // The old points at these exact times go before the new ones are inserted, so no time ends up
  // with both.
  points.erase(std::remove_if(points.begin(), points.end(), replaced), points.end());
  points.insert(points.end(), added.begin(), added.end());
  std::stable_sort(points.begin(), points.end(), earlier);
}

void FaceTrack::addEmpty(const std::vector<double>& times) {
  std::vector<double> all = empty.value_or(std::vector<double>{});
  for (double t : times)
    if (std::isfinite(t)) all.push_back(t);
  std::sort(all.begin(), all.end());
  // unique drops only neighbours that are equal, hence the sort before it.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  empty = std::move(all);
}

FaceTrack FaceTrack::smoothed() const {
  if (points.size() < 3) return *this;
  const std::size_t n = points.size();
  std::vector<Point> med(points);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> xs, ys;
    // The index is unsigned, so subtracting 2 near the start would wrap. The window shrinks at the
    // ends: the first point sees three samples, the second four at most.
    for (std::size_t k = i >= 2 ? i - 2 : 0; k <= std::min(n - 1, i + 2); ++k) {
      xs.push_back(points[k].x);
      ys.push_back(points[k].y);
    }
    // Reads from points and writes to med, so no median feeds into the next.
    med[i].x = median(xs), med[i].y = median(ys);
  }
  std::vector<Point> held(med);
  double hx = med[0].x, hy = med[0].y;
  // The held value moves just far enough to be within 0.06 of the new one: from 0.50, a value of
  // 0.55 changes nothing and 0.60 pulls it to 0.54.
  auto band = [](double value, double& hold) {
    const double d = value - hold;
    if (std::abs(d) > kDeadBand) hold = d > 0 ? value - kDeadBand : value + kDeadBand;
    return hold;
  };
  for (std::size_t i = 0; i < n; ++i) held[i].x = band(med[i].x, hx), held[i].y = band(med[i].y, hy);
  FaceTrack out;
  out.points = held;
  for (std::size_t i = 0; i < n; ++i) {
    double sx = 0, sy = 0;
    int count = 0;
    // Divides by the number of points in the window, not by 7: the first point averages at most
    // four.
    for (std::size_t k = i >= 3 ? i - 3 : 0; k <= std::min(n - 1, i + 3); ++k, ++count)
      sx += held[k].x, sy += held[k].y;
    out.points[i].x = sx / count, out.points[i].y = sy / count;
  }
  return out;
}

std::optional<FaceTrack::Position> FaceTrack::position(double t) const {
  if (points.empty()) return std::nullopt;
  // The first point at or after t; points ascend, so a binary search finds it.
  auto it = std::lower_bound(points.begin(), points.end(), t, [](const Point& p, double at) { return p.ms < at; });
  auto near = [&](const Point& p) -> std::optional<Position> {
    if (std::abs(p.ms - t) <= kNearWithinMs) return Position{p.x, p.y};
    return std::nullopt;
  };
  // The end has to be ruled out before the iterator is read, and the beginning before std::prev
  // steps back.
  if (it == points.end())
    return t - points.back().ms <= kNearWithinMs ? std::optional(Position{points.back().x, points.back().y})
                                                 : std::nullopt;
  if (it == points.begin()) return it->ms - t <= kNearWithinMs ? std::optional(Position{it->x, it->y}) : std::nullopt;
  const Point& a = *std::prev(it);
  const Point& b = *it;
  if (b.ms - a.ms <= kInterpolateWithinMs) {
    // With points at 1000 and 3000 ms and x of 0.2 and 0.6, the time 1500 gives f = 0.25 and x =
    // 0.3.
    const double f = b.ms > a.ms ? (t - a.ms) / (b.ms - a.ms) : 0;
    return Position{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
  }
  // In a gap from 0 to 10000 ms, 1500 takes the first point and 5000 gives nothing, being too far
  // from both.
  return near(t - a.ms < b.ms - t ? a : b);
}

CanvasStyle::Rect FaceTrack::crop(double W, double H, double A, double faceX, double faceY) {
  // Written as negated comparisons so that NaN, which fails every comparison, is caught too.
  if (!(W > 0) || !(H > 0) || !(A > 0)) return {0, 0, W, H};
  // The picture is wider than the aspect, so the height stays whole and the sides are cut. For
  // 1920 x 1080 at 0.5625 the width is 607.5; a face at 0.9 asks for x = 1424.25 and is held at
  // 1312.5, the right edge.
  if (W / H > A) {
    const double w = A * H;
    const double x = std::min(W - w, std::max(0.0, faceX * W - 0.5 * w));
    return {x, 0, w, H};
  }
  const double h = W / A;
  // For 1080 x 1920 at aspect 1 and a face at 0.3, y is 576 - 432 = 144, which leaves more room
  // below the face than above.
  const double y = std::min(H - h, std::max(0.0, faceY * H - 0.4 * h));
  return {0, y, W, h};
}

}  // namespace brevanto
