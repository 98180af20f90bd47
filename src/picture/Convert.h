#pragma once
// Thread: any. The edges of the engine: 8-bit sRGB pixels in and out. Rows of 8-bit
// pictures run top to bottom, as files and screens hold them; the engine's rows run
// bottom to top, so each conversion turns the row order over.

#include <cstddef>
#include <cstdint>

#include "picture/Raster.h"

namespace brevanto::picture {

// A raster at (x, y) from 8-bit RGBA rows (top row first), straight (not
// premultiplied) unless `premultiplied` says so.
Raster fromRgba8(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t bytesPerRow, bool premultiplied,
                 int x = 0, int y = 0);
// One row of n engine pixels as straight 8-bit RGBA.
void toRgba8Row(const float* pixels, std::uint8_t* out, int n);
// Writes the raster as straight 8-bit RGBA rows, top row first.
void toRgba8(const Raster& r, std::uint8_t* pixels, std::ptrdiff_t bytesPerRow);

}  // namespace brevanto::picture
