// Cutting source ranges out of a timeline, putting them back, and split edits
// (J- and L-cuts) with the picture they show.

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/Ids.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

// Split edits beyond this are refused whatever the material around the cut.
constexpr double kLongestSplitMs = 1500;

Timeline::Segment piece(const Timeline::Segment& of, double fromMs, double toMs, std::string id,
                        std::optional<Transition> transitionIn) {
  Timeline::Segment p = of;
  p.id = std::move(id);
  p.transitionIn = std::move(transitionIn);
  p.sourceStartMs = fromMs;
  p.sourceEndMs = toMs;
  return p;
}

// Whether material restored next to a segment may be fused into it: only plain
// forward footage can absorb the forward material a restore brings back, so a
// reversed or frozen neighbour keeps its own source range.
bool absorbsForwardMaterial(const Timeline::Segment& s) { return !s.isReversed() && !s.isFreeze(); }

}  // namespace

Timeline Timeline::cutting(const std::vector<SourceRange>& sourceRanges) const {
  Timeline out = *this;
  out.applyCut(segmentCut(sourceRanges));
  return out;
}

Timeline::SegmentCut Timeline::segmentCut(const std::vector<SourceRange>& sourceRanges) const {
  // Made on first need, from the identifiers as they are before the cut.
  std::optional<IdCounter> counter;
  SegmentCut cut;

  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    double cursor = s.sourceStartMs;
    const double end = s.sourceEndMs;
    const bool reached = std::any_of(sourceRanges.begin(), sourceRanges.end(),
                                     [&](const SourceRange& r) { return r.toMs > cursor && end > r.fromMs; });
    // Untouched by every range and long enough to stay a piece: left as it is.
    if (!reached && end - cursor >= minimumPieceMs) {
      ++cut.remaining;
      continue;
    }

    std::vector<Segment> pieces;
    std::string pendingId = s.id;
    std::optional<Transition> pendingTransition = s.transitionIn;
    for (const SourceRange& r : sourceRanges) {
      if (!(r.toMs > cursor && end > r.fromMs)) continue;
      if (r.fromMs - cursor >= Timeline::minimumPieceMs) {
        pieces.push_back(piece(s, cursor, r.fromMs, std::move(pendingId), std::move(pendingTransition)));
        // The counter moves on even when no later piece takes the identifier.
        if (!counter) counter.emplace("s", segmentNumbers());
        pendingId = counter->next();
        pendingTransition.reset();
      }
      cursor = std::min(r.toMs, end);
    }
    if (end - cursor >= Timeline::minimumPieceMs)
      pieces.push_back(piece(s, cursor, end, std::move(pendingId), std::move(pendingTransition)));

    pieces = orderPieces(std::move(pieces), s);
    cut.remaining += pieces.size();
    if (pieces.size() == 1 && pieces.front() == s) continue;
    cut.changed.emplace_back(i, std::move(pieces));
  }
  return cut;
}

void Timeline::applyCut(SegmentCut cut) {
  if (cut.changed.empty()) return;
  if (cut.changed.size() == 1) {
    // One segment changed, as one cut in the editor changes it: pieces in its place.
    auto& [index, pieces] = cut.changed.front();
    const auto at = segments.begin() + static_cast<std::ptrdiff_t>(index);
    if (pieces.empty()) {
      segments.erase(at);
      return;
    }
    *at = std::move(pieces.front());
    segments.insert(at + 1, std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return;
  }
  std::vector<Segment> out;
  out.reserve(cut.remaining);
  auto next = cut.changed.begin();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (next != cut.changed.end() && next->first == i) {
      for (Segment& p : next->second) out.push_back(std::move(p));
      ++next;
    } else {
      out.push_back(std::move(segments[i]));
    }
  }
  segments = std::move(out);
}

