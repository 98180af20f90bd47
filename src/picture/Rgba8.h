#pragma once
// Thread: any; the pixels must not change while a picture refers to them. Decoded
// video frames and other 8-bit pictures used as they are: the engine converts only
// the pixels a render reads, straight from the 8-bit rows, so a frame that is
// zoomed or placed never becomes a whole float copy first.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/Picture.h"

namespace brevanto::picture {

// 8-bit sRGB RGBA rows, top row first, straight (not premultiplied) alpha.
struct Rgba8Image {
  int width = 0;
  int height = 0;
  std::ptrdiff_t bytesPerRow = 0;
  const std::uint8_t* pixels = nullptr;
  std::shared_ptr<const void> owner;  // keeps the pixels alive
  // Kept from frame to frame (a canvas's backdrop): drawn at another size, the
  // result is kept with it instead of being sampled again every frame.
  bool kept = false;
};

// Bytes for an 8-bit picture held long (a kept backdrop), mapped from the system
// so that they go back to it as soon as the last holder drops them.
std::shared_ptr<std::uint8_t> keptPixelBytes(std::size_t bytes);

// The image over (0, 0, width, height), bottom-left at the origin. Transforming it
// samples the 8-bit pixels directly (bilinearly; whole-pixel moves and mirrors exactly).
Picture rgba8Picture(Rgba8Image image);

}  // namespace brevanto::picture
