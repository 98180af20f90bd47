#pragma once
// Thread: any.

#include <filesystem>
#include <vector>

namespace brevanto {

// Where a network's model files are looked for, first to last: the share folder
// beside the running program (an installed or a built tree), then the installed
// folder and the build folder the caller was compiled with.
std::vector<std::filesystem::path> modelFolders(const std::filesystem::path& installed,
                                                const std::filesystem::path& built);

}  // namespace brevanto
