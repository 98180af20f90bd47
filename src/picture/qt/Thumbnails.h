#pragma once
// Thread: any (the cache has its own lock). Small pictures of picture files for
// chips and lists: read through the bounded picture reader, scaled while decoding so
// the longer side is at most the size asked, turned upright, and kept under the
// file's path alone, so a long strip costs one small decode per file. The kept
// pictures share a byte limit; past it the least recently used ones go first.

#include <cstddef>
#include <filesystem>

#include <QImage>

namespace brevanto::picture {

// The cached thumbnail of `file`, else one made now and cached; a null image (not
// cached) when the file cannot be read as a picture.
QImage thumbnailImage(const std::filesystem::path& file, int largestSide);
// Drops the cached thumbnail of `file`, so the next one is made from its new content.
void forgetThumbnail(const std::filesystem::path& file);

// The bytes the kept thumbnails may take together.
inline constexpr std::size_t kThumbnailCacheBytes = 128u << 20;
// Sets that limit (dropping what no longer fits); the bytes kept now.
void setThumbnailCacheLimit(std::size_t bytes);
std::size_t thumbnailCacheBytes();

}  // namespace brevanto::picture
