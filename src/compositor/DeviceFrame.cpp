/*
 * Builds the device from flat shapes in picture coordinates, where y grows upward, so the caller's
 * top-left rectangle is flipped first. The parts are stacked from back to front: shadow, laptop
 * deck with its groove, rim, plate, the picture cut to the screen, then the phone's pill. The
 * entrance scale and the fade come last and act on the finished stack, so the parts move and fade
 * as one.
 */
#include "compositor/DeviceFrame.h"

#include <algorithm>
#include <cmath>

#include "picture/Filters.h"

namespace brevanto {

namespace {

picture::Picture rounded(const picture::Rect& r, double radius, picture::Color c) {
  return picture::roundedRectangle(r, std::max(0.0, radius), c);
}

picture::Color grey(double r, double g, double b) { return picture::Color::srgb(r, g, b); }

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// The larger of the two ratios fills the rectangle and lets the other direction spill over evenly.
// A 1600×900 image in a 400×400 rectangle gets k = max(0.25, 0.444), becomes about 711×400, and
// loses about 156 at the left and at the right to the mask.
picture::Picture coverRounded(const picture::Picture& image, const picture::Rect& rect, double radius) {
  const picture::Rect e = image.extent();
  if (e.isEmpty() || e.isInfinite() || rect.isEmpty()) return {};
  const double k = std::max(rect.width / e.width, rect.height / e.height);
  const picture::Picture placed = picture::resampled(
      image,
      picture::Affine::translation(-e.x, -e.y)
          .followedBy(picture::Affine::scale(k, k))
          .followedBy(picture::Affine::translation(rect.midX() - k * e.width / 2, rect.midY() - k * e.height / 2)));
  return picture::blendWithAlphaMask(placed, {}, rounded(rect, radius, picture::Color::linear(1, 1, 1)));
}

picture::Picture drawDeviceFrame(const picture::Picture& image, DeviceFrame::Kind kind, const picture::Rect& rect,
                                 double H, double progress, double opacity) {
  // Values that are not finite are replaced before the clamp, which would let a NaN through: a bad
  // progress counts as fully arrived, a bad opacity as invisible.
  const double g = std::clamp(finiteOr(progress, 1), 0.0, 1.0), o = std::clamp(finiteOr(opacity, 0), 0.0, 1.0);
  // The sizes are tested as "not greater than", so a NaN side also ends here.
  if (!(rect.width > 4) || !(rect.height > 4) || image.isEmpty() || !(image.extent().width > 0) || o <= 0.001)
    return {};
  const picture::Rect R{rect.x, H - rect.y - rect.height, rect.width, rect.height};
  const double m = std::min(R.width, R.height);
  const bool phone = kind == DeviceFrame::Kind::phone;
  // The deck is 6% of the height of the lid above it, not of the whole: a height of 530 splits
  // into a deck of 30 and a lid of 500.
  const double d = R.height * 0.06 / 1.06;
  const picture::Rect S = phone ? R : picture::Rect{R.x + 0.06 * R.width, R.y + d, 0.88 * R.width, R.height - d};
  const double bezel = (phone ? 0.035 : 0.03) * m;
  const double r = (phone ? 0.16 : 0.035) * m;

  const picture::Picture shadow = picture::gaussianBlur(
      rounded({S.x, S.y - 0.025 * m, S.width, S.height}, r, picture::Color::srgb(0, 0, 0, 0.45)), 0.03 * m);
  const double grow = std::max(1.0, 0.004 * m);
  const picture::Picture rim = rounded(S.outset(grow, grow), r + 0.004 * m, grey(0.36, 0.36, 0.38));
  const picture::Picture plate = rounded(S, r, grey(0.07, 0.07, 0.08));
  // The screen's corner radius is the plate's less the bezel, which keeps the two curves
  // concentric and the border equally wide round the corner.
  const picture::Picture screen = coverRounded(image, S.outset(-bezel, -bezel), std::max(0.0, r - bezel));

  picture::Picture out = shadow;
  if (!phone) {
    const picture::Rect base{R.x, R.y, R.width, d};
    const picture::Rect groove{base.midX() - 0.08 * R.width, base.maxY() - 0.45 * d, 0.16 * R.width, 0.45 * d};
    out = rounded(base, 0.45 * d, grey(0.74, 0.75, 0.77)).composited(out);
    out = rounded(groove, groove.height / 2, grey(0.6, 0.61, 0.63)).composited(out);
  }
  out = screen.composited(plate.composited(rim.composited(out)));
  if (phone) {
    const double L = std::max(S.width, S.height), l = std::min(S.width, S.height);
    // The pill lies along the short edge: at the top when the phone is upright, at the left when
    // it is wider than tall or square.
    const picture::Rect pill =
        S.width < S.height ? picture::Rect{S.midX() - 0.06 * L, S.maxY() - 0.05 * l - 0.022 * L, 0.12 * L, 0.022 * L}
                           : picture::Rect{S.x + 0.05 * l, S.midY() - 0.06 * L, 0.022 * L, 0.12 * L};
    out = rounded(pill, std::min(pill.width, pill.height) / 2, grey(0, 0, 0)).composited(out);
  }
  // Grows from 95% to full size about the rectangle's centre; progress 0.5 gives 0.975. Close to
  // full size the resampling is skipped, as it would cost time for no visible change.
  if (const double k = 0.95 + 0.05 * g; k < 0.999) {
    const double cx = R.midX(), cy = R.midY();
    out = picture::resampled(out, picture::Affine::translation(-cx, -cy)
                                      .followedBy(picture::Affine::scale(k, k))
                                      .followedBy(picture::Affine::translation(cx, cy)));
  }
  if (const double a = g * o; a < 0.999) {
    picture::ColorMatrix cm;
    const auto f = static_cast<float>(a);
    cm.r = {f, 0, 0, 0}, cm.g = {0, f, 0, 0}, cm.b = {0, 0, f, 0}, cm.a = {0, 0, 0, f};
    out = picture::colorMatrix(out, cm);
  }
  return out;
}

}  // namespace brevanto
