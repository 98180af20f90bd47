/*
 * Fallbacks for the two captures a system need not provide itself.
 */
#include "capture/devices/AudioSystem.h"

#include <utility>

#include "foundation/Error.h"

namespace brevanto {

std::unique_ptr<AudioCapture> AudioSystem::captureForTake(const TakeAudioInput&, TimedBufferHandler) {
  throw Error("This computer's sound can't be recorded.");
}

// Forwards to capture() without the frame count, so its errors reach the caller unchanged.
std::unique_ptr<AudioCapture> AudioSystem::captureInReads(const AudioSourceInfo& source, std::size_t,
                                                          BufferHandler onBuffer) {
  return capture(source, std::move(onBuffer));
}

}  // namespace brevanto
