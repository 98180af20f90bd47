#include "compositor/FrameStages.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "looks/CanvasDrawing.h"
#include "model/composition/BubbleGeometry.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"
#include "picture/qt/PictureFiles.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

namespace {

constexpr double kNoZoom = 1.001;
// The longest side of the camera picture the face finder looks at.
constexpr int kLargestFaceSearch = 960;

// Shares of the camera bubble's side.
constexpr double kBubbleShadowDrop = 0.02;
constexpr double kBubbleShadowBlur = 0.04;
constexpr double kShadowOpacity = 0.35;

picture::Color white() { return picture::Color::linear(1, 1, 1); }

BubbleGeometry lookOf(const CompositionPlan& plan) {
  return plan.document.bubble ? BubbleGeometry::of(*plan.document.bubble) : BubbleGeometry{};
}

// The camera as the layouts show it: mirrored when the look says so.
picture::Picture cameraPicture(const CameraFrame& camera, const BubbleGeometry& look) {
  const picture::Picture p = framePicture(*camera.buffer);
  if (!look.mirrored) return p;
  return p.transformed(picture::Affine{-1, 0, 0, 1, p.extent().width, 0});
}

// The part of the (zoomed) screen that fills a region of aspect a, centred on the
// viewer's attention: the reframing path, else the pointer, else the middle.
picture::Picture focusCrop(const picture::Picture& Z, double a, const CompositionPlan& plan, double s) {
  const picture::Rect e = Z.extent();
  const double cw = e.width / e.height >= a ? std::round(a * e.height) : e.width;
  const double ch = e.width / e.height >= a ? e.height : std::round(e.width / a);
  if (cw >= e.width - 1 && ch >= e.height - 1) return Z;
  CursorTrack::Point f{e.width / 2, e.height / 2};
  if (auto c = plan.reframe ? plan.reframe->center(s) : std::nullopt)
    f = *c;
  else if (auto p = plan.cursor.position(s))
    f = *p;
  const ZoomWindow zw = zoomWindow(plan, s, {e.width, e.height});
  if (zw.scale > kNoZoom) f = {(f.x - zw.window.x) * zw.scale, (f.y - zw.window.y) * zw.scale};
  const double ox = std::min(e.width - cw, std::max(0.0, f.x - cw / 2));
  const double oy = std::min(e.height - ch, std::max(0.0, f.y - ch / 2));
  const double y = e.height - oy - ch;
  return Z.cropped({ox, y, cw, ch}).translated(-ox, -y);
}

picture::Picture over(const picture::Picture& top, const picture::Picture& below) { return top.composited(below); }

// The bubble with its shadow over the canvas.
picture::Picture drawBubble(CompositorCaches& caches, const picture::Picture& S, const CameraFrame& camera,
                            const BubbleGeometry& look, const CompositionPlan& plan) {
  const double H = plan.canvasSize.height;
  const LayoutRect R = look.frame(screenArea(plan), plan.capturedPoints.height);
  if (R.width <= 4) return S;
  picture::Picture p = framePicture(*camera.buffer);
  const picture::Rect e = p.extent();
  // Mirrored first, in place: whole pixels, so nothing is picture::resampled twice.
  if (look.mirrored) p = p.transformed(picture::Affine{-1, 0, 0, 1, e.width, 0});
  const double d = std::min(e.width, e.height);
  const double cx = (e.width - d) / 2, cy = (e.height - d) / 2;
  const double k = R.width / d;
  const double bx = R.x, by = H - R.y - R.height;
  const picture::Picture bubble =
      picture::resampled(p.cropped({cx, cy, d, d}), picture::Affine::translation(-cx, -cy)
                                                        .followedBy(picture::Affine::scale(k, k))
                                                        .followedBy(picture::Affine::translation(bx, by)));
  const picture::Picture mask = caches.shapeMask(R.width, look.exponent()).translated(bx, by);
  const picture::Picture masked = picture::blendWithAlphaMask(bubble, {}, mask);
  const picture::Rect me = mask.extent();
  const std::string key = fmt::format("{},{},{},{}-{}", me.x, me.y, me.width, me.height, look.exponent());
  picture::Picture shadow;
  if (caches.bubbleShadow && caches.bubbleShadow->first == key) {
    shadow = caches.bubbleShadow->second;
  } else {
    const picture::Picture drop =
        picture::blendWithAlphaMask(picture::Picture::color(picture::Color::srgb(0, 0, 0, kShadowOpacity)).cropped(me),
                                    {}, mask)
            .translated(0, -kBubbleShadowDrop * R.width);
    const picture::Picture blurred = picture::gaussianBlur(drop, kBubbleShadowBlur * R.width);
    // Rendered once: a large blur on every frame would cost more than the frame.
    shadow = picture::rasterized(blurred.cropped(blurred.extent().intersected(S.extent())));
    caches.bubbleShadow.emplace(key, shadow);
  }
  return over(masked, over(shadow, S)).cropped(S.extent());
}

// Screen above, camera below, with a soft shadow under the seam.
picture::Picture drawStack(const picture::Picture& Z, const CameraFrame& camera, const CompositionPlan& plan,
                           const picture::Picture& B, double s) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const double hh = std::round(0.5 * H);
  const bool fill = plan.document.canvas.screenFit == CanvasStyle::ScreenFit::fill;
  const picture::Picture screen = fill ? placeImage(focusCrop(Z, W / hh, plan, s), true, {0, 0, W, hh}, 0, 1, H)
                                       : placeImage(Z, false, {0, 0, W, hh}, 0, 1, H);
  picture::Picture out = over(screen, B);
  out = over(placeImage(cameraPicture(camera, lookOf(plan)), true, {0, hh, W, H - hh}, 0, 1, H), out);
  const double band = 0.025 * H;
  const picture::Picture seam = picture::linearGradient({0, H - hh}, picture::Color::srgb(0, 0, 0, kShadowOpacity),
                                                        {0, H - hh - band}, picture::Color::clear())
                                    .cropped({0, H - hh - band, W, band});
  return over(seam, out).cropped({0, 0, W, H});
}

