// Morphology, perspective and tiling: nodes that read their input by position.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/Sampling.h"

namespace brevanto::picture {

namespace {

// Folds into o[i] (C channels a pixel) the extreme of line[first + i .. first + i +
// k - 1] for i < count, by blocks of k pixels: every window covers the end of one
// block and the start of the next, so each pixel costs three comparisons whatever k
// is (a disc of radius 20 used to cost 41 a pixel and row).
template <int C, typename Op>
void extremesOfWindows(const float* line, float* ahead, float* behind, int n, int first, int k, int count, float* o,
                       Op op) {
  // Block by block, so no pixel pays for a division to find where its block starts.
  for (int b = 0; b < n; b += k) {
    const int e = std::min(b + k, n);
    for (int c = 0; c < C; ++c) ahead[C * b + c] = line[C * b + c];
    for (int i = b + 1; i < e; ++i)
      for (int c = 0; c < C; ++c) ahead[C * i + c] = op(ahead[C * (i - 1) + c], line[C * i + c]);
    for (int c = 0; c < C; ++c) behind[C * (e - 1) + c] = line[C * (e - 1) + c];
    for (int i = e - 2; i >= b; --i)
      for (int c = 0; c < C; ++c) behind[C * i + c] = op(behind[C * (i + 1) + c], line[C * i + c]);
  }
  const float* B = behind + C * first;
  const float* A = ahead + C * (first + k - 1);
  for (int i = 0; i < C * count; ++i) o[i] = op(o[i], op(B[i], A[i]));
}

// How the channels of a matte follow its first: equal to it, or one value throughout.
// A disc's extreme of such a picture is worked on the first channel alone.
struct SingleValued {
  bool same[4] = {true, true, true, true};
  float constant[4] = {0, 0, 0, 0};
};

// Whether every pixel of `area` (inside the raster) is single-valued, and how; the
// clear outside the raster (`padded`) counts as a pixel too.
std::optional<SingleValued> singleValued(const Raster& src, const IRect& area, bool padded) {
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  SingleValued v;
  const float* first = src.row(area.y) + 4 * (area.x - src.bounds().x);
  for (int c = 1; c < 4; ++c) {
    v.same[c] = first[c] == first[0];
    v.constant[c] = first[c];
    if (!v.same[c] && padded && first[c] != 0) return std::nullopt;
  }
  for (int y = area.y; y < area.maxY(); ++y) {
    const float* p = src.row(y) + 4 * (area.x - src.bounds().x);
    for (int i = 0; i < area.width; ++i, p += 4)
      for (int c = 1; c < 4; ++c)
        if (v.same[c] ? p[c] != p[0] : p[c] != v.constant[c]) return std::nullopt;
  }
  return v;
}

class MorphologyNode final : public Node {
 public:
  MorphologyNode(NodePtr input, double radius, bool maximum)
      : Node(maximum ? input->extent().outset(radius, radius) : input->extent(), {input}), maximum_(maximum) {
    reach_ = static_cast<int>(std::floor(radius));
    for (int dy = -reach_; dy <= reach_; ++dy)
      halfWidths_.push_back(static_cast<int>(std::floor(std::sqrt(std::max(0.0, radius * radius - dy * dy)))));
  }
  Access access(int) const override { return Access::raster; }
  bool makesRaster() const override { return true; }
  IRect inputRegion(int, const IRect& r) const override { return r.outset(reach_, reach_); }

  void render(const RasterInputs& in, const IRect& region, Raster& out) const override {
    const Raster& src = in.raster(0);
    const IRect want = region.outset(reach_, reach_);
    const IRect& b = src.bounds();
    const IRect have = want.intersected(b);
    const bool padded = have.width != want.width || have.height != want.height;
    if (const auto grey = singleValued(src, have, padded))
      renderSingle(in, src, region, *grey, out);
    else
      renderColour(in, src, region, out);
  }

 private:
  // Copies row sy of the input over [region.x - R, region.maxX() + R) into `line`
  // (clear outside the input), or points at it in place when it lies inside.
  const float* inputRow(const Raster& src, const IRect& region, int sy, std::vector<float>& line) const {
    const int R = reach_;
    const IRect& b = src.bounds();
    if (sy >= b.y && sy < b.maxY() && region.x - R >= b.x && region.maxX() + R <= b.maxX())
      return src.row(sy) + 4 * (region.x - R - b.x);
    std::fill(line.begin(), line.end(), 0.0f);
    if (sy >= b.y && sy < b.maxY()) {
      const int a = std::max(region.x - R, b.x), e = std::min(region.maxX() + R, b.maxX());
      if (e > a)
        std::memcpy(line.data() + 4 * (a - region.x + R), src.row(sy) + 4 * (a - b.x), sizeof(float) * 4 * (e - a));
    }
    return line.data();
  }

