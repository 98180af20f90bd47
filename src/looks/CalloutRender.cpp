/*
 * Builds the callout as a recipe from a held frame and its person matte. One affine from
 * calloutPlacement moves both frame and matte, so the cut-out edge stays on the person. The placed
 * matte is blurred and offset into a shadow mask that darkens the new background, the person is
 * blended over that, and the stroke comes last. calloutMatte repeats the same placement and widens
 * the result, so it must keep following the steps of renderCallout.
 */
#include "looks/CalloutRender.h"

#include <algorithm>
#include <cmath>

#include "looks/FrameEffects.h"
#include "looks/PersonLookRender.h"
#include "model/looks/PersonLook.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

using picture::Picture;
using picture::Rect;

// Yellow, for a colour that does not read.
constexpr std::array<double, 3> kFallback{1, 0.84, 0.04};

Picture black(const Rect& canvas) { return Picture::color(picture::Color::linear(0, 0, 0)).cropped(canvas); }

// The matte where the callout puts the person; black where the moved matte no
// longer reaches.
Picture placedMatte(const Picture& matte, const picture::Affine& t, const Rect& canvas) {
  if (t.isIdentity()) return matte;
  return matte.transformed(t).cropped(canvas).composited(black(canvas));
}

// The source is the frame before the person is moved; a background kind without its own case shows
// that frame as it is.
Picture background(const Picture& frame, const Callout& callout, const Rect& canvas) {
  switch (callout.background) {
    case Callout::Background::color: {
      const auto rgb = hexRGB(callout.color).value_or(kFallback);
      return Picture::color(picture::Color::srgb(rgb[0], rgb[1], rgb[2])).cropped(canvas);
    }
    case Callout::Background::halftone: {
      FrameEffectLook print;
      print.kind = FrameEffectLook::Kind::halftone;
      print.amount = 1;
      return renderFrameEffect(frame, print, canvas.width, canvas.height);
    }
    case Callout::Background::mono:
      return noir(frame);
  }
  return frame;
}

// std::clamp would let a NaN through, so whatever is not finite becomes 0, infinity included.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

picture::Affine calloutPlacement(const Callout& callout, double width) {
  const double s = callout.drawnScale();
  // An exact identity lets the callers skip the transform. Otherwise, at width 1920 and scale 1.5,
  // x = 960 stays put, x = 0 goes to -480 and y = 0 stays 0.
  if (s == 1) return {};
  return picture::Affine::translation(-width / 2, 0)
      .followedBy(picture::Affine::scale(s, s))
      .followedBy(picture::Affine::translation(width / 2, 0));
}

CalloutShadow calloutShadow(double height) {
  // Lengths are given for 1080 rows and grow with the height: 2160 rows give sigma 28, right 20
  // and down 24.
  const double u = height / 1080;
  return {.sigma = 14 * u, .right = 10 * u, .down = 12 * u};
}

double calloutMatteRadius(const Callout& callout, double width, double height) {
  // A stored outline is drawn as it is, so beyond 1 it is held there and a radius
  // never passes the canvas.
  const double outline = clamp01(callout.outline);
  if (!(outline > 0)) return 0;
  // At 1080 rows an outline of 0.5 gives 11; 0.05 would give 1.1 and is raised to 1.5.
  return std::min(std::max(22 * height / 1080 * outline, 1.5), std::max(width, height));
}

Picture renderCallout(const Picture& frame, const Callout& callout, const Picture& matte, double width, double height) {
  const Rect canvas{0, 0, width, height};
  const picture::Affine t = calloutPlacement(callout, width);
  const Picture person = t.isIdentity() ? frame : frame.transformed(t);
  const Picture personMatte = placedMatte(matte, t, canvas);

  const Picture B = background(frame, callout, canvas).cropped(canvas);
  const CalloutShadow shadow = calloutShadow(height);
  // The shadow's strength is a matrix linear on its opaque pixels: given on the small
  // blurred matte when the blur is made small, the same as on the blur drawn back up.
  picture::ColorMatrix m;
  // White matte becomes 0.45, so the background keeps 55% of its linear light under the full
  // shadow.
  m.r = {0.45f, 0, 0, 0};
  m.g = {0, 0.45f, 0, 0};
  m.b = {0, 0, 0.45f, 0};
  const Picture cut = personMatte.cropped(canvas);
  const double sigma = std::min(shadow.sigma, std::max(width, height));
  // The offset pulls in pixels from beyond the canvas, so the blur has to cover them too.
  const Rect over = canvas.outset(shadow.right, shadow.down);
  const picture::SoftBlurScale scale = picture::softBlurScale(sigma, cut.extent());
  const Picture blurred =
      scale.k > 1 ? picture::softBlurEnlarged(
                        picture::colorMatrix(picture::softBlurSmall(picture::softBlurReduced(cut, scale), scale), m),
                        scale, over)
                  : picture::colorMatrix(picture::softBlur(cut, sigma, over), m);
  // y points up, so a shadow that falls down moves by a negative amount.
  const Picture mask = blurred.translated(shadow.right, -shadow.down).cropped(canvas);
  const Picture shadowed = picture::blendWithMask(black(canvas), B, mask);
  const Picture composite = picture::blendWithMask(person, shadowed, personMatte).cropped(canvas);

  PersonLook stroke;
  stroke.outline = callout.outline;
  return renderPersonLook(composite, stroke, personMatte, width, height, 0);
}

Picture calloutMatte(const Picture& matte, const Callout& callout, double width, double height) {
  const Rect canvas{0, 0, width, height};
  const Picture placed = placedMatte(matte, calloutPlacement(callout, width), canvas);
  const double radius = calloutMatteRadius(callout, width, height);
  if (radius <= 0) return placed.cropped(canvas);
  return picture::morphologyMaximum(placed.clampedToExtent(), radius).cropped(canvas);
}

}  // namespace brevanto
