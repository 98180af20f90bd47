// The process's cache of small pictures of files, as the gallery's tiles use it: a
// photo's orientation tag is obeyed, the path alone is the key, a failure is not
// kept, and the kept pictures stay within their byte limit, the least recently
// used going first.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include "picture/qt/Thumbnails.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

void writePicture(const fs::path& file, QSize size, QColor colour = Qt::gray) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

// A JPEG whose EXIF block says "turn 90 degrees clockwise to show" (orientation 6).
void writeTurnedJpeg(const fs::path& file, QSize stored) {
  QImage image(stored, QImage::Format_RGB32);
  image.fill(Qt::blue);
  // The stored picture's top rows are red: shown upright they become the right side.
  for (int y = 0; y < stored.height() / 4; ++y)
    for (int x = 0; x < stored.width(); ++x) image.setPixelColor(x, y, Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG", 95));
  const char tiff[] = {'I',  'I',  42, 0, 8, 0, 0, 0,              // little-endian header, first directory at 8
                       1,    0,                                    // one entry
                       0x12, 0x01, 3,  0, 1, 0, 0, 0, 6, 0, 0, 0,  // Orientation, SHORT, 1, value 6
                       0,    0,    0,  0};                         // no next directory
  QByteArray app1("Exif\0\0", 6);
  app1.append(tiff, sizeof tiff);
  QByteArray segment("\xFF\xE1", 2);
  const int length = app1.size() + 2;
  segment.append(char(length >> 8)).append(char(length & 0xFF)).append(app1);
  jpeg.insert(2, segment);
  QFile out(QString::fromStdString(file.string()));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(jpeg);
}

TEST(ThumbnailCache, APortraitPhotoWithAnOrientationTagComesOutUpright) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const fs::path file = folder.path() / "portrait.jpg";
  writeTurnedJpeg(file, {400, 300});
  const QImage thumb = picture::thumbnailImage(file, 200);
  ASSERT_FALSE(thumb.isNull());
  EXPECT_EQ(thumb.size(), QSize(150, 200)) << "upright, the longer side at 200";
  const QColor right = thumb.pixelColor(145, 100), left = thumb.pixelColor(5, 100);
  EXPECT_GT(right.red(), 200) << "the stored top is on the right once turned";
  EXPECT_GT(left.blue(), 200);
}

QByteArray jpegOf(QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return jpeg;
}

QByteArray be(std::uint32_t v, int bytes) {
  QByteArray out;
  for (int i = bytes - 1; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xFF));
  return out;
}

// A camera-style JPEG: a red picture with, after it, a blue preview that its MPF
// block lists, and optionally an EXIF block saying "turn 90 degrees clockwise".
void writeJpegWithPreview(const fs::path& file, QSize size, QSize preview, bool turned) {
  const QByteArray main = jpegOf(size, Qt::red), small = jpegOf(preview, Qt::blue);
  QByteArray app1;
  if (turned) {
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    const QByteArray data = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    app1 = QByteArray("\xFF\xE1", 2) + be(std::uint32_t(data.size() + 2), 2) + data;
  }
  const int mpHeader = 2 + int(app1.size()) + 4 + 4;  // where the MPF offsets count from
  const int previewAt = 2 + int(app1.size()) + 66 + int(main.size()) - 2;
  QByteArray mpf = QByteArray("MPF\0", 4) + QByteArray("MM\0*", 4) + be(8, 4);
  mpf += be(1, 2) + be(0xB002, 2) + be(7, 2) + be(32, 4) + be(26, 4) + be(0, 4);  // one entry: the image list
  mpf += be(0x20030000, 4) + be(std::uint32_t(main.size()), 4) + be(0, 4) + be(0, 4);
  mpf += be(0x00020002, 4) + be(std::uint32_t(small.size()), 4) + be(std::uint32_t(previewAt - mpHeader), 4) + be(0, 4);
  const QByteArray app2 = QByteArray("\xFF\xE2", 2) + be(std::uint32_t(mpf.size() + 2), 2) + mpf;
  ASSERT_EQ(app2.size(), 66);
  QFile out(QString::fromStdString(file.string()));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(main.left(2) + app1 + app2 + main.mid(2) + small);
}

