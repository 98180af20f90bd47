#pragma once
// Thread: main. Shows a file in the person's file manager, selected: through the
// desktop's file-manager interface on the session bus, else by opening its folder.
// The path goes as an argument, never through a shell.

#include <filesystem>
#include <vector>

namespace brevanto {

void revealInFileManager(const std::filesystem::path& file);
// Several files at once, all selected (the first one's folder without the interface).
void revealInFileManager(const std::vector<std::filesystem::path>& files);

}  // namespace brevanto
