#include "looks/AtmosphereRender.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/Sampling.h"
#include "picture/Vector.h"

namespace brevanto {

namespace {

using picture::Picture;
using picture::Rect;

constexpr double kDrawn = 0.001;

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
double capped(double v, double longerSide) { return std::isfinite(v) && v > 0 ? std::min(v, longerSide) : 0; }

// The atmosphere's full-size mixes in one pass over the rows: each row of the base is
// read once and written once, with the same float operations in the same order as the
// masked blends and the addition they stand for. Every layer is mixed in by the
// luminance of what is far (white where the near picture is black): the haze, then the
// pulled blur, then the glow, which is added over the result after being mixed with
// opaque black. A layer made at a reduced size (a soft blur's small picture) is drawn
// back up inside the pass, as softBlurEnlarged() would draw it, instead of through a
// full-size row of its own that the pass would then read.
struct MixLayer {
  picture::NodePtr node;  // full size, or the small picture when k > 1
  int k = 1;
  int lift = 0;  // a small layer drawn this many rows higher
  explicit operator bool() const { return node != nullptr; }
};

class AtmosphereMixNode final : public picture::Node {
 public:
  struct Layers {
    MixLayer hazed, blurred, glow;
  };
  AtmosphereMixNode(const Rect& extent, picture::NodePtr base, picture::NodePtr near, Layers layers)
      : Node(extent, inputsOf(std::move(base), std::move(near), layers)) {
    // The inputs after the base and the near picture, in the order inputsOf() gives.
    int next = 2;
    auto place = [&](const MixLayer& layer, int& at) {
      if (!layer) return;
      at = next++;
      k_[at] = layer.k, lift_[at] = layer.lift;
    };
    place(layers.hazed, hazed_);
    place(layers.blurred, blurred_);
    place(layers.glow, glow_);
  }

  Access access(int i) const override { return k_[i] > 1 ? Access::raster : Access::rows; }
  picture::IRect inputRegion(int i, const picture::IRect& r) const override {
    if (k_[i] <= 1) return r;
    using picture::EnlargedRow;
    const int k = k_[i], y = r.y - lift_[i];
    const int x0 = EnlargedRow::below(r.x, k), x1 = EnlargedRow::below(r.maxX() - 1, k) + 1;
    const int y0 = EnlargedRow::below(y, k), y1 = EnlargedRow::below(y + r.height - 1, k) + 1;
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    const picture::RowInputs::Scratch m(in), h(in), b(in), g(in);
    // The base is made straight into the output and mixed there.
    const float* base = in.fetch(0, y, x, n, out);
    const float* near = in.fetch(1, y, x, n, m.data());
    const Layer hazed = layer(in, hazed_, y, x, n, h.data());
    const Layer blurred = layer(in, blurred_, y, x, n, b.data());
    const Layer glow = layer(in, glow_, y, x, n, g.data());
    // Which layers there are, and how each is read, is settled once for the row.
    const int kinds = hazed.kind | blurred.kind << 2 | glow.kind << 4;
    switch (kinds) {
#define BV_MIX_CASE(H, B, G)      \
  case (H) | (B) << 2 | (G) << 4: \
    return mixRow<H, B, G>(base, near, hazed, blurred, glow, n, out);
#define BV_MIX_CASES(H, B) \
  BV_MIX_CASE(H, B, kNone) \
  BV_MIX_CASE(H, B, kRows) \
  BV_MIX_CASE(H, B, kSmall)
#define BV_MIX_CASES_OF(H) \
  BV_MIX_CASES(H, kNone)   \
  BV_MIX_CASES(H, kRows)   \
  BV_MIX_CASES(H, kSmall)
      BV_MIX_CASES_OF(kNone)
      BV_MIX_CASES_OF(kRows)
      BV_MIX_CASES_OF(kSmall)
#undef BV_MIX_CASES_OF
#undef BV_MIX_CASES
#undef BV_MIX_CASE
      default:
        break;
    }
  }

