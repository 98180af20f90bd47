#pragma once
// Thread: any. The cameras and microphones the person can choose from, the
// microphone to use when they chose none, and the camera effect that would be
// burnt into a recording. Everything is asked of the system afresh on each call.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/devices/AudioSystem.h"
#include "capture/devices/CameraSystem.h"

namespace brevanto {

inline constexpr std::string_view kBackgroundReplacementEffect = "Background replacement";
inline constexpr std::string_view kPortraitEffect = "Portrait";

struct DeviceOption {
  std::string id;
  std::string name;
  bool isBluetooth = false;

  bool operator==(const DeviceOption&) const = default;

  static std::vector<DeviceOption> cameras(CameraSystem& system);
  static std::vector<DeviceOption> microphones(AudioSystem& system);
  static std::optional<std::string> preferredMicrophoneID(AudioSystem& system);
  static std::optional<std::string> activeEffect(CameraSystem& system, const std::optional<std::string>& deviceID);
};

}  // namespace brevanto

template <>
struct std::hash<brevanto::DeviceOption> {
  std::size_t operator()(const brevanto::DeviceOption& o) const noexcept;
};
