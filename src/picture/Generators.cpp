// Generators: pictures made from coordinates alone, row by row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "picture/Filters.h"
#include "picture/Node.h"

namespace brevanto::picture {

namespace {

// Mixes all four components with one t and does not clamp it, so callers must pass 0...1: t = 0
// gives c0, t = 1 gives c1.
inline void put(float* o, const Color& c0, const Color& c1, float t) {
  o[0] = c0.r + (c1.r - c0.r) * t, o[1] = c0.g + (c1.g - c0.g) * t;
  o[2] = c0.b + (c1.b - c0.b) * t, o[3] = c0.a + (c1.a - c0.a) * t;
}

class LinearGradientNode final : public Node {
 public:
  LinearGradientNode(Point p0, Color c0, Point p1, Color c1)
      : Node(Rect::infinite(), {}), p0_(p0), p1_(p1), c0_(c0), c1_(c1) {
    // (kx_, ky_) is the gradient's direction divided by its squared length, so its dot product
    // with (pixel - p0) is the fraction of the way to p1. From (0, 0) to (10, 0), kx_ is 0.1 and
    // pixel 4, centred at 4.5, gets t = 0.45. Coincident points leave both at zero, which paints
    // c0 everywhere instead of dividing by zero.
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, len2 = dx * dx + dy * dy;
    kx_ = len2 > 0 ? dx / len2 : 0, ky_ = len2 > 0 ? dy / len2 : 0;
  }
  std::optional<Picture> resampledBy(const Affine& t) const override {
    return linearGradient(t.apply(p0_), c0_, t.apply(p1_), c1_);
  }
  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    // The row's start is worked out in double and each pixel is an offset from it, not a running
    // sum, so rounding does not build up along a long row.
    const double t0 = (x + 0.5 - p0_.x) * kx_ + (y + 0.5 - p0_.y) * ky_;
    const auto dt = static_cast<float>(kx_);
    const auto base = static_cast<float>(t0);
    for (int i = 0; i < n; ++i) put(out + 4 * i, c0_, c1_, std::clamp(base + dt * static_cast<float>(i), 0.0f, 1.0f));
  }

 private:
  Point p0_, p1_;
  Color c0_, c1_;
  double kx_, ky_;
};

// Beyond the outer radius the colour is c1, so any opacity there makes the extent infinite. With
// c1 transparent the square around the larger radius is enough: centre (50, 50) and radii 10 and
// 40 give {10, 10, 80, 80}.
Rect radialExtent(Point c, double r0, double r1, Color c1) {
  if (c1.a > 0) return Rect::infinite();
  const double r = std::max(r0, r1);
  return {c.x - r, c.y - r, 2 * r, 2 * r};
}

class RadialGradientNode final : public Node {
 public:
  RadialGradientNode(Point c, double r0, double r1, Color c0, Color c1)
      : Node(radialExtent(c, r0, r1, c1), {}), c_(c), r0_(r0), r1_(r1), c0_(c0), c1_(c1) {}
  std::optional<Picture> resampledBy(const Affine& t) const override {
    // Only equal scales on both axes, mirrored or not, keep the circles circles; 2 by 3 would need
    // ellipses, which two radii cannot describe, so no replacement is offered.
    if (std::abs(t.a) != std::abs(t.d)) return std::nullopt;
    const double k = std::abs(t.a);
    return radialGradient(t.apply(c_), r0_ * k, r1_ * k, c0_, c1_);
  }
  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    const auto dy = static_cast<float>(y + 0.5 - c_.y);
    const auto dx0 = static_cast<float>(x + 0.5 - c_.x);
    const auto r0 = static_cast<float>(r0_), span = static_cast<float>(r1_ - r0_);
    const float inv = span != 0 ? 1 / span : 0;
    for (int i = 0; i < n; ++i) {
      const float dx = dx0 + static_cast<float>(i);
      const float d = std::sqrt(dx * dx + dy * dy);
      // Radii 10 and 20 give t = 0.4 at distance 14. Equal radii have no ramp to divide by and
      // make a hard edge, with c1 starting exactly at r0.
      const float t = span != 0 ? std::clamp((d - r0) * inv, 0.0f, 1.0f) : (d < r0 ? 0.0f : 1.0f);
      put(out + 4 * i, c0_, c1_, t);
    }
  }

 private:
  Point c_;
  double r0_, r1_;
  Color c0_, c1_;
};

