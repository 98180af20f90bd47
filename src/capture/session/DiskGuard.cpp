/*
 * Judges one set of live figures by the time left at the take's average rate so far, keeping no
 * state between calls.
 */
#include "capture/session/DiskGuard.h"

namespace brevanto {

DiskGuard::Verdict DiskGuard::judge(const RecordingStats& s) {
  if (!s.freeBytes) return {};
  const double t = s.elapsed.count();
  // Written as !(t > ...) so that a NaN time gives no verdict either.
  if (!(t > kSettleSeconds) || s.bytesWritten <= 0) return {};
  if (*s.freeBytes < kFloorBytes) return {Verdict::Kind::stop, {}};
  const double rate = static_cast<double>(s.bytesWritten) / t;
  const auto free = static_cast<double>(*s.freeBytes);
  const double secondsLeft = rate <= 1 ? free : free / rate;
  if (secondsLeft < kStopMarginSeconds) return {Verdict::Kind::stop, {}};
  // 150 seconds left gives 2 + 1: "Less than 3 minutes".
  if (secondsLeft < kWarningMarginSeconds)
    return {Verdict::Kind::warn, "Less than " + std::to_string(static_cast<long long>(secondsLeft / 60) + 1) +
                                     " minutes of space left on this disk."};
  return {};
}

}  // namespace brevanto
