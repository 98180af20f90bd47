#pragma once
// Thread: any. The folder the flow forms keep their masks and reference sheets in:
// below the temporary folder, this user's only (0700), checked to be a real folder
// of this user before anything is written there, with files under random names.

#include <chrono>
#include <filesystem>
#include <string>

namespace brevanto {

// "Brevanto-masks-" and the user id below the temporary folder (`base` when given);
// made 0700 when missing. Throws Error when it exists but is a link, not a folder,
// not this user's or open to others.
std::filesystem::path privateWorkFolder(const std::filesystem::path& base = {});
// A new path in `folder`: the name with every character outside A-Z a-z 0-9 . _ -
// made "-", then "-" and 16 random hexadecimal digits and the extension (".png").
std::filesystem::path randomFileIn(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& extension);
// Removes the regular files in `folder` last written longer than `age` ago; the
// number removed.
// 8 random upper-case hexadecimal digits, as the sheets and masks are named with.
std::string randomUpperHex8();
int sweepOlderThan(const std::filesystem::path& folder, std::chrono::seconds age);

}  // namespace brevanto
