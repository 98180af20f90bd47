// The layouts a segment shows: the six classic arrangements of screen and camera,
// and designed layouts with their stage, slots and device mock-up scene.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "compositor/FrameStages.h"
#include "foundation/Json.h"
#include "looks/CanvasDrawing.h"
#include "looks/PersonMatte.h"
#include "model/composition/BubbleGeometry.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

// At or below this scale focusCrop takes the picture as unzoomed and uses the focus point as it
// is.
constexpr double kNoZoom = 1.001;

// Shares of the camera bubble's side.
constexpr double kBubbleShadowDrop = 0.02;
constexpr double kBubbleShadowBlur = 0.04;
constexpr double kShadowOpacity = 0.35;

// The part of the bottom the facecam takes when no person can be cut out.
constexpr double kFacecamBandTop = 0.7;

picture::Picture over(const picture::Picture& top, const picture::Picture& below) { return top.composited(below); }

// Layouts other than the bubble still need a look for the camera when the edit has none. The
// fallback is static, so the returned reference stays valid after the call.
const BubbleLook& lookOrDefault(const CompositionPlan& plan) {
  static const BubbleLook fallback = defaultBubbleLook();
  return plan.document.bubble ? *plan.document.bubble : fallback;
}

// Flips about the picture's own middle, so its extent stays put: with x = 10 and width 100, 10
// goes to 110 and 110 to 10.
picture::Picture mirrored(const picture::Picture& p) {
  const picture::Rect e = p.extent();
  return p.transformed(picture::Affine{-1, 0, 0, 1, 2 * e.x + e.width, 0});
}

// The bubble with its shadow over the canvas.
picture::Picture drawBubble(FrameStages& stages, CompositorCaches& caches, const picture::Picture& S,
                            const CameraFrame& camera, const BubbleLook& bubble, const CompositionPlan& plan) {
  const BubbleGeometry look = BubbleGeometry::of(bubble);
  const double H = plan.canvasSize.height;
  const LayoutRect R = look.frame(screenArea(plan), plan.capturedPoints.height);
  // Written as a negated comparison so that a width that is not a number also leaves the canvas
  // without a bubble, before anything divides by or scales with it.
  if (!(R.width > 4)) return S;
  // The camera picture's chain without the angle's colour fix and its mirroring.
  const picture::Picture raw = framePicture(*camera.buffer);
  // The matte is taken from the enhanced picture, still unmirrored, and the background goes in
  // before grading, so the grade covers person and background alike.
  picture::Picture p = stages.enhanceCamera(caches, raw, camera, plan);
  // The person is only looked for when a background goes behind them: finding
  // them costs more than the rest of the frame.
  if (!bubble.background.isNone())
    if (auto matte = stages.cameraMatte(caches, camera, p, bubble, plan))
      p = stages.cameraBackground(p, *matte, bubble, plan);
  p = stages.gradeCamera(caches, p, plan);
  const picture::Rect e = p.extent();
  // Mirrored first, in place: whole pixels, so nothing is resampled twice.
  if (look.mirrored) p = mirrored(p);
  // The largest centred square of the picture fills the bubble: 1920 by 1080 gives d = 1080 and
  // cuts 420 from either side.
  const double d = std::min(e.width, e.height);
  const double cx = e.x + (e.width - d) / 2, cy = e.y + (e.height - d) / 2;
  const double k = R.width / d;
  // The frame counts from the top and pictures from the bottom, so the bubble's lower edge is the
  // canvas height less the frame's y and height.
  const double bx = R.x, by = H - R.y - R.height;
  const picture::Picture placed =
      picture::resampled(p.cropped({cx, cy, d, d}), picture::Affine::translation(-cx, -cy)
                                                        .followedBy(picture::Affine::scale(k, k))
                                                        .followedBy(picture::Affine::translation(bx, by)));
  const picture::Picture mask = caches.shapeMask(R.width, look.exponent()).translated(bx, by);
  const picture::Rect me = mask.extent();
  // Mask and shadow are both reused under this key, so whatever changes the bubble's place, size
  // or outline has to be part of it; otherwise a stale one would be drawn.
  const std::string key = fmt::format("{},{},{},{}-{}", me.x, me.y, me.width, me.height, look.exponent());
  // Placed between pixels, the mask's samples are drawn once where it stands and
  // read straight while the bubble holds still. The first frame in a place reads
  // them the same way as the next, so a frame is drawn alike whatever came before
  // it (a cover still, say).
  if (!caches.bubbleMask || caches.bubbleMask->key != key)
    caches.bubbleMask =
        CompositorCaches::PlacedMask{key, picture::Picture::raster(picture::render(mask, me.pixelBounds()))};
  const picture::Picture masked = picture::blendWithAlphaMask(placed, {}, caches.bubbleMask->pixels);
  picture::Picture shadow;
  if (caches.bubbleShadow && caches.bubbleShadow->first == key) {
    shadow = caches.bubbleShadow->second;
  } else {
    // The shadow is the bubble's own outline in translucent black, lowered and softened in
    // proportion to its side: a bubble 300 wide drops it by 6 and blurs it by 12.
    const picture::Picture drop =
        picture::blendWithAlphaMask(picture::Picture::color(picture::Color::srgb(0, 0, 0, kShadowOpacity)).cropped(me),
                                    {}, mask)
            .translated(0, -kBubbleShadowDrop * R.width);
    const picture::Picture blurred = picture::gaussianBlur(drop, kBubbleShadowBlur * R.width);
    // Rendered once: a large blur on every frame would cost more than the frame.
    shadow = picture::rasterized(blurred.cropped(blurred.extent().intersected(S.extent())));
    caches.bubbleShadow.emplace(key, shadow);
  }
  // The shadow goes under the bubble, and the crop brings the result back to the canvas where
  // either reaches past it.
  return over(masked, over(shadow, S)).cropped(S.extent());
}

