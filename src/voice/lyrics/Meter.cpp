/*
 * Supplies the numbers a sung line is measured by: how many strong beats it should carry, and how
 * many syllables and bars suit its style. Paces come either from JSON or from four shared built-in
 * ones that forStyle picks among. The range methods turn the stored lists into usable low and high
 * bounds, so list order and missing entries are dealt with there.
 */
#include "voice/lyrics/Meter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// One table serves both reading and writing, so changing a key here also changes what stored JSON
// must contain.
const auto kMeterFields = std::tuple{
    field("name", &Meter::name),
    field("beatsPerCycle", &Meter::beatsPerCycle),
    field("grouping", &Meter::grouping),
    field("aceTimeSignature", &Meter::aceTimeSignature),
    field("strongBeats", &Meter::strongBeats),
    field("secondaryBeats", &Meter::secondaryBeats),
    field("subdivision", &Meter::subdivision),
};

const auto kPaceFields = std::tuple{
    field("bpmRange", &Pace::bpmRange),       field("defaultBpm", &Pace::defaultBpm),
    field("defaultKey", &Pace::defaultKey),   field("syllablesPerBeat", &Pace::syllablesPerBeat),
    field("barsPerLine", &Pace::barsPerLine), field("kalam", &Pace::kalam),
};

Pace builtIn(int low, int high, int bpm, double syllablesLow, double syllablesHigh, double barsLow, double barsHigh) {
  Pace p;
  p.bpmRange = {low, high};
  p.defaultBpm = bpm;
  p.syllablesPerBeat = {syllablesLow, syllablesHigh};
  p.barsPerLine = {barsLow, barsHigh};
  return p;
}

}  // namespace

const Meter& Meter::fourFour() {
  // The values follow the declaration order of Meter's fields, so reordering those fields means
  // reordering these.
  static const Meter meter{"4/4", 4, std::nullopt, "4", {1, 3}, {2, 4}, std::nullopt};
  return meter;
}

int Meter::strongBeatCount(double bars) const {
  const double wanted = std::round(static_cast<double>(strongBeats.size()) * bars);
  // A count beyond any song (or no number at all) is no count: at least one.
  if (!(wanted >= 1)) return 1;
  // Capped before the cast, because converting a double too large for int is undefined. In 4/4,
  // 1.5 bars give 2 x 1.5 = 3.
  if (wanted > 1e6) return 1000000;
  return static_cast<int>(wanted);
}

Meter Meter::fromJson(const Json& j) { return decodeFields<Meter>(j, kMeterFields); }
Json Meter::toJson() const { return encodeFields(*this, kMeterFields); }

RealRange Pace::syllablesPerBeatRange() const {
  if (syllablesPerBeat.empty()) return {0.75, 2.0};
  const double first = syllablesPerBeat.front();
  const double last = syllablesPerBeat.back();
  return {std::min(first, last), std::max(first, last)};
}

std::optional<RealRange> Pace::barsPerLineRange() const {
  if (barsPerLine.empty()) return RealRange{1.0, 2.0};
  const double first = barsPerLine.front();
  const double last = barsPerLine.back();
  // Unlike the syllable range, a falling list is not turned round: {2, 1} gives 2 to 2. {0.25,
  // 0.4} gives low 0.5 and high 0.4, hence no range.
  const RealRange range{std::max(first, 0.5), std::max(first, last)};
  // Written as a negation so that a NaN bound also ends in no range.
  if (!(range.low <= range.high)) return std::nullopt;
  return range;
}

const Pace& Pace::rapPace() {
  static const Pace p = builtIn(80, 100, 90, 1.5, 4.0, 1.0, 1.0);
  return p;
}
const Pace& Pace::slowPace() {
  static const Pace p = builtIn(60, 90, 72, 0.5, 1.5, 1.0, 2.0);
  return p;
}
const Pace& Pace::dancePace() {
  static const Pace p = builtIn(118, 130, 124, 0.5, 1.75, 1.0, 2.0);
  return p;
}
const Pace& Pace::defaultPace() {
  static const Pace p = builtIn(90, 130, 118, 0.75, 2.0, 1.0, 2.0);
  return p;
}

Pace Pace::forStyle(std::optional<std::string_view> style, std::optional<double> bpm, bool rap) {
  if (rap) return rapPace();
  const std::string s = style ? lowercased(*style) : std::string();
  const auto has = [&s](std::string_view part) { return s.find(part) != std::string::npos; };
  // Replaced before the tests below, so such a tempo falls under 80 and leads to the slow pace.
  if (bpm && !std::isfinite(*bpm)) bpm = 30;
  // Comes before the dance test, so "dance" at 75 bpm is slow. A high tempo alone does not select
  // dance: 125 without a style gives the default.
  if (has("lo-fi") || has("r&b") || has("ballad") || (bpm && *bpm < 80)) return slowPace();
  if (has("edm") || has("k-pop") || has("dance")) return dancePace();
  return defaultPace();
}

Pace Pace::fromJson(const Json& j) { return decodeFields<Pace>(j, kPaceFields); }
Json Pace::toJson() const { return encodeFields(*this, kPaceFields); }

}  // namespace brevanto
