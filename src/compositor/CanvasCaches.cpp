#include "compositor/CanvasCaches.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "looks/CanvasDrawing.h"
#include "picture/Raster.h"
#include "picture/Rgba8.h"

namespace brevanto {

using namespace picture;

namespace {

std::string sizeText(double w, double h) { return fmt::format("({}, {})", w, h); }

}  // namespace

// Kept as 8-bit sRGB rather than floats: a quarter of the memory for a picture
// held as long as the compositor, and every frame shows it in 8 bits anyway.
//
// Drawn in bands of rows: a drawing with a blur (the card's shadow) first makes
// the blurred rows whole in floats, which for the whole of a 1080p canvas at once
// is about 120 MB, as much as an export's encoder holds. Each band's blur reads a
// margin of rows again, and yet the bands take no longer than the whole, their
// floats staying in the caches.
CanvasCaches::CanvasCaches()
    : CanvasCaches([](const Picture& p) -> std::optional<Picture> {
        const Rect e = p.extent();
        if (e.isEmpty() || e.isInfinite()) return std::nullopt;
        const IRect b = e.pixelBounds();
        const std::ptrdiff_t bytesPerRow = 4 * static_cast<std::ptrdiff_t>(b.width);
        const auto bytes = keptPixelBytes(static_cast<std::size_t>(bytesPerRow) * b.height);
        constexpr int kBandRows = 128;
        // Rows top first: the band ending at row y + h starts b.maxY() - (y + h) rows in.
        for (int y = b.y; y < b.maxY(); y += kBandRows) {
          const int h = std::min(kBandRows, b.maxY() - y);
          renderRgba8(p, IRect{b.x, y, b.width, h}, bytes.get() + (b.maxY() - y - h) * bytesPerRow, bytesPerRow);
        }
        // The bands' float rows are sizes no frame asks for: kept for reuse, they
        // would hold tens of MiB for a 1080p canvas until frames had passed them over.
        releaseKeptBlocks();
        const Picture kept = rgba8Picture({b.width, b.height, bytesPerRow, bytes.get(), bytes, true});
        return kept.translated(b.x, b.y).cropped(e);
      }) {}

CanvasCaches::CanvasCaches(Rasterize rasterize) : rasterize_(std::move(rasterize)) {}

std::string CanvasCaches::backdropKey(const CanvasStyle& style, double width, double height) {
  return style.backdrop.description() + "-" + sizeText(width, height);
}

std::string CanvasCaches::baseKey(const CanvasStyle& style, CanvasStyle::Size screen, CanvasStyle::Size canvas) {
  return style.description() + "-" + sizeText(screen.width, screen.height) + "-" +
         sizeText(canvas.width, canvas.height);
}

void CanvasCaches::take(const DrawnCanvas& drawn) {
  if (!backdropCache_ && !drawn.backdropKey.empty()) backdropCache_ = Entry{drawn.backdropKey, drawn.backdrop};
  if (!baseCache_ && !drawn.baseKey.empty()) baseCache_ = Entry{drawn.baseKey, drawn.base};
}

DrawnCanvas CanvasCaches::draw(const CanvasStyle& style, CanvasStyle::Size screen, CanvasStyle::Size canvas) {
  CanvasCaches caches;
  DrawnCanvas drawn;
  if (style.screenFit != CanvasStyle::ScreenFit::fill) {
    drawn.base = caches.baseImage(style, screen, canvas);
    drawn.baseKey = baseKey(style, screen, canvas);
  }
  drawn.backdrop = caches.backdropImage(style, canvas.width, canvas.height);
  drawn.backdropKey = backdropKey(style, canvas.width, canvas.height);
  return drawn;
}

Picture CanvasCaches::keep(const Picture& drawing) {
  auto bitmap = rasterize_(drawing);
  return bitmap ? *bitmap : drawing;
}

Picture CanvasCaches::backdropImage(const CanvasStyle& style, double width, double height,
                                    const std::optional<Picture>& picture) {
  std::string key = backdropKey(style, width, height);
  if (backdropCache_ && backdropCache_->key == key) return backdropCache_->image;
  ++backdropDraws_;
  Picture image = keep(brevanto::backdropImage(style.backdrop, width, height, picture));
  backdropCache_ = Entry{std::move(key), image};
  return image;
}

Picture CanvasCaches::baseImage(const CanvasStyle& style, CanvasStyle::Size screen, CanvasStyle::Size canvas,
                                const std::optional<Picture>& picture) {
  std::string key = baseKey(style, screen, canvas);
  if (baseCache_ && baseCache_->key == key) return baseCache_->image;
  ++baseDraws_;
  const Picture backdrop = backdropImage(style, canvas.width, canvas.height, picture);
  const Picture clearScreen = Picture::color(Color::clear()).cropped({0, 0, screen.width, screen.height});
  Picture image = keep(place(style, clearScreen, backdrop, canvas).cropped({0, 0, canvas.width, canvas.height}));
  baseCache_ = Entry{std::move(key), image};
  return image;
}

}  // namespace brevanto
