/*
 * Fits a spoken take into its slot by speeding it up, letting it run into the pause only when top
 * speed isn't enough, and measures the speaking rate of finished takes.
 */
#include "dubbing/DubFit.h"

#include <cmath>

#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto::DubFit {

namespace {
const auto kPlacementFields = std::tuple{
    field("rate", &Placement::rate),
    field("playedMs", &Placement::playedMs),
    field("verdict", &Placement::verdict),
    field("overrunMs", &Placement::overrunMs),
};
}  // namespace

Placement Placement::fromJson(const Json& j) { return decodeFields<Placement>(j, kPlacementFields); }
Json Placement::toJson() const { return encodeFields(*this, kPlacementFields); }

// With a slot of 1000 and a pause of 300 (220 usable), 1100 plays at 1.1; 1300 at 1.12 lasts about
// 1161 and uses the pause; 1400 lasts 1250 and overruns by 30.
Placement place(double spokenMs, double slotMs, double pauseMs) {
  // A zero, negative or NaN slot becomes 1, as std::max keeps its first argument when the
  // comparison fails.
  const double slot = std::max(1.0, slotMs);
  const double usable = pauseMs - kPauseGuardMs > 0 ? pauseMs - kPauseGuardMs : 0.0;  // NaN gives 0
  if (spokenMs <= slot) return {1, spokenMs, Verdict::fits, 0};
  if (spokenMs <= kFastest * slot) return {spokenMs / slot, slot, Verdict::stretched, 0};
  const double played = spokenMs / kFastest;
  if (played <= slot + usable) return {kFastest, played, Verdict::usesPause, 0};
  return {kFastest, played, Verdict::tooLong, played - slot - usable};
}

// Totals are summed before dividing, so a long take weighs more than a short one.
std::optional<double> measuredRate(const std::vector<std::pair<std::string, double>>& takes, double minimumMs) {
  double ms = 0;
  std::size_t characters = 0;
  for (const auto& [text, spoken] : takes) {
    ms += spoken;
    characters += characterCount(trimWhitespace(text));
  }
  if (characters < 1 || ms < minimumMs) return std::nullopt;
  return double(characters) / (ms / 1000);
}

}  // namespace brevanto::DubFit
