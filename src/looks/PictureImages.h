#pragma once
// Thread: any; the picture cache has its own lock. Picture files the person chose
// (canvas backdrops, camera backgrounds) loaded once per process, and fitted over
// rectangles.

#include <optional>
#include <string>

#include "picture/Picture.h"

namespace brevanto {

// The file decoded once (upright, rendered into a bitmap) and kept for the life of
// the process; nothing when it cannot be read as a picture (nothing is kept then,
// so a later call tries again).
std::optional<picture::Picture> pictureImage(const std::string& path);

// Scaled uniformly to cover the rectangle, centred on it, and cropped to it.
picture::Picture aspectFill(const picture::Picture& image, const picture::Rect& rect);

// How many pictures the cache holds.
std::size_t pictureCacheCount();

}  // namespace brevanto
