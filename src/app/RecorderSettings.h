#pragma once
// Thread: main. The recorder's settings kept in the person's settings file, and
// what the recorder works with on this desktop.

#include <memory>

#include "capture/recorder/RecorderModel.h"

namespace brevanto {

class Settings;

std::shared_ptr<RecorderDefaults> recorderDefaults(Settings& settings);

// The X server's screen and windows, PulseAudio's sound through `audio` (may be
// none), the cameras of `cameras` and the file manager.
RecorderModel::Environment desktopRecorderEnvironment(Settings& settings, const std::filesystem::path& supportFolder,
                                                      CameraSystem& cameras, AudioSystem* audio);

}  // namespace brevanto
