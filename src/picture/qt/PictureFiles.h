#pragma once
// Thread: any (QImage and QImageReader are reentrant). Picture files in and out of
// the engine through Qt.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <QImage>

#include "picture/Raster.h"

namespace brevanto::picture {

// The largest picture file read.
inline constexpr std::uintmax_t kLargestPictureFileBytes = 256'000'000;

// Decodes a picture file, turned upright as its orientation tag says, with its
// bottom-left pixel at the origin. Nothing when the file is missing, not a regular
// file, larger than kLargestPictureFileBytes, not a picture, larger decoded than
// the decoder's allocation limit, or declaring far more pixels than its bytes could
// hold.
std::optional<Raster> readPictureFile(const std::filesystem::path& file);
// The same, scaled down (keeping its shape) so that its longer side is at most
// `largestSide` pixels; smaller pictures keep their size.
std::optional<Raster> readPictureFile(const std::filesystem::path& file, int largestSide);
// The same for a picture file's bytes; the format is told by the content, else by
// `suffix` ("tga"), as for a file of that name.
std::optional<Raster> decodePicture(std::string_view bytes, std::string_view suffix = {});

// A raster as a platform image (straight 8-bit RGBA, top row first) and back.
QImage toQImage(const Raster& r);
Raster fromQImage(const QImage& image);

// Writes a raster as a PNG file, whole and atomically. Throws brevanto::Error.
void writePng(const Raster& r, const std::filesystem::path& file);
// Writes straight 8-bit RGBA rows (top row first) as a PNG file, the same way.
void writePng(const std::uint8_t* rgba, int width, int height, std::ptrdiff_t bytesPerRow,
              const std::filesystem::path& file);

}  // namespace brevanto::picture
