#pragma once
// Thread: any (pure). Whether a video file is a drone clip, and which maker made it:
// the drone's own file names ("DJI_0042.MP4", "DJI_20240712093015_0007_D.MP4"), a
// drone card's media folders, a telemetry sidecar (.SRT) and a low-resolution
// preview (.LRF) beside the file, and the container's make and model.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

namespace DroneClip {

struct Name {
  int index = 0;             // the clip number of the name
  std::optional<char> lens;  // the camera of a multi-camera drone (upper case)
  bool operator==(const Name&) const = default;
};

struct Recognition {
  std::vector<std::string> evidence;  // "srt", "lrf", "name", "metadata", in that order
  std::optional<std::string> maker;
  std::optional<std::string> model;
  bool operator==(const Recognition&) const = default;
};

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

}  // namespace DroneClip

}  // namespace brevanto
