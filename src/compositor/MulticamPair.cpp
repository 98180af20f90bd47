// Two camera angles in one frame: the main camera full frame with the partner as
// an inset, or both as equal tiles (stacked on an upright canvas), each cropped
// around its face.
#include <algorithm>
#include <string>

#include "compositor/FrameStages.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

constexpr double kCornerShare = 0.025;  // tile corners, of the shorter canvas side
constexpr double kInsetMargin = 0.04;   // of the shorter canvas side
constexpr double kInsetWidthTall = 0.42;
constexpr double kInsetWidthWide = 0.3;
constexpr double kLeastPadding = 0.03;  // of the canvas width
constexpr double kTileGap = 0.02;       // of the canvas width

// The edit's camera look for both pictures, with nothing behind the person
// replaced and never mirrored: two people side by side must face as they sat.
BubbleLook pairLook(const CompositionPlan& plan) {
  BubbleLook look = plan.document.bubble ? *plan.document.bubble : defaultBubbleLook();
  look.background = {};
  look.mirrored = false;
  return look;
}

// The part of the picture of the aspect that keeps the file's face in frame at the
// source time, moved to the origin; the whole picture without a face there.
picture::Picture faceCropped(const picture::Picture& X, const std::string& file, double aspect,
                             const CompositionPlan& plan, double sourceMs) {
  const auto track = plan.faceTracks.find(file);
  if (track == plan.faceTracks.end()) return X;
  const auto& doc = plan.document;
  const double d = doc.multicam ? doc.multicam->offset(file) : 0;
  const auto face = track->second.position(sourceMs + d);
  if (!face) return X;
  const picture::Rect e = X.extent();
  const LayoutRect c = FaceTrack::crop(e.width, e.height, aspect, face->x, face->y);
  const picture::Rect r{e.x + c.x, e.y + e.height - (c.y + c.height), c.width, c.height};
  return X.cropped(r).translated(-r.x, -r.y);
}

}  // namespace

picture::Picture FrameStages::pairFrame(CompositorCaches& caches, const Multicam::Switch& active,
                                        const CameraFrame& camera, const CameraFrame& partner,
                                        const CompositionPlan& plan, double sourceMs, const picture::Picture&) {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const picture::Picture B = caches.canvas.backdropImage(plan.document.canvas, W, H, plan.backdropPicture);
  const BubbleLook look = pairLook(plan);
  caches.composingMs = sourceMs;
  const picture::Picture M = cameraPicture(caches, camera, look, plan);
  const picture::Picture Q = cameraPicture(caches, partner, look, plan);
  const double r = kCornerShare * std::min(W, H);
  const std::string partnerFile = active.partner.value_or(std::string(Multicam::mainFile));

  if (active.pair == Multicam::Pair::inset) {
    const picture::Picture main = faceCropped(M, active.camera, W / std::max(1.0, H), plan, sourceMs);
    picture::Picture out = placeImage(main, true, {0, 0, W, H}, 0, 1, H).composited(B);
    const double m = kInsetMargin * std::min(W, H);
    const double w = (H > W ? kInsetWidthTall : kInsetWidthWide) * W;
    const picture::Rect q = Q.extent();
    const double h = w * (q.height / std::max(1.0, q.width));
    out = placeImage(Q, true, {W - m - w, H - m - h, w, h}, r, 1, H).composited(out);
    return out.cropped({0, 0, W, H});
  }

  const double p = std::max(kLeastPadding, plan.document.canvas.padding) * W;
  const double g = kTileGap * W;
  const LayoutRect I{p, p, W - 2 * p, H - 2 * p};
  LayoutRect first, second;
  if (H > W) {
    const double t = (I.height - g) * 0.5;
    first = {I.x, I.y, I.width, t};
    second = {I.x, first.y + first.height + g, I.width, t};
  } else {
    const double t = (I.width - g) * 0.5;
    first = {I.x, I.y, t, I.height};
    second = {first.x + first.width + g, I.y, t, I.height};
  }
  auto tile = [&](const picture::Picture& X, const std::string& file, const LayoutRect& rect) {
    const picture::Picture cropped = faceCropped(X, file, rect.width / std::max(1.0, rect.height), plan, sourceMs);
    return placeImage(cropped, true, rect, r, 1, H);
  };
  picture::Picture out = tile(M, active.camera, first).composited(B);
  out = tile(Q, partnerFile, second).composited(out);
  return out.cropped({0, 0, W, H});
}

}  // namespace brevanto
