#pragma once
// Thread: main. A result picture drawn fitted or filled into its space, from a
// process-wide cache of pictures decoded at no more than 480 px on their longer side,
// one per file version (the key holds the modification time, so a file rewritten in
// place is decoded again). The cache holds at most kCacheBytes of pictures.

#include <filesystem>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>

namespace brevanto {

class ResultImageView : public QWidget {
  Q_OBJECT
 public:
  enum class ContentMode { fit, fill };
  static constexpr int kMaxPixels = 480;
  static constexpr qsizetype kCacheBytes = qsizetype(256) << 20;

  // Thread: any. The standardised plain path, "|" and the modification time in
  // seconds since 2001-01-01 00:00:00 UTC, shortest text; "0" without one.
  static std::string cacheKey(const std::filesystem::path& file);
  // Thread: any. The picture with its orientation applied, scaled to fit a square of
  // `maxPixels` (never enlarged); a null image when it cannot be decoded.
  static QImage thumbnail(const std::filesystem::path& file, int maxPixels);
  // The cached picture of the file's version, or the one decoded now off the main
  // thread (then cached); a null image when it cannot be decoded (not cached).
  static QCoro::Task<QImage> load(std::filesystem::path file);
  // The cached picture for a key; null when there is none.
  static QImage cached(const std::string& key);
  // How many pictures were decoded for the cache so far (for tests).
  static int decodesSoFar();

  ResultImageView(std::filesystem::path file, ContentMode mode, QWidget* parent = nullptr);

  const std::filesystem::path& file() const { return file_; }
  void setFile(std::filesystem::path file);
  ContentMode contentMode() const { return mode_; }
  // The picture this view draws now; null while loading or when it failed.
  QImage shownImage() const;
  // Where the picture is drawn in a box of `size` for a picture of `picture` size.
  static QRectF placement(QSizeF picture, QSizeF size, ContentMode mode);

 signals:
  void loaded();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void startLoading();

  std::filesystem::path file_;
  ContentMode mode_;
  QImage image_;
  std::optional<std::string> loadedFor_;
  std::string loadingFor_;
};

}  // namespace brevanto
