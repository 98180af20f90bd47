// Colour adjustments of a picture's pixels: exposure, colour controls, highlights
// and shadows, tone curves, vibrance, and noise reduction with sharpening. Every one
// is a row node that works on unpremultiplied colours and keeps the opacity; the
// perceptual ones work on sRGB-encoded values (docs in DEVELOPERS.md).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/SrgbCurves.h"

namespace brevanto::picture {

namespace {

// The weights add up to 1, so a grey has its own value as its luma. The callers here pass encoded
// values.
inline float luma(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// A point operation: F maps one unpremultiplied linear colour (3 floats) in place.
template <class F>
class AdjustNode final : public Node {
 public:
  // The extent is the input's, since a point operation moves no pixels.
  AdjustNode(NodePtr input, F f) : Node(input->extent(), {input}), f_(std::move(f)) {}
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<AdjustNode>(std::move(in[0]), f_);
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    // The input is fetched into `out`. Each pixel is read in full before its place is written, so
    // the row can be worked in place.
    const float* p = in.fetch(0, y, x, n, out);
    for (int i = 0; i < n; ++i) {
      const float a = p[4 * i + 3];
      // Written as a negation so that a NaN opacity counts as transparent too.
      if (!(a > 0)) {
        std::memset(out + 4 * i, 0, 4 * sizeof(float));
        continue;
      }
      // Opaque pixels, the most common, skip the division.
      const float inv = a == 1 ? 1.0f : 1 / a;
      // With an opacity of 0.5, a stored 0.2 reaches F as 0.4; if F doubles it to 0.8, it is
      // stored as 0.4.
      float c[3] = {p[4 * i] * inv, p[4 * i + 1] * inv, p[4 * i + 2] * inv};
      f_(c);
      out[4 * i] = c[0] * a, out[4 * i + 1] = c[1] * a, out[4 * i + 2] = c[2] * a, out[4 * i + 3] = a;
    }
  }

 private:
  F f_;
};

template <class F>
Picture adjusted(const Picture& input, F f) {
  // Gives callers an empty picture for an empty input, so they may skip that test themselves.
  if (input.isEmpty()) return {};
  return Picture(std::make_shared<AdjustNode<F>>(input.node(), std::move(f)));
}

// Encoded values of a linear colour, clamped to 0...1 first, and back (by tables,
// within 1e-6 of the curves: the power functions cost more than the rest of a pixel).
inline void encode(float* c) {
  // The comparison sends NaN to 0 as well. Values above 1 are lost here, so an adjustment that
  // encodes cannot bring back what an earlier exposure pushed past white.
  for (int k = 0; k < 3; ++k) c[k] = encodedFromTable(c[k] > 0 ? std::min(c[k], 1.0f) : 0.0f);
}
inline void decode(float* c) {
  for (int k = 0; k < 3; ++k) c[k] = decodedFromTable(c[k] > 0 ? std::min(c[k], 1.0f) : 0.0f);
}

// A curve over 0...1 sampled into a table, read with linear interpolation.
struct CurveTable {
  // The number of steps; the table has one more entry, so that x = 1 has a sample of its own.
  static constexpr int kSize = 1024;
  // Copies of the curve share this array, which keeps copying a node's function cheap. It must not
  // be written once the curve is in use.
  std::shared_ptr<std::array<float, kSize + 1>> v = std::make_shared<std::array<float, kSize + 1>>();
  float operator()(float x) const {
    const float t = std::clamp(x, 0.0f, 1.0f) * kSize;
    // At x = 1, t is 1024: the cell is held at 1023 and the fraction becomes 1, which reads the
    // last entry and nothing beyond it.
    const int i = std::min(static_cast<int>(t), kSize - 1);
    const float f = t - static_cast<float>(i);
    return (*v)[i] + ((*v)[i + 1] - (*v)[i]) * f;
  }
};

// Monotone cubic (Fritsch-Carlson) through points with increasing x.
CurveTable monotoneCubic(std::vector<Point> pts) {
  std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
  // Two points with the same x would make the slope below divide by zero.
  pts.erase(std::unique(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.x == b.x; }), pts.end());
  CurveTable table;
  const std::size_t n = pts.size();
  // Fewer than two points give no slope, so the curve is the identity.
  if (n < 2) {
    for (int i = 0; i <= CurveTable::kSize; ++i) (*table.v)[i] = static_cast<float>(i) / CurveTable::kSize;
    return table;
  }
  // d holds the slope of each segment, m the tangent at each point.
  std::vector<double> d(n - 1), m(n);
  for (std::size_t k = 0; k + 1 < n; ++k) d[k] = (pts[k + 1].y - pts[k].y) / (pts[k + 1].x - pts[k].x);
  m[0] = d[0], m[n - 1] = d[n - 2];
  // Where the slope changes sign or is flat on one side, the tangent is 0, so the curve turns at
  // the point and does not overshoot it. Slopes of 0.5 and 1.5 give a tangent of 1.
  for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    // A flat segment needs level tangents at both ends to stay flat, and its slope cannot be
    // divided by below.
    if (d[k] == 0) {
      m[k] = m[k + 1] = 0;
      continue;
    }
    const double a = m[k] / d[k], b = m[k + 1] / d[k], s = a * a + b * b;
    // Tangents too steep for their segment would break monotonicity, so the pair is scaled back to
    // a radius of 3. For a = 4 and b = 3, s is 25 and t is 0.6, leaving 2.4 and 1.8.
    if (s > 9) {
      const double t = 3 / std::sqrt(s);
      m[k] = t * a * d[k], m[k + 1] = t * b * d[k];
    }
  }
  // x only grows in the loop, so the segment index moves forward and is not searched for again.
  std::size_t k = 0;
  for (int i = 0; i <= CurveTable::kSize; ++i) {
    const double x = static_cast<double>(i) / CurveTable::kSize;
    double y;
    // Before the first point and after the last, the curve holds that point's y.
    if (x <= pts.front().x) {
      y = pts.front().y;
    } else if (x >= pts.back().x) {
      y = pts.back().y;
    } else {
      while (k + 2 < n && x > pts[k + 1].x) ++k;
      const double h = pts[k + 1].x - pts[k].x, t = (x - pts[k].x) / h;
      const double t2 = t * t, t3 = t2 * t;
      // The Hermite form: t = 0 gives the left point's y and t = 1 the right one's. The tangents
      // are multiplied by h because t runs over 0...1 within the segment.
      y = (2 * t3 - 3 * t2 + 1) * pts[k].y + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * pts[k + 1].y +
          (t3 - t2) * h * m[k + 1];
    }
    (*table.v)[i] = static_cast<float>(y);
  }
  return table;
}