// Screen above, camera below, with a soft shadow under the seam.
picture::Picture drawStack(FrameStages& stages, CompositorCaches& caches, const picture::Picture& Z,
                           const CameraFrame& camera, const CompositionPlan& plan, const picture::Picture& B,
                           double s) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  // Rounded to a whole pixel, with the camera given the remainder, so the halves meet without a
  // gap: a height of 1081 splits into 541 and 540.
  const double hh = std::round(0.5 * H);
  const bool fill = plan.document.canvas.screenFit == CanvasStyle::ScreenFit::fill;
  // With fill, the screen is first cut to the upper half's shape around the focus, so what is lost
  // lies away from the action; otherwise the whole screen is fitted in and the backdrop shows
  // around it.
  const picture::Picture screen = fill ? placeImage(focusCrop(Z, W / hh, plan, s), true, {0, 0, W, hh}, 0, 1, H)
                                       : placeImage(Z, false, {0, 0, W, hh}, 0, 1, H);
  picture::Picture out = over(screen, B);
  const picture::Picture cam = stages.cameraPicture(caches, camera, lookOrDefault(plan), plan);
  out = over(placeImage(cam, true, {0, hh, W, H - hh}, 0, 1, H), out);
  // The gradient is darkest at the seam and fades out downward over the camera, across 27 pixels
  // at a height of 1080.
  const double band = 0.025 * H;
  const picture::Picture seam = picture::linearGradient({0, H - hh}, picture::Color::srgb(0, 0, 0, kShadowOpacity),
                                                        {0, H - hh - band}, picture::Color::clear())
                                    .cropped({0, H - hh - band, W, band});
  return over(seam, out).cropped({0, 0, W, H});
}

