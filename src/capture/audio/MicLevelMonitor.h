#pragma once
// Thread: start, stop and levels from any thread (typically the main thread). The
// capture is configured, started and stopped on the monitor's queue
// ("Brevanto.mic-level"); levels are made on the capture's reading thread, the
// only one that touches the time of the last level.
//
// How loud the default microphone is, outside of a take: a capture of its own and
// a stream of levels between 0 and 1, at most 15 a second. It records nothing.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include <QFuture>

#include "capture/NewestValueStream.h"
#include "capture/SerialQueue.h"
#include "capture/devices/AudioSystem.h"

namespace brevanto {

class MicLevelMonitor {
 public:
  explicit MicLevelMonitor(AudioSystem& audio);
  // Stops the capture and finishes the stream, ending every reader's wait.
  ~MicLevelMonitor();
  MicLevelMonitor(const MicLevelMonitor&) = delete;
  MicLevelMonitor& operator=(const MicLevelMonitor&) = delete;

  // Returns at once; the first start finds the default microphone.
  void start();
  // Returns at once; the stream stays open for a later start.
  void stop();
  // Only the newest level not read yet is kept.
  NewestValueStream<float>& levels() { return levels_; }
  // Finishes after the work asked for so far.
  QFuture<void> settled();

  // One delivered buffer at `nowSeconds` (monotonic): a level unless one was sent
  // less than 1/15 s before, or the buffer holds no sample.
  void emitLevel(std::span<const std::byte> buffer, double nowSeconds);

 private:
  void configure();

  AudioSystem& audio_;
  NewestValueStream<float> levels_;
  double lastEmit_ = 0;
  // Queue only.
  std::optional<AudioSourceInfo> input_;
  std::unique_ptr<AudioCapture> running_;
  SerialQueue queue_{"Brevanto.mic-level"};
};

}  // namespace brevanto
