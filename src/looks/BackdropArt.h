#pragma once
// Thread: any, except the preview (main thread). The fifteen procedural backdrops,
// drawn at any size with the picture engine: quiet patterns and abstract colour
// fields, each a still picture that depends only on its kind and size.

#include <filesystem>
#include <string>

#include <QImage>

#include "model/looks/CanvasStyle.h"
#include "picture/Picture.h"

namespace brevanto {

// Pictures of at most this many pixels are kept in the art cache by kind and size.
inline constexpr double kArtCacheLargestPixels = 256000;

// The recipe of a kind over (0, 0, width, height), unrendered.
picture::Picture drawBackdropArt(BackdropArt kind, double width, double height);
// The finished picture over exactly (0, 0, width, height), rendered into a bitmap
// once; small pictures come from the art cache.
picture::Picture backdropArtImage(BackdropArt kind, double width, double height);
// The art cache's key: "dots-320x200".
std::string backdropArtKey(BackdropArt kind, double width, double height);
std::size_t backdropArtCacheCount();

// A 320 x 200 preview for pickers, made once per kind.
QImage backdropArtPreview(BackdropArt kind);

// Copies a picture into the backgrounds folder as "<8 characters of a new UUID>-<its
// name>", so repeated imports never collide; returns the copy's path. Throws
// brevanto::FileError.
std::filesystem::path copyBackgroundPicture(const std::filesystem::path& source,
                                            const std::filesystem::path& backgroundsFolder);

}  // namespace brevanto