picture::Picture designStage(LayoutDesign::Stage stage, const picture::Picture& B, double W, double H) {
  switch (stage) {
    case LayoutDesign::Stage::dark:
      return picture::Picture::color(picture::Color::srgb(0.05, 0.05, 0.06)).cropped({0, 0, W, H});
    case LayoutDesign::Stage::light:
      return picture::Picture::color(picture::Color::srgb(0.94, 0.94, 0.95)).cropped({0, 0, W, H});
    case LayoutDesign::Stage::backdrop:
    case LayoutDesign::Stage::blur:
      return B;
  }
  return B;
}

LayoutRect slotRect(const LayoutDesign::Slot& slot, double W, double H) {
  LayoutRect r{slot.x * W, slot.y * H, slot.w * W, slot.h * H};
  if (slot.isSquare()) {
    const double side = std::min(r.width, r.height);
    r = {r.x + (r.width - side) / 2, r.y + (r.height - side) / 2, side, side};
  }
  return r;
}

}  // namespace

picture::Picture framePicture(const VideoFrame& f) {
  return picture::rgba8Picture(picture::Rgba8Image{f.width, f.height, f.bytesPerRow, f.pixels, f.owner});
}

// ---- caches ------------------------------------------------------------------------

std::string CompositorCaches::shapeMaskKey(double side, double exponent) {
  const auto whole = static_cast<long>(std::round(side));
  // Written as a decimal number even when whole ("5.0").
  const std::string n =
      exponent == std::trunc(exponent) ? fmt::format("{:.1f}", exponent) : fmt::format("{}", exponent);
  return fmt::format("{}-{}", whole, n);
}

picture::Picture CompositorCaches::shapeMask(double side, double exponent) {
  const std::string key = shapeMaskKey(side, exponent);
  if (auto it = masks_.find(key); it != masks_.end()) return it->second;
  const auto d = static_cast<double>(std::lround(side));
  if (!(d > 0)) return {};
  picture::Picture mask = picture::rasterized(picture::superellipse({0, 0, d, d}, exponent, white()));
  if (masks_.size() > kMasks) masks_.clear();
  masks_.emplace(key, mask);
  return mask;
}

