#include "picture/qt/Thumbnails.h"

#include <limits>
#include <mutex>

#include <QCache>
#include <QString>

#include "picture/qt/PictureFiles.h"

namespace brevanto::picture {

namespace {

struct Cache {
  std::mutex mutex;
  QCache<QString, QImage> images{qsizetype(kThumbnailCacheBytes)};
};

Cache& cache() {
  static Cache shared;
  return shared;
}

QString keyOf(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

qsizetype costOf(const QImage& image) { return std::max<qsizetype>(1, image.sizeInBytes()); }

}  // namespace

QImage thumbnailImage(const std::filesystem::path& file, int largestSide) {
  Cache& shared = cache();
  const QString key = keyOf(file);
  {
    const std::lock_guard lock(shared.mutex);
    if (const QImage* hit = shared.images.object(key)) return *hit;
  }
  QImage image;
  try {
    PictureReadOptions options;
    options.largestSide = largestSide;
    options.embeddedPreview = true;
    // Straight from the decoder at its reduced size: no round trip through the
    // engine's float pixels, one cheap conversion to a format painters draw fast.
    image = readPictureImage(file, options);
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  } catch (const Error&) {
    return {};
  }
  if (image.isNull()) return {};
  const std::lock_guard lock(shared.mutex);
  // A picture larger than the whole limit is handed back without being kept.
  shared.images.insert(key, new QImage(image), costOf(image));
  return image;
}

void forgetThumbnail(const std::filesystem::path& file) {
  Cache& shared = cache();
  const std::lock_guard lock(shared.mutex);
  shared.images.remove(keyOf(file));
}

void setThumbnailCacheLimit(std::size_t bytes) {
  Cache& shared = cache();
  const std::lock_guard lock(shared.mutex);
  shared.images.setMaxCost(qsizetype(std::min<std::size_t>(bytes, std::numeric_limits<qsizetype>::max())));
}

std::size_t thumbnailCacheBytes() {
  Cache& shared = cache();
  const std::lock_guard lock(shared.mutex);
  return std::size_t(shared.images.totalCost());
}

}  // namespace brevanto::picture
