/*
 * Places pictures on the canvas and works out where the screen, the camera and the zoomed part of
 * the screen sit at a given time. Placement runs in two steps, scaling and clipping and then
 * corners and fade, which placeImage chains. Layout code reckons from the top left, and
 * pictureRect flips the result as it becomes a picture rectangle. The camera's place follows from
 * the edit segment at that time, and the caption band is derived from that place. Nothing is kept
 * between calls.
 */
#include "compositor/LayoutGeometry.h"

#include <algorithm>

#include "model/composition/BubbleGeometry.h"
#include "model/composition/ZoomEasing.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

// Scales up to this count as no zoom, so the whole picture is shown.
constexpr double kNoZoom = 1.001;
// Compared with a share of the canvas area for design slots, and with a share of its height for
// the camera band.
constexpr double kFillsCanvas = 0.9;

// The pointer leads into the plan's own timeline, so it must not outlive the plan. Null when the
// time has no source position.
const Timeline::Segment* segmentAt(const CompositionPlan& plan, double atMs) {
  const auto& timeline = plan.document.timeline;
  const auto position = timeline.sourcePosition(atMs);
  if (!position) return nullptr;
  return &timeline.segments[position->segmentIndex];
}

// A design's camera slot on a canvas (top-left), made square when it says so.
std::optional<LayoutRect> cameraSlot(const LayoutDesign& design, double W, double H) {
  const auto& slot = design.arrangement(W, H).camera;
  // Slots are shares of the canvas: 0.95 by 0.95 is 0.9025 of the area, over the limit, so it
  // gives no rectangle.
  if (!slot || slot->w * slot->h > kFillsCanvas) return std::nullopt;
  LayoutRect r{slot->x * W, slot->y * H, slot->w * W, slot->h * H};
  if (slot->isSquare()) {
    // The square keeps the slot's centre: 400 by 300 becomes 300 by 300, moved 50 to the right.
    const double side = std::min(r.width, r.height);
    r = {r.x + (r.width - side) / 2, r.y + (r.height - side) / 2, side, side};
  }
  return r;
}

}  // namespace

picture::Rect pictureRect(const LayoutRect& r, double H) { return {r.x, H - r.y - r.height, r.width, r.height}; }

std::optional<PlacedPixels> placedPixels(const picture::Picture& image, bool fill, const LayoutRect& rect, double H) {
  const picture::Rect e = image.extent();
  if (e.isEmpty() || e.isInfinite() || rect.width <= 1 || rect.height <= 1) return std::nullopt;
  const picture::Rect T = pictureRect(rect, H);
  // A 1600 by 900 picture in a 400 by 400 rectangle gets 0.444 when filling (711 by 400, sides cut
  // off) and 0.25 when fitting (400 by 225).
  const double k =
      fill ? std::max(T.width / e.width, T.height / e.height) : std::min(T.width / e.width, T.height / e.height);
  // The order matters: the extent's corner goes to the origin first, so that scaling does not
  // shift the picture before it is centred.
  const picture::Affine move =
      picture::Affine::translation(-e.x, -e.y)
          .followedBy(picture::Affine::scale(k, k))
          .followedBy(picture::Affine::translation(T.midX() - k * e.width / 2, T.midY() - k * e.height / 2));
  // Resampled, so a large picture is filtered once straight to its placed size. An
  // enlarged one is sampled from its edge pixels repeated outward: sampled against
  // the transparency around it, its border would come out half see-through.
  const picture::Picture placed =
      k > 1 ? image.clampedToExtent().transformed(move).cropped(move.apply(e)) : picture::resampled(image, move);
  const picture::Rect clip = fill ? T : placed.extent().intersected(T);
  return PlacedPixels{placed.cropped(clip), clip};
}

picture::Picture roundedAndFaded(const PlacedPixels& placed, double radius, double opacity) {
  if (!(opacity > 0)) return {};
  picture::Picture out =
      radius > 0
          ? picture::blendWithAlphaMask(placed.pixels, {},
                                        picture::roundedRectangle(placed.clip, radius, picture::Color::linear(1, 1, 1)))
          : placed.pixels;
  if (opacity < 1) out = picture::dissolve({}, out, opacity);  // fades the premultiplied picture
  return out;
}

picture::Picture placeImage(const picture::Picture& image, bool fill, const LayoutRect& rect, double radius,
                            double opacity, double H) {
  // Checked before placing, so an invisible picture is never resampled.
  if (!(opacity > 0)) return {};
  const auto placed = placedPixels(image, fill, rect, H);
  return placed ? roundedAndFaded(*placed, radius, opacity) : picture::Picture{};
}

