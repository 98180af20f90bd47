#include "looks/PictureImages.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "picture/qt/PictureFiles.h"

namespace brevanto {

using namespace picture;

namespace {

std::mutex gLock;
std::map<std::string, Picture>& cache() {
  static std::map<std::string, Picture> pictures;
  return pictures;
}

}  // namespace

std::optional<Picture> pictureImage(const std::string& path) {
  {
    std::lock_guard lock(gLock);
    if (auto it = cache().find(path); it != cache().end()) return it->second;
  }
  auto pixels = readPictureFile(path);
  if (!pixels) return std::nullopt;
  Picture image = Picture::raster(std::move(*pixels));
  if (image.isEmpty()) return std::nullopt;
  std::lock_guard lock(gLock);
  cache().insert_or_assign(path, image);
  return image;
}

std::size_t pictureCacheCount() {
  std::lock_guard lock(gLock);
  return cache().size();
}

Picture aspectFill(const Picture& image, const Rect& rect) {
  const Rect e = image.extent();
  if (e.isEmpty() || e.isInfinite() || rect.isEmpty()) return {};
  const double s = std::max(rect.width / e.width, rect.height / e.height);
  const Affine t = Affine::translation(-e.x, -e.y)
                       .followedBy(Affine::scale(s, s))
                       .followedBy(Affine::translation(rect.midX() - e.width * s / 2, rect.midY() - e.height * s / 2));
  return image.transformed(t).cropped(rect);
}

}  // namespace brevanto
