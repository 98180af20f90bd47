#pragma once
// Thread: any (run on a worker). The audio levels the timeline draws under the
// recording's segments: the peak of every 20 ms of the take's microphone track,
// else of its system sound, on the take's time (a track that starts late starts
// with silence).

#include <atomic>
#include <filesystem>
#include <optional>

#include "editor/timeline/scene/TimelineMedia.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace RecordingWaveform {

inline constexpr double shareMs = 20;

// The recording's sound track in the project, or none when it has none.
std::optional<std::filesystem::path> soundTrack(const ProjectBundle& project);
// The peaks of a media file's first audio track; none when it cannot be read or
// the reading was cancelled.
std::optional<Waveform> read(const std::filesystem::path& media, const std::atomic<bool>& cancelled);

}  // namespace RecordingWaveform

}  // namespace brevanto
