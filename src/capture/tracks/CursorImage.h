#pragma once
// Thread: any. A cursor's picture as the system shows it: premultiplied 32-bit
// ARGB pixels, row after row without padding. Its id names it in the event log and
// names its PNG file in the take's "cursors" folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevanto {

struct CursorImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width x height
  bool operator==(const CursorImage&) const = default;
};

// The first 6 bytes of the SHA-256 digest of the pixel bytes exactly as stored (in
// memory order), as 12 lower-case hexadecimal digits. None without pixels.
std::optional<std::string> cursorID(const CursorImage& image);

// The picture as PNG at its own pixel size; none when it can't be encoded.
std::optional<std::string> pngData(const CursorImage& image);

}  // namespace brevanto
