#pragma once
// Thread: any. How a spoken take is fitted into the time its line had in the
// recording, and the speaking rate of finished takes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

enum class DubFitVerdict { fits, stretched, usesPause, tooLong };
template <>
struct EnumTable<DubFitVerdict> {
  static constexpr std::array<std::pair<DubFitVerdict, std::string_view>, 4> entries{{
      {DubFitVerdict::fits, "fits"},
      {DubFitVerdict::stretched, "stretched"},
      {DubFitVerdict::usesPause, "usesPause"},
      {DubFitVerdict::tooLong, "tooLong"},
  }};
};

namespace DubFit {

// The most a take is sped up to fit, and the part of every pause held back as a
// gap before the next line.
inline constexpr double kFastest = 1.12;
inline constexpr double kPauseGuardMs = 80;

using Verdict = DubFitVerdict;

struct Placement {
  double rate = 1;      // the speed the take's speech plays at
  double playedMs = 0;  // its length played at that speed
  Verdict verdict = Verdict::fits;
  double overrunMs = 0;  // past the slot and the usable pause; 0 unless tooLong

  bool operator==(const Placement&) const = default;
  static Placement fromJson(const Json& j);
  Json toJson() const;
};

Placement place(double spokenMs, double slotMs, double pauseMs);

// Characters (as the person sees them) per second over (text, ms) pairs; none
// below one character or below `minimumMs` of speech.
std::optional<double> measuredRate(const std::vector<std::pair<std::string, double>>& takes, double minimumMs);

}  // namespace DubFit

}  // namespace brevanto
