#pragma once
// Thread: main, the picture decoded on a worker. Stills of the person's own
// recordings for the Media page's footage results: one JPEG per project, track and
// whole second in the cache folder, cut once and then only looked up. A still is
// written under a temporary name and renamed, so a half-written file is never
// served; its name carries a hash of the project's path, so two projects whose
// names read alike never share one.

#include <filesystem>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

namespace brevanto {

// "Brevanto/footage-thumbs" in the user's caches folder.
std::filesystem::path footageStillFolder();

// The still's file for the project, track and time: the project folder's name
// without extension (runs of characters other than ASCII letters, digits and "-"
// made one "-"), a hash of the project's path, the track and the whole seconds.
// None for a track of anything but ASCII letters, digits and "-".
std::optional<std::filesystem::path> footageStillFile(const std::filesystem::path& folder, const std::string& project,
                                                      const std::string& track, double atMs);

// The still of the track's video (the track followed by ".mov" in the project) at
// the whole second of atMs, at most 480 pixels on its long side; made when missing.
// None when the track is refused, the video cannot be read or the file not written.
QCoro::Task<std::optional<std::filesystem::path>> footageThumbnail(std::string project, std::string track, double atMs,
                                                                   std::filesystem::path folder = footageStillFolder());

}  // namespace brevanto