  template <int C>
  void foldRow(const float* from, float* ahead, float* behind, int n, int w, int W, float* o) const {
    const int R = reach_;
    if (maximum_)
      extremesOfWindows<C>(from, ahead, behind, n, R - w, 2 * w + 1, W, o,
                           [](float p, float q) { return std::max(p, q); });
    else
      extremesOfWindows<C>(from, ahead, behind, n, R - w, 2 * w + 1, W, o,
                           [](float p, float q) { return std::min(p, q); });
  }

  // The rows dy above and below take windows of one width: their extreme taken first
  // leaves one row to run the windows along instead of two.
  template <int C>
  void foldPair(const float* above, const float* below, float* both, float* ahead, float* behind, int n, int w, int W,
                float* o) const {
    if (maximum_)
      for (int i = 0; i < C * n; ++i) both[i] = std::max(above[i], below[i]);
    else
      for (int i = 0; i < C * n; ++i) both[i] = std::min(above[i], below[i]);
    foldRow<C>(both, ahead, behind, n, w, W, o);
  }

  // to[i] = the extreme of to[i] and from[i].
  void extremeInto(const float* from, float* to, int n) const {
    if (maximum_)
      for (int i = 0; i < n; ++i) to[i] = std::max(to[i], from[i]);
    else
      for (int i = 0; i < n; ++i) to[i] = std::min(to[i], from[i]);
  }

  void renderColour(const RasterInputs& in, const Raster& src, const IRect& region, Raster& out) const {
    const int R = reach_, W = region.width;
    in.pool().parallelFor(region.height, 8, [&](int begin, int end) {
      const std::size_t n = static_cast<std::size_t>(W + 2 * R);
      std::vector<float> line(4 * n), other(4 * n), both(4 * n), ahead(4 * n), behind(4 * n);
      for (int j = begin; j < end; ++j) {
        const int y = region.y + j;
        float* o = out.row(y);
        std::fill(o, o + 4 * W, maximum_ ? -1e30f : 1e30f);
        foldRow<4>(inputRow(src, region, y, line), ahead.data(), behind.data(), static_cast<int>(n),
                   halfWidths_[static_cast<std::size_t>(R)], W, o);
        for (int dy = 1; dy <= R; ++dy)
          foldPair<4>(inputRow(src, region, y - dy, line), inputRow(src, region, y + dy, other), both.data(),
                      ahead.data(), behind.data(), static_cast<int>(n), halfWidths_[static_cast<std::size_t>(dy + R)],
                      W, o);
      }
    });
  }

