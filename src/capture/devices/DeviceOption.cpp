/*
 * Reduces the systems' device lists to an id, a name and a Bluetooth flag for choosing, picks a
 * microphone when none was chosen, and names the effect active on a camera. Nothing is kept
 * between calls, so two calls can differ when a device comes or goes between them.
 */
#include "capture/devices/DeviceOption.h"

#include <algorithm>
#include <functional>

#include "foundation/Text.h"

namespace brevanto {

namespace {

// A phone's microphone makes a poor default: it moves with the phone.
bool isPhone(const AudioSourceInfo& source) {
  // The name is lowercased first, so "My iPhone" counts as a phone even without the continuity
  // flag.
  return source.isContinuityCamera || lowercased(source.localizedName).find("iphone") != std::string::npos;
}

}  // namespace

std::vector<DeviceOption> DeviceOption::cameras(CameraSystem& system) {
  std::vector<DeviceOption> out;
  for (const auto& c : system.cameras()) out.push_back({c.uniqueID, c.localizedName, c.bus == DeviceBus::bluetooth});
  return out;
}

std::vector<DeviceOption> DeviceOption::microphones(AudioSystem& system) {
  std::vector<DeviceOption> out;
  for (const auto& m : system.microphones())
    out.push_back({m.uniqueID, m.localizedName, m.bus == DeviceBus::bluetooth});
  return out;
}

// A default that is no phone wins outright. Otherwise the first external microphone that is no
// phone is taken, then the first of any type that is no phone, and last the phone itself. Without
// a default the result is empty, and the list is not consulted.
std::optional<std::string> DeviceOption::preferredMicrophoneID(AudioSystem& system) {
  const auto fallback = system.defaultMicrophone();
  if (!fallback) return std::nullopt;
  if (!isPhone(*fallback)) return fallback->uniqueID;
  auto candidates = system.microphones();
  std::erase_if(candidates, isPhone);
  const auto external = std::find_if(candidates.begin(), candidates.end(),
                                     [](const auto& m) { return m.type == AudioDeviceType::external; });
  if (external != candidates.end()) return external->uniqueID;
  if (!candidates.empty()) return candidates.front().uniqueID;
  return fallback->uniqueID;
}

std::optional<std::string> DeviceOption::activeEffect(CameraSystem& system,
                                                      const std::optional<std::string>& deviceID) {
  if (!deviceID) return std::nullopt;
  const auto camera = system.camera(*deviceID);
  if (!camera) return std::nullopt;
  // With both effects active only this one is named.
  if (camera->backgroundReplacementActive) return std::string(kBackgroundReplacementEffect);
  if (camera->portraitEffectActive) return std::string(kPortraitEffect);
  return std::nullopt;
}

}  // namespace brevanto

std::size_t std::hash<brevanto::DeviceOption>::operator()(const brevanto::DeviceOption& o) const noexcept {
  std::size_t h = std::hash<std::string>{}(o.id);
  for (const std::size_t part : {std::hash<std::string>{}(o.name), std::hash<bool>{}(o.isBluetooth)})
    h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}