// The person standing on the bottom edge over the screen canvas; without a person
// matte, the camera as a band along the bottom.
picture::Picture drawFacecam(FrameStages& stages, CompositorCaches& caches, const picture::Picture& S,
                             const CameraFrame& camera, const CompositionPlan& plan) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const BubbleLook& bubble = lookOrDefault(plan);
  const BubbleGeometry look = BubbleGeometry::of(bubble);
  const picture::Picture raw = framePicture(*camera.buffer);
  picture::Picture p = stages.gradeCamera(caches, stages.enhanceCamera(caches, raw, camera, plan), plan);
  if (look.mirrored) p = mirrored(p);
  const picture::Rect e = p.extent();
  // The person takes 0.42 of the height on a portrait canvas and 0.5 otherwise, times a scale held
  // between 0.5 and 1.6. On a 1920 by 1080 canvas that is 540 by default and at most 864.
  const double f = H > W ? 0.42 : 0.5;
  const double scale = look.facecamScale && std::isfinite(*look.facecamScale) ? *look.facecamScale : 1.0;
  const double k = std::clamp(scale, 0.5, 1.6);
  const double h = std::min(H * f * k, H);
  // The width follows the camera's proportions up to the canvas width; the test on the height
  // avoids dividing by zero.
  const double w = std::min(W, e.height > 1 ? h * e.width / e.height : h * e.width);
  // A set position is the person's middle as a share of the width, held so that the box stays on
  // the canvas. Without one, the box is centred on a portrait canvas and sits against the right
  // edge otherwise.
  const double x = look.facecamX && std::isfinite(*look.facecamX)
                       ? std::min(W - w, std::max(0.0, *look.facecamX * W - w / 2))
                       : (H > W ? (W - w) / 2 : W - w);
  auto matte = stages.cameraMatte(caches, camera, raw, bubble, plan);
  if (!matte)
    return over(placeImage(p, true, {0, kFacecamBandTop * H, W, (1 - kFacecamBandTop) * H}, 0, 1, H), S)
        .cropped({0, 0, W, H});
  // The matte was found in the raw, unmirrored picture, so it needs the same flip as the camera
  // picture, or the cut would follow the wrong side.
  picture::Picture m = matte->cropped(raw.extent());
  if (look.mirrored) m = mirrored(m);
  const picture::Picture cut = picture::blendWithMask(p, {}, m);
  const picture::Picture placed = placeImage(cut, true, {x, H - h, w, h}, 0, 1, H);
  // An unset edge means a glow, and so does any text other than "none" and "shadow".
  const std::string edge = look.facecamEdge.value_or("glow");
  if (edge == "none") return over(placed, S).cropped({0, 0, W, H});
  const double M = std::min(W, H);
  const bool shadow = edge == "shadow";
  const float a = shadow ? 0.55f : 0.45f, v = shadow ? 0.0f : 1.0f;
  // Drops the picture's colours and keeps only its scaled alpha, which leaves a flat silhouette:
  // black at 0.55 for a shadow, white at 0.45 for a glow.
  picture::ColorMatrix cm;
  cm.r = cm.g = cm.b = {0, 0, 0, 0};
  cm.a = {0, 0, 0, a};
  cm.bias = {v, v, v, 0};
  picture::Picture halo = picture::colorMatrix(placed, cm);
  // Pictures count y upward, so the negative shift lowers the shadow; at a shorter side of 1000 it
  // moves 18 right and 12 down. A glow stays centred behind the person.
  if (shadow) halo = halo.translated(0.018 * M, -0.012 * M);
  // Blurred over the transparent surroundings: edge pixels repeated outward would
  // smear the cut-out's bottom row along the whole edge.
  halo = picture::gaussianBlur(halo, (shadow ? 0.025 : 0.02) * M).cropped({0, 0, W, H});
  return over(placed, over(halo, S)).cropped({0, 0, W, H});
}

// The camera filling the canvas, cut around the face where the file has a face track.
picture::Picture drawFullCamera(FrameStages& stages, CompositorCaches& caches, const CameraFrame& camera,
                                const CompositionPlan& plan, const picture::Picture& B, double s) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const EditDocument& doc = plan.document;
  const BubbleLook& bubble = lookOrDefault(plan);
  // Face tracks are kept by camera file, so the camera in use at this moment decides which one is
  // read; without several cameras it is the main file.
  const std::string file = doc.multicam ? doc.multicam->camera(s) : std::string(Multicam::mainFile);
  picture::Picture p = stages.cameraPicture(caches, camera, bubble, plan);
  const picture::Rect e = p.extent();
  if (const auto track = plan.faceTracks.find(file); track != plan.faceTracks.end()) {
    // Tracks of the other cameras are read at their own offset from the source time, the main
    // file's at the source time itself.
    const double o = doc.multicam && file != Multicam::mainFile ? doc.multicam->offset(file) : 0;
    if (const auto pos = track->second.position(o + s)) {
      // A mirrored look swaps the sides, so a face at 0.3 of the width is looked for at 0.7.
      const double fx = BubbleGeometry::of(bubble).mirrored ? 1 - pos->x : pos->x;
      const auto c = FaceTrack::crop(e.width, e.height, W / H, fx, pos->y);
      // The crop counts from the top and is flipped here. When there is no track, or no position
      // at this time, the picture stays uncut and placeImage fills the canvas with it.
      const double cx = e.x + c.x, cy = e.y + e.height - c.y - c.height;
      p = p.cropped({cx, cy, c.width, c.height}).translated(-cx, -cy);
    }
  }
  return over(placeImage(p, true, {0, 0, W, H}, 0, 1, H), B);
}

