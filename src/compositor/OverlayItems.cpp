// The overlay items drawn over the frame: the pictures and video clips of visible
// overlay tracks, each placed in its box over the items before it.
#include <algorithm>
#include <cmath>

#include "compositor/FrameStages.h"
#include "compositor/LayoutGeometry.h"
#include "looks/GradeLook.h"

namespace brevanto {

namespace {

// The fade of an item at edit time t inside its span: in from the start, out to the
// end, full in between; the span's ends are inside it.
double itemFade(const TrackItem& item, const OutputRange& span, double t) {
  const double fi = item.fadeInMs > 0 ? (t - span.start) / item.fadeInMs : 1;
  const double fo = item.fadeOutMs > 0 ? (span.end - t) / item.fadeOutMs : 1;
  return std::max(std::min({1.0, fi, fo}), 0.0);
}

double itemCornerRadius(const TrackItem& item, const LayoutRect& rect) {
  const Box& b = item.box;
  const bool fullFrame = std::abs(b.w - 1) < 0.001 && std::abs(b.h - 1) < 0.001 && std::abs(b.x - 0.5) < 0.001 &&
                         std::abs(b.y - 0.5) < 0.001;
  if (item.kind == TrackItem::Kind::composition || fullFrame) return 0;
  return 0.06 * std::min(rect.width, rect.height);
}

picture::Picture placeItem(const picture::Picture& image, const TrackItem& item, double opacity, double W, double H) {
  const Box& b = item.box;
  const LayoutRect rect{(b.x - b.w / 2) * W, (b.y - b.h / 2) * H, b.w * W, b.h * H};
  const bool cover = item.fit != TrackItem::Fit::contain;
  return placeImage(image, cover, rect, itemCornerRadius(item, rect), opacity, H);
}

}  // namespace

picture::Picture FrameStages::overlayItems(CompositorCaches&, const picture::Picture& frame,
                                           const CompositionPlan& plan, double atMs,
                                           const std::optional<picture::Picture>&, const TrackFrames& trackFrame) {
  const Timeline& timeline = plan.document.timeline;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const double editMs = timeline.durationMs();
  picture::Picture F = frame;
  for (const auto& track : timeline.tracks) {
    if (track.kind != Track::Kind::overlay || track.isHidden) continue;
    for (const auto& item : track.items) {
      const auto span = item.outputRange(timeline, editMs);
      if (!span || atMs < span->start || atMs > span->end) continue;
      std::optional<picture::Picture> image;
      if (item.kind == TrackItem::Kind::image) {
        if (const auto it = plan.overlayImages.find(item.id); it != plan.overlayImages.end()) image = it->second;
      } else if (item.kind == TrackItem::Kind::video) {
        if (const auto it = plan.overlayTrackIDs.find(item.id); it != plan.overlayTrackIDs.end() && trackFrame)
          if (const auto f = trackFrame(it->second)) image = framePicture(*f);
      }
      if (!image) continue;
      if (item.grade && !item.grade->isNeutral()) {
        const auto cube = plan.itemCubes.find(item.id);
        image = applyGrade(*image, *item.grade, cube == plan.itemCubes.end() ? nullptr : cube->second, atMs / 1000);
      }
      const double opacity = itemFade(item, *span, atMs) * item.opacity;
      const picture::Picture placed = placeItem(*image, item, opacity, W, H);
      if (!placed.extent().isEmpty()) F = placed.composited(F);
    }
  }
  return F;
}

}  // namespace brevanto