 private:
  enum Kind { kNone = 0, kRows = 1, kSmall = 2 };
  // A layer over one row: a full-size row, or a small picture being drawn back up.
  struct Layer {
    int kind = kNone;
    const float* row = nullptr;
    std::optional<picture::EnlargedRow> small;
  };
  Layer layer(const picture::RowInputs& in, int i, int y, int x, int n, float* scratch) const {
    Layer l;
    if (i < 0) return l;
    if (k_[i] > 1) {
      l.kind = kSmall;
      l.small.emplace(in.raster(i), k_[i], y - lift_[i], x, n, scratch);
    } else {
      l.kind = kRows;
      l.row = in.fetch(i, y, x, n, scratch);
    }
    return l;
  }

  template <int K>
  [[gnu::always_inline]] static inline picture::Float4 pixelOf(Layer& l, int i) {
    if constexpr (K == kSmall)
      return l.small->next();
    else
      return picture::Float4(*reinterpret_cast<const picture::UnalignedFloat4*>(l.row + i));
  }

  // Two pixels as one vector, read from anywhere.
  using UnalignedFloat8 = float __attribute__((vector_size(32), aligned(4), may_alias));

  // (Vectors go by reference: by value the two builds would pass them differently.)
  template <int K>
  [[gnu::always_inline]] static inline void pairOf(Layer& l, int i, picture::Float8& out) {
    if constexpr (K == kSmall) {
      const picture::Float4 a = l.small->next(), b = l.small->next();
      out = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
      out = *reinterpret_cast<const UnalignedFloat8*>(l.row + i);
    }
  }

  // Two pixels a step, then the last one alone, with the same float operations on each
  // lane as on one pixel (what is far worked out on both pixels' lanes at once).
  template <int H, int B, int G>
  [[gnu::always_inline]] static inline void mixPixels(const float* base, const float* near, Layer& hazed,
                                                      Layer& blurred, Layer& glow, int n, float* out) {
    using picture::Float4;
    using picture::Float8;
    using picture::UnalignedFloat4;
    int i = 0;
    {
      const Float8 one = Float8{} + 1.0f, zero{}, black{0, 0, 0, 1, 0, 0, 0, 1};
      for (; i + 8 <= 4 * n; i += 8) {
        const Float8 q = *reinterpret_cast<const UnalignedFloat8*>(near + i);
        const Float8 a = __builtin_shufflevector(q, q, 3, 3, 3, 3, 7, 7, 7, 7);
        const Float8 inv = a == one ? one : a > zero ? one / a : zero;
        const Float8 oa = a < zero ? zero : one < a ? one : a;
        const Float8 f = (one - q * inv) * oa;
        const Float8 fr = __builtin_shufflevector(f, f, 0, 0, 0, 0, 4, 4, 4, 4),
                     fg = __builtin_shufflevector(f, f, 1, 1, 1, 1, 5, 5, 5, 5),
                     fb = __builtin_shufflevector(f, f, 2, 2, 2, 2, 6, 6, 6, 6);
        const Float8 k = 0.2126f * fr + 0.7152f * fg + 0.0722f * fb;
        Float8 v = *reinterpret_cast<const UnalignedFloat8*>(base + i), layer;
        if constexpr (H != kNone) pairOf<H>(hazed, i, layer), v = v + (layer - v) * k;
        if constexpr (B != kNone) pairOf<B>(blurred, i, layer), v = v + (layer - v) * k;
        if constexpr (G != kNone) pairOf<G>(glow, i, layer), v = (black + (layer - black) * k) + v;
        *reinterpret_cast<UnalignedFloat8*>(out + i) = v;
      }
    }
    auto at = [](const float* p) { return Float4(*reinterpret_cast<const UnalignedFloat4*>(p)); };
    const Float4 black{0, 0, 0, 1};
    for (; i < 4 * n; i += 4) {
      // What is far is what is not near: the near picture inverted on unpremultiplied
      // colours (opacity kept), here rather than in a picture of its own that every pass
      // would read.
      const float* np = near + i;
      const float a = np[3];
      const float inv = a == 1 ? 1.0f : a > 0 ? 1 / a : 0.0f;
      const float oa = std::clamp(a, 0.0f, 1.0f);
      const float fr = (1 - np[0] * inv) * oa, fg = (1 - np[1] * inv) * oa, fb = (1 - np[2] * inv) * oa;
      const float k = 0.2126f * fr + 0.7152f * fg + 0.0722f * fb;
      Float4 v = at(base + i);
      if constexpr (H != kNone) v = v + (pixelOf<H>(hazed, i) - v) * k;
      if constexpr (B != kNone) v = v + (pixelOf<B>(blurred, i) - v) * k;
      if constexpr (G != kNone) v = (black + (pixelOf<G>(glow, i) - black) * k) + v;
      *reinterpret_cast<UnalignedFloat4*>(out + i) = v;
    }
  }

