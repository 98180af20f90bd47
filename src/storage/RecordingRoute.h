#pragma once
// Thread: any. Where the next take for a location is written: straight into the
// location (direct), or into the staging folder and moved there afterwards.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"
#include "storage/StorageLocation.h"
#include "storage/VolumeInfo.h"

namespace brevanto {

// The cases' order is their numeric value.
enum class RecordingRoute { networkDrive, fat32, syncedFolder, tooSlow, untested, alwaysMoves, notConnected, direct };

// The route for a location with its current volume facts (none when its folder
// cannot be reached) at the data rate the take will write. The first rule that
// matches wins: unreachable, network and FAT volumes always stage; then the mode;
// then, in automatic mode, synced folders stage, internal drives record directly,
// and others directly only when measured at three times the rate or more.
RecordingRoute decideRoute(const StorageLocation& location, const std::optional<VolumeInfo>& volume,
                           double bytesPerSecond);

// The speed factor a volume must reach over the take's rate to be written directly.
inline constexpr double kDirectSpeedFactor = 3.0;

template <>
struct EnumTable<RecordingRoute> {
  using R = RecordingRoute;
  static constexpr std::array<std::pair<R, std::string_view>, 8> entries{{
      {R::networkDrive, "networkDrive"},
      {R::fat32, "fat32"},
      {R::syncedFolder, "syncedFolder"},
      {R::tooSlow, "tooSlow"},
      {R::untested, "untested"},
      {R::alwaysMoves, "alwaysMoves"},
      {R::notConnected, "notConnected"},
      {R::direct, "direct"},
  }};
};

}  // namespace brevanto
