/*
 * Decodes pictures down to a small size off the main thread and draws them from one cache shared
 * by the views. startLoading notes the key it asks for, load answers from the cache or decodes,
 * and the result is taken only if that key is still the one wanted. Keys carry the modification
 * time, so paintEvent, which works out the key afresh, notices a rewritten file and starts another
 * load. The cache and the decode counter have no lock: load touches them only outside the work it
 * hands to offMainThread.
 */
#include "generatewindows/results/ResultImageView.h"

#include <charconv>
#include <chrono>

#include <QCache>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include "platform/async/OffMainThread.h"

namespace brevanto {

namespace {

QCache<QString, QImage>& pictureCache() {
  static QCache<QString, QImage> cache(ResultImageView::kCacheBytes);
  return cache;
}

int decodes = 0;

}  // namespace

std::string ResultImageView::cacheKey(const std::filesystem::path& file) {
  std::string key = std::filesystem::absolute(file).lexically_normal().string() + "|";
  std::error_code failed;
  const auto written = std::filesystem::last_write_time(file, failed);
  // The error_code overload reports a missing file without throwing, and such a file gets a key
  // ending in "|0".
  if (failed) return key + "0";
  const auto since1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
  // 978307200 is the Unix time of the start of 2001, so a file written at 978307260 gets the
  // suffix "60".
  const double seconds = std::chrono::duration<double>(since1970).count() - 978307200.0;
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
  return key + std::string(text, end);
}

QImage ResultImageView::thumbnail(const std::filesystem::path& file, int maxPixels) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setAutoTransform(true);
  reader.setDecideFormatFromContent(true);
  QSize size = reader.size();
  // The orientation may swap the sides; a square of maxPixels holds either way.
  if (size.isValid() && (size.width() > maxPixels || size.height() > maxPixels)) {
    // Scaling inside the reader spares a full-size copy: 4000x3000 is read as 480x360 for a limit
    // of 480, and a turned one ends as 360x480.
    reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Catches pictures whose size the reader could not tell beforehand, which were therefore read at
  // full size.
  if (image.width() > maxPixels || image.height() > maxPixels)
    image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage ResultImageView::cached(const std::string& key) {
  const QImage* found = pictureCache().object(QString::fromStdString(key));
  return found ? *found : QImage();
}

int ResultImageView::decodesSoFar() { return decodes; }

QCoro::Task<QImage> ResultImageView::load(std::filesystem::path file) {
  const std::string key = cacheKey(file);
  if (QImage known = cached(key); !known.isNull()) co_return known;
  ++decodes;
  auto decoding = [file] { return thumbnail(file, kMaxPixels); };
  QCoro::Task<QImage> decoded = offMainThread(std::move(decoding));
  QImage image = co_await std::move(decoded);
  if (!image.isNull()) {
    const qsizetype bytes = std::max<qsizetype>(image.sizeInBytes(), 1);
    // The cache takes ownership of the copy and counts its bytes as the cost, so older pictures
    // give way by memory used, not by number.
    pictureCache().insert(QString::fromStdString(key), new QImage(image), bytes);
  }
  co_return image;
}

ResultImageView::ResultImageView(std::filesystem::path file, ContentMode mode, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), mode_(mode) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  startLoading();
}

void ResultImageView::setFile(std::filesystem::path file) {
  if (file == file_) return;
  file_ = std::move(file);
  startLoading();
  update();
}

QImage ResultImageView::shownImage() const {
  const std::string key = cacheKey(file_);
  if (loadedFor_ == key) return image_;
  return cached(key);
}

QRectF ResultImageView::placement(QSizeF picture, QSizeF size, ContentMode mode) {
  if (picture.isEmpty() || size.isEmpty()) return {};
  const QSizeF scaled =
      picture.scaled(size, mode == ContentMode::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
  // Filling 100x100 with a 200x100 picture keeps 200x100 and gives x = -50, so callers clip;
  // fitting gives 100x50 at y = 25.
  return {(size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled.width(), scaled.height()};
}

void ResultImageView::startLoading() {
  const std::string key = cacheKey(file_);
  if (key == loadingFor_) return;
  loadingFor_ = key;
  // The lambda captures nothing because its closure is gone after this statement while the
  // coroutine may still wait; parameters live on in the coroutine. The QPointer turns null if the
  // view is deleted meanwhile.
  [](QPointer<ResultImageView> self, std::filesystem::path file, std::string asked) -> QCoro::Task<> {
    QCoro::Task<QImage> loading = load(file);
    QImage image = co_await std::move(loading);
    if (!self || self->loadingFor_ != asked) co_return;
    self->image_ = std::move(image);
    self->loadedFor_ = asked;
    self->update();
    emit self->loaded();
  }(this, file_, key);
}

void ResultImageView::paintEvent(QPaintEvent*) {
  const std::string key = cacheKey(file_);
  // A file changed since it was loaded is loaded again under its new key.
  if (key != loadingFor_) const_cast<ResultImageView*>(this)->startLoading();
  const QImage picture = loadedFor_ == key ? image_ : cached(key);
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  painter.drawImage(placement(picture.size(), size(), mode_), picture);
}

}  // namespace brevanto