// The input smoothed where it differs little from its blur and sharpened where it
// differs much (an edge): two inputs, the picture and its blur.
class NoiseNode final : public Node {
 public:
  NoiseNode(NodePtr input, NodePtr blur, float level, float sharpness)
      : Node(input->extent(), {input, blur}), level_(level), sharpness_(sharpness) {}
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<NoiseNode>(std::move(in[0]), std::move(in[1]), level_, sharpness_);
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    // Both rows are needed at once: the picture goes to `out`, its blur to the scratch row.
    RowInputs::Scratch scratch(in);
    const float* p = in.fetch(0, y, x, n, out);
    const float* q = in.fetch(1, y, x, n, scratch.data());
    for (int i = 0; i < n; ++i) {
      const float a = p[4 * i + 3];
      if (!(a > 0)) {
        std::memset(out + 4 * i, 0, 4 * sizeof(float));
        continue;
      }
      // Where the blur is transparent, the pixel's own opacity stands in, so nothing is divided by
      // zero.
      const float qa = q[4 * i + 3] > 0 ? q[4 * i + 3] : a;
      float c[3] = {p[4 * i] / a, p[4 * i + 1] / a, p[4 * i + 2] / a};
      float b[3] = {q[4 * i] / qa, q[4 * i + 1] / qa, q[4 * i + 2] / qa};
      encode(c);
      encode(b);
      const float diff = std::abs(luma(c) - luma(b));
      // The share of smoothing. At a level of 0.05, a difference of 0.025 gives 0.75, and 0.1 or
      // more gives 0. A level of 0 means no smoothing and must not reach the division.
      const float w = level_ > 0 ? std::clamp(1 - diff / (2 * level_), 0.0f, 1.0f) : 0.0f;
      // At w = 1 the result is the blur. At w = 0 the difference is added instead: 0.6 over a blur
      // of 0.5 becomes 0.65 at a sharpness of 0.5.
      for (int k = 0; k < 3; ++k) c[k] = c[k] + (b[k] - c[k]) * w + sharpness_ * (1 - w) * (c[k] - b[k]);
      decode(c);
      out[4 * i] = c[0] * a, out[4 * i + 1] = c[1] * a, out[4 * i + 2] = c[2] * a, out[4 * i + 3] = a;
    }
  }

 private:
  float level_, sharpness_;
};

}  // namespace

