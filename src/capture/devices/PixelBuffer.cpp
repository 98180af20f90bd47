/*
 * Allocates and recycles picture memory and reads the monotonic clock. The pool hands out buffers
 * whose deleter puts them back on a free list. That list sits in a separate object with its own
 * mutex, which the pool owns and the deleters only watch, so a buffer may be released on another
 * thread or after the pool is gone.
 */
#include "capture/devices/PixelBuffer.h"

#include <time.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace brevanto {

namespace {

constexpr int kAlignment = 64;  // rows start on cache lines, as the SIMD scalers like
// Limits the idle buffers, not those in use: if ten are out and all come back, eight are kept and
// two freed.
constexpr std::size_t kKeptFree = 8;

// Rounds up to a multiple of 64: a width of 1366 gives 1408, while 1920 stays as it is.
int alignedStride(int width) { return (width + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

PixelBuffer::PixelBuffer(int width, int height) : width_(width), height_(height), stride_(alignedStride(width)) {
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
    throw std::invalid_argument("an NV12 picture needs an even, positive size");
  // The chroma plane follows the luma plane directly. At 1280 by 720 it starts at byte 921600 and
  // adds 460800, 1382400 in all.
  chromaOffset_ = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height);
  const std::size_t bytes = chromaOffset_ + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height / 2);
  data_ =
      static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment));
  if (data_ == nullptr) throw std::bad_alloc();
}

PixelBuffer::PixelBuffer(int width, int height, int stride, std::uint8_t* pixels)
    : format_(Format::bgra), width_(width), height_(height), stride_(stride), data_(pixels), owned_(false) {
  if (width <= 0 || height <= 0 || stride < width * 4 || pixels == nullptr)
    throw std::invalid_argument("a BGRA picture needs a positive size and rows of at least 4 bytes a pixel");
}

PixelBuffer::~PixelBuffer() {
  if (owned_) std::free(data_);
}

struct PixelBufferPool::Shared {
  std::mutex mutex;
  std::vector<std::unique_ptr<PixelBuffer>> free;
  long created = 0;
};

PixelBufferPool::PixelBufferPool(int width, int height)
    : width_(width), height_(height), shared_(std::make_shared<Shared>()) {}

PixelBufferPool::~PixelBufferPool() = default;

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire() {
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->free.empty()) {
      buffer = std::move(shared_->free.back());
      shared_->free.pop_back();
    } else {
      ++shared_->created;
    }
  }
  if (!buffer) buffer = std::make_unique<PixelBuffer>(width_, height_);
  // Buffers outliving the pool are simply freed.
  std::weak_ptr<Shared> home = shared_;
  return std::shared_ptr<PixelBuffer>(buffer.release(), [home](PixelBuffer* b) {
    // Owning the buffer first frees it on every path that does not store it. Being declared
    // outside the lock's scope, it is freed after the mutex is released.
    std::unique_ptr<PixelBuffer> owned(b);
    if (auto shared = home.lock()) {
      std::lock_guard lock(shared->mutex);
      if (shared->free.size() < kKeptFree) shared->free.push_back(std::move(owned));
    }
  });
}

long PixelBufferPool::created() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->created;
}

std::int64_t hostTimeNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, so the product is computed in 64 bits.
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace brevanto
