#pragma once
// Thread: any (a plain value). The live figures of a take, as the recording session
// publishes them about four times a second.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevanto {

struct RecordingStats {
  std::chrono::duration<double> elapsed{0};  // take time so far
  std::int64_t bytesWritten = 0;             // the files directly inside the take's bundle
  std::int64_t droppedFrames = 0;            // the screen's and the cameras' writers
  std::optional<std::int64_t> freeBytes;     // on the bundle's volume; none when it can't be read
  std::vector<std::string> stalledCameras;   // device names, main camera first
  bool operator==(const RecordingStats&) const = default;
};

}  // namespace brevanto