std::vector<Timeline::Segment> Timeline::orderPieces(std::vector<Segment> pieces, const Segment& of) {
  if (!of.isReversed() || pieces.size() < 2) return pieces;
  // Identifiers and transitions belong to play positions, not to source stretches.
  std::vector<std::pair<std::string, std::optional<Transition>>> labels;
  labels.reserve(pieces.size());
  for (Segment& p : pieces) labels.emplace_back(std::move(p.id), std::move(p.transitionIn));
  std::reverse(pieces.begin(), pieces.end());
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].id = std::move(labels[k].first);
    pieces[k].transitionIn = std::move(labels[k].second);
  }
  return pieces;
}

Timeline Timeline::restoring(double sourceFromMs, double sourceToMs) const {
  Timeline out = *this;
  out.restore(sourceFromMs, sourceToMs);
  return out;
}

bool Timeline::restore(double sourceFromMs, double sourceToMs) {
  // The stretches of the range that no segment covers, from the segments that reach
  // into it in source order.
  std::vector<const Segment*> bySource;
  for (const Segment& s : segments)
    if (!(s.sourceEndMs <= sourceFromMs) && !(s.sourceStartMs >= sourceToMs)) bySource.push_back(&s);
  std::stable_sort(bySource.begin(), bySource.end(),
                   [](const Segment* a, const Segment* b) { return a->sourceStartMs < b->sourceStartMs; });
  std::vector<SourceRange> gaps;
  double cursor = sourceFromMs;
  for (const Segment* s : bySource) {
    if (s->sourceEndMs <= cursor) continue;
    if (s->sourceStartMs > cursor) gaps.push_back({cursor, s->sourceStartMs});
    cursor = std::max(cursor, s->sourceEndMs);
  }
  if (sourceToMs > cursor) gaps.push_back({cursor, sourceToMs});
  std::erase_if(gaps, [](const SourceRange& gap) { return gap.toMs - gap.fromMs < minimumPieceMs; });
  if (gaps.empty()) return false;

  // Each gap becomes a segment before the first segment (in play order) that starts
  // at or after the gap's end; gaps that meet the same segment go in source order.
  IdCounter counter("s", segmentNumbers());
  std::vector<std::pair<std::size_t, Segment>> fresh;
  fresh.reserve(gaps.size());
  for (const SourceRange& gap : gaps) {
    Segment s;
    s.id = counter.next();
    s.sourceStartMs = gap.fromMs;
    s.sourceEndMs = gap.toMs;
    s.speed = 1;
    std::size_t before = 0;
    while (before < segments.size() && !(segments[before].sourceStartMs >= gap.toMs)) ++before;
    fresh.emplace_back(before, std::move(s));
  }
  std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // Restored material merges into a neighbour it continues: the segment before it,
  // and the segment after it into it (or into what absorbed it).
  auto merges = [](const Segment& last, const Segment& s) {
    return std::abs(last.sourceEndMs - s.sourceStartMs) < 0.5 && last.speed == s.speed &&
           absorbsForwardMaterial(last) && absorbsForwardMaterial(s);
  };
  segments.reserve(segments.size() + fresh.size());
  std::ptrdiff_t shift = 0;  // segments inserted less segments merged away so far
  for (auto group = fresh.begin(); group != fresh.end();) {
    auto at = static_cast<std::ptrdiff_t>(group->first) + shift;
    const std::size_t original = group->first;
    for (; group != fresh.end() && group->first == original; ++group) {
      if (at > 0 && merges(segments[static_cast<std::size_t>(at) - 1], group->second)) {
        segments[static_cast<std::size_t>(at) - 1].sourceEndMs = group->second.sourceEndMs;
      } else {
        segments.insert(segments.begin() + at, std::move(group->second));
        ++at;
        ++shift;
      }
    }
    const auto next = static_cast<std::size_t>(at);
    if (next > 0 && next < segments.size() && merges(segments[next - 1], segments[next])) {
      segments[next - 1].sourceEndMs = segments[next].sourceEndMs;
      segments.erase(segments.begin() + at);
      --shift;
    }
  }
  return true;
}