  // The first channel of the input gathered once into a plane of its own, so each
  // disc row costs a quarter of the colour path's comparisons.
  void renderSingle(const RasterInputs& in, const Raster& src, const IRect& region, const SingleValued& v,
                    Raster& out) const {
    const int R = reach_, W = region.width;
    const int n = W + 2 * R, rows = region.height + 2 * R;
    std::vector<float> plane(static_cast<std::size_t>(n) * static_cast<std::size_t>(rows));
    in.pool().parallelFor(rows, 16, [&](int begin, int end) {
      std::vector<float> line(4 * static_cast<std::size_t>(n));
      for (int j = begin; j < end; ++j) {
        const float* from = inputRow(src, region, region.y - R + j, line);
        float* to = plane.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
        for (int i = 0; i < n; ++i) to[i] = from[4 * i];
      }
    });
    // A matte is mostly one value (the clear around the person): a disc holding only
    // that value gives it back. Each plane row's span of other values bounds the
    // pixels worth the discs; the rest take the value.
    const std::size_t span = static_cast<std::size_t>(n);
    auto planeRow = [&](int k) { return plane.data() + static_cast<std::size_t>(k) * span; };
    std::vector<float> rowFloor(static_cast<std::size_t>(rows));
    in.pool().parallelFor(rows, 16, [&](int begin, int end) {
      for (int j = begin; j < end; ++j) {
        const float* p = planeRow(j);
        float f = p[0];
        for (int i = 1; i < n; ++i) f = maximum_ ? std::min(f, p[i]) : std::max(f, p[i]);
        rowFloor[static_cast<std::size_t>(j)] = f;
      }
    });
    float flat = rowFloor[0];
    for (const float f : rowFloor) flat = maximum_ ? std::min(flat, f) : std::max(flat, f);
    // Plane columns [first, last] of each row that differ from the flat value (first >
    // last: none).
    std::vector<int> first(static_cast<std::size_t>(rows)), last(static_cast<std::size_t>(rows));
    in.pool().parallelFor(rows, 16, [&](int begin, int end) {
      for (int j = begin; j < end; ++j) {
        const float* p = planeRow(j);
        int a = 0, e = n - 1;
        while (a < n && p[a] == flat) ++a;
        while (e >= a && p[e] == flat) --e;
        first[static_cast<std::size_t>(j)] = a, last[static_cast<std::size_t>(j)] = e;
      }
    });
    in.pool().parallelFor(region.height, 8, [&](int begin, int end) {
      std::vector<float> both(span), ahead(span), behind(span), o(static_cast<std::size_t>(W));
      for (int j = begin; j < end; ++j) {
        std::fill(o.begin(), o.end(), flat);
        // Output pixel i's disc covers plane columns i ... i + 2R of rows j ... j + 2R.
        int a = n, e = -1;
        for (int k = j; k <= j + 2 * R; ++k)
          a = std::min(a, first[static_cast<std::size_t>(k)]), e = std::max(e, last[static_cast<std::size_t>(k)]);
        const int i0 = std::max(0, a - 2 * R), i1 = std::min(W - 1, e);
        if (i0 <= i1) {
          const int w = i1 - i0 + 1, m = w + 2 * R;
          float* out0 = o.data() + i0;
          std::fill(out0, out0 + w, maximum_ ? -1e30f : 1e30f);
          // The disc's rows of one width (there are runs of them near its middle) are
          // taken together first: one run of windows for all of them.
          for (int dy = 0; dy <= R;) {
            const int width = halfWidths_[static_cast<std::size_t>(dy + R)];
            int to = dy;
            while (to < R && halfWidths_[static_cast<std::size_t>(to + 1 + R)] == width) ++to;
            float* run = both.data();
            std::copy(planeRow(j + R + dy) + i0, planeRow(j + R + dy) + i0 + m, run);
            for (int d = dy; d <= to; ++d) {
              if (d > 0) extremeInto(planeRow(j + R - d) + i0, run, m);
              if (d > dy) extremeInto(planeRow(j + R + d) + i0, run, m);
            }
            foldRow<1>(run, ahead.data(), behind.data(), m, width, w, out0);
            dy = to + 1;
          }
        }
        float* row = out.row(region.y + j);
        for (int i = 0; i < W; ++i) {
          const float m = o[static_cast<std::size_t>(i)];
          row[4 * i] = m;
          for (int c = 1; c < 4; ++c) row[4 * i + c] = v.same[c] ? m : v.constant[c];
        }
      }
    });
  }

  bool maximum_;
  int reach_ = 0;
  std::vector<int> halfWidths_;
};

// Maps the unit square onto a quadrilateral: (0,0) p0, (1,0) p1, (1,1) p2, (0,1) p3.
struct Homography {
  double m[9];  // row-major, maps (s, t, 1)
  static Homography squareTo(Point p0, Point p1, Point p2, Point p3) {
    const double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dy1 = p1.y - p2.y, dy2 = p3.y - p2.y;
    const double sx = p0.x - p1.x + p2.x - p3.x, sy = p0.y - p1.y + p2.y - p3.y;
    double g = 0, h = 0;
    const double den = dx1 * dy2 - dx2 * dy1;
    if ((sx != 0 || sy != 0) && den != 0) {
      g = (sx * dy2 - dx2 * sy) / den;
      h = (dx1 * sy - sx * dy1) / den;
    }
    return {{p1.x - p0.x + g * p1.x, p3.x - p0.x + h * p3.x, p0.x, p1.y - p0.y + g * p1.y, p3.y - p0.y + h * p3.y, p0.y,
             g, h, 1}};
  }
  Homography inverted() const {
    const double* a = m;
    const double det =
        a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
    if (det == 0) return {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const double k = 1 / det;
    return {{(a[4] * a[8] - a[5] * a[7]) * k, (a[2] * a[7] - a[1] * a[8]) * k, (a[1] * a[5] - a[2] * a[4]) * k,
             (a[5] * a[6] - a[3] * a[8]) * k, (a[0] * a[8] - a[2] * a[6]) * k, (a[2] * a[3] - a[0] * a[5]) * k,
             (a[3] * a[7] - a[4] * a[6]) * k, (a[1] * a[6] - a[0] * a[7]) * k, (a[0] * a[4] - a[1] * a[3]) * k}};
  }
};

Rect quadBounds(Point a, Point b, Point c, Point d) {
  const double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  const double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return {x0, y0, x1 - x0, y1 - y0};
}

class PerspectiveNode final : public Node {
 public:
  PerspectiveNode(NodePtr input, Point tl, Point tr, Point br, Point bl)
      : Node(quadBounds(tl, tr, br, bl), {input}),
        inverse_(Homography::squareTo(bl, br, tr, tl).inverted()),
        source_(input->extent()) {}
  Access access(int) const override { return Access::raster; }
  IRect inputRegion(int, const IRect&) const override { return inputs()[0]->bounds(); }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const Raster& r = in.raster(0);
    const double* m = inverse_.m;
    const double py = y + 0.5;
    for (int i = 0; i < n; ++i) {
      const double px = x + i + 0.5;
      const double w = m[6] * px + m[7] * py + m[8];
      float* o = out + 4 * i;
      if (!(std::abs(w) > 1e-12)) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      const double s = (m[0] * px + m[1] * py + m[2]) / w, t = (m[3] * px + m[4] * py + m[5]) / w;
      if (!(s > -1 && s < 2 && t > -1 && t < 2)) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      sampleBilinear(r, source_.x + s * source_.width - 0.5, source_.y + t * source_.height - 0.5, o);
    }
  }

