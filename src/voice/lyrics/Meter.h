#pragma once
// Thread: any. The two musical facts a lyric line is judged against: the meter
// (beats in a bar and which are strong) and the pace of the style (tempo, syllables
// a beat carries, bars a line spans). Song traditions store both as JSON under
// these field names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace brevanto {

// A closed range of reals, low first.
struct RealRange {
  double low = 0;
  double high = 0;
  bool contains(double v) const { return v >= low && v <= high; }
  bool operator==(const RealRange&) const = default;
};

struct Meter {
  std::string name;  // as shown: "4/4"
  int beatsPerCycle = 4;
  std::optional<std::vector<int>> grouping;
  std::string aceTimeSignature;     // handed to the music model: "4"
  std::vector<double> strongBeats;  // 1-based beat positions with the main accents
  std::vector<double> secondaryBeats;
  std::optional<int> subdivision;

  // 4/4 with strong beats 1 and 3, built once and shared.
  static const Meter& fourFour();

  // The strong beats a line of `bars` bars should carry: the strong beats of a bar
  // times the bars, rounded half away from zero, at least 1.
  int strongBeatCount(double bars) const;

  static Meter fromJson(const Json& j);
  Json toJson() const;

  bool operator==(const Meter&) const = default;
};

struct Pace {
  std::vector<int> bpmRange;  // low, high
  std::optional<int> defaultBpm;
  std::optional<std::string> defaultKey;
  std::vector<double> syllablesPerBeat;  // low ... high: only the first and last count
  std::vector<double> barsPerLine;       // low ... high: only the first and last count
  std::optional<std::string> kalam;      // the tradition's own tempo grade, carried as is

  // From the first to the last entry; 0.75...2 for an empty list. A list that
  // falls (last below first) gives the same entries in rising order.
  RealRange syllablesPerBeatRange() const;

  // 1...2 for an empty list; otherwise from the larger of the first entry and 0.5
  // to the larger of the first and last. Nothing when every entry lies below 0.5:
  // such a list has no valid range, and callers count a line as two bars.
  std::optional<RealRange> barsPerLineRange() const;

  // One of the four built-in paces: rap, slow (lo-fi, r&b, ballad or a tempo
  // below 80), dance (edm, k-pop, dance) or the default, tested in that order. A
  // tempo that is not a finite number counts as 30.
  static Pace forStyle(std::optional<std::string_view> style, std::optional<double> bpm, bool rap);

  static const Pace& rapPace();
  static const Pace& slowPace();
  static const Pace& dancePace();
  static const Pace& defaultPace();

  static Pace fromJson(const Json& j);
  Json toJson() const;

  bool operator==(const Pace&) const = default;
};

// The bars a line spans when a pace gives no valid bars-per-line range.
inline constexpr double defaultBarsPerLine = 2.0;

}  // namespace brevanto
