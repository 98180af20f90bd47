#pragma once
// Thread: any (QSettings is reentrant). The person's choice of how large camera
// files may be.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

class QSettings;

namespace brevanto {

enum class CameraFiles { bestQuality, balanced, smallest };

template <>
struct EnumTable<CameraFiles> {
  static constexpr std::array<std::pair<CameraFiles, std::string_view>, 3> entries{{
      {CameraFiles::bestQuality, "bestQuality"},
      {CameraFiles::balanced, "balanced"},
      {CameraFiles::smallest, "smallest"},
  }};
};

// The settings key the choice is stored under.
inline constexpr std::string_view kCameraFilesSettingKey = "recording.cameraFiles";

// The current choice from the person's settings; best quality when the key is unset
// or holds anything else.
CameraFiles currentCameraFiles();
// The same, read from the given settings.
CameraFiles cameraFilesSetting(const QSettings& settings);

}  // namespace brevanto
