#pragma once
// Thread: any; a raster is written by the one render that makes it and only read
// afterwards. A block of float32 RGBA pixels (premultiplied, linear light) placed at
// whole-pixel bounds of the picture plane; row 0 is the lowest row (y grows upwards).
// Rows start on 64-byte boundaries so the pixel loops vectorise.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/Color.h"
#include "picture/Geometry.h"

namespace brevanto::picture {

class Raster {
 public:
  Raster() = default;
  // A transparent raster over the bounds.
  explicit Raster(IRect bounds);
  // A raster over the bounds whose pixels the caller writes, every one, before any is read.
  struct Uninitialized {};
  Raster(IRect bounds, Uninitialized);

  const IRect& bounds() const { return bounds_; }
  int width() const { return bounds_.width; }
  int height() const { return bounds_.height; }
  // Floats from one row to the next.
  std::ptrdiff_t stride() const { return stride_; }

  // The row at plane height y (bounds().y <= y < bounds().maxY()), pixel bounds().x first.
  float* row(int y) { return data_.get() + (y - bounds_.y) * stride_; }
  const float* row(int y) const { return data_.get() + (y - bounds_.y) * stride_; }
  // The pixel at plane position (x, y); transparent outside the bounds.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, Color c);

  // The same pixels placed elsewhere on the plane (shared, not copied): only for
  // rasters nobody writes any more.
  Raster sharedAt(int x, int y) const;

  Raster(Raster&&) = default;
  Raster& operator=(Raster&&) = default;
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

 private:
  IRect bounds_;
  std::ptrdiff_t stride_ = 0;
  std::shared_ptr<float> data_;
};

// Bytes from the pool of rasters' pixel blocks, for other large buffers drawn again
// and again at one size (frames): a fresh block from the system costs a fault and a
// clearing a page, more than drawing into it.
struct PooledBytesRelease {
  std::size_t capacity = 0;
  void operator()(std::uint8_t* p) const;
};
using PooledBytes = std::unique_ptr<std::uint8_t[], PooledBytesRelease>;
PooledBytes pooledBytes(std::size_t bytes);

// Rasters' pixel blocks are kept for reuse when freed, up to a bound; this gives
// those kept back to the system, for the end of long work such as an export.
void releaseKeptBlocks();

// The bytes of the blocks kept for reuse at this moment.
std::size_t keptBlockBytes();

}  // namespace brevanto::picture
