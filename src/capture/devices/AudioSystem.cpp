#include "capture/devices/AudioSystem.h"

#include "foundation/Error.h"

namespace brevanto {

std::unique_ptr<AudioCapture> AudioSystem::captureForTake(const TakeAudioInput&, TimedBufferHandler) {
  throw Error("This computer's sound can't be recorded.");
}

}  // namespace brevanto
