#pragma once
// Thread: any. Keeping an edit.json that cannot be decoded, so that a new edit
// saved in its place never loses what it held.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "foundation/UnreadableFile.h"

namespace brevanto {

// Moves `bundleFolder`/edit.json to "edit-unreadable-<unixSeconds>.json" in the same
// folder, or "edit-unreadable-<unixSeconds>-2.json" and so on when that name is taken:
// an earlier set-aside file is never replaced. When the file cannot be moved, `bytes`
// (what was read from it) are written to such a name instead. Returns the kept file.
// Throws FileError when neither works; edit.json is then left as it was.
std::filesystem::path setAsideUnreadableEdit(const std::filesystem::path& bundleFolder, std::string_view bytes,
                                             std::int64_t unixSeconds);

}  // namespace brevanto
