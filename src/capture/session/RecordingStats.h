#pragma once
// Thread: any (a plain value). The live figures of a take.

#include <chrono>
#include <cstdint>

namespace brevanto {

struct RecordingStats {
  std::chrono::duration<double> elapsed{0};  // take time so far
  std::int64_t bytesWritten = 0;
  std::int64_t droppedFrames = 0;
  std::int64_t freeBytes = 0;
  int stalledCameras = 0;
  bool operator==(const RecordingStats&) const = default;
};

}  // namespace brevanto