std::optional<std::string_view> Timeline::splitEditProblem(std::ptrdiff_t segmentIndex, double offsetMs) const {
  if (segmentIndex < 1 || static_cast<std::size_t>(segmentIndex) >= segments.size()) return splitEditNotAfterCut;
  const Segment& previous = segments[static_cast<std::size_t>(segmentIndex) - 1];
  const Segment& next = segments[static_cast<std::size_t>(segmentIndex)];
  for (const Segment* side : {&previous, &next})
    if (side->speed != 1 || side->isReversed() || side->isFreeze()) return splitEditNeedsPlainSides;
  if (next.transitionIn) return splitEditHasTransition;
  const double magnitude = std::abs(offsetMs);
  // Written so that a value that is not a number is refused too.
  if (!(magnitude <= kLongestSplitMs)) return splitEditTooLong;
  const double shorter = std::min(next.sourceEndMs - next.sourceStartMs, previous.sourceEndMs - previous.sourceStartMs);
  if (magnitude > shorter / 2) return splitEditOverHalf;
  if (offsetMs > 0 && previous.sourceEndMs + offsetMs > sourceDurationMs) return splitEditEndsTooSoon;
  if (offsetMs < 0 && next.sourceStartMs + offsetMs < 0) return splitEditStartsTooSoon;
  return std::nullopt;
}

Timeline Timeline::dropInvalidSplits() const {
  Timeline out = *this;
  for (std::size_t k = 0; k < out.segments.size(); ++k) {
    auto& offset = out.segments[k].pictureOffsetMs;
    if (!offset) continue;
    if (*offset == 0 || out.splitEditProblem(static_cast<std::ptrdiff_t>(k), *offset)) offset.reset();
  }
  return out;
}

std::vector<Timeline::SourceRange> Timeline::pictureRanges() const {
  std::vector<SourceRange> ranges;
  ranges.reserve(segments.size());
  for (const Segment& s : segments) ranges.push_back({s.sourceStartMs, s.sourceEndMs});
  for (std::size_t j = 1; j < segments.size(); ++j) {
    const auto& offset = segments[j].pictureOffsetMs;
    if (!offset || *offset == 0 || splitEditProblem(static_cast<std::ptrdiff_t>(j), *offset)) continue;
    ranges[j - 1].toMs += *offset;
    ranges[j].fromMs += *offset;
  }
  return ranges;
}

std::optional<Timeline::Position> Timeline::pictureSource(double atOutputMs) const {
  if (segments.empty()) return std::nullopt;
  const std::vector<double> starts = segmentStartsMs();
  const std::vector<SourceRange> ranges = pictureRanges();

  // The offsets the picture ranges use: a disallowed offset left in a hand-edited
  // file moves neither the picture range nor the switch, so picture and sound
  // stay together there instead of the picture stalling against the range's end.
  auto offsetOf = [&](std::size_t k) -> double {
    if (k == 0) return 0;
    const auto& offset = segments[k].pictureOffsetMs;
    if (!offset || *offset == 0) return 0;
    return splitEditProblem(static_cast<std::ptrdiff_t>(k), *offset) ? 0.0 : *offset;
  };

  std::size_t c = 0;
  double cOffset = 0;
  for (std::size_t k = segments.size(); k-- > 0;) {
    double offset = offsetOf(k);
    if (starts[k] + offset <= atOutputMs) {
      c = k;
      cOffset = offset;
      break;
    }
  }
  const double cSwitch = starts[c] + cOffset;  // the first segment's start is 0

  const bool splitAfter = c + 1 < segments.size() && offsetOf(c + 1) != 0;
  if (cOffset == 0 && !splitAfter) {
    auto position = sourcePosition(atOutputMs);
    return Position{c, position ? position->sourceMs : segments[c].sourceStartMs};
  }
  const SourceRange& range = ranges[c];
  double source = range.fromMs + (atOutputMs - cSwitch) * segments[c].speed;
  if (source <= range.fromMs) source = range.fromMs;
  if (source > range.toMs) source = range.toMs;
  return Position{c, source};
}

}  // namespace brevanto