// Which of two colours along one axis: 0 in [0, 1) of the period, 1 in [1, 2),
// softened over the edge by (1 - sharpness) of half a cell.
inline float bandMix(double u, double sharpness) {
  // Using floor keeps the pattern periodic left of the centre too: u = -0.5 becomes 1.5, the
  // second colour, where a truncating remainder would stay negative.
  const double f = u - 2 * std::floor(u / 2);  // 0...2
  const double soft = std::clamp(1 - sharpness, 0.0, 1.0) * 0.5;
  // A sharpness of 1 or more ends here, which also keeps the division by soft below away from
  // zero.
  if (soft <= 0) return f < 1 ? 0.0f : 1.0f;
  // Distance into the cell from its nearer edge, as a fraction of the cell.
  const double inCell = f < 1 ? f : f - 1;
  const double edge = std::min(inCell, 1 - inCell);
  // At sharpness 0.5, soft is 0.25; u = 0.125 gives w = 0.75 and a result of 0.25, while u = 1.125
  // gives 0.75. Both sides meet at 0.5 on the edge, so the mix has no jump.
  const double w = std::clamp(0.5 + edge / soft * 0.5, 0.5, 1.0);  // 0.5 at the edge, 1 inside
  const bool first = f < 1;
  return static_cast<float>(first ? 1 - w : w);
}

class StripesNode final : public Node {
 public:
  StripesNode(Point c, Color c0, Color c1, double width, double sharpness)
      : Node(Rect::infinite(), {}), c_(c), c0_(c0), c1_(c1), width_(width), sharpness_(sharpness) {}
  // The row number is unused because every row is alike. The division relies on stripes() having
  // turned away widths that are not positive.
  void row(const RowInputs&, int, int x, int n, float* out) const override {
    for (int i = 0; i < n; ++i) put(out + 4 * i, c0_, c1_, bandMix((x + i + 0.5 - c_.x) / width_, sharpness_));
  }

 private:
  Point c_;
  Color c0_, c1_;
  double width_, sharpness_;
};

class CheckerboardNode final : public Node {
 public:
  CheckerboardNode(Point c, Color c0, Color c1, double width, double sharpness)
      : Node(Rect::infinite(), {}), c_(c), c0_(c0), c1_(c1), width_(width), sharpness_(sharpness) {}
  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    // The vertical band is constant along a row, so it is found once. With hard edges, bands (0,
    // 0) and (1, 1) give c0 and unequal ones give c1; where either band is 0.5 the result stays
    // 0.5 whatever the other is.
    const float ty = bandMix((y + 0.5 - c_.y) / width_, sharpness_);
    for (int i = 0; i < n; ++i) {
      const float tx = bandMix((x + i + 0.5 - c_.x) / width_, sharpness_);
      // Exclusive or of the two bands, softened.
      put(out + 4 * i, c0_, c1_, tx + ty - 2 * tx * ty);
    }
  }

 private:
  Point c_;
  Color c0_, c1_;
  double width_, sharpness_;
};

// Each step can be undone (xor with a shift, multiplication by an odd number modulo 2^32), so
// different inputs never collide. Zero maps to zero, which is why the noise adds constants before
// mixing.
inline std::uint32_t mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}

class NoiseNode final : public Node {
 public:
  NoiseNode() : Node(Rect::infinite(), {}) {}
  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    // The hash depends on the pixel's absolute coordinates alone, with no generator state, so a
    // row drawn in pieces or in any order comes out the same. Negative coordinates wrap when made
    // unsigned, which is well defined.
    const std::uint32_t row = mix32(static_cast<std::uint32_t>(y) * 0x9E3779B9U + 0x632BE5ABU);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t h = mix32(row ^ static_cast<std::uint32_t>(x + i) * 0x85EBCA6BU);
      // Red and green use 22 of the 32 bits in h; the ten left are too few for another 11-bit
      // value, so blue comes from a second mix.
      const std::uint32_t h2 = mix32(h + 0x27D4EB2FU);
      constexpr float k = 1.0f / 2047.0f;
      out[4 * i] = static_cast<float>(h & 2047u) * k;
      out[4 * i + 1] = static_cast<float>((h >> 11) & 2047u) * k;
      out[4 * i + 2] = static_cast<float>(h2 & 2047u) * k;
      out[4 * i + 3] = 1;
    }
  }
};

