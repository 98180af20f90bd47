#pragma once
// Thread: any (the cache has its own lock). Small pictures of picture files for
// chips and lists: read through the bounded picture reader, scaled while decoding so
// the longer side is at most the size asked, turned upright, and kept for the life
// of the process under the file's path alone, so a long strip costs one small
// decode per file.

#include <filesystem>

#include <QImage>

namespace brevanto::picture {

// The cached thumbnail of `file`, else one made now and cached; a null image (not
// cached) when the file cannot be read as a picture.
QImage thumbnailImage(const std::filesystem::path& file, int largestSide);
// Drops the cached thumbnail of `file`, so the next one is made from its new content.
void forgetThumbnail(const std::filesystem::path& file);

}  // namespace brevanto::picture