  template <int H, int B, int G>
  static void mixRowPlain(const float* base, const float* near, Layer& hazed, Layer& blurred, Layer& glow, int n,
                          float* out) {
    mixPixels<H, B, G>(base, near, hazed, blurred, glow, n, out);
  }
#ifdef BV_AVX2_PATH
  template <int H, int B, int G>
  BV_AVX2 static void mixRowAvx2(const float* base, const float* near, Layer& hazed, Layer& blurred, Layer& glow, int n,
                                 float* out) {
    mixPixels<H, B, G>(base, near, hazed, blurred, glow, n, out);
  }
#endif
  template <int H, int B, int G>
  static void mixRow(const float* base, const float* near, Layer hazed, Layer blurred, Layer glow, int n, float* out) {
#ifdef BV_AVX2_PATH
    if (picture::hasAvx2()) return mixRowAvx2<H, B, G>(base, near, hazed, blurred, glow, n, out);
#endif
    mixRowPlain<H, B, G>(base, near, hazed, blurred, glow, n, out);
  }

  static std::vector<picture::NodePtr> inputsOf(picture::NodePtr base, picture::NodePtr near, const Layers& l) {
    std::vector<picture::NodePtr> v{std::move(base), std::move(near)};
    for (const MixLayer* p : {&l.hazed, &l.blurred, &l.glow})
      if (*p) v.push_back(p->node);
    return v;
  }
  int hazed_ = -1, blurred_ = -1, glow_ = -1;
  int k_[5] = {1, 1, 1, 1, 1}, lift_[5] = {0, 0, 0, 0, 0};
};

Picture mixed(const Rect& c, const Picture& base, const Picture& near, const AtmosphereMixNode::Layers& layers) {
  if (!layers.hazed && !layers.blurred && !layers.glow) return base;
  return Picture(std::make_shared<AtmosphereMixNode>(
      c, base.isEmpty() ? picture::nothingNode() : base.cropped(c).node(), near.node(), layers));
}

// A soft blur's small picture as a layer the mix draws back up itself (moved up by
// `lift` rows), or, where the mix cannot (a lift of part of a row), the blur drawn back
// up over the canvas on its own.
MixLayer softLayer(const Picture& small, const picture::SoftBlurScale& scale, const Rect& c, double lift) {
  if (small.isEmpty()) return {};
  if (scale.k > 1 && lift == std::floor(lift) && std::abs(lift) < c.height)
    return {small.node(), scale.k, static_cast<int>(lift)};
  Picture drawn = picture::softBlurEnlarged(small, scale, c.outset(0, lift));
  if (lift != 0) drawn = drawn.translated(0, lift).cropped(c);
  return {drawn.node()};
}

}  // namespace

Picture renderAtmosphere(const Picture& canvas, const Atmosphere& a, const Picture& near, const Picture& person,
                         double width, double height, double atMs) {
  const Rect c{0, 0, width, height};
  const auto rgb = hexRGB(a.color).value_or(std::array<double, 3>{1, 1, 1});
  const Picture tint = Picture::color(picture::Color::srgb(rgb[0], rgb[1], rgb[2]));
  const double fog = clamp01(a.fog), light = clamp01(a.light), pull = a.pullStrength(atMs);
  // With a haze and a pull two passes read it: then made once.
  const Picture nearHeld = fog > kDrawn && pull > kDrawn ? picture::held(near.cropped(c)) : near.cropped(c);
  const AtmosphereSizes sizes = atmosphereSizes(a, pull, height, std::max(width, height));
  // Nothing near (no matte at all) leaves nothing far to draw on.
  if ((fog <= kDrawn && pull <= kDrawn && light <= kDrawn) || nearHeld.isEmpty()) return canvas;

  // Every full-size mix is made in one pass (AtmosphereMixNode). The pull's blur reads
  // the hazed canvas: its rows are made for the blur's block means as they are needed,
  // and the last pass hazes the canvas again on its way, which costs less than a
  // full-size hazed picture written once and read twice.
  const Picture base = canvas.cropped(c);
  AtmosphereMixNode::Layers layers;
  if (fog > kDrawn) {
    // The haze is mixed on the small blurred picture: a mix with a colour is the same
    // before the drawing back up as after it.
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.fogSigma, c);
    const Picture soft = picture::softBlurSmall(picture::softBlurReduced(base, scale), scale);
    // The mask's level is the share of tint in the mix.
    const Picture grey = Picture::color(picture::Color::linear(0.35 * fog, 0.35 * fog, 0.35 * fog));
    layers.hazed = softLayer(picture::blendWithMask(tint, soft, grey), scale, c, 0);
  }
  const Picture pulled = layers.hazed ? mixed(c, base, nearHeld, layers) : base;
  if (pull > kDrawn && !pulled.isEmpty()) {
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.pullSigma, pulled.extent());
    if (scale.k > 1)
      layers.blurred =
          softLayer(picture::softBlurSmall(picture::softBlurReduced(pulled, scale), scale), scale, pulled.extent(), 0);
    else
      layers.blurred = {picture::softBlur(pulled, sizes.pullSigma).node()};
  }
  if (light > kDrawn) {
    // Tinted on the small blurred matte: the matrix is linear on premultiplied pixels
    // (opacity kept), so the same before the drawing back up as after it.
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.glowSigma, c);
    const Picture small = picture::softBlurSmall(picture::softBlurReduced(person.cropped(c), scale), scale);
    layers.glow = softLayer(picture::tinted(small, rgb, light), scale, c, sizes.glowLift);
  }
  return mixed(c, base, nearHeld, layers);
}

