/*
 * Checks encodePng by taking its output apart twice: checkStructure walks the raw bytes with
 * nothing but zlib, and Qt's own PNG reader decodes them so that the pixels can be compared with
 * the source. The pictures come from screenLike, which draws the same picture for the same size
 * and format, so encodings can also be compared byte for byte. throughQt gives the size that Qt's
 * writer reaches on the same picture, as a yardstick for compression.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include "picture/ThreadPool.h"
#include "picture/qt/PngEncoder.h"

namespace {

using namespace brevanto::picture;

std::uint32_t bigEndian(const unsigned char* p) {
  // Widening before the shift matters: an unsigned char promotes to int, and a first byte of 128
  // or more shifted by 24 would not fit one.
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Reads the file chunk by chunk as a strict reader does: the signature, every
// chunk's CRC, IHDR first and IEND last, and the IDAT data inflated by zlib, which
// checks the stream's Adler-32. Returns the inflated bytes' count; fails the test
// on any fault.
std::size_t checkStructure(const QByteArray& png, int width, int height, int channels) {
  const auto* p = reinterpret_cast<const unsigned char*>(png.constData());
  const std::size_t size = static_cast<std::size_t>(png.size());
  EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  std::vector<std::string> types;
  std::vector<unsigned char> idat;
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, so the smallest one, such as
  // an empty IEND, takes 12 bytes.
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::uint32_t length = bigEndian(p + at);
    if (at + 12 + length > size) {
      ADD_FAILURE() << "a chunk runs past the end";
      return 0;
    }
    const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
    types.push_back(type);
    // The CRC covers the type and the data but not the length field, hence the start at +4 and the
    // 4 extra bytes.
    EXPECT_EQ(bigEndian(p + at + 8 + length), ::crc32(0, p + at + 4, length + 4)) << type << "'s CRC";
    if (type == "IHDR") {
      EXPECT_EQ(length, 13u);
      EXPECT_EQ(bigEndian(p + at + 8), std::uint32_t(width));
      EXPECT_EQ(bigEndian(p + at + 12), std::uint32_t(height));
      EXPECT_EQ(p[at + 16], 8) << "bits a sample";
      EXPECT_EQ(p[at + 17], channels == 4 ? 6 : 2) << "colour type";
    }
    // Borders between IDAT chunks mean nothing to the zlib stream, which may be split anywhere, so
    // the pieces are joined before inflating.
    if (type == "IDAT") idat.insert(idat.end(), p + at + 8, p + at + 8 + length);
    at += 12 + length;
  }
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  // Each row carries one filter byte before its samples: 3 × 2 pixels of RGB give 2 * (1 + 3 * 3)
  // = 20 bytes.
  const std::size_t expected = static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * channels);
  std::vector<unsigned char> raw(expected + 16);
  uLongf rawSize = raw.size();
  EXPECT_EQ(::uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK) << "the zlib stream and its Adler-32";
  for (std::size_t row = 0; row < rawSize; row += 1 + static_cast<std::size_t>(width) * channels)
    EXPECT_LE(raw[row], 4) << "a filter byte";
  return rawSize;
}

QByteArray throughQt(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image);
  return bytes;
}

// A screen-like still: flat areas, text-like bands, a few noisy pixels.
QImage screenLike(int width, int height, QImage::Format format) {
  QImage image(width, height, format);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Ink fills rows 0 to 17, 54 to 71 and so on, and within them columns 7 to 34 of every 35.
      const bool ink = (y / 18) % 3 == 0 && (x / 7) % 5 != 0;
      const int grain = (noise >> 16) % 97 == 0 ? int(noise >> 24) : 0;
      // Alpha climbs from 0 at the left edge to 255 at the right; the max keeps a picture one
      // pixel wide from dividing by zero.
      const int alpha = format == QImage::Format_RGB32 ? 255 : (x * 255) / std::max(1, width - 1);
      image.setPixel(x, y, ink ? qRgba(30, 30, 34 + grain % 5, alpha) : qRgba(236, (x + y) % 256, grain, alpha));
    }
  return image;
}

TEST(PngEncoder, EveryShapeDecodesToTheSamePixelsThroughZlibAndLibpng) {
  struct Case {
    const char* what;
    int width, height;
    QImage::Format format;
  };
  // 263 is prime, so no band of 2 to 262 rows divides that height evenly.
  const Case cases[] = {
      {"one pixel", 1, 1, QImage::Format_RGB32},
      {"a few pixels", 3, 2, QImage::Format_RGB32},
      {"a marked frame's size", 1280, 720, QImage::Format_RGB32},
      {"a band's rows not dividing the height", 997, 263, QImage::Format_RGB32},
      {"tall and thin: many bands", 7, 5000, QImage::Format_RGB32},
      {"one row longer than a band's bytes", 16384, 3, QImage::Format_RGB32},
      {"with transparency", 640, 360, QImage::Format_ARGB32},
      {"premultiplied transparency", 33, 400, QImage::Format_ARGB32_Premultiplied},
      {"an indexed picture, opaque", 50, 40, QImage::Format_Grayscale8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QImage source = c.format == QImage::Format_Grayscale8
                        ? screenLike(c.width, c.height, QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8)
                        : screenLike(c.width, c.height, c.format);
    const QByteArray png = encodePng(source);
    const int channels = source.hasAlphaChannel() ? 4 : 3;
    checkStructure(png, c.width, c.height, channels);
    const QImage decoded = QImage::fromData(png, "png");
    ASSERT_FALSE(decoded.isNull());
    ASSERT_EQ(decoded.size(), source.size());
    // Both sides are brought to one format of 4 bytes a pixel, so that equal pixels mean equal
    // bytes whatever format Qt's reader chose.
    const auto format = channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB32;
    const QImage want = source.convertToFormat(format), got = decoded.convertToFormat(format);
    for (int y = 0; y < want.height(); ++y)
      ASSERT_EQ(std::memcmp(want.constScanLine(y), got.constScanLine(y), std::size_t(want.width()) * 4), 0)
          << "row " << y;
  }
  EXPECT_TRUE(encodePng(QImage()).isEmpty());
}

TEST(PngEncoder, TheBytesDoNotDependOnThreadsAndCompressAboutAsQtsWriterDoes) {
  const QImage still = screenLike(1280, 720, QImage::Format_RGB32);
  ThreadPool one(1), four(4);
  const QByteArray png = encodePng(still, one);
  EXPECT_EQ(encodePng(still, four), png);
  EXPECT_EQ(encodePng(still), png);
  // The same level and filters; only the bands' flushes add a little.
  const auto reference = double(throughQt(still).size());
  EXPECT_LT(double(png.size()), reference * 1.05) << png.size() << " bytes against " << reference;
}

}  // namespace
