#include "looks/AtmosphereRender.h"

#include <algorithm>
#include <cmath>

#include "picture/Filters.h"
#include "picture/Node.h"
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
// opaque black.
class AtmosphereMixNode final : public picture::Node {
 public:
  struct Layers {
    picture::NodePtr hazed, blurred, glow;
  };
  AtmosphereMixNode(const Rect& extent, picture::NodePtr base, picture::NodePtr near, Layers layers)
      : Node(extent, inputsOf(std::move(base), std::move(near), layers)),
        hazed_(layers.hazed ? 2 : -1),
        blurred_(layers.blurred ? 2 + (hazed_ > 0) : -1),
        glow_(layers.glow ? 2 + (hazed_ > 0) + (blurred_ > 0) : -1) {}

  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    using picture::Float4;
    using picture::UnalignedFloat4;
    const picture::RowInputs::Scratch m(in), h(in), b(in), g(in);
    // The base is made straight into the output and mixed there.
    const float* base = in.fetch(0, y, x, n, out);
    const float* near = in.fetch(1, y, x, n, m.data());
    const float* hazed = hazed_ > 0 ? in.fetch(hazed_, y, x, n, h.data()) : nullptr;
    const float* blurred = blurred_ > 0 ? in.fetch(blurred_, y, x, n, b.data()) : nullptr;
    const float* glow = glow_ > 0 ? in.fetch(glow_, y, x, n, g.data()) : nullptr;
    auto at = [](const float* p) { return Float4(*reinterpret_cast<const UnalignedFloat4*>(p)); };
    const Float4 black{0, 0, 0, 1};
    for (int i = 0; i < 4 * n; i += 4) {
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
      if (hazed != nullptr) v = v + (at(hazed + i) - v) * k;
      if (blurred != nullptr) v = v + (at(blurred + i) - v) * k;
      if (glow != nullptr) v = (black + (at(glow + i) - black) * k) + v;
      *reinterpret_cast<UnalignedFloat4*>(out + i) = v;
    }
  }

 private:
  static std::vector<picture::NodePtr> inputsOf(picture::NodePtr base, picture::NodePtr near, const Layers& l) {
    std::vector<picture::NodePtr> v{std::move(base), std::move(near)};
    for (const auto& p : {l.hazed, l.blurred, l.glow})
      if (p) v.push_back(p);
    return v;
  }
  int hazed_, blurred_, glow_;
};

Picture mixed(const Rect& c, const Picture& base, const Picture& near, const AtmosphereMixNode::Layers& layers) {
  if (!layers.hazed && !layers.blurred && !layers.glow) return base;
  return Picture(std::make_shared<AtmosphereMixNode>(
      c, base.isEmpty() ? picture::nothingNode() : base.cropped(c).node(), near.node(), layers));
}

}  // namespace

AtmosphereSizes atmosphereSizes(const Atmosphere& a, double pull, double height, double longerSide) {
  const double k = height / 1080;
  return {
      .fogSigma = capped(14 * clamp01(a.fog) * k, longerSide),
      .pullSigma = capped(22 * clamp01(pull) * k, longerSide),
      .glowSigma = capped(60 * k, longerSide),
      .glowLift = capped(30 * k, longerSide),
  };
}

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

  // Every full-size mix is made in one pass (AtmosphereMixNode); the pull's blur reads
  // the hazed canvas, so with both the haze is its own pass, held for the two readers.
  Picture base = canvas.cropped(c);
  AtmosphereMixNode::Layers layers;
  if (fog > kDrawn) {
    // The haze is mixed on the small blurred picture: a mix with a colour is the same
    // before the drawing back up as after it.
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.fogSigma, c);
    const Picture soft = picture::softBlurSmall(picture::softBlurReduced(base, scale), scale);
    // The mask's level is the share of tint in the mix.
    const Picture grey = Picture::color(picture::Color::linear(0.35 * fog, 0.35 * fog, 0.35 * fog));
    layers.hazed = picture::softBlurEnlarged(picture::blendWithMask(tint, soft, grey), scale, c).node();
    if (pull > kDrawn) {
      base = picture::held(mixed(c, base, nearHeld, layers));
      layers = {};
    }
  }
  if (pull > kDrawn) layers.blurred = picture::softBlur(base, sizes.pullSigma).node();
  if (light > kDrawn) {
    // Tinted on the small blurred matte: the matrix is linear on premultiplied pixels
    // (opacity kept), so the same before the drawing back up as after it.
    picture::ColorMatrix m;
    m.r = {static_cast<float>(rgb[0] * light), 0, 0, 0};
    m.g = {0, static_cast<float>(rgb[1] * light), 0, 0};
    m.b = {0, 0, static_cast<float>(rgb[2] * light), 0};
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.glowSigma, c);
    const Picture small = picture::softBlurSmall(picture::softBlurReduced(person.cropped(c), scale), scale);
    layers.glow = picture::softBlurEnlarged(picture::colorMatrix(small, m), scale, c.outset(0, sizes.glowLift))
                      .translated(0, sizes.glowLift)
                      .cropped(c)
                      .node();
  }
  return mixed(c, base, nearHeld, layers);
}

}  // namespace brevanto