// ---- designs ----------------------------------------------------------------------------

picture::Picture designStage(LayoutDesign::Stage stage, const picture::Picture& B, const picture::Picture& Z,
                             const CompositionPlan& plan, double s) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  switch (stage) {
    case LayoutDesign::Stage::dark:
      return picture::Picture::color(picture::Color::srgb(0.035, 0.035, 0.04)).cropped({0, 0, W, H});
    case LayoutDesign::Stage::light:
      return picture::Picture::color(picture::Color::srgb(0.93, 0.93, 0.94)).cropped({0, 0, W, H});
    case LayoutDesign::Stage::backdrop:
      return B;
    case LayoutDesign::Stage::blur: {
      // The screen is laid over opaque black so that no transparent part of it reaches the blur,
      // and its edges are extended before blurring so that the stage does not fade out at the
      // canvas border.
      const picture::Picture covered =
          over(placeImage(focusCrop(Z, W / H, plan, s), true, {0, 0, W, H}, 0, 1, H),
               picture::Picture::color(picture::Color::srgb(0, 0, 0)).cropped({0, 0, W, H}));
      const picture::Picture blurred = picture::gaussianBlur(covered.clampedToExtent(), 0.02 * H).cropped({0, 0, W, H});
      return picture::colorControls(blurred, -0.18, 1, 0.9);
    }
  }
  return B;
}

// Turns the slot's shares of the canvas into pixels from the top left. A square slot keeps the
// shorter side and is centred: 960 by 540 becomes 540 by 540, moved 210 to the right.
LayoutRect slotRect(const LayoutDesign::Slot& slot, double W, double H) {
  LayoutRect r{slot.x * W, slot.y * H, slot.w * W, slot.h * H};
  if (slot.isSquare()) {
    const double side = std::min(r.width, r.height);
    r = {r.x + (r.width - side) / 2, r.y + (r.height - side) / 2, side, side};
  }
  return r;
}

// A negative or non-finite radius counts as square corners.
double slotRadius(const LayoutDesign::Slot& slot, double W, double H) {
  const double r = slot.cornerRadius(W, H);
  return std::isfinite(r) ? std::max(0.0, r) : 0.0;
}

// The scene covering the canvas with the screen warped into the device's screen.
std::optional<picture::Picture> mockupScene(const LayoutDesign::Mockup& mockup, const picture::Picture& Z,
                                            const picture::Picture& G, const CompositionPlan& plan) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const auto scene = plan.mockupScenes.find(mockup.scene);
  // Without a usable scene, or with corners that are missing or not finite, nothing is returned
  // and the caller keeps the plain stage.
  if (scene == plan.mockupScenes.end() || scene->second.isEmpty()) return std::nullopt;
  const auto corners = mockup.corners(W, H);
  if (!corners) return std::nullopt;
  for (const auto& c : *corners)
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return std::nullopt;
  const picture::Picture placedScene = over(placeImage(scene->second, true, {0, 0, W, H}, 0, 1, H), G);
  const picture::Rect e = Z.extent();
  // The screen is moved to the origin before warping, and the corners, which count from the top,
  // are flipped to match the picture.
  const picture::Picture origin = Z.translated(-e.x, -e.y);
  auto at = [&](int i) { return picture::Point{(*corners)[i].x, H - (*corners)[i].y}; };
  const picture::Picture warped = picture::perspective(origin, at(0), at(1), at(2), at(3));
  return over(warped, placedScene);
}

}  // namespace

