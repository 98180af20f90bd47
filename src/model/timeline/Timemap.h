#pragma once
// Thread: any. A piecewise-linear map from one time axis to another (ms). A map
// without points is the identity.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct Word;

struct Timemap {
  struct Point {
    double from = 0;
    double to = 0;
    bool operator==(const Point&) const = default;
    static Point fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  std::vector<Point> points;  // strictly increasing `from`

  bool operator==(const Timemap&) const = default;
  static Timemap fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The time a map gives for t: linear between points, slope 1 before the first
  // and after the last. A binary search that allocates nothing.
  double map(double t) const;
  // Every point with its axes swapped, order kept.
  Timemap inverted() const;
  // The local map of a clip laid over [from, to] of the map's input axis: from time
  // since the clip's new start to time since its old start. Nothing when the map is
  // only a shift over that span (the clip needs no warp).
  static std::optional<Timemap> warp(const Timemap& map, double from, double to);

  struct WordMatch;
  // Matches the words by their longest common runs (a run shorter than minimumRun
  // counts only between windows of at most 3 words) and anchors a map on them.
  static WordMatch fromWordMatch(const std::vector<Word>& draft, const std::vector<Word>& take, int minimumRun);
  // The index of the word where the phrase starts; "phrase#n" asks for its n-th
  // occurrence. Nothing when it is not said (that often).
  static std::optional<std::size_t> wordIndex(std::string_view ofPhrase, const std::vector<Word>& in);
};

// Draft words carried onto a take of the same script.
struct Timemap::WordMatch {
  Timemap map;                                             // draft source ms to take source ms
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (draft index, take index), ascending
  double matchedFraction = 0;                              // of the draft words that hold a letter or number
  bool operator==(const WordMatch&) const = default;
};

}  // namespace brevanto
