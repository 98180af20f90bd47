/*
 * Asks the location store where a take goes, queues the move of a staged one, and measures free
 * space by the same plan.
 */
#include "capture/NextTake.h"

#include <system_error>

namespace brevanto {

NextTake planNextTake(const LocationStore& store, double bitsPerSecond) {
  NextTake plan;
  plan.location = store.defaultLocation();
  // The rate goes to the store in bytes per second.
  plan.route = store.route(plan.location, bitsPerSecond / 8);
  plan.folder = store.destinationFolder(plan.location, plan.route);
  return plan;
}

void takeSaved(LocationStore& store, const NextTake& plan, const ProjectBundle& bundle) {
  if (plan.movesLater()) store.queueMove(bundle, plan.location);
}

std::optional<std::int64_t> freeSpaceForNextTake(const LocationStore& store, double bitsPerSecond) {
  const NextTake plan = planNextTake(store, bitsPerSecond);
  std::error_code ec;
  // An error here is not thrown; the probe below decides the result.
  std::filesystem::create_directories(plan.folder, ec);
  const auto volume = VolumeInfo::probe(plan.folder);
  if (!volume) return std::nullopt;
  return volume->freeBytes;
}

}  // namespace brevanto
