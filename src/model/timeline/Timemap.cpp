#include "model/timeline/Timemap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/Text.h"
#include "model/transcript/Transcript.h"
#include "model/transcript/WordLookup.h"

namespace brevanto {

namespace {

// Two anchor points closer than this on either axis would make a near-vertical or
// near-flat stretch of the map out of timing noise.
constexpr double kMinimumPointGapMs = 1;
// A warp that changes a clip's timing by less than this is no warp at all.
constexpr double kWarpToleranceMs = 1;
// Windows this small may be matched on a single word.
constexpr std::size_t kSmallWindowWords = 3;

constexpr std::int32_t kNoWord = -1;

// Words as small numbers, equal when their normalised forms are equal; a word
// without a letter or number gets kNoWord and matches nothing.
class WordCodes {
 public:
  std::int32_t code(const Word& word) {
    std::string normal = normalizedWord(word.text);
    if (normal.empty()) return kNoWord;
    auto [it, inserted] = codes_.try_emplace(std::move(normal), static_cast<std::int32_t>(codes_.size()));
    return it->second;
  }
  std::size_t count() const { return codes_.size(); }

 private:
  std::unordered_map<std::string, std::int32_t> codes_;
};

struct Window {
  std::size_t aLo, aHi, bLo, bHi;
};

}  // namespace

double Timemap::map(double t) const {
  if (points.empty()) return t;
  const Point& first = points.front();
  const Point& last = points.back();
  if (t <= first.from) return t - first.from + first.to;
  if (t >= last.from) return t - last.from + last.to;
  std::size_t lo = 0;
  std::size_t hi = points.size() - 1;
  while (hi - lo >= 2) {
    std::size_t mid = (lo + hi) / 2;
    if (t >= points[mid].from)
      lo = mid;
    else
      hi = mid;
  }
  const Point& a = points[lo];
  const Point& b = points[hi];
  const double span = b.from - a.from;
  // The search keeps from[lo] <= t < from[hi], so the span is positive even for a
  // hand-edited map whose points do not increase; this guard only makes that
  // explicit, so that no input can divide by zero.
  if (!(span > 0)) return a.to;
  return (b.to - a.to) * (t - a.from) / span + a.to;
}

Timemap Timemap::inverted() const {
  Timemap out;
  out.points.reserve(points.size());
  for (const Point& p : points) out.points.push_back({p.to, p.from});
  return out;
}

std::optional<Timemap> Timemap::warp(const Timemap& map, double from, double to) {
  const double ma = map.map(from);
  const double mb = map.map(to);
  auto inner = [&](const Point& p) { return from < p.from && p.from < to; };
  const bool anyInner = std::any_of(map.points.begin(), map.points.end(), inner);
  if (!anyInner && std::abs((mb - ma) - (to - from)) < kWarpToleranceMs) return std::nullopt;

  Timemap out;
  out.points.push_back({0, 0});
  // New timing on the input axis, old timing on the output axis: each inner point
  // has its axes swapped.
  for (const Point& p : map.points)
    if (inner(p)) out.points.push_back({p.to - ma, p.from - from});
  out.points.push_back({mb - ma, to - from});
  return out;
}

Timemap::WordMatch Timemap::fromWordMatch(const std::vector<Word>& draft, const std::vector<Word>& take,
                                          int minimumRun) {
  WordCodes codes;
  std::vector<std::int32_t> a;
  a.reserve(draft.size());
  std::size_t counted = 0;
  for (const Word& w : draft) {
    a.push_back(codes.code(w));
    if (a.back() != kNoWord) ++counted;
  }
  std::vector<std::int32_t> b;
  b.reserve(take.size());
  for (const Word& w : take) b.push_back(codes.code(w));

  // Where each word occurs in the take, ascending, grouped by code: a row of the
  // run-length table only needs the cells where the draft word occurs.
  std::vector<std::uint32_t> firstAt(codes.count() + 1, 0);
  for (std::int32_t code : b)
    if (code != kNoWord) ++firstAt[static_cast<std::size_t>(code) + 1];
  for (std::size_t c = 1; c < firstAt.size(); ++c) firstAt[c] += firstAt[c - 1];
  std::vector<std::uint32_t> occurrences(firstAt.back());
  {
    std::vector<std::uint32_t> fill(firstAt.begin(), firstAt.end() - 1);
    for (std::size_t j = 0; j < b.size(); ++j)
      if (b[j] != kNoWord) occurrences[fill[static_cast<std::size_t>(b[j])]++] = static_cast<std::uint32_t>(j);
  }

  // Length of the run ending at take position j, valid when written by the draft
  // row just before the current one. Rows are numbered across all windows, and
  // each window skips a number, so nothing leaks from one window into the next.
  struct Cell {
    std::uint64_t row = 0;
    std::size_t length = 0;
  };
  std::vector<Cell> runs(b.size());
  std::uint64_t row = 0;

  const std::size_t accepted = static_cast<std::size_t>(std::max(minimumRun, 1));
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  // Windows still to match; an explicit list, since a long transcript splits into
  // as many windows as it has runs and would overflow the stack as recursion.
  std::vector<Window> work;
  work.push_back({0, a.size(), 0, b.size()});
  while (!work.empty()) {
    const Window w = work.back();
    work.pop_back();
    if (w.aLo >= w.aHi || w.bLo >= w.bHi) continue;

    // The longest run; among equals the one that ends first in the draft, then
    // first in the take. Take positions are visited downwards within a row so
    // that the cell to the left still holds the previous row's run.
    std::size_t bestLength = 0, bestEndA = 0, bestEndB = 0;
    ++row;
    for (std::size_t i = w.aLo; i < w.aHi; ++i) {
      ++row;
      if (a[i] == kNoWord) continue;
      const std::size_t code = static_cast<std::size_t>(a[i]);
      const std::uint32_t* begin = occurrences.data() + firstAt[code];
      const std::uint32_t* end = occurrences.data() + firstAt[code + 1];
      const std::uint32_t* past = std::lower_bound(begin, end, static_cast<std::uint32_t>(w.bHi));
      for (const std::uint32_t* at = past; at != begin;) {
        const std::size_t j = *--at;
        if (j < w.bLo) break;
        std::size_t length = 1;
        if (j > w.bLo && runs[j - 1].row == row - 1) length = runs[j - 1].length + 1;
        runs[j] = {row, length};
        if (length > bestLength || (length == bestLength && bestEndA == i)) {
          bestLength = length;
          bestEndA = i;
          bestEndB = j;
        }
      }
    }

    const bool small = w.aHi - w.aLo <= kSmallWindowWords && w.bHi - w.bLo <= kSmallWindowWords;
    if (bestLength == 0 || (bestLength < accepted && !small)) continue;
    const std::size_t i = bestEndA + 1 - bestLength;
    const std::size_t j = bestEndB + 1 - bestLength;
    for (std::size_t k = 0; k < bestLength; ++k) pairs.emplace_back(i + k, j + k);
    work.push_back({i + bestLength, w.aHi, j + bestLength, w.bHi});
    work.push_back({w.aLo, i, w.bLo, j});
  }
  // Runs of disjoint windows never share a draft index; ordered by it, the pairs
  // ascend in both indices as the recursive order would give them.
  std::sort(pairs.begin(), pairs.end());

  WordMatch result;
  auto add = [&](double from, double to) {
    auto& points = result.map.points;
    if (points.empty() ||
        (from - points.back().from > kMinimumPointGapMs && to - points.back().to > kMinimumPointGapMs))
      points.push_back({from, to});
  };
  for (const auto& [i, j] : pairs) add(draft[i].startMs, take[j].startMs);
  if (!pairs.empty()) add(draft[pairs.back().first].endMs, take[pairs.back().second].endMs);
  result.matchedFraction = counted == 0 ? 0.0 : static_cast<double>(pairs.size()) / static_cast<double>(counted);
  result.pairs = std::move(pairs);
  return result;
}

std::optional<std::size_t> Timemap::wordIndex(std::string_view ofPhrase, const std::vector<Word>& in) {
  const auto [pieces, occurrence] = WordLookup::Phrase::parse(ofPhrase);
  if (pieces.empty() || in.empty() || pieces.size() > in.size()) return std::nullopt;

  std::vector<std::string> words;
  words.reserve(in.size());
  for (const Word& w : in) words.push_back(normalizedWord(w.text));

  std::int64_t found = 0;
  for (std::size_t i = 0; i + pieces.size() <= words.size(); ++i) {
    if (!std::equal(pieces.begin(), pieces.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) continue;
    if (++found == occurrence) return i;
  }
  return std::nullopt;
}

}  // namespace brevanto
