#pragma once
// Thread: any. Where the program's resources lie: the built-in graphics, the fonts,
// libraries and map data that composition pages are given, the block catalogue.

#include <filesystem>

namespace brevanto {

// The folder of the program's resources: "resources" beside the running program (a
// build), then share/brevanto beside its folder (an install), then the build's own;
// empty when none exists.
std::filesystem::path programResourcesFolder();

}  // namespace brevanto
