/*
 * Turns raw volume flags, capacities and paths into the values a VolumeInfo holds. The decisions
 * take plain inputs and touch no disk, while probe and isCloudSyncedFolder ask the file system and
 * may block.
 */
#include "storage/VolumeInfo.h"

#include <system_error>

#include "storage/TimeLimit.h"
#include "storage/VolumeProbe.h"

namespace brevanto {

VolumeInfo::Kind VolumeInfo::kindFor(const VolumeFlags& f) {
  if (f.isLocal == false) return Kind::network;
  const bool removable = f.isRemovable == true;
  // A drive reported as ejectable and internal, but not removable, is not detachable and ends as
  // internalDrive; with every flag unknown the result is externalDrive.
  const bool detachable = removable || (f.isEjectable == true && f.isInternal != true);
  if (detachable) return removable ? Kind::removable : Kind::externalDrive;
  return f.isInternal == true ? Kind::internalDrive : Kind::externalDrive;
}

std::optional<std::int64_t> VolumeInfo::freeBytesFrom(std::optional<std::int64_t> importantUse,
                                                      std::optional<std::int64_t> available) {
  if (importantUse && *importantUse > 0) return importantUse;
  return available;
}

bool VolumeInfo::isCloudSyncedPath(std::string_view path) {
  return path.find("/Library/Mobile Documents/") != std::string_view::npos ||
         path.find("/Library/CloudStorage/") != std::string_view::npos;
}

bool VolumeInfo::isCloudSyncedFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Resolves the part of the path that exists, so a folder not yet created can be tested too.
  const auto resolved = std::filesystem::weakly_canonical(folder, ec);
  return isCloudSyncedPath((ec ? folder : resolved).string());
}

std::optional<VolumeInfo> VolumeInfo::probe(const std::filesystem::path& folder) {
  auto facts = probeVolumeFacts(folder, kVolumeTimeLimit);
  if (!facts) return std::nullopt;
  return std::move(facts->info);
}

}  // namespace brevanto
