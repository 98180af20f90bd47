#pragma once
// Thread: any; plain values and pure functions. A candidate moment of a take and
// the ranking that keeps the best of several without overlaps. A judge that rates
// candidates by other means plugs in as a HighlightRanking of its own.

#include <functional>
#include <string>
#include <vector>

namespace brevanto {

struct Highlight {
  double sourceFromMs = 0;
  double sourceToMs = 0;
  std::string text;
  double clarity = 0;
  double hook = 0;
  double payoff = 0;
  double score = 0;
  bool operator==(const Highlight&) const = default;
};

// At most `count` of the candidates, best first.
using HighlightRanking = std::function<std::vector<Highlight>(std::vector<Highlight> candidates, int count)>;

// Best score first (equal scores in the order given), each candidate skipped that
// overlaps one already taken; in the order taken.
std::vector<Highlight> topHighlights(std::vector<Highlight> candidates, int count);

}  // namespace brevanto
