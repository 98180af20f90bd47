#pragma once
// Thread: any (QImage and QImageReader are reentrant; a budget has its own lock).
// Picture files in and out of the engine through Qt. Every picture read from a file
// goes through one bounded reader: a regular file, inside a folder when one is
// given, of at most a stated size, scaled while it is decoded, and within the
// memory budget its reads share.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <QImage>

#include "foundation/Error.h"
#include "foundation/PartialFiles.h"
#include "picture/Raster.h"

namespace brevanto::picture {

// The largest picture file read.
inline constexpr std::uintmax_t kLargestPictureFileBytes = 256'000'000;
// The largest pictures read: at most this many pixels a side, and at most as many
// pixels in all as a square kLargestPictureSquare a side (256 MB decoded at 8 bits
// a channel).
inline constexpr int kLargestPictureSide = 16384;
inline constexpr int kLargestPictureSquare = 8192;
inline constexpr std::int64_t kLargestPicturePixels = std::int64_t{kLargestPictureSquare} * kLargestPictureSquare;

// A picture that is refused or cannot be read; what() names the file.
class PictureError : public Error {
 public:
  using Error::Error;
};

// Bytes of decoded pictures that several reads share (the pictures of one edit):
// a read that would go beyond what is left is refused.
class PictureBudget {
 public:
  explicit PictureBudget(std::size_t bytes) : left_(bytes) {}
  // Takes `bytes` from what is left; false (taking nothing) when not that much is left.
  bool take(std::size_t bytes);
  // Returns what a read took but did not keep.
  void giveBack(std::size_t bytes);
  std::size_t left() const;

 private:
  mutable std::mutex mutex_;
  std::size_t left_;
};

struct PictureReadOptions {
  // Scaled down while decoding (keeping its shape) so that its longer side is at
  // most this many pixels; 0 keeps every picture's size.
  int largestSide = 0;
  // When set, the file must lie inside this folder: neither ".." nor a link may
  // lead out of it.
  std::filesystem::path within;
  // When set, the decoded picture's bytes are taken from it.
  PictureBudget* budget = nullptr;
  // With a largest side: a JPEG's smallest embedded preview (EXIF or MPF) that is
  // at least that large and of the picture's shape is decoded in its place, turned
  // as the picture is. A camera's preview costs a small part of its full decode.
  bool embeddedPreview = false;
};

// Decodes a picture file, turned upright as its orientation tag says, with its
// bottom-left pixel at the origin. Throws PictureError naming the file when it is
// missing, not a regular file, outside the folder, larger than
// kLargestPictureFileBytes, not a picture, larger than the stated size, declaring
// far more pixels than its bytes could hold, or beyond the budget.
Raster readPicture(const std::filesystem::path& file, const PictureReadOptions& options = {});
// The same as Qt decoded it (top row first, 8 bits a channel), for pictures that go
// straight to the screen without the engine's float pixels.
QImage readPictureImage(const std::filesystem::path& file, const PictureReadOptions& options = {});

// The same, with nothing for a file that cannot be read.
std::optional<Raster> readPictureFile(const std::filesystem::path& file);
std::optional<Raster> readPictureFile(const std::filesystem::path& file, int largestSide);
// The same for a picture file's bytes; the format is told by the content, else by
// `suffix` ("tga"), as for a file of that name.
std::optional<Raster> decodePicture(std::string_view bytes, std::string_view suffix = {});

// The size a picture file's bytes declare, checked as readPicture() checks it before
// decoding (nothing is decoded). Throws PictureError naming `name`.
QSize checkedPictureSize(std::string_view bytes, std::string_view suffix, std::string_view name);

// The bytes a decoded picture of this size takes in the engine.
std::size_t rasterBytes(std::int64_t width, std::int64_t height);

// A raster as a platform image (straight 8-bit RGBA, top row first) and back.
QImage toQImage(const Raster& r);
Raster fromQImage(const QImage& image);

// Writes a raster as a PNG file, whole and atomically, a file already at the name
// taken as the rule says (foundation/PartialFiles.h). Throws brevanto::Error.
void writePng(const Raster& r, const std::filesystem::path& file, WhenTaken rule = WhenTaken::replaced);
// Writes straight 8-bit RGBA rows (top row first) as a PNG file, the same way.
void writePng(const std::uint8_t* rgba, int width, int height, std::ptrdiff_t bytesPerRow,
              const std::filesystem::path& file, WhenTaken rule = WhenTaken::replaced);

}  // namespace brevanto::picture
