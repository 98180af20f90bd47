#pragma once
// Thread: any. A captured picture: a camera's in NV12 (4:2:0, a luma plane and one
// plane of interleaved chroma pairs, video range), the form in which frames travel
// from a camera to its consumers, or the screen's in BGRA (one plane of 4 bytes a
// pixel: blue, green, red and an unused fourth, full range), as the X server hands
// it over. Frames are shared, never copied: every consumer holds the same buffer,
// and a pool takes it back when the last one lets go.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brevanto {

class PixelBuffer {
 public:
  enum class Format { nv12, bgra };

  PixelBuffer(int width, int height);  // NV12 in memory of its own; both even and positive
  // BGRA rows of `stride` bytes in memory that the caller owns and keeps for the
  // buffer's life (the screen grabber's shared-memory segments).
  PixelBuffer(int width, int height, int stride, std::uint8_t* pixels);
  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  Format format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // BGRA: the one plane, rows `stride()` bytes apart.
  std::uint8_t* pixels() { return data_; }
  const std::uint8_t* pixels() const { return data_; }
  int stride() const { return stride_; }
  // Luma rows of `width()` bytes, `lumaStride()` apart; chroma rows of `width()`
  // bytes (width/2 pairs of U, V), height/2 of them, `chromaStride()` apart.
  std::uint8_t* luma() { return data_; }
  const std::uint8_t* luma() const { return data_; }
  std::uint8_t* chroma() { return data_ + chromaOffset_; }
  const std::uint8_t* chroma() const { return data_ + chromaOffset_; }
  int lumaStride() const { return stride_; }
  int chromaStride() const { return stride_; }

 private:
  Format format_ = Format::nv12;
  int width_;
  int height_;
  int stride_;
  std::size_t chromaOffset_ = 0;
  std::uint8_t* data_;
  bool owned_ = true;
};

using PixelBufferRef = std::shared_ptr<const PixelBuffer>;

// Buffers of one size, reused: a buffer released by its last holder goes back to
// the pool instead of being freed, so a running camera allocates only while its
// consumers hold more frames than ever before.
class PixelBufferPool {
 public:
  PixelBufferPool(int width, int height);
  ~PixelBufferPool();
  PixelBufferPool(const PixelBufferPool&) = delete;
  PixelBufferPool& operator=(const PixelBufferPool&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // A buffer to fill; its contents are whatever it last held.
  std::shared_ptr<PixelBuffer> acquire();
  // How many buffers the pool has made so far.
  long created() const;

 private:
  struct Shared;
  int width_;
  int height_;
  std::shared_ptr<Shared> shared_;
};

// One delivered camera frame: its picture (none when the device gave no picture)
// and when it was taken, in nanoseconds of the host clock (CLOCK_MONOTONIC).
struct CameraSample {
  PixelBufferRef pixelBuffer;
  std::int64_t presentationTimeNs = 0;
};

// The host clock's current time in nanoseconds (CLOCK_MONOTONIC).
std::int64_t hostTimeNs();

}  // namespace brevanto
