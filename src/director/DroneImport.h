#pragma once
// Thread: any (file system reads only). Finding the clips of a drone import: the
// video files of cards, folders and loose clips the person points at.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace brevanto::DroneImport {

// The most video files one scan reads.
inline constexpr std::size_t kMostFiles = 200;

// The video files to read, in order: a given file when its extension (any case) is
// one of DroneClip::videoExtensions, and in a given folder every such regular file
// below it, hidden entries skipped. Links to folders are not followed and pseudo
// file systems (/proc, /sys, /dev) are not entered, so a walk always ends; it stops
// once kMostFiles are found. Paths that do not exist are skipped. Never fails.
std::vector<std::filesystem::path> videoFiles(const std::vector<std::filesystem::path>& paths);

}  // namespace brevanto::DroneImport
