#pragma once
// Thread: any (blocking; the model runs it off the main thread). The SCAIL flow's one
// picture of several characters: the pictures side by side, each 1024 pixels high,
// on white, written as a PNG file of its own in the private work folder.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <QImage>

namespace brevanto::RemixCharacters {

inline constexpr int kHeight = 1024;
// A picture is at most this wide on the canvas (a panorama is fitted inside it), and
// the canvas at most this wide: the pictures that would go past it are left out.
inline constexpr int kWidestPicture = 4 * kHeight;
inline constexpr int kWidestCanvas = 16384;
inline constexpr std::string_view kFilePrefix = "remix-characters-";

// The width each picture of this size takes: as wide as it is for 1024 pixels of
// height (a height below 1 counts as 1), cut toward zero, at most kWidestPicture.
int drawnWidth(int width, int height);
// The pictures that can be read, upright, drawn left to right at full height on a
// white premultiplied canvas; a null image when none can be read.
QImage composite(const std::vector<std::filesystem::path>& pictures);
// The composite written as "remix-characters-" + 6 characters + ".png", created
// exclusively (never over another file); none when no canvas or PNG could be made.
// Throws Error when writing fails, the partial file removed.
std::optional<std::filesystem::path> write(const std::vector<std::filesystem::path>& pictures,
                                           const std::filesystem::path& folder);

}  // namespace brevanto::RemixCharacters
