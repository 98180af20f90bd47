#pragma once
// Thread: main (needs the GUI application). The fonts the program carries among its
// resources, registered for this process only, before any view is made.

#include <filesystem>

namespace brevanto {

// Registers every .ttf file in `resourcesFolder` and its subfolders; returns how
// many were registered. A missing folder or a font that fails is skipped.
int registerBundledFonts(const std::filesystem::path& resourcesFolder);

}  // namespace brevanto