Picture exposureAdjust(const Picture& input, double ev) {
  if (!std::isfinite(ev) || ev == 0) return input;
  // One stop doubles the light and minus one halves it. Nothing is clamped, so values above 1 pass
  // on.
  const auto k = static_cast<float>(std::exp2(ev));
  return adjusted(input, [k](float* c) {
    for (int i = 0; i < 3; ++i) c[i] *= k;
  });
}

Picture colorControls(const Picture& input, double brightness, double contrast, double saturation) {
  if (brightness == 0 && contrast == 1 && saturation == 1) return input;
  const auto br = static_cast<float>(brightness), co = static_cast<float>(contrast),
             sa = static_cast<float>(saturation);
  // Without saturation every component comes out the same: decoded once.
  if (sa == 0)
    return adjusted(input, [br, co](float* c) {
      encode(c);
      // The formula of the general case with its saturation term gone.
      const float v = ((luma(c) + br) - 0.5f) * co + 0.5f;
      c[0] = c[1] = c[2] = decodedFromTable(v > 0 ? std::min(v, 1.0f) : 0.0f);
    });
  return adjusted(input, [br, co, sa](float* c) {
    encode(c);
    const float l = luma(c);
    // Saturation first, about the luma, then brightness, then contrast about 0.5. A grey of 0.6
    // with brightness 0.1 and contrast 2 becomes 0.9.
    for (int k = 0; k < 3; ++k) c[k] = ((l + (c[k] - l) * sa + br) - 0.5f) * co + 0.5f;
    decode(c);
  });
}

Picture highlightShadowAdjust(const Picture& input, double highlightAmount, double shadowAmount) {
  if (highlightAmount == 1 && shadowAmount == 0) return input;
  const auto lift = static_cast<float>(shadowAmount), tame = static_cast<float>(1 - highlightAmount);
  return adjusted(input, [lift, tame](float* c) {
    encode(c);
    const float l = luma(c);
    if (l > 0) {
      const float d = 1 - l;
      // Black and white stay put; the shadow term is strongest at a luma of 1/3, the highlight
      // term at 2/3. A lift of 1 takes 0.25 to 0.53, and a highlight amount of 0 takes 0.75 to
      // 0.47.
      const float target = std::clamp(l + 2 * lift * l * d * d - 2 * tame * l * l * d, 0.0f, 1.0f);
      // One factor for the three components keeps their ratios, up to the clamp in decode.
      const float k = target / l;
      for (int i = 0; i < 3; ++i) c[i] *= k;
    }
    decode(c);
  });
}

Picture toneCurve(const Picture& input, const std::vector<Point>& points) {
  if (input.isEmpty()) return {};
  // Built once here, so a pixel costs only look-ups.
  const CurveTable curve = monotoneCubic(points);
  return adjusted(input, [curve](float* c) {
    encode(c);
    for (int k = 0; k < 3; ++k) c[k] = curve(c[k]);
    decode(c);
  });
}

Picture vibrance(const Picture& input, double amount) {
  if (!std::isfinite(amount) || amount == 0) return input;
  const auto v = static_cast<float>(amount);
  return adjusted(input, [v](float* c) {
    encode(c);
    const float l = luma(c);
    const float s = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
    // Muted colours gain more than vivid ones: at an amount of 0.5, a spread of 0.2 is scaled by
    // 1.4 and one of 0.9 by 1.05.
    const float k = 1 + v * (1 - s);
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * k;
    decode(c);
  });
}

Picture noiseReduction(const Picture& input, double level, double sharpness) {
  if (input.isEmpty()) return {};
  // NaN fails both tests, so it counts as nothing to do.
  if (!(level > 0) && !(sharpness > 0)) return input;
  const Rect e = input.extent();
  // The crop gives the blur the input's extent, so both inputs of the node cover the same pixels.
  const Picture blur = gaussianBlur(input.clampedToExtent(), 1).cropped(e);
  return Picture(std::make_shared<NoiseNode>(input.node(), blur.node(), static_cast<float>(std::max(0.0, level)),
                                             static_cast<float>(std::max(0.0, sharpness))));
}

}  // namespace brevanto::picture
