#include "picture/Raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace brevanto::picture {

namespace {

// Large pixel blocks freed by one render come back for the next one of about the
// same size: frames ask for the same sizes over and over, and fresh pages from the
// system cost a fault and a clearing each, more than the filters reading them.
// They are mapped from the system themselves, not taken from the allocator's
// heaps, so that one dropped goes back to the system at once instead of staying in
// the heap of whichever thread freed it.
class BlockCache {
 public:
  static BlockCache& shared() {
    static BlockCache* cache = new BlockCache;  // outlives every raster, never destroyed
    return *cache;
  }

  // A block of at least `bytes` (a multiple of 64) aligned to 64 bytes; `capacity`
  // receives its true size.
  void* take(std::size_t bytes, std::size_t& capacity) {
    if (bytes < kSmallest) {
      void* p = std::aligned_alloc(64, bytes);
      if (p == nullptr) throw std::bad_alloc();
      capacity = bytes;
      return p;
    }
    void* found = nullptr;
    std::vector<Block> stale;
    {
      std::lock_guard lock(mutex_);
      ++takes_;
      for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
        if (it->bytes >= bytes && it->bytes - bytes <= bytes / 4) {
          found = it->data;
          capacity = it->bytes;
          held_ -= it->bytes;
          blocks_.erase(std::next(it).base());
          break;
        }
      // What no take has wanted for a while was left by work of another kind, such
      // as a backdrop drawn once in floats before the frames that copy it: kept,
      // it would weigh on the whole of an export for nothing.
      while (!blocks_.empty() && takes_ - blocks_.front().freedAt > kStaleTakes) dropOldest(stale);
    }
    for (const Block& b : stale) unmap(b.data, b.bytes);
    if (found != nullptr) return found;
    capacity = (bytes + kPage - 1) / kPage * kPage;
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }

  void give(void* p, std::size_t bytes) {
    if (bytes < kSmallest) return std::free(p);
    if (bytes > kMostHeld) return unmap(p, bytes);
    std::vector<Block> dropped;
    {
      std::lock_guard lock(mutex_);
      while (held_ + bytes > kMostHeld) dropOldest(dropped);
      blocks_.push_back({p, bytes, takes_});
      held_ += bytes;
    }
    for (const Block& b : dropped) unmap(b.data, b.bytes);
  }

  void releaseAll() {
    std::vector<Block> blocks;
    {
      std::lock_guard lock(mutex_);
      blocks.swap(blocks_);
      held_ = 0;
    }
    for (const Block& b : blocks) unmap(b.data, b.bytes);
  }

  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  static void unmap(void* p, std::size_t bytes) { ::munmap(p, bytes); }
  static constexpr std::size_t kPage = 4096;
  // Smaller blocks are served quickly by the allocator itself.
  static constexpr std::size_t kSmallest = std::size_t{1} << 20;
  // About four 1080p frames of float pixels, or one 4K frame: as many as a look
  // holds in flight frame after frame (the camera picture, a widened matte, a
  // blur, the layers mixed), and little enough not to weigh on a program's size.
  static constexpr std::size_t kMostHeld = std::size_t{128} << 20;
  // A frame takes a few blocks at most, so a block freed this many takes ago has
  // been passed over for tens of frames.
  static constexpr std::uint64_t kStaleTakes = 64;

  struct Block {
    void* data;
    std::size_t bytes;
    std::uint64_t freedAt;  // the count of takes when it was freed
  };
  std::mutex mutex_;
  std::vector<Block> blocks_;  // least recently freed first
  std::size_t held_ = 0;
  std::uint64_t takes_ = 0;  // of blocks from kSmallest up

  // Moves the least recently freed block to `into`, to be unmapped outside the lock.
  void dropOldest(std::vector<Block>& into) {
    into.push_back(blocks_.front());
    held_ -= blocks_.front().bytes;
    blocks_.erase(blocks_.begin());
  }
};

}  // namespace

Raster::Raster(IRect bounds) : Raster(bounds, Uninitialized{}) {
  if (data_) std::memset(data_.get(), 0, static_cast<std::size_t>(stride_) * bounds_.height * sizeof(float));
}

Raster::Raster(IRect bounds, Uninitialized) : bounds_(bounds) {
  if (bounds_.isEmpty()) {
    bounds_ = {bounds.x, bounds.y, 0, 0};
    return;
  }
  stride_ = (static_cast<std::ptrdiff_t>(bounds_.width) * 4 + 15) / 16 * 16;
  const std::size_t bytes =
      static_cast<std::size_t>(stride_) * static_cast<std::size_t>(bounds_.height) * sizeof(float);
  std::size_t capacity = 0;
  void* p = BlockCache::shared().take((bytes + 63) / 64 * 64, capacity);
  data_ =
      std::shared_ptr<float>(static_cast<float*>(p), [capacity](float* q) { BlockCache::shared().give(q, capacity); });
}

void releaseKeptBlocks() { BlockCache::shared().releaseAll(); }

std::size_t keptBlockBytes() { return BlockCache::shared().held(); }

void PooledBytesRelease::operator()(std::uint8_t* p) const {
  if (p != nullptr) BlockCache::shared().give(p, capacity);
}

PooledBytes pooledBytes(std::size_t bytes) {
  std::size_t capacity = 0;
  void* p = BlockCache::shared().take((std::max<std::size_t>(bytes, 1) + 63) / 64 * 64, capacity);
  return PooledBytes(static_cast<std::uint8_t*>(p), PooledBytesRelease{capacity});
}

Raster Raster::sharedAt(int x, int y) const {
  Raster r;
  r.bounds_ = {x, y, bounds_.width, bounds_.height};
  r.stride_ = stride_;
  r.data_ = data_;
  return r;
}

Color Raster::pixel(int x, int y) const {
  if (x < bounds_.x || y < bounds_.y || x >= bounds_.maxX() || y >= bounds_.maxY()) return {};
  const float* p = row(y) + 4 * (x - bounds_.x);
  return {p[0], p[1], p[2], p[3]};
}

void Raster::setPixel(int x, int y, Color c) {
  if (x < bounds_.x || y < bounds_.y || x >= bounds_.maxX() || y >= bounds_.maxY()) return;
  float* p = row(y) + 4 * (x - bounds_.x);
  p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

}  // namespace brevanto::picture