// Coverage comes from the signed distance to the outline, negative inside. The radius is held to
// half the shorter side so that the straight parts never get a negative length. row() and
// wholeSpan() both take the fully covered run from covered(), so they agree on which pixels are
// solid.
class RoundedRectNode final : public Node {
 public:
  RoundedRectNode(const Rect& r, double radius, Color c)
      : Node(r, {}),
        cx_(r.midX()),
        cy_(r.midY()),
        hx_(r.width / 2),
        hy_(r.height / 2),
        radius_(std::clamp(radius, 0.0, std::min(r.width, r.height) / 2)),
        c_(c) {}
  std::optional<Picture> resampledBy(const Affine& t) const override {
    if (std::abs(t.a) != std::abs(t.d)) return std::nullopt;
    return roundedRectangle(t.apply(extent()), radius_ * std::abs(t.a), c_);
  }
  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    const auto r = static_cast<float>(radius_);
    // How far the row lies beyond the straight part of the sides: positive only on rows that cross
    // the corners.
    const auto qy = static_cast<float>(std::abs(y + 0.5 - cy_) - (hy_ - radius_));
    // Away from the corners' rows the inside of a row is covered whole: only its two
    // ends need the distance.
    int from = n, to = n;
    if (const auto [c0, c1] = covered(y); c1 > c0) {
      // Turns absolute columns into indices within this request; a run lying outside it collapses
      // to an empty one.
      from = std::clamp(c0 - x, 0, n);
      to = std::clamp(c1 - x, from, n);
    }
    for (int i = from; i < to; ++i) {
      out[4 * i] = c_.r, out[4 * i + 1] = c_.g, out[4 * i + 2] = c_.b, out[4 * i + 3] = c_.a;
    }
    for (int i = 0; i < n; ++i) {
      // Jumps over the run already filled: with n = 10 and a run of 2 to 8, only pixels 0, 1, 8
      // and 9 are computed. The check after it is needed because the run may reach the row's end.
      if (i == from) i = to;
      if (i >= n) break;
      const auto qx = static_cast<float>(std::abs(x + i + 0.5 - cx_) - (hx_ - radius_));
      const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
      const float sdf = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
      // A centre on the outline gets 0.5, and one half a pixel inside gets 1. Colour and opacity
      // are scaled alike, which keeps the result premultiplied.
      const float cover = std::clamp(0.5f - sdf, 0.0f, 1.0f);
      out[4 * i] = c_.r * cover, out[4 * i + 1] = c_.g * cover, out[4 * i + 2] = c_.b * cover;
      out[4 * i + 3] = c_.a * cover;
    }
  }
  std::pair<int, int> wholeSpan(int y, int x0, int x1) const override {
    // A translucent colour has no opaque pixels even where coverage is whole, so the span is
    // empty, written as {x0, x0}.
    if (c_.a < 1.0f) return {x0, x0};
    const auto [c0, c1] = covered(y);
    const int a = std::max(x0, c0), e = std::min(x1, c1);
    return e > a ? std::pair{a, e} : std::pair{x0, x0};
  }

 private:
  // The pixels of row y covered whole; empty outside. On the corners' rows, those
  // between the arcs and inside them by half a pixel, kept clear of the arcs by a
  // little more than the distance's rounding.
  std::pair<int, int> covered(int y) const {
    const auto r = static_cast<float>(radius_);
    const auto qy = static_cast<float>(std::abs(y + 0.5 - cy_) - (hy_ - radius_));
    // Rows outside the shape, or whose centre is less than half a pixel inside its top or bottom
    // edge, have no pixel covered whole.
    if (qy > r - 0.5f) return {0, 0};
    double inner = hx_ - 0.5;  // pixel centres this close to the middle are inside
    if (qy > 0) {
      const double reach = radius_ - 0.5 - kArcMargin;
      if (!(reach > qy)) return {0, 0};
      // Half the chord of the arc's circle, shrunk by reach, added to the straight half-width.
      // With hx_ = 50, radius 10 and qy = 6, reach is 9.499 and inner about 47.36; for cx_ = 50
      // that gives pixels 3 up to but not including 97.
      inner = hx_ - radius_ + std::sqrt(reach * reach - double(qy) * qy);
    }
    const int from = static_cast<int>(std::ceil(cx_ - inner - 0.5));
    const int to = std::max(from, static_cast<int>(std::floor(cx_ + inner - 0.5)) + 1);
    return {from, to};
  }

  static constexpr double kArcMargin = 1e-3;
  double cx_, cy_, hx_, hy_, radius_;
  Color c_;
};

