/*
 * Picks a take's route through a chain of early returns, so moving a test changes the result.
 */
#include "storage/RecordingRoute.h"

namespace brevanto {

RecordingRoute decideRoute(const StorageLocation& location, const std::optional<VolumeInfo>& volume,
                           double bytesPerSecond) {
  using Mode = StorageLocation::Mode;
  // Must stay first, since the tests below dereference the volume.
  if (!volume) return RecordingRoute::notConnected;
  if (volume->kind == VolumeInfo::Kind::network) return RecordingRoute::networkDrive;
  if (volume->fileSystem == "msdos") return RecordingRoute::fat32;
  // Direct mode skips the sync, drive and speed tests below, but not the network and msdos ones
  // above.
  if (location.mode == Mode::direct) return RecordingRoute::direct;
  if (location.mode == Mode::recordThenMove) return RecordingRoute::alwaysMoves;
  if (volume->isCloudSynced) return RecordingRoute::syncedFolder;
  if (volume->kind == VolumeInfo::Kind::internalDrive) return RecordingRoute::direct;
  if (!location.measuredBytesPerSecond) return RecordingRoute::untested;
  // At 100 bytes per second, a measured 300 is still direct and 299 is too slow.
  return *location.measuredBytesPerSecond >= kDirectSpeedFactor * bytesPerSecond ? RecordingRoute::direct
                                                                                 : RecordingRoute::tooSlow;
}

}  // namespace brevanto
