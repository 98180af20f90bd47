/*
 * Magnifies the screen picture into the window the zooms ask for at a moment, then draws click
 * rings and the pointer over it. The pointer comes last and is scaled on its own, so the zoom's
 * resampling and blur leave it untouched. Positions from the plan count y downward from the top
 * while pictures count it upward from the bottom, so points are flipped against the screen's
 * height on the way.
 */
#include "compositor/ScreenZoom.h"

#include <algorithm>
#include <cmath>

#include "model/composition/ZoomEasing.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

constexpr double kFrameAt60Ms = 1000.0 / 60;
// A magnification change of 0.01 within one 60 Hz frame gives a blur of 6; from 0.04 on the cap of
// 24 holds, and results up to 0.5 are not drawn.
constexpr double kBlurPerScale = 600;
constexpr double kLargestBlur = 24;
constexpr double kSmallestBlur = 0.5;
constexpr double kIdleMs = 1500;
constexpr double kClickWindowMs = 450;

}  // namespace

picture::Picture zoomScreen(const picture::Picture& screen, const CompositionPlan& plan, double s) {
  const picture::Rect e = screen.extent();
  const double W = e.width, H = e.height;
  const picture::Rect whole{0, 0, W, H};
  const ZoomWindow zw = zoomWindow(plan, s, {W, H});
  picture::Picture out = screen;
  LayoutRect visible{0, 0, W, H};
  // The pointer is drawn at the eased magnification even where the zoom counts as off.
  double z = zoomScale(plan.document.timeline.zooms, s);
  if (zw.scale > 1) {
    z = zw.scale;
    visible = zw.window;
    // The window's lower-left corner to the origin, then magnified: one filter pass.
    // The screen's edge pixels reach on outward, so a window at the edge of the
    // screen keeps its edge opaque instead of fading into the filter's reach.
    const double tx = -visible.x, ty = -(H - (visible.y + visible.height));
    out = picture::lanczosTransform(screen.clampedToExtent(), z, z, tx * z, ty * z).cropped(whole);
    if (plan.document.zoomMotionBlur) {
      const double before = zoomScale(plan.document.timeline.zooms, s - kFrameAt60Ms);
      const double amount = std::min(std::abs(z - before) * kBlurPerScale, kLargestBlur);
      if (amount > kSmallestBlur && zw.center) {
        // The zoom's centre, moved from the unzoomed screen into the magnified picture and flipped
        // to count from the bottom.
        const picture::Point c{(zw.center->x - visible.x) * z, H - (zw.center->y - visible.y) * z};
        out = picture::zoomBlur(out.clampedToExtent(), c, amount).cropped(whole);
      }
    }
  }
  if (!plan.document.cursor.isVisible) return out;
  return drawCursor(out, plan, s, visible, z).cropped(whole);
}

picture::Picture drawCursor(const picture::Picture& screen, const CompositionPlan& plan, double s, const LayoutRect& V,
                            double z) {
  const auto& style = plan.document.cursor;
  const auto& track = plan.cursor;
  const auto p = track.position(s);
  if (!p) return screen;
  if (style.hidesWhenIdle && track.isIdle(s, kIdleMs)) return screen;
  const double k = style.scale, H = screen.extent().height;
  auto toOutput = [&](double x, double y) { return picture::Point{(x - V.x) * z, H - (y - V.y) * z}; };
  picture::Picture out = screen;
  if (style.showsClicks) {
    for (const auto& recent : track.recentClicks(s, kClickWindowMs)) {
      const double u = recent.progress;
      const picture::Point c = toOutput(recent.click.x, recent.click.y);
      // As the click ages from 0 to 1 the ring grows from 14 to 40 units, times z and k / 1.5,
      // while its opacity falls from 0.55 to nothing.
      const double r = (u * 26 + 14) * z * k / 1.5;
      const double alpha = (1 - u) * 0.55;
      const picture::Picture ring = picture::radialGradient(c, r - 2.5 * z, r, picture::Color::srgb(1, 1, 1, alpha),
                                                            picture::Color::srgb(1, 1, 1, 0))
                                        .cropped({c.x - r, c.y - r, 2 * r, 2 * r});
      out = ring.composited(out);
    }
  }
  const auto shape = track.shape(s);
  if (!shape) return out;
  const auto image = plan.cursorImages.find(shape->id);
  if (image == plan.cursorImages.end()) return out;
  const picture::Rect e = image->second.extent();
  // The shape's own width sets the drawn size, not the image's pixels: a 64 pixel image of a shape
  // 32 wide is halved before k and z apply.
  const double f = k * z * (shape->width / std::max(1.0, e.width));
  const picture::Point at = toOutput(p->x, p->y);
  // Puts the image's corner at the origin, scales it, then shifts it so that the hot spot,
  // measured from the shape's top, lands on the pointer's position.
  const picture::Affine place = picture::Affine::translation(-e.x, -e.y)
                                    .followedBy(picture::Affine::scale(f, f))
                                    .followedBy(picture::Affine::translation(
                                        at.x - shape->hotX * k * z, at.y - (shape->height - shape->hotY) * k * z));
  return image->second.transformed(place).composited(out);
}

}  // namespace brevanto
