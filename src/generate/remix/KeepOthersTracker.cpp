/*
 * Decides frame by frame which candidate mask is the swapped person. assign() starts one track
 * from pickSwapped(), then compares each later frame's candidates with the track's predicted mask
 * and with the remembered masks of other people. A frame ends as a match, which updates the track,
 * as a merge, or as no match; the last two leave the track as it was and raise its missing count.
 * Frames must come in order, since both the track and the memory carry over from one to the next.
 */
#include "generate/remix/KeepOthersTracker.h"

#include <algorithm>
#include <cmath>

namespace brevanto::KeepOthersTracker {

namespace {

using KeepOthersMath::Mask;
using KeepOthersMath::Point;

// Frames to extrapolate since the last match: 1 when none was missed, 3 after two misses, and at
// most 6 so a long absence can't carry the prediction ever further away.
long steps(long missing) { return std::min(missing + 1, 6L); }

// Compares by flat cell index, so the counts mean shared places only when both masks have the same
// width.
std::int64_t both(const Mask& a, const Mask& b) {
  std::int64_t n = 0;
  for (std::int64_t i = 0; i < a.width() * a.height() && i < b.width() * b.height(); ++i) n += a.isSet(i) && b.isSet(i);
  return n;
}

std::int64_t wholeCells(double v) {
  const double r = std::round(v);
  // Clamped before the cast, because converting a double outside the integer's range is undefined;
  // NaN and infinity give no shift.
  return std::isfinite(r) ? static_cast<std::int64_t>(std::clamp(r, -1e9, 1e9)) : 0;
}

}  // namespace

Mask Track::predictedMask() const {
  const long k = steps(missing);
  return mask.shifted(wholeCells(velocity.x * k), wholeCells(velocity.y * k));
}

// The sum lies between 0 and 5: overlap gives up to 2, the other terms up to 1 each. After a miss
// overlap counts half, as the predicted mask is less certain. Position fades with the person's
// size: at an area of 400 cells, a centroid 20 cells off gives exp(-1), about 0.37. The difference
// term is full from 0.25 on.
double Track::score(const Candidate& c, const Mask& predicted) const {
  const long k = steps(missing);
  const double overlap = c.mask.overlap(predicted);
  const double overlapWeight = missing == 0 ? 1.0 : 0.5;
  const Point at = c.mask.centroid().value_or(Point{});
  const double ex = centroid.x + velocity.x * k, ey = centroid.y + velocity.y * k;
  const double d = std::hypot(at.x - ex, at.y - ey);
  const double position = std::exp(-d / std::max(4.0, std::sqrt(area)));
  double m = 0;
  for (std::size_t i = 0; i < std::min(c.colour.size(), colour.size()); ++i) m += std::abs(c.colour[i] - colour[i]);
  m /= static_cast<double>(std::max<std::size_t>(1, colour.size()));
  const double colourTerm = std::exp(-m / 0.1);
  const double differenceTerm = std::min(1.0, 4 * c.difference);
  return colourTerm + 2 * overlap * overlapWeight + position + differenceTerm;
}

void Track::update(const Candidate& c) {
  // Taken before missing is reset, and velocity before centroid is replaced, as both need the old
  // values. A move of 6 cells after two misses counts as 2 cells a frame, averaged with the old
  // velocity.
  const long k = steps(missing);
  const Point p = c.mask.centroid().value_or(centroid);
  velocity = {0.5 * velocity.x + 0.5 * (p.x - centroid.x) / k, 0.5 * velocity.y + 0.5 * (p.y - centroid.y) / k};
  centroid = p;
  mask = c.mask;
  area = 0.8 * area + 0.2 * static_cast<double>(c.mask.count());
  std::vector<double> blended;
  for (std::size_t i = 0; i < std::min(colour.size(), c.colour.size()); ++i)
    blended.push_back(0.8 * colour[i] + 0.2 * c.colour[i]);
  colour = std::move(blended);
  difference = 0.8 * difference + 0.2 * c.difference;
  missing = 0;
}

// Also returns 0 for an empty list, so callers must check for candidates first. On equal size or
// hits the earlier candidate wins.
std::size_t pickSwapped(const std::vector<Candidate>& candidates, const std::vector<Point>& points) {
  if (candidates.empty()) return 0;
  if (points.empty()) {
    if (candidates.size() < 2) return 0;
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
      if (candidates[i].mask.count() > candidates[best].mask.count()) best = i;
    return best;
  }
  const std::int64_t W = candidates.front().mask.width(), H = candidates.front().mask.height();
  std::vector<std::pair<std::int64_t, std::int64_t>> cells;
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    // A share of 0.5 on 256 columns gives column 128; 1.0 would give 256 and is clamped to 255.
    const auto column =
        static_cast<std::int64_t>(std::clamp(std::trunc(p.x * W), 0.0, double(std::max<std::int64_t>(0, W - 1))));
    const auto row =
        static_cast<std::int64_t>(std::clamp(std::trunc(p.y * H), 0.0, double(std::max<std::int64_t>(0, H - 1))));
    cells.emplace_back(column, row);
  }
  std::size_t best = 0;
  int bestHits = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Mask& m = candidates[i].mask;
    int hits = 0;
    for (const auto& [x, y] : cells)
      if (x < m.width() && y < m.height() && m.at(x, y)) ++hits;
    if (hits > bestHits) {
      best = i;
      bestHits = hits;
    }
  }
  if (bestHits > 0) return best;
  if (candidates.size() == 1 || cells.empty()) return 0;
  // No mask holds a point, so the centroid nearest to the points' mean is taken.
  double mx = 0, my = 0;
  for (const auto& [x, y] : cells) mx += x + 0.5, my += y + 0.5;
  mx /= static_cast<double>(cells.size());
  my /= static_cast<double>(cells.size());
  double nearest = 0;
  bool found = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto c = candidates[i].mask.centroid();
    if (!c) continue;
    const double d = std::hypot(c->x - mx, c->y - my);
    if (!found || d < nearest) {
      best = i;
      nearest = d;
      found = true;
    }
  }
  return found ? best : 0;
}

