#pragma once
// Thread: main. Shows a file in the person's file manager, selected: through the
// desktop's file-manager interface on the session bus, else by opening its folder.
// The path goes as an argument, never through a shell.

#include <filesystem>

namespace brevanto {

void revealInFileManager(const std::filesystem::path& file);

}  // namespace brevanto
