#pragma once
// Thread: any. Keeping an edit.json (or another file the person's work is in) that
// cannot be decoded, so that a new file saved in its place never loses what it held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brevanto {

// The same for any file a program reads whole: moves `file` to "<prefix><unixSeconds>.json"
// beside it (then "-2" and so on), or writes `bytes` there when it cannot be moved.
// Without bytes (the file could not be read) only the move is tried. Returns the
// kept file; throws FileError when nothing worked, leaving the file as it was.
std::filesystem::path setAsideUnreadableFile(const std::filesystem::path& file, std::string_view prefix,
                                             std::optional<std::string_view> bytes, std::int64_t unixSeconds);

// Moves `bundleFolder`/edit.json to "edit-unreadable-<unixSeconds>.json" in the same
// folder, or "edit-unreadable-<unixSeconds>-2.json" and so on when that name is taken:
// an earlier set-aside file is never replaced. When the file cannot be moved, `bytes`
// (what was read from it) are written to such a name instead. Returns the kept file.
// Throws FileError when neither works; edit.json is then left as it was.
std::filesystem::path setAsideUnreadableEdit(const std::filesystem::path& bundleFolder, std::string_view bytes,
                                             std::int64_t unixSeconds);

}  // namespace brevanto
