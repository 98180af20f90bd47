#pragma once
// Thread: any. A picture: an immutable, cheap-to-copy recipe that is evaluated only
// over the region a render asks for, with the meaning of Core Image's images:
// - an extent (the rectangle outside which the picture is transparent), which may
//   be empty (the empty picture) or infinite (generators, constant colours);
// - cropping, clamping to the extent (edge pixels repeated outward), affine
//   transforms (folded into one; whole-pixel moves never resample; other
//   transforms sample bilinearly), compositing source over background.
// Pixels are float32 RGBA, premultiplied, linear light with sRGB primaries.
// Filters, generators and blends are free functions in picture/Filters.h.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/Color.h"
#include "picture/Geometry.h"
#include "picture/Raster.h"
#include "picture/ThreadPool.h"

namespace brevanto::picture {

class Node;

class Picture {
 public:
  // The empty picture.
  Picture() = default;
  explicit Picture(std::shared_ptr<const Node> node);

  // A colour everywhere (infinite extent).
  static Picture color(Color c);
  // A bitmap at its raster's bounds.
  static Picture raster(std::shared_ptr<const Raster> pixels);
  static Picture raster(Raster&& pixels);

  Rect extent() const;
  bool isEmpty() const { return node_ == nullptr; }

  Picture cropped(const Rect& r) const;
  // Infinite: every pixel outside the extent takes the value of the nearest edge pixel.
  Picture clampedToExtent() const;
  Picture transformed(const Affine& t) const;
  Picture translated(double dx, double dy) const { return transformed(Affine::translation(dx, dy)); }
  // This picture over a background (source over).
  Picture composited(const Picture& background) const;

  const std::shared_ptr<const Node>& node() const { return node_; }

 private:
  std::shared_ptr<const Node> node_;
};

// Evaluates a picture over a whole-pixel region, splitting rows over the pool.
Raster render(const Picture& picture, const IRect& region, ThreadPool& pool = ThreadPool::shared());
// Over the pixels its extent touches; an infinite picture gives an empty raster.
Raster render(const Picture& picture, ThreadPool& pool = ThreadPool::shared());
// Renders once over the extent and gives the result as a bitmap picture, so later
// renders read pixels instead of evaluating the recipe again.
Picture rasterized(const Picture& picture, ThreadPool& pool = ThreadPool::shared());

// The picture made whole once in each render that needs it (over the part needed)
// and read from there: for a picture several parts of one recipe read, which would
// otherwise each make its rows again. A finite extent only; others are given back.
Picture held(const Picture& picture);

// Evaluates a picture over a region straight into 8-bit sRGB rows (straight alpha,
// top row first), without holding the whole region in floats.
void renderRgba8(const Picture& picture, const IRect& region, std::uint8_t* pixels, std::ptrdiff_t bytesPerRow,
                 ThreadPool& pool = ThreadPool::shared());

// 8-bit YUV 4:2:0 planes (BT.709 matrix, video range, from the sRGB levels; opacity
// dropped, so transparent pixels are black), top row first. A chroma sample is the
// mean of its 2 x 2 pixels.
struct Yuv420Planes {
  std::uint8_t* y = nullptr;
  std::ptrdiff_t yBytesPerRow = 0;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  std::ptrdiff_t chromaBytesPerRow = 0;
};

// Evaluates a picture over a region of even width and height straight into YUV
// 4:2:0 planes, each row converted once on its way out.
void renderYuv420(const Picture& picture, const IRect& region, const Yuv420Planes& planes,
                  ThreadPool& pool = ThreadPool::shared());

// Both 8-bit renders copy the parts of a frame where only a bitmap shows under
// crops and composites (a kept backdrop, say) from that bitmap's own conversion,
// made once when first needed, instead of converting its pixels again each frame.

// The picture under an axis-aligned transform (scales, mirrors and moves), with the
// transform moved down through compositing, masks, crops and point operations to
// the sources, so each source is resampled once, straight to the new size, instead
// of a whole intermediate being resampled: the way to scale a finished frame or
// place a large picture. Sources shrunk far (kFilterBelowScale in picture/Node.h)
// are filtered with Lanczos, others sampled bilinearly; Lanczos scales take the
// transform into their own (or, shrinking a source that samples itself, become
// sampling of it).
// Close to transforming the finished picture, not equal to it; other transforms
// fall back to transformed().
Picture resampled(const Picture& picture, const Affine& t);

}  // namespace brevanto::picture
