#include "picture/qt/PictureFiles.h"

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

#include "foundation/Files.h"
#include "picture/Convert.h"

namespace brevanto::picture {

namespace {

// Decoded pictures larger than this (in MB of 32-bit pixels) are refused.
constexpr int kAllocationLimitMB = 256;

// Past this many pixels a picture must come from a file that could plausibly hold
// them: no format of ours packs more than about 1,000 pixels into a byte (deflate's
// best ratio), so a few hundred bytes that declare tens of millions of pixels (a
// truncated or run-length BMP) are damaged, and decoding them would cost a gigabyte.
constexpr qint64 kAlwaysDecodedPixels = qint64(4096) * 4096;
constexpr qint64 kMostPixelsPerByte = 1024;

}  // namespace

namespace {

std::optional<Raster> decode(std::string_view bytes, std::string_view suffix, int largestSide) {
  QImageReader::setAllocationLimit(kAllocationLimitMB);
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!suffix.empty()) {
    reader.setFormat(QByteArray(suffix.data(), static_cast<qsizetype>(suffix.size())).toLower());
    reader.setDecideFormatFromContent(true);
  }
  reader.setAutoTransform(true);
  if (const QSize declared = reader.size(); declared.isValid()) {
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels > kAlwaysDecodedPixels && pixels / kMostPixelsPerByte > qint64(bytes.size())) return std::nullopt;
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (largestSide > 0 && std::max(image.width(), image.height()) > largestSide)
    image = image.scaled(largestSide, largestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return fromQImage(image);
}

}  // namespace

std::optional<Raster> readPictureFile(const std::filesystem::path& file) { return readPictureFile(file, 0); }

std::optional<Raster> readPictureFile(const std::filesystem::path& file, int largestSide) {
  std::string bytes;
  try {
    bytes = readFile(file, {kLargestPictureFileBytes});
  } catch (const FileError&) {
    return std::nullopt;
  }
  const std::string suffix = file.extension().string();
  return decode(bytes, suffix.empty() ? std::string_view() : std::string_view(suffix).substr(1), largestSide);
}

std::optional<Raster> decodePicture(std::string_view bytes, std::string_view suffix) {
  return decode(bytes, suffix, 0);
}

Raster fromQImage(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  return fromRgba8(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine(), false);
}

QImage toQImage(const Raster& r) {
  QImage image(r.width(), r.height(), QImage::Format_RGBA8888);
  if (image.isNull()) return image;
  toRgba8(r, image.bits(), image.bytesPerLine());
  return image;
}

namespace {

void savePng(const QImage& image, const std::filesystem::path& file) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) throw Error("The picture could not be encoded as PNG.");
  writeFileAtomically(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

void writePng(const Raster& r, const std::filesystem::path& file) { savePng(toQImage(r), file); }

void writePng(const std::uint8_t* rgba, int width, int height, std::ptrdiff_t bytesPerRow,
              const std::filesystem::path& file) {
  savePng(QImage(rgba, width, height, static_cast<qsizetype>(bytesPerRow), QImage::Format_RGBA8888), file);
}

}  // namespace brevanto::picture
