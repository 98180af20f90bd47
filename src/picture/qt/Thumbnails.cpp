#include "picture/qt/Thumbnails.h"

#include <map>
#include <mutex>

#include "picture/qt/PictureFiles.h"

namespace brevanto::picture {

namespace {

struct Cache {
  std::mutex mutex;
  std::map<std::filesystem::path, QImage> images;
};

Cache& cache() {
  static Cache shared;
  return shared;
}

}  // namespace

QImage thumbnailImage(const std::filesystem::path& file, int largestSide) {
  Cache& shared = cache();
  {
    const std::lock_guard lock(shared.mutex);
    if (const auto it = shared.images.find(file); it != shared.images.end()) return it->second;
  }
  QImage image;
  try {
    PictureReadOptions options;
    options.largestSide = largestSide;
    image = toQImage(readPicture(file, options));
  } catch (const Error&) {
    return {};
  }
  if (image.isNull()) return {};
  const std::lock_guard lock(shared.mutex);
  return shared.images.emplace(file, std::move(image)).first->second;
}

void forgetThumbnail(const std::filesystem::path& file) {
  Cache& shared = cache();
  const std::lock_guard lock(shared.mutex);
  shared.images.erase(file);
}

}  // namespace brevanto::picture
