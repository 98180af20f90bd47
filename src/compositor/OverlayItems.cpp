// The overlay items drawn over the frame: the pictures, video clips and rendered
// HTML frames of visible overlay tracks, each placed in its (keyframed) box over
// the items before it or in a device mock-up, and the masks that blur, pixelate or
// dim a box.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "compositor/DeviceFrame.h"
#include "compositor/FrameStages.h"
#include "compositor/LayoutGeometry.h"
#include "looks/DepthModel.h"
#include "looks/GradeLook.h"
#include "looks/Parallax.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

constexpr double kSmallestRotation = 0.01;  // degrees
constexpr double kDeviceEntranceMs = 350;
constexpr double kGridStaggerMs = 60;
constexpr double kGridTogetherMs = 300;  // members starting closer than this enter one after another

// The fade of an item at edit time t inside its span: in from the start, out to the
// end, full in between; the span's ends are inside it.
double itemFade(const TrackItem& item, const OutputRange& span, double t) {
  const double fi = item.fadeInMs > 0 ? (t - span.start) / item.fadeInMs : 1;
  const double fo = item.fadeOutMs > 0 ? (span.end - t) / item.fadeOutMs : 1;
  return std::max(std::min({1.0, fi, fo}), 0.0);
}

LayoutRect boxRect(const Box& b, double W, double H) {
  return {(b.x - b.w / 2) * W, (b.y - b.h / 2) * H, b.w * W, b.h * H};
}

double itemCornerRadius(const TrackItem& item, const LayoutRect& rect) {
  const Box& b = item.box;
  const bool fullFrame = std::abs(b.w - 1) < 0.001 && std::abs(b.h - 1) < 0.001 && std::abs(b.x - 0.5) < 0.001 &&
                         std::abs(b.y - 0.5) < 0.001;
  if (item.kind == TrackItem::Kind::composition || fullFrame) return 0;
  return 0.06 * std::min(rect.width, rect.height);
}

picture::Picture placeItem(const picture::Picture& image, const TrackItem& item, double opacity, double W, double H) {
  const LayoutRect rect = boxRect(item.box, W, H);
  const bool cover = item.fit != TrackItem::Fit::contain;
  return placeImage(image, cover, rect, itemCornerRadius(item, rect), opacity, H);
}

// Where the keyframes put an item at a time from its start: its box, its turn
// (degrees clockwise) and its opacity factor.
struct KeyedPlacement {
  Box box;
  double rotation = 0;
  double opacity = 1;
};

KeyedPlacement keyedPlacement(const TrackItem& item, double r) {
  KeyedPlacement out{item.box};
  if (!item.keyframes) return out;
  const auto lane = [&](std::string_view name) -> std::optional<double> {
    const auto it = item.keyframes->find(std::string(name));
    return it == item.keyframes->end() ? std::nullopt : KeyPoint::interpolate(&it->second, r);
  };
  if (const auto v = lane("x")) out.box.x = *v;
  if (const auto v = lane("y")) out.box.y = *v;
  if (const auto v = lane("scale")) out.box.w *= *v, out.box.h *= *v;
  if (const auto v = lane("rotation")) out.rotation = *v;
  if (const auto v = lane("opacity")) out.opacity = std::clamp(*v, 0.0, 1.0);
  return out;
}

