#pragma once
// Thread: any. Keeping a file that the person's work is in but that cannot be read
// or decoded, so that a new file saved in its place never loses what it held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brevanto {

// Moves `file` to "<prefix><unixSeconds>.json" beside it (then "-2" and so on, an
// earlier kept file is never replaced), or writes `bytes` there when it cannot be
// moved. Without bytes (the file could not be read) only the move is tried. A
// symbolic link is moved as the link. Returns the kept file; throws FileError when
// nothing worked, leaving the file as it was.
std::filesystem::path setAsideUnreadableFile(const std::filesystem::path& file, std::string_view prefix,
                                             std::optional<std::string_view> bytes, std::int64_t unixSeconds);

}  // namespace brevanto