std::optional<picture::Picture> CompositorCaches::compositionFrameImage(const std::filesystem::path& file) {
  if (auto it = compositionFrames_.find(file); it != compositionFrames_.end()) return it->second;
  // Read here, not through the process-wide picture cache: frames come by the
  // hundred and only this bounded cache may keep them.
  auto pixels = picture::readPictureFile(file);
  if (!pixels) return std::nullopt;
  picture::Picture image = picture::Picture::raster(std::move(*pixels));
  if (compositionFrames_.size() > kCompositionFrames) compositionFrames_.clear();
  compositionFrames_.emplace(file, image);
  return image;
}

// ---- the screen canvas ------------------------------------------------------------------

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
  const double k = F.width / e.width;
  const picture::Picture placed = picture::resampled(
      Z, picture::Affine::scale(k, k).followedBy(picture::Affine::translation(F.x, H - F.y - F.height)));
  const double radius = style.backdrop.isNone() ? 0 : std::min(F.width, F.height) * style.cornerRadius;
  const picture::Picture masked = picture::blendWithAlphaMask(placed, {}, roundedMask(pictureRect(F, H), radius));
  return over(masked, base).cropped({0, 0, W, H});
}

// ---- stand-ins ------------------------------------------------------------------------

picture::Picture FrameStages::composeSegment(CompositorCaches& caches, SegmentLayout layout, const picture::Picture& Z,
                                             const CameraFrame* camera, const CompositionPlan& plan, double s,
                                             double presence) {
  caches.composingMs = s;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const picture::Picture S = screenCanvas(caches, Z, plan, s);
  if (camera == nullptr || !camera->buffer) return S;
  const picture::Picture B = caches.canvas.backdropImage(plan.document.canvas, W, H, plan.backdropPicture);
  const BubbleGeometry look = lookOf(plan);
  switch (layout) {
    case SegmentLayout::screen:
      return S;
    case SegmentLayout::pip: {
      // Without a bubble look of its own the edit shows no bubble.
      if (!plan.document.bubble || presence <= 0.001) return S;
      const picture::Picture K = drawBubble(caches, S, *camera, look, plan);
      if (presence >= 0.999) return K;
      return picture::dissolve(S, K, presence).cropped(S.extent());
    }
    case SegmentLayout::stack:
      return drawStack(Z, *camera, plan, B, s);
    case SegmentLayout::split: {
      if (H > W) return drawStack(Z, *camera, plan, B, s);
      const double m = std::max(0.03, plan.document.canvas.padding) * W, g = 0.02 * W;
      const LayoutRect I{m, m, W - 2 * m, H - 2 * m};
      const double sw = (I.width - g) * 0.62;
      const double r = 0.025 * std::min(I.width, I.height);
      picture::Picture out = over(placeImage(Z, false, {I.x, I.y, sw, I.height}, r, 1, H), B);
      return over(
          placeImage(cameraPicture(*camera, look), true, {I.x + sw + g, I.y, I.width - sw - g, I.height}, r, 1, H),
          out);
    }
    case SegmentLayout::camera:
      return over(placeImage(cameraPicture(*camera, look), true, {0, 0, W, H}, 0, 1, H), B);
    case SegmentLayout::facecam:
      // Without a person matte the camera takes a band along the bottom.
      return over(placeImage(cameraPicture(*camera, look), true, {0, 0.7 * H, W, 0.3 * H}, 0, 1, H), S)
          .cropped({0, 0, W, H});
  }
  return S;
}

picture::Picture FrameStages::composeDesigned(CompositorCaches& caches, const LayoutDesign& design,
                                              const picture::Picture& Z, const CameraFrame* camera,
                                              const CompositionPlan& plan, double s) {
  caches.composingMs = s;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const picture::Picture B = caches.canvas.backdropImage(plan.document.canvas, W, H, plan.backdropPicture);
  const auto& arrangement = design.arrangement(W, H);
  picture::Picture screen, cam;
  if (arrangement.screen) {
    const auto& slot = *arrangement.screen;
    screen =
        placeImage(Z, slot.fit == LayoutDesign::Slot::Fit::fill, slotRect(slot, W, H), slot.cornerRadius(W, H), 1, H);
  }
  if (arrangement.camera && camera != nullptr && camera->buffer) {
    const auto& slot = *arrangement.camera;
    cam = placeImage(cameraPicture(*camera, lookOf(plan)), slot.fit == LayoutDesign::Slot::Fit::fill,
                     slotRect(slot, W, H), slot.cornerRadius(W, H), 1, H);
  }
  picture::Picture out = designStage(design.stage, B, W, H);
  out = arrangement.cameraOnTop ? over(cam, over(screen, out)) : over(screen, over(cam, out));
  return out.cropped({0, 0, W, H});
}

