#pragma once
// Thread: the main thread, with the location store. Where the recorder writes its
// next take: into the default location when its route records directly, otherwise
// into the staging folder, from which the saved take is moved to the location.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "model/project/ProjectBundle.h"
#include "storage/LocationStore.h"

namespace brevanto {

struct NextTake {
  StorageLocation location;  // the default location when the take was planned
  RecordingRoute route = RecordingRoute::notConnected;
  std::filesystem::path folder;  // where the take's bundle is written
  bool movesLater() const { return route != RecordingRoute::direct; }
};

// The plan for a take whose estimated bit rate is `bitsPerSecond`.
NextTake planNextTake(const LocationStore& store, double bitsPerSecond);

// A saved take that was staged is handed back to the store, which moves it.
void takeSaved(LocationStore& store, const NextTake& plan, const ProjectBundle& bundle);

// The free bytes of the volume the next take would be written to, making that
// folder when it is missing; nothing when the volume does not answer.
std::optional<std::int64_t> freeSpaceForNextTake(const LocationStore& store, double bitsPerSecond);

}  // namespace brevanto
