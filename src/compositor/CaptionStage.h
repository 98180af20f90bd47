#pragma once
// Thread: the compositor's serial queue, the only place a compositor's caption cache
// is read or written. The caption stage of a frame: the page on screen at the
// output time, drawn once per page (or per spoken word) by the caption renderer
// and kept in a cache bounded by entries and bytes, entering with its look's
// animation, moved clear of the camera and of a rectangle to keep clear (the
// speaker's face), faded, and composited over the canvas.
//
// Geometry in canvas pixels, origin at the bottom left, y up.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "compositor/CompositionPlan.h"
#include "model/looks/CaptionLook.h"
#include "model/looks/CaptionStyle.h"
#include "picture/Picture.h"

namespace brevanto {

// One drawn state of a page.
struct CaptionKey {
  std::string page;           // start, end and text joined by "-"
  std::optional<int> spoken;  // the spoken word; absent for whole lines and before the first word
  CaptionStyle style;
  int width = 0;  // the canvas, truncated
  int height = 0;

  bool operator==(const CaptionKey&) const = default;
  struct Hash {
    std::size_t operator()(const CaptionKey& key) const;
  };
};

// A drawn page, already at its place on the canvas.
struct PlacedCaption {
  picture::Picture image;
  picture::Point center;
  std::size_t bytes = 0;  // of its 8-bit pixels
};

class CaptionCache {
 public:
  static constexpr std::size_t kEntries = 97;
  // Drawn pages are as wide as the canvas: a byte bound keeps large canvases from
  // holding 97 of them.
  static constexpr std::size_t kBytes = 32u << 20;

  const PlacedCaption* find(const CaptionKey& key) const;
  // Stores an entry, first emptying the cache whole when it holds kEntries entries
  // or the entry would take it past kBytes.
  const PlacedCaption& insert(CaptionKey key, PlacedCaption entry);

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  // How many times a page was drawn, since the cache was made.
  std::size_t drawn() const { return drawn_; }
  void countDrawing() { ++drawn_; }

 private:
  std::unordered_map<CaptionKey, PlacedCaption, CaptionKey::Hash> entries_;
  std::size_t bytes_ = 0;
  std::size_t drawn_ = 0;
};

// The caption over the canvas at output time `atMs`, or the canvas itself when no
// caption shows (no page then, or nothing could be drawn). `keepClear` is a
// rectangle the caption moves off; `opacity` fades it (1: as drawn). `sharpness`
// is how many pixels the page is drawn with per canvas pixel (the output's scale
// when the canvas is enlarged to it), so its text is laid out and drawn at the
// size it is seen; places and moves stay in canvas pixels.
picture::Picture drawCaptions(CaptionCache& cache, const picture::Picture& canvas, const CompositionPlan& plan,
                              const CaptionStyle& style, const std::optional<picture::Rect>& keepClear, double atMs,
                              double opacity, double sharpness = 1);

// The placed caption as its look's entrance shows it `sincePageMs` after the page
// started; unchanged before the start and from the end of the entrance on.
picture::Picture captionEntranceTransform(const picture::Picture& image, const CaptionLook& look, double centerX,
                                          double centerY, double sincePageMs);

// The picture with every premultiplied component scaled by the opacity.
picture::Picture fadedImage(const picture::Picture& image, double opacity);

// The vertical move that takes a caption's extent off the rectangle: 0 when they do
// not overlap; below the rectangle, one gap (2 % of the height) under it, when there
// is room (5 % of the height left below); else one gap above it.
double captionClearance(const picture::Rect& extent, const picture::Rect& avoiding, double canvasHeight);

}  // namespace brevanto
