#pragma once
// Thread: main. The recorder's settings kept in the person's settings file, and
// what the recorder works with on this desktop.

#include <chrono>
#include <memory>
#include <optional>

#include "capture/recorder/RecorderModel.h"
#include "capture/screen/PortalScreenCast.h"

namespace brevanto {

class Settings;

std::shared_ptr<RecorderDefaults> recorderDefaults(Settings& settings);

// The Wayland portal's restore token for the shared screen, kept in the settings so
// the person chooses the screen once.
inline constexpr std::string_view kScreenCastRestoreTokenKey = "screenCastRestoreToken";
// The one screen the recorder offers on Wayland, where the desktop asks which.
inline constexpr std::string_view kSharedScreenName = "The screen you choose to share";
PortalScreenCast::Tokens screenCastTokens(Settings& settings);

// This desktop's screen and windows (app RecordingSession::desktop), PulseAudio's sound through `audio` (may be
// none), the cameras of `cameras` and the file manager; each camera given the session's usual time to finish
// its file unless another is given.
RecorderModel::Environment desktopRecorderEnvironment(
    Settings& settings, const std::filesystem::path& supportFolder, CameraSystem& cameras, AudioSystem* audio,
    std::optional<std::chrono::milliseconds> cameraStopLimit = std::nullopt);

}  // namespace brevanto
