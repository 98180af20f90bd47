#pragma once
// Thread: any. The program's folders: the person's as the system names them
// (log/SystemFolders.h, which the small front of the command line uses too) and the
// files it carries beside its executable.

#include <filesystem>

#include "log/SystemFolders.h"

namespace brevanto {

// The files the program carries beside its executable: fonts, skills, scripts. The
// same folder the command line finds (programResourcesFolder): "resources" beside
// the executable in the build, <prefix>/share/brevanto for an installed program.
// Empty when there is no such folder.
std::filesystem::path applicationResourcesFolder();

}  // namespace brevanto
