#pragma once
// Thread: any. What a process of this program leaves behind when it is killed while it
// writes, and the one sweep that clears it. Only names this program makes are
// touched, only entries of this user, never through a link:
// - a partial file (foundation/PartialFiles.h) beside its destination, once nothing
//   has written to it for kLeftoverLifetime;
// - the sound a transcription reads, in the temporary folder ("brevanto-stt-" + a
//   UUID + ".wav"), likewise once it is that old;
// - the folder a speaker adaptation works in, in the temporary folder
//   ("brevanto-adapt-" + the process's id + "-" + six characters), with what it
//   holds, as soon as that process is gone.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace brevanto {

// A leftover untouched this long was left by a process that was killed.
inline constexpr std::chrono::hours kLeftoverLifetime{24};

inline constexpr std::string_view kTranscriptionSoundPrefix = "brevanto-stt-";
inline constexpr std::string_view kTranscriptionSoundExtension = ".wav";
inline constexpr std::string_view kAdaptationFolderPrefix = "brevanto-adapt-";

// The process that made an adaptation folder, from its name; none for any other name.
std::optional<pid_t> adaptationFolderOwner(std::string_view name);

// Removes from `folder` the leftovers above that are abandoned at `now`. Never fails
// (a folder that cannot be listed has none); returns how many went.
int removeLeftovers(const std::filesystem::path& folder,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace brevanto