// The frame in square blocks of `side` pixels counted from `centre`, each the
// colour at its middle, over the box. The frame is read once, over the box.
picture::Picture pixellated(const picture::Picture& frame, const picture::Rect& box, double side,
                            picture::Point centre) {
  const picture::IRect region = box.intersected(frame.extent()).pixelBounds();
  if (region.isEmpty()) return {};
  const picture::Rect grid = box.outset(side, side);
  const picture::IRect sampled = grid.intersected(frame.extent()).pixelBounds();
  const picture::Raster source = picture::render(frame.clampedToExtent(), sampled);
  picture::Raster out(region, picture::Raster::Uninitialized{});
  const auto clampTo = [](int v, int lo, int hi) { return std::clamp(v, lo, hi - 1); };
  for (int y = region.y; y < region.maxY(); ++y) {
    const double by = std::floor((y + 0.5 - centre.y) / side) * side + centre.y + side / 2;
    const int sy = clampTo(static_cast<int>(std::floor(by)), sampled.y, sampled.maxY());
    float* row = out.row(y);
    for (int x = region.x; x < region.maxX(); ++x) {
      const double bx = std::floor((x + 0.5 - centre.x) / side) * side + centre.x + side / 2;
      const int sx = clampTo(static_cast<int>(std::floor(bx)), sampled.x, sampled.maxX());
      const picture::Color c = source.pixel(sx, sy);
      float* p = row + 4 * (x - region.x);
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
  return picture::Picture::raster(std::move(out));
}

picture::Picture drawMaskItem(const picture::Picture& frame, const TrackItem& item, double strength, double W,
                              double H) {
  if (strength <= 0.001) return frame;
  const picture::Rect canvas{0, 0, W, H};
  const picture::Rect R = pictureRect(boxRect(item.box, W, H), H);
  if (R.isEmpty()) return frame;
  const picture::Picture shape =
      picture::roundedRectangle(R, 0.12 * std::min(R.width, R.height), picture::Color::linear(1, 1, 1));
  const double m = std::min(W, H);
  picture::Picture effect;
  bool outside = false;  // the effect goes outside the box instead of inside it
  switch (item.maskStyle.value_or(MaskStyle::blur)) {
    case MaskStyle::blur:
      // Only the box is ever shown blurred: the rest is not worked out.
      effect = picture::gaussianBlur(frame.clampedToExtent(), 0.025 * m).cropped(R.outset(1, 1).intersected(canvas));
      break;
    case MaskStyle::pixelate:
      effect = pixellated(frame, R, std::max(0.03 * m, 8.0), {R.x, R.y});
      break;
    case MaskStyle::dim:
      effect = picture::exposureAdjust(frame, -1.6);
      outside = true;
      break;
  }
  const picture::Picture masked =
      (outside ? picture::blendWithAlphaMask(frame, effect, shape) : picture::blendWithAlphaMask(effect, frame, shape))
          .cropped(canvas);
  if (strength < 0.999) return picture::dissolve(frame, masked, strength).cropped(canvas);
  return masked;
}

struct GridMember {
  const TrackItem* item;
  double start;
};

// A clip's picture turned upright by its track's preferred transform (which maps
// rows downwards; pictures have y upwards), its extent from the origin.
picture::Picture upright(const picture::Picture& p, const std::array<double, 4>& t) {
  const picture::Affine linear{t[0], -t[1], -t[2], t[3], 0, 0};
  const picture::Rect e = linear.apply(p.extent());
  return p.transformed(linear.followedBy(picture::Affine::translation(-e.x, -e.y)));
}

// A drone clip cut to the window its reframing path holds at the item time, of the
// box's shape (turned level when the path says so).
picture::Picture reframedAerial(const picture::Picture& image, const TrackItem& item, double r, double W, double H) {
  const AerialFrame& aerial = *item.aerial;
  if (aerial.points.empty()) return image;
  const auto map = item.timemap();
  const double mediaMs = (map ? map->map(r) : r) + item.inMs;
  const AerialFrame::Point at = AerialFrame::sample(aerial.points, mediaMs);
  const picture::Rect e = image.extent();
  const double aspect = item.box.w * W / std::max(item.box.h * H, 1.0);
  const Picture cut = AerialFrame::reframe(Picture::withExtent({e.x, e.y, e.width, e.height}), aerial.level, at.x, at.y,
                                           at.roll, aspect);
  const AffineTransform& t = cut.transform;
  picture::Picture out = image.transformed(picture::Affine{t.a, t.b, t.c, t.d, t.tx, t.ty});
  if (cut.crop) out = out.cropped({cut.crop->x, cut.crop->y, cut.crop->width, cut.crop->height});
  return out;
}

bool isDrawnTrack(const Track& track) { return track.kind == Track::Kind::overlay && !track.isHidden; }

bool inGrid(const TrackItem& item) {
  return (item.kind == TrackItem::Kind::video || item.kind == TrackItem::Kind::image) && item.device &&
         item.device->grid.value_or(false);
}

// The item's stretch of the edit while the time falls in it.
std::optional<OutputRange> visibleSpan(const TrackItem& item, const Timeline& timeline, double editMs, double atMs) {
  const auto span = item.outputRange(timeline, editMs);
  if (!span || atMs < span->start || atMs > span->end) return std::nullopt;
  return span;
}

// Devices showing at once share the first one's box, a cell each, in the order they came in.
struct DeviceGrid {
  std::vector<GridMember> members;
  std::vector<Rect> cells;
};

DeviceGrid deviceGrid(const Timeline& timeline, double editMs, double atMs, double W, double H) {
  DeviceGrid grid;
  for (const auto& track : timeline.tracks) {
    if (!isDrawnTrack(track)) continue;
    for (const auto& item : track.items)
      if (inGrid(item))
        if (const auto span = visibleSpan(item, timeline, editMs, atMs)) grid.members.push_back({&item, span->start});
  }
  std::ranges::sort(grid.members, [](const GridMember& a, const GridMember& b) {
    return a.start != b.start ? a.start < b.start : a.item->id < b.item->id;
  });
  if (!grid.members.empty()) {
    const LayoutRect first = boxRect(grid.members.front().item->box, W, H);
    grid.cells =
        DeviceFrame::gridCells(static_cast<int>(grid.members.size()), {first.x, first.y, first.width, first.height});
  }
  return grid;
}

// What an image, video or composition item shows at the time, before its grade; none when nothing.
std::optional<picture::Picture> itemPicture(CompositorCaches& caches, const TrackItem& item,
                                            const CompositionPlan& plan, double atMs, const OutputRange& span,
                                            const FrameStages::TrackFrames& trackFrame, double W, double H) {
  std::optional<picture::Picture> image;
  if (item.kind == TrackItem::Kind::image) {
    if (const auto it = plan.overlayImages.find(item.id); it != plan.overlayImages.end()) image = it->second;
  } else if (item.kind == TrackItem::Kind::video) {
    if (const auto it = plan.overlayTrackIDs.find(item.id); it != plan.overlayTrackIDs.end() && trackFrame)
      if (const auto f = trackFrame(it->second)) {
        image = framePicture(*f);
        if (const auto t = plan.overlayTransforms.find(item.id); t != plan.overlayTransforms.end())
          image = upright(*image, t->second);
        if (item.aerial && item.fit == TrackItem::Fit::cover && !item.device)
          image = reframedAerial(*image, item, atMs - span.start, W, H);
      }
  } else if (item.kind == TrackItem::Kind::composition) {
    if (const auto it = plan.compositionFrames.find(item.id); it != plan.compositionFrames.end()) {
      const double local = item.warp ? item.warp->map(atMs - span.start) : atMs - span.start;
      if (const auto file = it->second.frameURL(local)) image = caches.compositionFrameImage(*file);
    }
  }
  return image;
}

// A device item: the device drawn around its picture in its box, or in its cell of
// the grid, where one that came in with the one before enters a little after it.
picture::Picture deviceItem(const picture::Picture& image, const TrackItem& item, const KeyedPlacement& keyed, double r,
                            double opacity, const DeviceGrid& grid, double W, double H) {
  LayoutRect rect = boxRect(keyed.box, W, H);
  double delay = 0;
  if (inGrid(item)) {
    const auto at = std::ranges::find(grid.members, &item, &GridMember::item);
    const auto i = static_cast<std::size_t>(at - grid.members.begin());
    if (at != grid.members.end() && i < grid.cells.size()) {
      rect = {grid.cells[i].x, grid.cells[i].y, grid.cells[i].width, grid.cells[i].height};
      if (i > 0 && at->start < grid.members[i - 1].start + kGridTogetherMs) delay = double(i) * kGridStaggerMs;
    }
  }
  const double u = std::clamp((r - delay) / kDeviceEntranceMs, 0.0, 1.0);
  const double reveal = 1 - std::pow(1 - u, 3);
  const picture::Rect e = image.extent();
  const Rect device = DeviceFrame::fittedRect(item.device->kind, {rect.x, rect.y, rect.width, rect.height},
                                              e.width / std::max(e.height, 1.0));
  return drawDeviceFrame(image, item.device->kind, {device.x, device.y, device.width, device.height}, H, reveal,
                         opacity);
}

// Any other item placed in its keyed box and turned about the box's centre.
picture::Picture placedPicture(CompositorCaches& caches, const picture::Picture& image, const TrackItem& item,
                               const KeyedPlacement& keyed, double opacity, bool pushedIn, double W, double H) {
  TrackItem placedItem = item;
  placedItem.box = keyed.box;
  // A picture without a grade (whose grain moves) is placed the same wherever
  // its box is: its corners and fade are drawn on the kept pixels.
  const bool still = item.kind == TrackItem::Kind::image && !(item.grade && !item.grade->isNeutral()) && !pushedIn;
  picture::Picture placed;
  if (still) {
    const LayoutRect rect = boxRect(keyed.box, W, H);
    const auto pixels =
        caches.placedStill(item.id,
                           fmt::format("{} {} {} {} {} {} {}", keyed.box.x, keyed.box.y, keyed.box.w, keyed.box.h,
                                       static_cast<int>(item.fit), W, H),
                           [&] { return placedPixels(image, item.fit != TrackItem::Fit::contain, rect, H); });
    if (pixels) placed = roundedAndFaded(*pixels, itemCornerRadius(placedItem, rect), opacity);
  } else {
    placed = placeItem(image, placedItem, opacity, W, H);
  }
  if (placed.isEmpty()) return placed;
  if (std::abs(keyed.rotation) > kSmallestRotation) {
    const double cx = keyed.box.x * W, cy = (1 - keyed.box.y) * H;
    placed = placed.transformed(picture::Affine::translation(-cx, -cy)
                                    .followedBy(picture::Affine::rotation(-keyed.rotation * std::numbers::pi / 180))
                                    .followedBy(picture::Affine::translation(cx, cy)));
  }
  return placed;
}

}  // namespace

picture::Picture FrameStages::overlayItems(CompositorCaches& caches, const picture::Picture& frame,
                                           const CompositionPlan& plan, double atMs,
                                           const std::optional<picture::Picture>& calloutMatte,
                                           const TrackFrames& trackFrame) {
  const Timeline& timeline = plan.document.timeline;
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const double editMs = timeline.durationMs();
  const DeviceGrid grid = deviceGrid(timeline, editMs, atMs, W, H);

  picture::Picture F = frame;
  for (const auto& track : timeline.tracks) {
    if (!isDrawnTrack(track)) continue;
    for (const auto& item : track.items) {
      const auto span = visibleSpan(item, timeline, editMs, atMs);
      if (!span) continue;
      const double fade = itemFade(item, *span, atMs);
      if (item.kind == TrackItem::Kind::mask) {
        F = drawMaskItem(F, item, fade * item.opacity, W, H);
        continue;
      }
      std::optional<picture::Picture> image = itemPicture(caches, item, plan, atMs, *span, trackFrame, W, H);
      if (!image || image->isEmpty()) continue;
      if (item.grade && !item.grade->isNeutral()) {
        const auto cube = plan.itemCubes.find(item.id);
        image = applyGrade(*image, *item.grade, cube == plan.itemCubes.end() ? nullptr : cube->second, atMs / 1000);
      }
      const double r = atMs - span->start;
      const bool pushedIn = item.kind == TrackItem::Kind::image && item.parallax.value_or(false);
      if (pushedIn)
        if (const auto depth = caches.parallaxDepth(item, *image))
          image = applyParallax(*image, *depth, r / std::max(span->end - span->start, 1.0));
      const KeyedPlacement keyed = keyedPlacement(item, r);
      const double opacity = fade * item.opacity * keyed.opacity;

      if (item.device) {
        const picture::Picture drawn = deviceItem(*image, item, keyed, r, opacity, grid, W, H);
        if (!drawn.isEmpty()) F = behindThePerson(caches, F, drawn.composited(F), item, plan, atMs, calloutMatte);
        continue;
      }
      const picture::Picture placed = placedPicture(caches, *image, item, keyed, opacity, pushedIn, W, H);
      if (placed.isEmpty()) continue;
      F = behindThePerson(caches, F, placed.composited(F), item, plan, atMs, calloutMatte);
    }
  }
  return F;
}

}  // namespace brevanto