TEST(ThumbnailCache, ACamerasPreviewIsDrawnWhenLargeEnoughAndOfTheSameShape) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const struct {
    QSize preview;
    bool turned;
    int largest;
    QSize expected;
    bool fromPreview;
  } cases[] = {
      {{600, 400}, false, 300, {300, 200}, true},
      {{600, 400}, true, 300, {200, 300}, true},    // turned as the photo is
      {{600, 400}, false, 900, {900, 600}, false},  // too small: the photo itself
      {{640, 360}, false, 300, {300, 200}, false},  // another shape: the photo itself
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = folder.path() / ("camera" + std::to_string(n++) + ".jpg");
    writeJpegWithPreview(file, {1200, 800}, c.preview, c.turned);
    const QImage thumb = picture::thumbnailImage(file, c.largest);
    EXPECT_EQ(thumb.size(), c.expected) << n;
    const QColor middle = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
    EXPECT_EQ(middle.blue() > 200, c.fromPreview) << n;
    EXPECT_EQ(middle.red() > 200, !c.fromPreview) << n;
  }

  // A list that claims billions of entries: only what its block holds is read.
  const fs::path damaged = folder.path() / "damaged.jpg";
  writeJpegWithPreview(damaged, {1200, 800}, {600, 400}, false);
  QFile file(QString::fromStdString(damaged.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(24));  // the image list's length, inside the MPF block
  file.write("\xFF\xFF\xFF\xF0", 4);
  file.close();
  EXPECT_EQ(picture::thumbnailImage(damaged, 300).size(), QSize(300, 200));
}

TEST(ThumbnailCache, ThePathAloneIsTheKeyAndAFailureIsNotKept) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const fs::path file = folder.path() / "wide.png";
  writePicture(file, {1280, 720});
  EXPECT_EQ(picture::thumbnailImage(file, 64).size(), QSize(64, 36));
  EXPECT_EQ(picture::thumbnailImage(file, 640).size(), QSize(64, 36)) << "the first size asked is what is kept";

  const fs::path later = folder.path() / "later.png";
  EXPECT_TRUE(picture::thumbnailImage(later, 640).isNull());
  writePicture(later, {100, 50});
  EXPECT_EQ(picture::thumbnailImage(later, 640).size(), QSize(100, 50)) << "tried again once the file is there";
}

TEST(ThumbnailCache, KeptPicturesStayWithinTheByteLimitTheLeastRecentlyUsedGoingFirst) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  constexpr std::size_t each = 100 * 100 * 4;
  picture::setThumbnailCacheLimit(3 * each);
  std::vector<fs::path> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(folder.path() / ("p" + std::to_string(i) + ".png"));
    writePicture(files.back(), {100, 100}, QColor(60 * i, 0, 0));
  }
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(picture::thumbnailImage(files[std::size_t(i)], 100).isNull());
  EXPECT_EQ(picture::thumbnailCacheBytes(), 3 * each);
  picture::thumbnailImage(files[0], 100);  // used again: now the most recent
  picture::thumbnailImage(files[3], 100);  // pushes out p1, the least recently used
  EXPECT_LE(picture::thumbnailCacheBytes(), 3 * each);

  // Which were kept shows when their files change: a kept one answers from memory.
  for (const auto& file : files) writePicture(file, {50, 50});
  EXPECT_EQ(picture::thumbnailImage(files[0], 100).size(), QSize(100, 100));
  EXPECT_EQ(picture::thumbnailImage(files[1], 100).size(), QSize(50, 50)) << "dropped, read again";

  // A picture larger than the whole limit is still handed back, but not kept.
  const fs::path big = folder.path() / "big.png";
  writePicture(big, {400, 400});
  EXPECT_EQ(picture::thumbnailImage(big, 400).size(), QSize(400, 400));
  EXPECT_LE(picture::thumbnailCacheBytes(), 3 * each);
  picture::setThumbnailCacheLimit(picture::kThumbnailCacheBytes);
}

}  // namespace
}  // namespace brevanto