ZoomWindow zoomWindow(const CompositionPlan& plan, double t, CanvasStyle::Size size) {
  const auto& zooms = plan.document.timeline.zooms;
  const double scale = zoomScale(zooms, t);
  if (scale <= kNoZoom) return {1, {0, 0, size.width, size.height}, std::nullopt};
  CursorTrack::Point c{size.width / 2, size.height / 2};
  const Timeline::Zoom* zoom = zoomCovering(zooms, t);
  if (zoom != nullptr) c = {zoom->centerX * size.width, zoom->centerY * size.height};
  // The pointer replaces the zoom's own centre when the zoom follows it, or when the scale is
  // above 1 with no zoom covering the time. Without a pointer position the earlier choice stands.
  if (zoom == nullptr || zoom->followsCursor)
    if (auto p = plan.cursor.position(t)) c = *p;
  const double vw = size.width / scale, vh = size.height / scale;
  // Keeps the window inside the picture: at scale 2 on a width of 1920 with the centre at 1800,
  // the left edge would be 1320 and is held at 960. The returned centre stays 1800.
  const double ox = std::min(size.width - vw, std::max(0.0, c.x - vw / 2));
  const double oy = std::min(size.height - vh, std::max(0.0, c.y - vh / 2));
  return {scale, {ox, oy, vw, vh}, c};
}

LayoutRect screenArea(const CompositionPlan& plan) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const auto& canvas = plan.document.canvas;
  if (canvas.screenFit == CanvasStyle::ScreenFit::fill)
    return W < H ? LayoutRect{0.06 * W, 0.1 * H, 0.88 * W, 0.7 * H} : LayoutRect{0, 0, W, H};
  return canvas.screenFrame(plan.screenSize, plan.canvasSize);
}

std::optional<picture::Rect> cameraRect(const CompositionPlan& plan, double t) {
  const auto& doc = plan.document;
  if (!doc.bubble || !plan.cameraTrackID) return std::nullopt;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const Timeline::Segment* segment = segmentAt(plan, t);
  // A time outside the segments is treated as picture-in-picture.
  const SegmentShown shown = segment ? doc.shown(*segment) : SegmentShown::classic(SegmentLayout::pip);
  if (const LayoutDesign* design = shown.design()) {
    if (auto r = cameraSlot(*design, W, H)) return pictureRect(*r, H);
    return std::nullopt;
  }
  const BubbleGeometry look = BubbleGeometry::of(*doc.bubble);
  switch (*shown.layout()) {
    case SegmentLayout::facecam: {
      const double f = H > W ? 0.42 : 0.5;
      // The height is capped at the canvas and the width follows at 16:9, capped too. At scale 1,
      // 1920 by 1080 gives 960 by 540 at the bottom right; 1080 by 1920 gives 1080 by 806.4.
      const double k = look.facecamScale ? std::clamp(*look.facecamScale, 0.5, 1.6) : 1.0;
      const double h = std::min(H * f * k, H);
      const double w = std::min(W, 16 * h / 9);
      const double x =
          look.facecamX ? std::min(W - w, std::max(0.0, *look.facecamX * W - w / 2)) : (H > W ? (W - w) / 2 : W - w);
      return picture::Rect{x, 0, w, h};
    }
    case SegmentLayout::stack:
      return picture::Rect{0, 0, W, H / 2};
    case SegmentLayout::split:
      if (H > W) return picture::Rect{0, 0, W, H / 2};
      return std::nullopt;
    case SegmentLayout::camera:
    case SegmentLayout::screen:
      return std::nullopt;
    case SegmentLayout::pip: {
      // With speech known, the bubble counts as shown only from half presence up; with none, it
      // always counts.
      if (!plan.speech.empty() && cameraPresence(plan.speech, t, doc.timeline.durationMs()) < 0.5) return std::nullopt;
      return pictureRect(look.frame(screenArea(plan), plan.capturedPoints.height), H);
    }
  }
  return std::nullopt;
}

std::optional<double> cameraBandTop(const CompositionPlan& plan, const std::optional<CaptionStyle>& style, double t) {
  // A position set in the style wins over the layout.
  if (style && (style->y || style->position)) return std::nullopt;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const auto c = cameraRect(plan, t);
  // A band must span nearly the full width, start within a pixel of the bottom edge and leave room
  // above it.
  if (!c || c->width < 0.98 * W || !(c->y < 1) || c->height >= kFillsCanvas * H) return std::nullopt;
  // Picture coordinates run upward, hence the flip: a band 0.42 of the height has its top at 0.58.
  return 1 - c->maxY() / H;
}

bool cameraFillsCanvas(const SegmentShown& shown, double W, double H) {
  if (const SegmentLayout* layout = shown.layout()) return *layout == SegmentLayout::camera;
  // Uses the same limit as cameraSlot, so a designed slot that fills the canvas here has no
  // rectangle there.
  const auto& slot = shown.design()->arrangement(W, H).camera;
  return slot && slot->w * slot->h > kFillsCanvas;
}

LayoutRect fitRect(double a, const LayoutRect& q) {
  // Returns the rectangle unchanged for an aspect or height that would spoil the divisions below.
  if (a <= 0 || q.height <= 0) return q;
  // A narrower aspect is limited by height, others by width: aspect 1 in 400 by 300 gives 300 by
  // 300.
  if (a < q.width / q.height) return {q.x + q.width / 2 - q.height * a / 2, q.y, q.height * a, q.height};
  return {q.x, q.y + q.height / 2 - q.width / a / 2, q.width, q.width / a};
}

}  // namespace brevanto