// Cuts the picture to the proportions a (width over height) around the point of interest and moves
// the result to the origin. One side is kept whole and the other shortened: 1920 by 1080 with a =
// 1 becomes 1080 by 1080. An empty picture or an unusable a returns Z as it is.
picture::Picture focusCrop(const picture::Picture& Z, double a, const CompositionPlan& plan, double s) {
  const picture::Rect e = Z.extent();
  if (e.isEmpty() || !(a > 0) || !std::isfinite(a)) return Z;
  const double cw = e.width / e.height >= a ? std::round(a * e.height) : e.width;
  const double ch = e.width / e.height >= a ? e.height : std::round(e.width / a);
  // A cut that would take no more than a pixel from either side is skipped.
  if (cw >= e.width - 1 && ch >= e.height - 1) return Z;
  CursorTrack::Point f{e.width / 2, e.height / 2};
  // The reframe's centre comes first, then the pointer, and the picture's middle when neither has
  // a position at this time.
  if (auto c = plan.reframe ? plan.reframe->center(s) : std::nullopt)
    f = *c;
  else if (auto p = plan.cursor.position(s))
    f = *p;
  const ZoomWindow zw = zoomWindow(plan, s, {e.width, e.height});
  // The focus is given on the unzoomed screen while Z is already magnified, so it is carried into
  // the zoom window: with the window starting at 480 and a scale of 2, a focus at 960 stays at
  // 960, and one at 700 moves to 440.
  if (zw.scale > kNoZoom) f = {(f.x - zw.window.x) * zw.scale, (f.y - zw.window.y) * zw.scale};
  // Holds the cut inside the picture: for a cut 1080 wide out of 1920, a focus at 1700 would start
  // at 1160 and is held at 840.
  const double ox = std::min(e.width - cw, std::max(0.0, f.x - cw / 2));
  const double oy = std::min(e.height - ch, std::max(0.0, f.y - ch / 2));
  const double y = e.height - oy - ch;
  return Z.cropped({ox, y, cw, ch}).translated(-ox, -y);
}

// With fill, the screen covers the canvas, cut around the focus, with no frame or rounded corners.
// Otherwise it is scaled into the style's screen frame and laid over the cached base picture.
picture::Picture screenCanvas(CompositorCaches& caches, const picture::Picture& Z, const CompositionPlan& plan,
                              double s) {
  const auto& style = plan.document.canvas;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const picture::Rect e = Z.extent();
  if (style.screenFit == CanvasStyle::ScreenFit::fill) {
    const picture::Picture B = caches.canvas.backdropImage(style, W, H, plan.backdropPicture);
    return over(placeImage(focusCrop(Z, W / H, plan, s), true, {0, 0, W, H}, 0, 1, H), B);
  }
  const picture::Picture base =
      caches.canvas.baseImage(style, {e.width, e.height}, plan.canvasSize, plan.backdropPicture);
  const auto F = style.screenFrame({e.width, e.height}, plan.canvasSize);
  // The width alone sets the scale for both directions, so the screen is never stretched.
  const double k = F.width / e.width;
  const picture::Picture placed = picture::resampled(
      Z, picture::Affine::scale(k, k).followedBy(picture::Affine::translation(F.x, H - F.y - F.height)));
  // Corners are rounded only in front of a backdrop; the radius is a share of the frame's shorter
  // side.
  const double radius = style.backdrop.isNone() ? 0 : std::min(F.width, F.height) * style.cornerRadius;
  const picture::Picture masked = picture::blendWithAlphaMask(placed, {}, roundedMask(pictureRect(F, H), radius));
  return over(masked, base).cropped({0, 0, W, H});
}