AtmosphereSizes atmosphereSizes(const Atmosphere& a, double pull, double height, double longerSide) {
  const double k = height / 1080;
  return {
      .fogSigma = capped(14 * clamp01(a.fog) * k, longerSide),
      .pullSigma = capped(22 * clamp01(pull) * k, longerSide),
      .glowSigma = capped(60 * k, longerSide),
      .glowLift = capped(30 * k, longerSide),
  };
}

Picture renderAtmosphereUnfused(const Picture& canvas, const Atmosphere& a, const Picture& near, const Picture& person,
                                double width, double height, double atMs) {
  const Rect c{0, 0, width, height};
  const auto rgb = hexRGB(a.color).value_or(std::array<double, 3>{1, 1, 1});
  const Picture tint = Picture::color(picture::Color::srgb(rgb[0], rgb[1], rgb[2]));
  const double fog = clamp01(a.fog), light = clamp01(a.light), pull = a.pullStrength(atMs);
  const AtmosphereSizes sizes = atmosphereSizes(a, pull, height, std::max(width, height));
  if ((fog <= kDrawn && pull <= kDrawn && light <= kDrawn) || near.cropped(c).isEmpty()) return canvas;
  const Picture far = picture::held(picture::invertColors(near).cropped(c));
  Picture r = canvas;
  if (fog > kDrawn) {
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.fogSigma, c);
    const Picture soft = picture::softBlurSmall(picture::softBlurReduced(canvas.cropped(c), scale), scale);
    const Picture grey = Picture::color(picture::Color::linear(0.35 * fog, 0.35 * fog, 0.35 * fog));
    const Picture hazed = picture::softBlurEnlarged(picture::blendWithMask(tint, soft, grey), scale, c);
    r = picture::blendWithMask(hazed, canvas, far).cropped(c);
    if (pull > kDrawn) r = picture::held(r);
  }
  if (pull > kDrawn) {
    const Picture blurred = picture::softBlur(r.cropped(c), sizes.pullSigma);
    r = picture::blendWithMask(blurred, r, far).cropped(c);
  }
  if (light > kDrawn) {
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.glowSigma, c);
    const Picture small = picture::softBlurSmall(picture::softBlurReduced(person.cropped(c), scale), scale);
    const Picture tinted =
        picture::softBlurEnlarged(picture::tinted(small, rgb, light), scale, c.outset(0, sizes.glowLift))
            .translated(0, sizes.glowLift)
            .cropped(c);
    const Picture black = Picture::color(picture::Color::linear(0, 0, 0)).cropped(c);
    r = picture::addition(picture::blendWithMask(tinted, black, far).cropped(c), r).cropped(c);
  }
  return r;
}

}  // namespace brevanto