// The field f = (u^n + v^n)^(1/n) is 1 on the curve and grows in proportion along any ray from the
// centre. Dividing f - 1 by the gradient's length estimates the distance in pixels, which becomes
// coverage. The exponent is kept at 0.1 or more so that 1/n stays finite.
class SuperellipseNode final : public Node {
 public:
  SuperellipseNode(const Rect& r, double exponent, Color c)
      : Node(r, {}),
        cx_(r.midX()),
        cy_(r.midY()),
        a_(r.width / 2),
        b_(r.height / 2),
        n_(std::max(exponent, 0.1)),
        c_(c) {}
  // The curve is inscribed in its rectangle, so any axis-aligned transform keeps it one.
  std::optional<Picture> resampledBy(const Affine& t) const override { return superellipse(t.apply(extent()), n_, c_); }
  void row(const RowInputs&, int y, int x, int count, float* out) const override {
    const double v = std::abs(y + 0.5 - cy_) / b_;
    const double vn = std::pow(v, n_);
    for (int i = 0; i < count; ++i) {
      const double u = std::abs(x + i + 0.5 - cx_) / a_;
      const double sum = std::pow(u, n_) + vn;
      float cover = 1;
      // At the exact centre the sum is zero and the gradient undefined, so the pixel simply keeps
      // full coverage.
      if (sum > 0) {
        const double f = std::pow(sum, 1 / n_);
        // Distance to the curve from the field's value and gradient.
        const double g = std::pow(f, 1 - n_);
        const double gx = g * std::pow(u, n_ - 1) / a_, gy = g * std::pow(v, n_ - 1) / b_;
        const double len = std::sqrt(gx * gx + gy * gy);
        // For a circle of radius 10, an offset of 9.5 along an axis gives f = 0.95 and a gradient
        // of 0.1, so d = -0.5 and coverage is 1. Without a usable gradient, the huge values settle
        // on fully in or out.
        const double d = len > 0 ? (f - 1) / len : (f > 1 ? 1e9 : -1e9);
        cover = static_cast<float>(std::clamp(0.5 - d, 0.0, 1.0));
      }
      out[4 * i] = c_.r * cover, out[4 * i + 1] = c_.g * cover, out[4 * i + 2] = c_.b * cover;
      out[4 * i + 3] = c_.a * cover;
    }
  }

 private:
  double cx_, cy_, a_, b_, n_;
  Color c_;
};

// Shares ownership of the kernel, so it lives at least as long as the node. The kernel receives
// absolute coordinates and must fill all n pixels itself.
class KernelNode final : public Node {
 public:
  KernelNode(const Rect& extent, std::shared_ptr<const RowKernel> k) : Node(extent, {}), k_(std::move(k)) {}
  void row(const RowInputs&, int y, int x, int n, float* out) const override { k_->row(y, x, n, out); }

 private:
  std::shared_ptr<const RowKernel> k_;
};

}  // namespace

Picture linearGradient(Point p0, Color c0, Point p1, Color c1) {
  return Picture(std::make_shared<LinearGradientNode>(p0, c0, p1, c1));
}

Picture radialGradient(Point center, double r0, double r1, Color c0, Color c1) {
  return Picture(std::make_shared<RadialGradientNode>(center, r0, r1, c0, c1));
}

Picture stripes(Point center, Color c0, Color c1, double width, double sharpness) {
  // Written as a negation so that NaN is caught as well as zero and negative widths; all of them
  // give plain c0.
  if (!(width > 0)) return Picture::color(c0);
  return Picture(std::make_shared<StripesNode>(center, c0, c1, width, sharpness));
}

Picture checkerboard(Point center, Color c0, Color c1, double width, double sharpness) {
  if (!(width > 0)) return Picture::color(c0);
  return Picture(std::make_shared<CheckerboardNode>(center, c0, c1, width, sharpness));
}

Picture randomNoise() { return Picture(std::make_shared<NoiseNode>()); }

Picture roundedRectangle(const Rect& rect, double radius, Color color) {
  // The node needs a finite centre and half-sizes, so an empty or infinite rectangle gives a
  // default Picture.
  if (rect.isEmpty() || rect.isInfinite()) return {};
  return Picture(std::make_shared<RoundedRectNode>(rect, radius, color));
}

Picture superellipse(const Rect& rect, double exponent, Color color) {
  if (rect.isEmpty() || rect.isInfinite()) return {};
  return Picture(std::make_shared<SuperellipseNode>(rect, exponent, color));
}

Picture kernel(const Rect& extent, std::shared_ptr<const RowKernel> k) {
  // The null check belongs here because the node calls the kernel without testing it; an infinite
  // extent is accepted.
  if (extent.isEmpty() || k == nullptr) return {};
  return Picture(std::make_shared<KernelNode>(extent, std::move(k)));
}

}  // namespace brevanto::picture
