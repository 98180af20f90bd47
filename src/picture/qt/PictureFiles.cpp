#include "picture/qt/PictureFiles.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <QTransform>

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

// Big- or little-endian reads inside a TIFF structure; 0 past its end.
struct Tiff {
  std::string_view data;
  bool little = false;
  std::uint32_t u16(std::size_t at) const {
    if (at + 2 > data.size()) return 0;
    const auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(data[at + i])); };
    return little ? b(0) | b(1) << 8 : b(0) << 8 | b(1);
  }
  std::uint32_t u32(std::size_t at) const { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); }
  static std::optional<Tiff> at(std::string_view data) {
    if (data.size() < 8) return std::nullopt;
    if (data.substr(0, 4) == std::string_view("II*\0", 4)) return Tiff{data, true};
    if (data.substr(0, 4) == std::string_view("MM\0*", 4)) return Tiff{data, false};
    return std::nullopt;
  }
  // The value of `tag` in the directory at `ifd` (a value that fits in 4 bytes, or
  // the offset of one that does not).
  std::optional<std::uint32_t> value(std::size_t ifd, std::uint32_t tag, std::uint32_t* count = nullptr) const {
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= data.size(); ++i) {
      const std::size_t e = ifd + 2 + 12 * i;
      if (u16(e) != tag) continue;
      if (count) *count = u32(e + 4);
      return u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
    }
    return std::nullopt;
  }
};

// The JPEG pictures a JPEG carries besides itself: the EXIF thumbnail and the MPF
// images (a camera's previews), as spans of the file's bytes.
std::vector<std::string_view> embeddedJpegs(std::string_view file) {
  std::vector<std::string_view> out;
  const auto add = [&](std::size_t offset, std::size_t length) {
    if (offset < file.size() && length >= 4 && length <= file.size() - offset && file.substr(offset, 2) == "\xFF\xD8")
      out.push_back(file.substr(offset, length));
  };
  if (file.substr(0, 2) != "\xFF\xD8") return out;
  std::size_t i = 2;
  while (i + 4 <= file.size() && std::uint8_t(file[i]) == 0xFF) {
    const std::uint8_t marker = std::uint8_t(file[i + 1]);
    if (marker == 0xDA || marker == 0xD9) break;  // the picture's own data begins
    const std::size_t length = std::size_t(std::uint8_t(file[i + 2])) << 8 | std::uint8_t(file[i + 3]);
    if (length < 2 || i + 2 + length > file.size()) break;
    const std::string_view data = file.substr(i + 4, length - 2);
    if (marker == 0xE1 && data.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      if (const auto tiff = Tiff::at(data.substr(6))) {
        const std::size_t ifd1 = tiff->u32(tiff->u32(4) + 2 + 12 * tiff->u16(tiff->u32(4)));
        const auto offset = ifd1 ? tiff->value(ifd1, 0x0201) : std::nullopt;
        const auto size = ifd1 ? tiff->value(ifd1, 0x0202) : std::nullopt;
        if (offset && size) add(std::size_t(i + 4 + 6) + *offset, *size);
      }
    } else if (marker == 0xE2 && data.substr(0, 4) == std::string_view("MPF\0", 4)) {
      if (const auto tiff = Tiff::at(data.substr(4))) {
        std::uint32_t bytes = 0;
        const auto entries = tiff->value(tiff->u32(4), 0xB002, &bytes);
        // The list's stated length is the file's word: walk only what the block holds.
        for (std::size_t k = 0; entries && 16 * (k + 1) <= bytes; ++k) {
          const std::size_t e = std::size_t(*entries) + 16 * k;
          if (e + 16 > tiff->data.size()) break;
          // Offset 0 is the picture itself; the others count from the MPF header.
          if (const std::uint32_t offset = tiff->u32(e + 8)) add(std::size_t(i + 4 + 4) + offset, tiff->u32(e + 4));
        }
      }
    }
    i += 2 + length;
  }
  return out;
}

// The smallest embedded preview of the picture's shape whose longer side reaches
// `largestSide`, smaller than the picture itself; nothing when none is.
std::optional<QImage> embeddedPreview(std::string_view file, QSize declared, int largestSide, QSize target) {
  std::optional<std::pair<qint64, std::string_view>> best;
  for (const std::string_view jpeg : embeddedJpegs(file)) {
    QByteArray data = QByteArray::fromRawData(jpeg.data(), static_cast<qsizetype>(jpeg.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || std::max(size.width(), size.height()) < largestSide) continue;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels >= qint64(declared.width()) * declared.height()) continue;
    // The same shape: a letterboxed or cropped preview would show another picture.
    if (std::abs(double(size.width()) / size.height() - double(declared.width()) / declared.height()) >
        0.01 * double(declared.width()) / declared.height())
      continue;
    if (!best || pixels < best->first) best = {pixels, jpeg};
  }
  if (!best) return std::nullopt;
  QByteArray data = QByteArray::fromRawData(best->second.data(), static_cast<qsizetype>(best->second.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(false);
  // At the size the whole picture would have been decoded at (the shapes agree).
  if (reader.size() != target) reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

// A decoded picture turned as the reader's orientation says.
QImage turned(QImage image, QImageIOHandler::Transformations how) {
  if (how & QImageIOHandler::TransformationMirror) image.mirror(true, false);
  if (how & QImageIOHandler::TransformationFlip) image.mirror(false, true);
  if (how & QImageIOHandler::TransformationRotate90) image = image.transformed(QTransform().rotate(90));
  return image;
}

QImage decodeImage(std::string_view bytes, std::string_view suffix, const PictureReadOptions& options,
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
  QImage image;
  if (options.embeddedPreview && options.largestSide > 0 && declared.isValid())
    if (auto preview =
            embeddedPreview(bytes, declared, options.largestSide, decodedSize(declared, options.largestSide)))
      image = turned(std::move(*preview), reader.transformation());
  if (image.isNull()) image = reader.read();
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
  return image;
}

Raster decode(std::string_view bytes, std::string_view suffix, const PictureReadOptions& options,
              std::string_view name) {
  return fromQImage(decodeImage(bytes, suffix, options, name));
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

QImage readPictureImage(const std::filesystem::path& file, const PictureReadOptions& options) {
  std::string bytes;
  try {
    bytes = readFile(file, {kLargestPictureFileBytes, options.within});
  } catch (const FileError& e) {
    throw PictureError(printable(e.what()));
  }
  const std::string suffix = file.extension().string();
  return decodeImage(bytes, suffix.empty() ? std::string_view() : std::string_view(suffix).substr(1), options,
                     displayName(file));
}

Raster readPicture(const std::filesystem::path& file, const PictureReadOptions& options) {
  return fromQImage(readPictureImage(file, options));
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

void savePng(const QImage& image, const std::filesystem::path& file, WhenTaken rule) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) throw Error("The picture could not be encoded as PNG.");
  writeOutputFile(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), rule);
}

}  // namespace

void writePng(const Raster& r, const std::filesystem::path& file, WhenTaken rule) { savePng(toQImage(r), file, rule); }

void writePng(const std::uint8_t* rgba, int width, int height, std::ptrdiff_t bytesPerRow,
              const std::filesystem::path& file, WhenTaken rule) {
  savePng(QImage(rgba, width, height, static_cast<qsizetype>(bytesPerRow), QImage::Format_RGBA8888), file, rule);
}

}  // namespace brevanto::picture