void remember(const std::vector<std::size_t>& indexes, const std::vector<Candidate>& candidates,
              std::vector<Remembered>& others) {
  std::vector<Remembered> next;
  for (const std::size_t i : indexes) next.push_back({candidates[i].mask, 0});
  for (const Remembered& old : others) {
    if (old.age >= 24) continue;
    // Any candidate covering the old mask retires it, even one not in indexes. Uncovered masks
    // last 24 more calls, and frames without candidates don't age them.
    const bool overlapped = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
      return !c.mask.empty() && c.mask.overlap(old.mask) > 0.2;
    });
    if (overlapped) continue;
    next.push_back({old.mask, old.age + 1});
  }
  others = std::move(next);
}

std::vector<Assignment> assign(const std::vector<std::vector<Candidate>>& frames, const std::vector<Point>& points) {
  std::vector<Assignment> out;
  std::optional<Track> track;
  std::vector<Remembered> others;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const std::vector<Candidate>& C = frames[f];
    const std::size_t n = C.size();
    if (n == 0) {
      if (track) ++track->missing;
      out.push_back({});
      continue;
    }
    if (!track) {
      // The points describe the first frame, so a track that starts later takes the largest
      // candidate.
      const std::size_t s = pickSwapped(C, f == 0 ? points : std::vector<Point>{});
      Track t;
      t.mask = C[s].mask;
      t.centroid = C[s].mask.centroid().value_or(Point{});
      t.area = static_cast<double>(C[s].mask.count());
      t.colour = C[s].colour;
      t.difference = C[s].difference;
      track = t;
      std::vector<std::size_t> rest;
      for (std::size_t i = 0; i < n; ++i)
        if (i != s) rest.push_back(i);
      remember(rest, C, others);
      out.push_back({s, false});
      continue;
    }
    // How strongly each candidate sits where another person was last seen.
    std::vector<double> o(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (const Remembered& r : others) o[i] = std::max(o[i], C[i].mask.overlap(r.mask));
    const Mask P = track->predictedMask();
    const std::int64_t predictedCells = P.count();
    // True when the candidate fits the prediction at least as well as any remembered person, which
    // is trusted only right after a match.
    const auto matchedAlone = [&](std::size_t i) {
      const bool anySet = C[i].mask.count() > 0 || predictedCells > 0;
      return track->missing == 0 && anySet && C[i].mask.overlap(P) >= o[i];
    };
    std::optional<std::size_t> merge;
    if (predictedCells > 0)
      for (std::size_t i = 0; i < n && !merge; ++i) {
        // With 200 predicted cells and an area of 200, a candidate must share more than 60 of them
        // and have at least 260 cells to count as merged by size.
        const double cover = static_cast<double>(both(P, C[i].mask)) / static_cast<double>(predictedCells);
        const bool large = static_cast<double>(C[i].mask.count()) >= 1.3 * track->area;
        if (cover > 0.3 && (large || (o[i] > 0.5 && !matchedAlone(i)))) merge = i;
      }
    if (merge) {
      // The track isn't updated from a merged mask, so its area and colour stay those of the
      // person alone.
      ++track->missing;
      std::vector<std::size_t> keep;
      for (std::size_t j = 0; j < n; ++j)
        if (o[j] > 0.5 || (j != *merge && o[j] > 0.2)) keep.push_back(j);
      remember(keep, C, others);
      out.push_back({*merge, true});
      continue;
    }
    std::size_t best = 0;
    double bestScore = -2;
    for (std::size_t i = 0; i < n; ++i) {
      // Real scores are never negative, so -1 ranks a candidate in someone else's place below the
      // rest and under the 1.2 needed to match.
      const double s = o[i] > 0.5 && !matchedAlone(i) ? -1.0 : track->score(C[i], P);
      if (s > bestScore) {
        best = i;
        bestScore = s;
      }
    }
    if (bestScore >= 1.2) {
      track->update(C[best]);
      std::vector<std::size_t> rest;
      for (std::size_t i = 0; i < n; ++i)
        if (i != best) rest.push_back(i);
      remember(rest, C, others);
      out.push_back({best, false});
    } else {
      ++track->missing;
      // Unfamiliar candidates are left out, since one of them could be the swapped person and
      // would then be held against them as somebody else.
      std::vector<std::size_t> keep;
      for (std::size_t j = 0; j < n; ++j)
        if (o[j] > 0.2) keep.push_back(j);
      remember(keep, C, others);
      out.push_back({});
    }
  }
  return out;
}

}  // namespace brevanto::KeepOthersTracker