picture::Picture FrameStages::pairFrame(CompositorCaches&, const Multicam::Switch&, const CameraFrame&,
                                        const CameraFrame&, const CompositionPlan&, double,
                                        const picture::Picture& frame) {
  return frame;
}

picture::Picture FrameStages::transition(Transition::Kind, const picture::Picture& from, const picture::Picture& to,
                                         double progress, CanvasStyle::Size canvas) {
  return picture::dissolve(from, to, progress).cropped({0, 0, canvas.width, canvas.height});
}

std::optional<picture::Picture> FrameStages::personMatte(CompositorCaches&, const picture::Picture&,
                                                         const CompositionPlan&, double) {
  return std::nullopt;
}
std::optional<picture::Picture> FrameStages::nearMatte(CompositorCaches&, const picture::Picture&,
                                                       const picture::Picture&, const CompositionPlan&, double) {
  return std::nullopt;
}
std::optional<picture::Picture> FrameStages::stillMatte(CompositorCaches&, const picture::Picture&, const std::string&,
                                                        const CompositionPlan&) {
  return std::nullopt;
}

bool FrameStages::atmosphereShows(const Atmosphere& atmosphere, double) {
  const Json& a = atmosphere.value.get();
  if (!a.is_object()) return false;
  auto positive = [&](const char* key) { return a.contains(key) && a[key].is_number() && a[key].get<double>() > 0; };
  return positive("fog") || positive("light") || (a.contains("pulls") && a["pulls"].is_array() && !a["pulls"].empty());
}
picture::Picture FrameStages::atmosphere(const picture::Picture& frame, const picture::Picture&,
                                         const picture::Picture&, const CompositionPlan&, double) {
  return frame;
}
picture::Picture FrameStages::callout(const picture::Picture& frame, const picture::Picture&, const Callout&,
                                      const CompositionPlan&) {
  return frame;
}
picture::Picture FrameStages::calloutMatte(const picture::Picture& matte, const Callout&, const CompositionPlan&) {
  return matte;
}
picture::Picture FrameStages::personLook(const picture::Picture& frame, const picture::Picture&, const PersonLook&,
                                         const CompositionPlan&, double) {
  return frame;
}
picture::Picture FrameStages::overlayItems(CompositorCaches&, const picture::Picture& frame, const CompositionPlan&,
                                           double, const std::optional<picture::Picture>&) {
  return frame;
}
picture::Picture FrameStages::frameEffect(const picture::Picture& frame, const FrameEffect&, const CompositionPlan&) {
  return frame;
}

// ---- captions and faces ------------------------------------------------------------------

picture::Picture FrameStages::captions(CompositorCaches& caches, const picture::Picture& frame,
                                       const CompositionPlan& plan, const CaptionStyle& style,
                                       const std::optional<picture::Rect>& keepClear, double atMs, double opacity) {
  return drawCaptions(caches.captions, frame, plan, style, keepClear, atMs, opacity);
}

std::optional<picture::Rect> FrameStages::detectFace(const VideoFrame& frame) {
  const auto detector = HaarFaceDetector::shared();
  if (!detector || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) return std::nullopt;
  QImage image(frame.pixels, frame.width, frame.height, static_cast<qsizetype>(frame.bytesPerRow),
               QImage::Format_RGBA8888);
  // Faces are found as well on a smaller copy, in a fraction of the time.
  if (std::max(frame.width, frame.height) > kLargestFaceSearch)
    image = image.scaled(kLargestFaceSearch, kLargestFaceSearch, Qt::KeepAspectRatio, Qt::FastTransformation);
  const std::vector<DetectedFace> faces = detector->faces(image);
  const DetectedFace* largest = nullptr;
  for (const DetectedFace& f : faces)
    if (!largest || f.box.width() * f.box.height() > largest->box.width() * largest->box.height()) largest = &f;
  if (!largest) return std::nullopt;
  return picture::Rect{largest->box.x(), largest->box.y(), largest->box.width(), largest->box.height()};
}

}  // namespace brevanto
