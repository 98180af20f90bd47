#include "picture/qt/PictureFiles.h"

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "picture/Convert.h"

namespace brevanto::picture {

namespace {

// Decoded pictures larger than this (in MB of 32-bit pixels) are refused by Qt's
// readers themselves, whatever our own checks let through.
constexpr int kAllocationLimitMB = 256;

// Past this many pixels a picture must come from a file that could plausibly hold
// them: no format of ours packs more than about 1,000 pixels into a byte (deflate's
// best ratio), so a few hundred bytes that declare tens of millions of pixels (a
// truncated or run-length BMP) are damaged, and decoding them would cost a gigabyte.
constexpr qint64 kAlwaysDecodedPixels = qint64(4096) * 4096;
constexpr qint64 kMostPixelsPerByte = 1024;

// The engine keeps four float channels a pixel.
constexpr std::size_t kRasterBytesPerPixel = 4 * sizeof(float);

[[noreturn]] void refuse(std::string_view name, std::string_view why) {
  throw PictureError(fmt::format("The picture {} {}.", name, why));
}

void checkStatedSize(std::string_view name, qint64 width, qint64 height) {
  if (width <= kLargestPictureSide && height <= kLargestPictureSide && width * height <= kLargestPicturePixels) return;
  refuse(name, fmt::format("is {} x {} pixels; pictures of at most {} pixels a side and {} x {} pixels in all are read",
                           width, height, kLargestPictureSide, kLargestPictureSquare, kLargestPictureSquare));
}

// The size a picture of `declared` size is decoded at: its longer side at most
// `largestSide` (0: any), its shape kept, at least a pixel a side.
QSize decodedSize(QSize declared, int largestSide) {
  if (largestSide <= 0 || std::max(declared.width(), declared.height()) <= largestSide) return declared;
  const QSize scaled = declared.scaled(largestSide, largestSide, Qt::KeepAspectRatio);
  return {std::max(1, scaled.width()), std::max(1, scaled.height())};
}

// A reader over the bytes, the format told by the content, else by the suffix.
void prepare(QImageReader& reader, std::string_view suffix) {
  QImageReader::setAllocationLimit(kAllocationLimitMB);
  if (!suffix.empty()) {
    reader.setFormat(QByteArray(suffix.data(), static_cast<qsizetype>(suffix.size())).toLower());
    reader.setDecideFormatFromContent(true);
  }
  reader.setAutoTransform(true);
}

// The checks of the declared size, before anything is decoded.
void checkDeclared(QSize declared, std::string_view name, std::size_t bytes) {
  const qint64 pixels = qint64(declared.width()) * declared.height();
  checkStatedSize(name, declared.width(), declared.height());
  if (pixels > kAlwaysDecodedPixels && pixels / kMostPixelsPerByte > qint64(bytes))
    refuse(name, fmt::format("declares {} x {} pixels in {} bytes, far more than it could hold", declared.width(),
                             declared.height(), bytes));
}

Raster decode(std::string_view bytes, std::string_view suffix, const PictureReadOptions& options,
              std::string_view name) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  prepare(reader, suffix);
  const QSize declared = reader.size();
  std::size_t taken = 0;
  if (declared.isValid()) {
    checkDeclared(declared, name, bytes.size());
    // Scaled while decoding: a reader that cannot decode at a smaller size scales
    // right after, before the picture reaches the engine's larger pixels.
    const QSize target = decodedSize(declared, options.largestSide);
    if (target != declared) reader.setScaledSize(target);
    taken = rasterBytes(target.width(), target.height());
    if (options.budget != nullptr && !options.budget->take(taken))
      refuse(name, "was left out: the pictures of this edit would take more memory than they may");
  }
  auto giveBack = [&] {
    if (options.budget != nullptr && taken > 0) options.budget->giveBack(taken);
  };
  QImage image = reader.read();
  if (image.isNull()) {
    giveBack();
    refuse(name, "could not be read as a picture");
  }
  if (!declared.isValid()) {
    // A reader that told no size beforehand: the same bounds, after the fact.
    try {
      checkStatedSize(name, image.width(), image.height());
      taken = rasterBytes(image.width(), image.height());
      if (options.budget != nullptr && !options.budget->take(taken)) {
        taken = 0;
        refuse(name, "was left out: the pictures of this edit would take more memory than they may");
      }
    } catch (...) {
      giveBack();
      throw;
    }
  }
  const int largest = options.largestSide;
  if (largest > 0 && std::max(image.width(), image.height()) > largest)
    image = image.scaled(largest, largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return fromQImage(image);
}

std::string displayName(const std::filesystem::path& file) { return printable(file.string()); }

}  // namespace

QSize checkedPictureSize(std::string_view bytes, std::string_view suffix, std::string_view name) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  prepare(reader, suffix);
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.isEmpty()) refuse(name, "could not be read as a picture");
  checkDeclared(declared, name, bytes.size());
  return declared;
}

bool PictureBudget::take(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

void PictureBudget::giveBack(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  left_ += bytes;
}

std::size_t PictureBudget::left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

std::size_t rasterBytes(std::int64_t width, std::int64_t height) {
  return static_cast<std::size_t>(std::max<std::int64_t>(width, 0)) *
         static_cast<std::size_t>(std::max<std::int64_t>(height, 0)) * kRasterBytesPerPixel;
}

Raster readPicture(const std::filesystem::path& file, const PictureReadOptions& options) {
  std::string bytes;
  try {
    bytes = readFile(file, {kLargestPictureFileBytes, options.within});
  } catch (const FileError& e) {
    throw PictureError(printable(e.what()));
  }
  const std::string suffix = file.extension().string();
  return decode(bytes, suffix.empty() ? std::string_view() : std::string_view(suffix).substr(1), options,
                displayName(file));
}

std::optional<Raster> readPictureFile(const std::filesystem::path& file) { return readPictureFile(file, 0); }

std::optional<Raster> readPictureFile(const std::filesystem::path& file, int largestSide) {
  try {
    PictureReadOptions options;
    options.largestSide = largestSide;
    return readPicture(file, options);
  } catch (const PictureError&) {
    return std::nullopt;
  }
}

std::optional<Raster> decodePicture(std::string_view bytes, std::string_view suffix) {
  try {
    return decode(bytes, suffix, {}, "given");
  } catch (const PictureError&) {
    return std::nullopt;
  }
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
