#include "picture/Raster.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace brevanto::picture {

Raster::Raster(IRect bounds) : Raster(bounds, Uninitialized{}) {
  if (data_) std::memset(data_.get(), 0, static_cast<std::size_t>(stride_) * bounds_.height * sizeof(float));
}

Raster::Raster(IRect bounds, Uninitialized) : bounds_(bounds) {
  if (bounds_.isEmpty()) {
    bounds_ = {bounds.x, bounds.y, 0, 0};
    return;
  }
  stride_ = (static_cast<std::ptrdiff_t>(bounds_.width) * 4 + 15) / 16 * 16;
  const std::size_t bytes = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(bounds_.height) * sizeof(float);
  void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
  if (p == nullptr) throw std::bad_alloc();
  data_ = std::shared_ptr<float>(static_cast<float*>(p), [](float* q) { std::free(q); });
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
