#pragma once
// Thread: any (pure). The disk-full guard of a take: from its live figures, whether
// the disk fills soon (a warning) or so soon that the take must stop now, while the
// rest of it can still be saved. Every front end that records a take follows it:
// the recorder page and `brevanto record`.

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/session/RecordingStats.h"

namespace brevanto {

struct DiskGuard {
  // The take's own rate is trusted only after this long.
  static constexpr double kSettleSeconds = 5;
  // Below this much free space the take stops whatever its rate.
  static constexpr std::int64_t kFloorBytes = 500'000'000;
  static constexpr double kStopMarginSeconds = 30;
  static constexpr double kWarningMarginSeconds = 600;
  static constexpr std::string_view kDiskFullText =
      "Stopped because the disk is almost full. Everything recorded so far is saved.";

  struct Verdict {
    enum class Kind { none, warn, stop };
    Kind kind = Kind::none;
    std::string warning;  // with warn: "Less than 3 minutes of space left on this disk."
    bool operator==(const Verdict&) const = default;
  };

  // Nothing while the free space is unknown, before the rate has settled or while
  // nothing was written; a stop below the floor or with less than the stop margin
  // left at the rate written so far; a warning with less than the warning margin.
  static Verdict judge(const RecordingStats& stats);
};

}  // namespace brevanto
