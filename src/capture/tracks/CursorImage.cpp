/*
 * Derives a cursor picture's id from its pixel bytes and encodes the picture as PNG in memory.
 */
#include "capture/tracks/CursorImage.h"

#include <QBuffer>
#include <QImage>

#include "foundation/Sha256.h"

namespace brevanto {

std::optional<std::string> cursorID(const CursorImage& image) {
  if (image.pixels.empty()) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(image.pixels.data()),
                               image.pixels.size() * sizeof(std::uint32_t));
  return sha256Hex(sha256(bytes)).substr(0, 12);
}

std::optional<std::string> pngData(const CursorImage& image) {
  // Must come before the QImage is built, which reads width x height pixels without knowing how
  // many the vector holds.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return std::nullopt;
  // Borrows the pixels without copying them, so it must not outlive the image.
  const QImage picture(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height, image.width * 4,
                       QImage::Format_ARGB32_Premultiplied);
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!picture.save(&out, "PNG")) return std::nullopt;
  return png.toStdString();
}

}  // namespace brevanto
