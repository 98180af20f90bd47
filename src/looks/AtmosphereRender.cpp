#include "looks/AtmosphereRender.h"

#include <algorithm>
#include <cmath>

#include "picture/Filters.h"

namespace brevanto {

namespace {

using picture::Picture;
using picture::Rect;

constexpr double kDrawn = 0.001;

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
double capped(double v, double longerSide) { return std::isfinite(v) && v > 0 ? std::min(v, longerSide) : 0; }

Picture invert(const Picture& image) {
  picture::ColorMatrix m;
  m.r = {-1, 0, 0, 0};
  m.g = {0, -1, 0, 0};
  m.b = {0, 0, -1, 0};
  m.bias = {1, 1, 1, 0};
  return picture::colorMatrix(image, m);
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
  // Read by every stage below: made once.
  const Picture far = picture::held(invert(near).cropped(c));
  const double fog = clamp01(a.fog), light = clamp01(a.light), pull = a.pullStrength(atMs);
  const AtmosphereSizes sizes = atmosphereSizes(a, pull, height, std::max(width, height));

  Picture r = canvas;
  if (fog > kDrawn) {
    // The haze is mixed on the small blurred picture: a mix with a colour is the same
    // before the drawing back up as after it.
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.fogSigma, c);
    const Picture soft = picture::softBlurSmall(picture::softBlurReduced(canvas.cropped(c), scale), scale);
    // The mask's level is the share of tint in the mix.
    const Picture grey = Picture::color(picture::Color::linear(0.35 * fog, 0.35 * fog, 0.35 * fog));
    const Picture hazed = picture::softBlurEnlarged(picture::blendWithMask(tint, soft, grey), scale, c);
    r = picture::blendWithMask(hazed, canvas, far).cropped(c);
    // The pull reads it too.
    if (pull > kDrawn) r = picture::held(r);
  }
  if (pull > kDrawn) {
    const Picture blurred = picture::softBlur(r.cropped(c), sizes.pullSigma);
    r = picture::blendWithMask(blurred, r, far).cropped(c);
  }
  if (light > kDrawn) {
    // Tinted on the small blurred matte: the matrix is linear on premultiplied pixels
    // (opacity kept), so the same before the drawing back up as after it.
    picture::ColorMatrix m;
    m.r = {static_cast<float>(rgb[0] * light), 0, 0, 0};
    m.g = {0, static_cast<float>(rgb[1] * light), 0, 0};
    m.b = {0, 0, static_cast<float>(rgb[2] * light), 0};
    const picture::SoftBlurScale scale = picture::softBlurScale(sizes.glowSigma, c);
    const Picture small = picture::softBlurSmall(picture::softBlurReduced(person.cropped(c), scale), scale);
    const Picture tinted = picture::softBlurEnlarged(picture::colorMatrix(small, m), scale, c.outset(0, sizes.glowLift))
                               .translated(0, sizes.glowLift)
                               .cropped(c);
    const Picture black = Picture::color(picture::Color::linear(0, 0, 0)).cropped(c);
    const Picture behind = picture::blendWithMask(tinted, black, far).cropped(c);
    r = picture::addition(behind, r).cropped(c);
  }
  return r;
}

}  // namespace brevanto