// The finished screen canvas S is built first because it is the answer whenever there is no camera
// picture, whatever the layout. The bubble and facecam are drawn over S, while stack and split
// place the zoomed screen Z anew over the bare backdrop.
picture::Picture FrameStages::composeSegment(CompositorCaches& caches, SegmentLayout layout, const picture::Picture& Z,
                                             const CameraFrame* camera, const CompositionPlan& plan, double s,
                                             double presence) {
  caches.composingMs = s;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const picture::Picture S = screenCanvas(caches, Z, plan, s);
  if (camera == nullptr || !camera->buffer) return S;
  const picture::Picture B = caches.canvas.backdropImage(plan.document.canvas, W, H, plan.backdropPicture);
  switch (layout) {
    case SegmentLayout::screen:
      return S;
    case SegmentLayout::pip: {
      // Without a bubble look of its own the edit shows no bubble.
      if (!plan.document.bubble || !(presence > 0.001)) return S;
      const picture::Picture K = drawBubble(*this, caches, S, *camera, *plan.document.bubble, plan);
      // Near full presence the bubble is returned directly, without the dissolve; between 0.001
      // and 0.999 the canvas is blended with and without the bubble, so 0.5 shows it half faded
      // in.
      if (presence >= 0.999) return K;
      return picture::dissolve(S, K, presence).cropped(S.extent());
    }
    case SegmentLayout::stack:
      return drawStack(*this, caches, Z, *camera, plan, B, s);
    case SegmentLayout::split: {
      // A portrait canvas is too narrow for two columns and gets the stack instead.
      if (H > W) return drawStack(*this, caches, Z, *camera, plan, B, s);
      const double padding = std::isfinite(plan.document.canvas.padding) ? plan.document.canvas.padding : 0;
      // The margin is at least 3% of the width. At 1920 by 1080 with no padding it is 57.6 and the
      // gap 38.4, which leaves about 1095 for the screen and 671 for the camera.
      const double m = std::max(0.03, padding) * W, g = 0.02 * W;
      const LayoutRect I{m, m, W - 2 * m, H - 2 * m};
      const double sw = (I.width - g) * 0.62;
      const double r = 0.025 * std::min(I.width, I.height);
      picture::Picture out = over(placeImage(Z, false, {I.x, I.y, sw, I.height}, r, 1, H), B);
      const picture::Picture cam = cameraPicture(caches, *camera, lookOrDefault(plan), plan);
      return over(placeImage(cam, true, {I.x + sw + g, I.y, I.width - sw - g, I.height}, r, 1, H), out);
    }
    case SegmentLayout::camera:
      return drawFullCamera(*this, caches, *camera, plan, B, s);
    case SegmentLayout::facecam:
      return drawFacecam(*this, caches, S, *camera, plan);
  }
  return S;
}

// Draws from back to front: the stage, then the mock-up scene if there is one, then the
// arrangement's screen and camera slots. Both lambdas paint onto the shared `out`, so the order
// they are called in decides what covers what.
picture::Picture FrameStages::composeDesigned(CompositorCaches& caches, const LayoutDesign& design,
                                              const picture::Picture& Z, const CameraFrame* camera,
                                              const CompositionPlan& plan, double s) {
  caches.composingMs = s;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const picture::Picture B = caches.canvas.backdropImage(plan.document.canvas, W, H, plan.backdropPicture);
  const auto& arrangement = design.arrangement(W, H);
  picture::Picture out = designStage(design.stage, B, Z, plan, s);
  // The scene is composed over the stage and already holds the warped screen, so it takes the
  // stage's place as the ground for the slots.
  if (design.mockup)
    if (auto scene = mockupScene(*design.mockup, Z, out, plan)) out = *scene;

  auto drawScreen = [&] {
    if (!arrangement.screen) return;
    const auto& slot = *arrangement.screen;
    const LayoutRect Q = slotRect(slot, W, H);
    const double radius = slotRadius(slot, W, H);
    // Cutting around the focus takes both a canvas set to fill and a slot that fills, though the
    // "classic-stack" design does it whatever its slot's fit. Otherwise the whole screen is shown.
    const bool crop = plan.document.canvas.screenFit == CanvasStyle::ScreenFit::fill &&
                      (slot.fit == LayoutDesign::Slot::Fit::fill || design.id == "classic-stack");
    picture::Picture placed;
    if (crop && Q.height > 0) {
      placed = placeImage(focusCrop(Z, Q.width / Q.height, plan, s), true, Q, radius, 1, H);
    } else {
      const picture::Rect e = Z.extent();
      // The rectangle already has the screen's proportions, so filling it cuts nothing off, and
      // the rounding falls on the picture's own corners rather than the slot's.
      placed = placeImage(Z, true, fitRect(e.width / std::max(1.0, e.height), Q), radius, 1, H);
    }
    out = over(placed, out);
  };
  auto drawCamera = [&] {
    if (!arrangement.camera || camera == nullptr || !camera->buffer) return;
    const auto& slot = *arrangement.camera;
    const picture::Picture cam = cameraPicture(caches, *camera, lookOrDefault(plan), plan);
    out = over(
        placeImage(cam, slot.fit == LayoutDesign::Slot::Fit::fill, slotRect(slot, W, H), slotRadius(slot, W, H), 1, H),
        out);
  };
  // The one drawn last lies on top where the slots overlap.
  if (arrangement.cameraOnTop) {
    drawScreen();
    drawCamera();
  } else {
    drawCamera();
    drawScreen();
  }
  return out.cropped({0, 0, W, H});
}

}  // namespace brevanto
