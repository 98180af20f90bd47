/*
 * Draws the caption page due at a moment over the canvas and keeps the drawn bitmap for later
 * frames. The page and its spoken word are found first, then the bitmap is fetched or drawn, and
 * only then is it animated, moved and faded for this one frame. Changes that depend on the moment
 * stay out of the cache, so one drawing serves many frames. The moves follow the entrance because
 * they measure the picture as it then stands. Positions are in canvas pixels, with y growing
 * upwards.
 */
#include "compositor/CaptionStage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "compositor/LayoutGeometry.h"
#include "log/EditorLog.h"
#include "looks/CaptionRenderer.h"
#include "model/captions/CaptionEmphasis.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"

namespace brevanto {

namespace {

// Shares of the canvas height.
constexpr double kCameraGap = 0.02;
constexpr double kClearGap = 0.02;
constexpr double kRoomBelow = 0.05;
// A camera band along the bottom: its width and the height it stays under.
constexpr double kBandWidth = 0.98;
constexpr double kBandHeight = 0.9;

// A time as a decimal number, whole ones with ".0".
std::string decimal(double ms) {
  return ms == std::trunc(ms) && std::abs(ms) < 1e15 ? fmt::format("{:.1f}", ms) : fmt::format("{}", ms);
}

// Mixing in the shifted seed makes the order of the values count, so swapped colours do not simply
// cancel out.
void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

template <class T>
void combineOptional(std::size_t& seed, const std::optional<T>& v) {
  // Adding 1 keeps a present value whose hash is 0, as word 0 has where integers hash to
  // themselves, apart from an absent one.
  combine(seed, v ? std::hash<T>{}(*v) + 1 : 0);
}

void combineColour(std::size_t& seed, const std::optional<RGBA>& c) {
  combine(seed, c.has_value());
  if (c)
    for (double v : {c->r, c->g, c->b, c->a}) combine(seed, std::hash<double>{}(v));
}

// The caption's own 8-bit pixels as a picture at its place on the canvas, drawn
// with `k` pixels per canvas pixel.
PlacedCaption placed(CaptionRenderer::Rendered rendered, double k) {
  // The picture reads these pixels in place and holds the shared pointer as their owner. The
  // conversion may reallocate them, so it comes before their size and address are taken.
  auto image = std::make_shared<QImage>(std::move(rendered.image));
  // The engine reads straight alpha.
  image->convertTo(QImage::Format_RGBA8888);
  PlacedCaption out;
  out.bytes = static_cast<std::size_t>(image->sizeInBytes());
  out.image = picture::rgba8Picture({image->width(), image->height(),
                                     static_cast<std::ptrdiff_t>(image->bytesPerLine()), image->constBits(), image})
                  .translated(rendered.origin.x, rendered.origin.y);
  // Scaling about the canvas origin shrinks the place along with the size: with k = 2 a page drawn
  // at (200, 100) lands at (100, 50).
  if (k != 1) out.image = out.image.transformed(picture::Affine::scale(1 / k, 1 / k));
  out.center = {rendered.center.x / k, rendered.center.y / k};
  return out;
}

picture::Picture scaledAbout(const picture::Picture& image, double s, double cx, double cy) {
  // The point (cx, cy) stays where it is: at s = 0.9 about cx = 500, an edge at 300 moves to 320.
  return image.transformed(picture::Affine::translation(-cx, -cy)
                               .followedBy(picture::Affine::scale(s, s))
                               .followedBy(picture::Affine::translation(cx, cy)));
}

bool overlaps(const picture::Rect& a, const picture::Rect& b) { return !a.intersected(b).isEmpty(); }

}  // namespace

std::size_t CaptionKey::Hash::operator()(const CaptionKey& k) const {
  std::size_t seed = std::hash<std::string>{}(k.page);
  combineOptional(seed, k.spoken);
  const CaptionStyle& s = k.style;
  combine(seed, std::hash<std::string>{}(s.preset));
  combine(seed, std::hash<double>{}(s.size));
  combine(seed, s.position ? static_cast<std::size_t>(*s.position) + 1 : 0);
  combineOptional(seed, s.fontID);
  combineColour(seed, s.textColor);
  combineColour(seed, s.accentColor);
  combineOptional(seed, s.emphasis);
  combine(seed, s.emphasized ? s.emphasized->size() + 1 : 0);
  if (s.emphasized)
    for (const auto& w : *s.emphasized) combine(seed, std::hash<std::string>{}(w));
  combine(seed, s.entrance ? static_cast<std::size_t>(*s.entrance) + 1 : 0);
  combineOptional(seed, s.y);
  combineOptional(seed, s.words);
  combine(seed, std::hash<int>{}(k.width));
  combine(seed, std::hash<int>{}(k.height));
  return seed;
}

const PlacedCaption* CaptionCache::find(const CaptionKey& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

const PlacedCaption& CaptionCache::insert(CaptionKey key, PlacedCaption entry) {
  // A full cache is emptied whole, which ends every pointer handed out before. An entry larger
  // than kBytes by itself is still kept, until the next insert.
  if (entries_.size() >= kEntries || bytes_ + entry.bytes > kBytes) {
    entries_.clear();
    bytes_ = 0;
  }
  bytes_ += entry.bytes;
  return entries_.insert_or_assign(std::move(key), std::move(entry)).first->second;
}

picture::Picture fadedImage(const picture::Picture& image, double opacity) {
  picture::ColorMatrix m;
  m.a = {0, 0, 0, static_cast<float>(std::clamp(opacity, 0.0, 1.0))};
  return picture::colorMatrix(image, m);
}

picture::Picture captionEntranceTransform(const picture::Picture& image, const CaptionLook& look, double cx, double cy,
                                          double a) {
  using E = CaptionLook::Entrance;
  double d = 0;
  switch (look.entrance) {
    case E::none:
      return image;
    case E::fade:
      d = 140;
      break;
    case E::pop:
      d = 140;
      break;
    case E::bounce:
      d = 420;
      break;
    case E::slideUp:
      d = 220;
      break;
    case E::drop:
      d = 300;
      break;
    case E::stomp:
      d = 180;
      break;
    case E::wipe:
      d = 260;
      break;
    case E::blur:
      d = 220;
      break;
  }
  // Before the page's start, after the entrance's d milliseconds, or for a time that is not a
  // number, the picture is shown as drawn.
  if (!(a >= 0) || a >= d) return image;
  const double p = a / d;
  // Fast at first, then settling: halfway through, p = 0.5 gives e = 0.875, so a pop stands at
  // 0.9875 of its size and is already opaque.
  const double e = 1 - std::pow(1 - p, 3);
  const picture::Rect extent = image.extent();
  switch (look.entrance) {
    case E::none:
      return image;
    case E::fade:
      return fadedImage(image, e);
    case E::pop:
      return fadedImage(scaledAbout(image, 0.9 + 0.1 * e, cx, cy), std::min(1.0, 1.5 * e));
    case E::bounce: {
      // A damped swing: it starts at 0.7, overshoots to about 1.09 near p = 0.24, and ends within
      // 0.002 of full size, so leaving the entrance shows no jump.
      const double s = 1 - 0.3 * std::exp(-5 * p) * std::cos(13 * p);
      return fadedImage(scaledAbout(image, s, cx, cy), std::min(1.0, 5 * p));
    }
    case E::slideUp:
      // Starts 0.6 of the page's height below its place and rises into it.
      return fadedImage(image.translated(0, -0.6 * extent.height * (1 - e)), e);
    case E::drop: {
      // Runs from 0 to 1 but passes 1 on the way: at p = 0.7 it is about 1.05, so the page falls
      // slightly below its place and comes back up.
      const double f = 1 + 2.2 * std::pow(p - 1, 3) + 1.2 * std::pow(p - 1, 2);
      return fadedImage(image.translated(0, 0.8 * extent.height * (1 - f)), std::min(1.0, 4 * p));
    }
    case E::stomp:
      return fadedImage(scaledAbout(image, 1.6 - 0.6 * e, cx, cy), std::min(1.0, 3 * p));
    case E::wipe:
      // Uncovers the page from its left edge; the visible width grows with e.
      return image.cropped({extent.x, extent.y, e * extent.width, extent.height});
    case E::blur: {
      const double sigma = 12 * (1 - e);
      return fadedImage(sigma > 0.3 ? picture::gaussianBlur(image, sigma) : image, e);
    }
  }
  return image;
}

// Gives the vertical move that takes the caption off R, or 0 when they do not overlap. Below R is
// tried first. With H = 1000, R from 300 to 500 and a caption from 350 to 450, the move is -170,
// putting its top at 280. Had R begun at 150, only 30 would remain beneath the caption, less than
// the 50 required, so it would go above R instead.
double captionClearance(const picture::Rect& extent, const picture::Rect& R, double H) {
  if (!overlaps(extent, R)) return 0;
  const double gap = kClearGap * H;
  if (R.y - gap - extent.height >= kRoomBelow * H) return R.y - gap - extent.maxY();
  return gap + R.maxY() - extent.y;
}

picture::Picture drawCaptions(CaptionCache& cache, const picture::Picture& canvas, const CompositionPlan& plan,
                              const CaptionStyle& style, const std::optional<picture::Rect>& keepClear, double t,
                              double opacity, double sharpness) {
  // 1. The page on screen: the first that ends after t, when it has begun.
  const auto& pages = plan.captions;
  // The binary search needs the pages in order of their ends. A page shows from its start up to,
  // but not including, its end.
  const auto page =
      std::upper_bound(pages.begin(), pages.end(), t, [](double at, const CaptionPage& p) { return at < p.endMs; });
  if (page == pages.end() || t < page->startMs) return canvas;

  // 2, 3. The look and the word being spoken.
  const CaptionLook look = plan.captionLook ? *plan.captionLook : style.look();
  // Searching from the last word back finds the latest one begun, which stays current through a
  // pause. It is unset before the first word, and for line animation, where all moments of a page
  // can then share one drawing.
  std::optional<int> spoken;
  if (look.animation != CaptionLook::Animation::line)
    for (std::size_t i = page->words.size(); i-- > 0;)
      if (page->words[i].startMs <= t) {
        spoken = static_cast<int>(i);
        break;
      }

  // 4-6. The page drawn, from the cache or once now.
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  // Sharpness only ever adds pixels; a value of 1 or less, or one that is not finite, draws at
  // canvas size.
  const double k = std::isfinite(sharpness) && sharpness > 1 ? sharpness : 1.0;
  const double drawnW = W * k, drawnH = H * k;
  CaptionKey key{fmt::format("{}-{}-{}", decimal(page->startMs), decimal(page->endMs), page->text()), spoken, style,
                 static_cast<int>(drawnW), static_cast<int>(drawnH)};
  const PlacedCaption* entry = cache.find(key);
  if (entry == nullptr) {
    try {
      std::set<int> emphasized;
      if (style.emphasis.value_or(false)) {
        std::vector<std::string> texts;
        for (const auto& w : page->words) texts.push_back(w.text);
        emphasized = emphasizedWordIndices(texts, style.emphasized.value_or(std::vector<std::string>{}));
      }
      // Counted before the attempt, so a failed drawing counts too. Failures are not cached: the
      // frame goes out without its caption and the next one tries again.
      cache.countDrawing();
      auto rendered = CaptionRenderer::render(*page, spoken, look, emphasized, drawnW, drawnH);
      if (!rendered) return canvas;
      entry = &cache.insert(std::move(key), placed(std::move(*rendered), k));
    } catch (const std::bad_alloc&) {
      logEditorError("Captions: not enough memory to draw a caption page");
      return canvas;
    }
  }

  // 7. The entrance, once per page.
  picture::Picture image =
      captionEntranceTransform(entry->image, look, entry->center.x, entry->center.y, t - page->startMs);

  // 8. Clear of the camera, unless placed by hand.
  if (!style.y)
    if (const auto C = cameraRect(plan, t)) {
      const picture::Rect e = image.extent();
      // A camera band along the bottom, with no position chosen, gets the caption centred on its
      // top edge. Otherwise a caption is lifted only if it overlaps the camera and its middle lies
      // below the camera's top.
      double dy = 0;
      if (!style.position && C->width >= kBandWidth * W && C->y < 1 && C->height < kBandHeight * H)
        dy = C->maxY() - e.midY();
      else if (overlaps(e, *C) && C->maxY() > e.midY()) {
        // Brings the caption's bottom to the gap above the camera: with H = 1000, a camera top at
        // 400 and a caption bottom at 100, it rises by 320.
        const double up = C->maxY() + kCameraGap * H - e.y;
        // A camera that reaches the top leaves no room above it: lifted there the
        // caption would be cut off by the frame's edge, so it stays over the camera.
        if (e.maxY() + up <= H) dy = up;
      }
      if (dy != 0) image = image.translated(0, dy);
    }

  // 9. Off the rectangle to keep clear.
  if (keepClear)
    if (const double dy = captionClearance(image.extent(), *keepClear, H); dy != 0) image = image.translated(0, dy);

  // 10, 11. Faded, over the canvas.
  if (opacity < 1) image = fadedImage(image, opacity);
  return image.composited(canvas);
}

}  // namespace brevanto
