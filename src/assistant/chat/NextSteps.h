#pragma once
// Thread: any. The short follow-up requests the chat offers as chips once the
// assistant has changed a project: what the edit still lacks (captions, music,
// zooms, a vertical cut). Reads only its arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto {

struct NextSteps {
  static constexpr std::string_view kRemoveUms = "Remove the ums and long pauses";
  static constexpr std::string_view kBoldCaptions = "Add bold captions at the bottom";
  static constexpr std::string_view kStageGraphics = "Add a stage graphic for each beat";
  static constexpr std::string_view kFullFrameGraphics = "Add a full-frame graphic for each beat";
  static constexpr std::string_view kZoomClicks = "Zoom in where I clicked";
  static constexpr std::string_view kCalmMusic = "Add calm music that gets quieter when I talk";
  static constexpr std::string_view kVertical = "Make it 9:16 for Reels and Shorts";
  static constexpr std::string_view kExport = "Export 1080p for YouTube with subtitles";
  // Edits at least this long are not offered the vertical cut.
  static constexpr double kShortEditMs = 90'000;
  static constexpr std::size_t kMost = 3;

  // At most three texts, in a fixed order of preference.
  static std::vector<std::string> suggest(const EditDocument& document, const Manifest& manifest, bool hasTranscript);
  // Whether some segment shows the camera in a slot beside the screen at this
  // output size.
  static bool cameraInSlot(const EditDocument& document, double width, double height);
  // The suggestions for a project folder; nothing when its recording or edit can't
  // be read.
  static std::optional<std::vector<std::string>> forProject(const std::filesystem::path& project);
};

}  // namespace brevanto