 private:
  Homography inverse_;
  Rect source_;
};

class TileNode final : public Node {
 public:
  explicit TileNode(NodePtr input) : Node(Rect::infinite(), {input}), tile_(input->extent()) {}
  Access access(int) const override { return Access::raster; }
  IRect inputRegion(int, const IRect&) const override { return inputs()[0]->bounds(); }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const Raster& r = in.raster(0);
    const double v = wrap(y + 0.5, tile_.y, tile_.height) - 0.5;
    for (int i = 0; i < n; ++i) sampleBilinear(r, wrap(x + i + 0.5, tile_.x, tile_.width) - 0.5, v, out + 4 * i);
  }

 private:
  static double wrap(double p, double origin, double period) {
    const double f = std::fmod(p - origin, period);
    return origin + (f < 0 ? f + period : f);
  }
  Rect tile_;
};

// Samples from each pixel towards the centre, averaged.
class ZoomBlurNode final : public Node {
 public:
  ZoomBlurNode(NodePtr input, Point center, double fraction, int samples)
      : Node(blurExtent(input->extent(), center, fraction), {input}), c_(center), f_(fraction), n_(samples) {}
  Access access(int) const override { return Access::raster; }
  IRect inputRegion(int, const IRect& r) const override {
    const Rect q = Rect::from(r);
    const Rect near{c_.x + (q.x - c_.x) * (1 - f_), c_.y + (q.y - c_.y) * (1 - f_), q.width * (1 - f_),
                    q.height * (1 - f_)};
    return q.united(near).pixelBounds().outset(1, 1);
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const Raster& src = in.raster(0);
    const float k = 1.0f / static_cast<float>(n_);
    float s[4];
    for (int i = 0; i < n; ++i) {
      const double px = x + i + 0.5, py = y + 0.5;
      const double dx = (c_.x - px) * f_, dy = (c_.y - py) * f_;
      float acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < n_; ++j) {
        const double t = n_ > 1 ? double(j) / (n_ - 1) : 0;
        sampleBilinear(src, px + dx * t - 0.5, py + dy * t - 0.5, s);
        for (int c = 0; c < 4; ++c) acc[c] += s[c];
      }
      for (int c = 0; c < 4; ++c) out[4 * i + c] = acc[c] * k;
    }
  }

 private:
  // A pixel shows something when the line it samples reaches the input.
  static Rect blurExtent(const Rect& e, Point c, double f) {
    if (e.isInfinite() || f >= 1) return Rect::infinite();
    const double g = 1 / (1 - f);
    const Rect far{c.x + (e.x - c.x) * g, c.y + (e.y - c.y) * g, e.width * g, e.height * g};
    return e.united(far);
  }
  Point c_;
  double f_;
  int n_;
};

}  // namespace

Picture morphologyMinimum(const Picture& input, double radius) {
  if (input.isEmpty() || !(radius >= 1)) return input;
  return Picture(std::make_shared<MorphologyNode>(input.node(), radius, false));
}

Picture morphologyMaximum(const Picture& input, double radius) {
  if (input.isEmpty() || !(radius >= 1)) return input;
  return Picture(std::make_shared<MorphologyNode>(input.node(), radius, true));
}

Picture perspective(const Picture& input, Point topLeft, Point topRight, Point bottomRight, Point bottomLeft) {
  if (input.isEmpty() || input.extent().isInfinite()) return input;
  return Picture(std::make_shared<PerspectiveNode>(input.node(), topLeft, topRight, bottomRight, bottomLeft));
}

Picture zoomBlur(const Picture& input, Point center, double amount) {
  if (input.isEmpty() || !(amount > 0)) return input;
  const double fraction = std::min(amount / 100, 0.95);
  const int samples = std::clamp(static_cast<int>(std::ceil(amount)) + 1, 2, 32);
  return Picture(std::make_shared<ZoomBlurNode>(input.node(), center, fraction, samples));
}

Picture affineTile(const Picture& input) {
  if (input.isEmpty() || input.extent().isInfinite()) return input;
  return Picture(std::make_shared<TileNode>(input.node()));
}

}  // namespace brevanto::picture
