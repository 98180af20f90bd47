#pragma once
// Thread: any (pure). Whether a video file is a drone clip, and which maker made it:
// the drone's own file names ("DJI_0042.MP4", "DJI_20240712093015_0007_D.MP4"), a
// drone card's media folders, a telemetry sidecar (.SRT) and a low-resolution
// preview (.LRF) beside the file, and the container's make and model.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/timeline/DroneInfo.h"

namespace brevanto {

namespace DroneClip {

using Time = std::chrono::system_clock::time_point;

// The extensions (lower case) of the video files a folder scan considers.
extern const std::set<std::string, std::less<>> videoExtensions;

struct Name {
  int index = 0;                  // the clip number of the name
  std::optional<char> lens;       // the camera of a multi-camera drone (upper case)
  std::optional<Time> timestamp;  // the recording's start in local time; none when impossible
  bool operator==(const Name&) const = default;
};

// One file of a recording the drone may have split across files.
struct Part {
  std::filesystem::path url;
  std::optional<int> index;
  std::optional<char> lens;
  std::optional<Time> timestamp;
  std::int64_t bytes = 0;
  double seconds = 0;
  bool operator==(const Part&) const = default;
};

struct Recognition {
  std::vector<DroneInfo::Evidence> evidence;  // srt, lrf, name, metadata, in that order
  std::optional<std::string> maker;
  std::optional<std::string> model;
  std::optional<std::filesystem::path> srt;  // the telemetry sidecar beside the file
  std::optional<std::filesystem::path> lrf;  // the low-resolution preview beside it
  std::optional<Time> timestamp;
  std::optional<int> index;
  std::optional<char> lens;
  bool operator==(const Recognition&) const = default;
};

// "DJI_20240712093015_0007_D.MP4" or "DJI_0042.MP4", whatever the case.
std::optional<Name> parseName(std::string_view fileName);
// The file lies in a sub-folder "DJI_…" or "…MEDIA" of a folder "DCIM".
bool isOnDroneCard(const std::filesystem::path& file);
// The text (or its start) holds a word only drone telemetry has.
bool isTelemetryText(std::string_view text);
// The drone maker the container's make and model name, or none.
std::optional<std::string> makerName(const std::optional<std::string>& make, const std::optional<std::string>& model);
// The clip's .SRT flight log: the file beside it of the same name with the extension
// .srt in any case (CLIP.SRT for clip.mp4); none when there is none. Reads the
// clip's folder.
std::optional<std::filesystem::path> telemetrySidecar(const std::filesystem::path& file);
// `siblings`: the names of the other entries of the file's folder; `srtText`: the
// start of the clip's .SRT sidecar, when there is one.
Recognition recognise(const std::filesystem::path& file, const std::vector<std::string>& siblings,
                      const std::optional<std::string>& srtText, const std::optional<std::string>& make,
                      const std::optional<std::string>& model);

// The later part continues the earlier one: the next clip number of the same lens in
// the same folder, the earlier file at least 90 % of `splitBytes`, and (when both
// names have a time) the later one starting within 3 s of the earlier one's end.
bool follows(const Part& earlier, const Part& later, std::int64_t splitBytes);
// The recordings, each its parts in playing order: sorted by clip number (file name
// when numbers are missing or equal), a part joining the recording before it when it
// follows its last part.
std::vector<std::vector<Part>> group(std::vector<Part> parts, std::int64_t splitBytes);

}  // namespace DroneClip

}  // namespace brevanto
