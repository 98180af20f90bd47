/*
 * Converts the steady clock's time since its epoch to milliseconds, fractions kept.
 */
#include "player/TimeSource.h"

#include <chrono>

namespace brevanto {

double SteadyTimeSource::nowMs() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace brevanto
