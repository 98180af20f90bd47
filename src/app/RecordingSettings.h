#pragma once
// Thread: any. The recording choices kept in the person's settings.

#include <string_view>

#include "capture/recorder/RecorderModel.h"
#include "config/Settings.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

// Holds the text of the person's CameraFiles choice.
inline constexpr std::string_view kCameraFilesSettingKey = RecorderModel::kCameraFilesKey;

// The camera-file choice as stored; best quality when unset or anything else.
inline CameraFiles currentCameraFiles(const Settings& settings) {
  return settings.choice(kCameraFilesSettingKey, CameraFiles::bestQuality);
}

}  // namespace brevanto
