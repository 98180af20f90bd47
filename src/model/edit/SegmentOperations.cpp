// The applier's cases on segments, time and zooms: cutting and restoring time,
// splits, trims, speed, freeze frames, playing backwards, zooms, silence and filler
// removal, layouts and designs, split edits, reordering, transitions and ramps.
//
// Zooms, source-anchored items and markers live in source time, so none of these
// cases moves them: what is cut simply stops playing. No case looks at a segment's
// `locked` flag; callers that honour locks refuse before they call the applier.

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "foundation/Ids.h"
#include "model/analysis/Cleanup.h"
#include "model/edit/EditCases.h"
#include "model/timeline/Ranges.h"

namespace brevanto::EditApplier {

namespace {

using Segment = Timeline::Segment;

constexpr double kShortestZoomMs = 300;
constexpr double kSmallestZoom = 1.05;
constexpr double kLargestZoom = 4;
constexpr double kShortestFreezeMs = 100;
constexpr double kLongestFreezeMs = 30000;
// One frame at 30 frames a second: a freeze shows this much source.
constexpr double kFrameMs = 1000.0 / 30.0;
constexpr double kLongestReverseMs = 30000;
constexpr double kShortestTransitionMs = 100;
constexpr double kLongestTransitionMs = 3000;
// Steps of a speed ramp: the smoothstep 3x² − 2x³ at x = 1/8, 3/8, 5/8, 7/8.
constexpr std::array<double, 4> kRampCurve{0.04296875, 0.31640625, 0.68359375, 0.95703125};
// A ramp step shorter than this (source ms) is no ramp at all.
constexpr double kShortestRampStepMs = 20;

double sourceLength(const Segment& s) { return std::max(0.0, s.sourceEndMs - s.sourceStartMs); }

// The edit start of segment i: the same running sum as Timeline::segmentStartsMs.
double editStart(const Timeline& t, std::size_t i) {
  double at = 0;
  for (std::size_t k = 0; k < i; ++k) at += t.segments[k].outputLengthMs();
  return at;
}

// Source ms into the segment for an edit time, held to the segment.
double sourceOffset(const Segment& s, double segmentStartMs, double atMs) {
  double d = (atMs - segmentStartMs) * s.measuredSpeed();
  if (!(d > 0)) d = 0;  // before the segment, or not a number
  return std::min(d, sourceLength(s));
}

// The source moment an edit time shows inside the segment.
double sourcePoint(const Segment& s, double segmentStartMs, double atMs) {
  const double d = sourceOffset(s, segmentStartMs, atMs);
  return s.isReversed() ? s.sourceEndMs - d : s.sourceStartMs + d;
}

std::optional<std::size_t> findSegment(const Timeline& t, std::string_view id) {
  for (std::size_t i = 0; i < t.segments.size(); ++i)
    if (t.segments[i].id == id) return i;
  return std::nullopt;
}

Segment withRange(Segment s, double fromMs, double toMs) {
  s.sourceStartMs = fromMs;
  s.sourceEndMs = toMs;
  return s;
}

// Puts the pieces in place of segment i.
void replaceSegment(std::vector<Segment>& segments, std::size_t i, std::vector<Segment> pieces) {
  const auto at = segments.begin() + static_cast<std::ptrdiff_t>(i);
  if (pieces.empty()) {
    segments.erase(at);
    return;
  }
  *at = std::move(pieces.front());
  segments.insert(at + 1, std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
}

std::vector<Timeline::SourceRange> toSourceRanges(const std::vector<MsRange>& ranges) {
  std::vector<Timeline::SourceRange> out;
  out.reserve(ranges.size());
  for (const auto& r : ranges) out.push_back({r.lower, r.upper});
  return out;
}

// Sorted and joined, as cutting expects; ranges of no length cut nothing and go.
std::vector<Timeline::SourceRange> mergedRanges(const std::vector<Timeline::SourceRange>& ranges) {
  std::vector<MsRange> list;
  list.reserve(ranges.size());
  for (const auto& r : ranges)
    if (r.toMs > r.fromMs) list.push_back({r.fromMs, r.toMs});
  return toSourceRanges(mergeRanges(std::move(list)));
}

// Whether a word is a hesitation or a filler word of the locale's language.
bool isFiller(const Word& w, std::optional<std::string_view> locale) {
  const std::string k = Cleanup::normalise(w.text);
  return !k.empty() && (Cleanup::matchesHesitationPattern(k) || Cleanup::fillerWords(locale).contains(k));
}

cases::Refusal cutInPlace(const std::vector<Timeline::SourceRange>& ranges, Timeline& t, std::span<const Word> words) {
  if (words.empty()) {
    // No sliver sweep: one cut, worked out before anything changes, rebuilds only
    // the segments it reaches.
    Timeline::SegmentCut cut = t.segmentCut(mergedRanges(ranges));
    if (cut.remaining == 0) return cases::refuse(refusal::wouldDeleteEverything);
    if (cut.changed.empty()) return cases::refuse(refusal::nothingToRemove);
    t.applyCut(std::move(cut));
    return std::nullopt;
  }
  Outcome cut = cutSourceRanges(ranges, t, words);
  if (auto* reason = std::get_if<Reason>(&cut)) return std::move(*reason);
  t = std::move(std::get<Timeline>(cut));
  return std::nullopt;
}

}  // namespace

// ---- shared steps ------------------------------------------------------------------

namespace {

// Taking an edit-time range out of the segments, worked out before anything
// changes: the run of segments first ..< last that the range reaches (edit time
// only grows along the list, so they are one run) gives way to the pieces.
struct EditRangeRemoval {
  std::size_t first = 0;
  std::size_t last = 0;
  std::vector<Segment> pieces;

  std::size_t remaining(const Timeline& t) const { return t.segments.size() - (last - first) + pieces.size(); }

  void applyTo(std::vector<Segment>& segments) && {
    const std::size_t kept = std::min(pieces.size(), last - first);
    const auto at = segments.begin() + static_cast<std::ptrdiff_t>(first);
    std::move(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(kept), at);
    if (pieces.size() > kept)
      segments.insert(at + static_cast<std::ptrdiff_t>(kept),
                      std::make_move_iterator(pieces.begin() + static_cast<std::ptrdiff_t>(kept)),
                      std::make_move_iterator(pieces.end()));
    else
      segments.erase(at + static_cast<std::ptrdiff_t>(kept), segments.begin() + static_cast<std::ptrdiff_t>(last));
  }
};

EditRangeRemoval editRangeRemoval(const Timeline& timeline, double fromMs, double toMs) {
  EditRangeRemoval removal;
  double a = 0;
  std::size_t i = 0;
  for (; i < timeline.segments.size(); ++i) {
    const Segment& s = timeline.segments[i];
    const double b = a + s.outputLengthMs();
    const double segmentStart = a;
    a = b;
    if (segmentStart >= toMs) break;
    if (b <= fromMs) {
      removal.first = i + 1;
      continue;
    }
    const bool startsInside = fromMs > segmentStart;
    if (startsInside) {
      const double x = sourceOffset(s, segmentStart, fromMs);
      Segment head = s.isReversed() ? withRange(s, s.sourceEndMs - x, s.sourceEndMs)
                                    : withRange(s, s.sourceStartMs, s.sourceStartMs + x);
      if (sourceLength(head) >= Timeline::minimumPieceMs) removal.pieces.push_back(std::move(head));
    }
    if (b > toMs) {
      const double y = sourceOffset(s, segmentStart, toMs);
      Segment tail = s.isReversed() ? withRange(s, s.sourceStartMs, s.sourceEndMs - y)
                                    : withRange(s, s.sourceStartMs + y, s.sourceEndMs);
      if (startsInside) tail.id = timeline.nextSegmentID();
      if (sourceLength(tail) >= Timeline::minimumPieceMs) removal.pieces.push_back(std::move(tail));
      ++i;
      break;
    }
  }
  removal.last = std::max(removal.first, i);
  return removal;
}

}  // namespace

std::vector<Segment> segmentsRemovingEditRange(const Timeline& timeline, double fromMs, double toMs) {
  std::vector<Segment> out = timeline.segments;
  editRangeRemoval(timeline, fromMs, toMs).applyTo(out);
  return out;
}

Outcome cutSourceRanges(const std::vector<Timeline::SourceRange>& ranges, const Timeline& from,
                        std::span<const Word> words) {
  Timeline cut = from.cutting(mergedRanges(ranges));
  if (!words.empty()) {
    // Slivers left between cuts that hold no word go too.
    const auto slivers = Cleanup::silentSegments(cut.segments, words, Cleanup::editorSliverMs);
    if (!slivers.empty()) cut = cut.cutting(mergedRanges(toSourceRanges(slivers)));
  }
  if (cut.segments.empty()) return cases::refuse(refusal::wouldDeleteEverything);
  // Cutting changes only the segments, so equal segments mean an equal timeline.
  if (cut.segments == from.segments) return cases::refuse(refusal::nothingToRemove);
  return cut;
}

namespace cases {

// Every case checks all it must before it changes anything, so that a refusal
// leaves the timeline as it was.

// ---- cutting and restoring time ------------------------------------------------------

Refusal edit(const EditOp::DeleteRange& op, Timeline& t, const Context&) {
  if (!(op.fromMs < op.toMs)) return refuse(refusal::emptyRange);
  const double duration = t.durationMs();
  if (!(duration > op.fromMs)) return refuse(refusal::rangePastEnd);
  const double to = std::min(duration, op.toMs);
  // Held to the edit, a range wholly before its start is empty: it would remove
  // nothing, and must not be reported as applied.
  if (!(to > 0)) return refuse(refusal::emptyRange);
  EditRangeRemoval removal = editRangeRemoval(t, op.fromMs, to);
  if (removal.remaining(t) == 0) return refuse(refusal::wouldDeleteEverything);
  std::move(removal).applyTo(t.segments);
  return std::nullopt;
}

Refusal edit(const EditOp::Delete& op, Timeline& t, const Context&) {
  if (namesAnyItemOrMarker(op.ids, t)) return deleteItemsAndMarkers(op.ids, t);
  const std::unordered_set<std::string_view> ids(op.ids.begin(), op.ids.end());
  auto named = [&](const Segment& s) { return ids.contains(s.id); };
  const auto removed = static_cast<std::size_t>(std::count_if(t.segments.begin(), t.segments.end(), named));
  if (removed == 0) return refuse(refusal::noSuchSegments);
  if (removed == t.segments.size()) return refuse(refusal::wouldDeleteEverything);
  std::erase_if(t.segments, named);
  return std::nullopt;
}

Refusal edit(const EditOp::CutRange& op, Timeline& t, const Context&) {
  if (!(op.sourceToMs - op.sourceFromMs >= Timeline::minimumPieceMs)) return refuse(refusal::emptyRange);
  // No words: a single cut asks for no sliver sweep.
  return cutInPlace({{op.sourceFromMs, op.sourceToMs}}, t, {});
}

Refusal edit(const EditOp::RestoreRange& op, Timeline& t, const Context&) {
  if (std::isnan(op.sourceFromMs) || std::isnan(op.sourceToMs)) return refuse(refusal::emptyRange);
  const double a = std::max(0.0, op.sourceFromMs);
  const double b = std::min(t.sourceDurationMs, op.sourceToMs);
  if (!(b - a >= Timeline::minimumPieceMs)) return refuse(refusal::emptyRange);
  if (!t.restore(a, b)) return refuse(refusal::nothingCutThere);
  return std::nullopt;
}

Refusal edit(const EditOp::RemoveSilences& op, Timeline& t, const Context& c) {
  if (c.words.empty()) return refuse(refusal::needsTranscript);
  const auto& words = c.words;
  std::vector<MsRange> ranges;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    const Word* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    if (op.fillers && isFiller(w, c.locale)) {
      const double end = next ? std::min(w.endMs + Cleanup::editorPadMs, next->startMs) : w.endMs;
      if (w.startMs < end) ranges.push_back({w.startMs, end});
      continue;  // no silence is looked for after a filler
    }
    // Each side of a cut pause keeps some room.
    if (next && next->startMs - w.endMs > op.minGapMs) {
      const double from = w.endMs + Cleanup::editorPadMs;
      const double to = next->startMs - Cleanup::editorPadMs;
      if (to > from) ranges.push_back({from, to});
    }
  }
  return cutInPlace(toSourceRanges(mergeRanges(std::move(ranges))), t, words);
}

Refusal edit(const EditOp::RemoveFillers&, Timeline& t, const Context& c) {
  if (c.words.empty()) return refuse(refusal::needsTranscript);
  auto hits = Cleanup::fillers(c.words, c.locale, Cleanup::editorPauseMs);
  auto stutters = Cleanup::stutters(c.words, c.locale, Cleanup::editorAttemptWords, Cleanup::editorRestartPauseMs);
  hits.insert(hits.end(), std::make_move_iterator(stutters.begin()), std::make_move_iterator(stutters.end()));
  return cutInPlace(toSourceRanges(Cleanup::timeRanges(hits, c.words, Cleanup::editorPadMs)), t, c.words);
}

// ---- splits, trims, speed ------------------------------------------------------------

Refusal edit(const EditOp::Split& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  const Segment& s = t.segments[*i];
  const double p = sourcePoint(s, editStart(t, *i), op.atMs);
  if (p - s.sourceStartMs < Timeline::minimumPieceMs || s.sourceEndMs - p < Timeline::minimumPieceMs)
    return refuse(refusal::splitAtEdge);

  Segment second = s.isReversed() ? withRange(s, s.sourceStartMs, p) : withRange(s, p, s.sourceEndMs);
  second.id = t.nextSegmentID();
  second.transitionIn.reset();
  Segment& first = t.segments[*i];
  if (first.isReversed())
    first.sourceStartMs = p;
  else
    first.sourceEndMs = p;
  t.segments.insert(t.segments.begin() + static_cast<std::ptrdiff_t>(*i) + 1, std::move(second));
  return std::nullopt;
}

Refusal edit(const EditOp::Trim& op, Timeline& t, const Context&) {
  if (t.locateItem(op.id)) return trimItemInPlace(op.id, op.startMs, op.endMs, t);
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  Segment& s = t.segments[*i];
  const double a0 = editStart(t, *i);
  const double b0 = a0 + s.outputLengthMs();
  // The edges only move inward; an edge that is not a number stays.
  const double a = op.startMs && *op.startMs > a0 ? *op.startMs : a0;
  const double b = op.endMs && *op.endMs < b0 ? *op.endMs : b0;
  if (!(b - a >= Timeline::minimumPieceMs)) return refuse(refusal::wouldTrimSegmentAway);

  const double head = (a - a0) * s.measuredSpeed();
  const double tail = (b0 - b) * s.measuredSpeed();
  if (s.isReversed()) {
    s.sourceStartMs += tail;
    s.sourceEndMs -= head;
  } else {
    s.sourceStartMs += head;
    s.sourceEndMs -= tail;
  }
  return std::nullopt;
}

Refusal edit(const EditOp::SetSpeed& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  if (t.segments[*i].isFreeze()) return refuse(refusal::freezeHasNoSpeed);
  if (!(op.speed >= Timeline::slowestSpeed && op.speed <= Timeline::fastestSpeed))
    return refuse(refusal::speedOutOfRange);
  t.segments[*i].speed = op.speed;
  return std::nullopt;
}

Refusal edit(const EditOp::FreezeFrame& op, Timeline& t, const Context&) {
  if (!(op.durationMs >= kShortestFreezeMs && op.durationMs <= kLongestFreezeMs)) return refuse(refusal::freezeLength);
  const auto position = t.sourcePosition(std::isnan(op.atMs) ? 0.0 : op.atMs);
  if (!position) return refuse(refusal::noSegmentAtTime);
  const std::size_t i = position->segmentIndex;
  const Segment& s = t.segments[i];
  if (s.isFreeze()) return refuse(refusal::alreadyFreeze);

  const double at = position->sourceMs;  // the source point of atMs inside the segment
  const double frozen = std::max(s.sourceStartMs, std::min(at, s.sourceEndMs - kFrameMs));
  Segment before = s.isReversed() ? withRange(s, at, s.sourceEndMs) : withRange(s, s.sourceStartMs, at);
  Segment after = s.isReversed() ? withRange(s, s.sourceStartMs, at) : withRange(s, at, s.sourceEndMs);

  // The freeze is numbered after the first piece has replaced the segment (or the
  // segment has gone), the piece after it after the freeze.
  const bool keptBefore = sourceLength(before) >= Timeline::minimumPieceMs;
  std::vector<std::int64_t> numbers = t.segmentNumbers();
  if (!keptBefore) {
    if (auto own = identifierNumber(s.id))
      if (auto found = std::find(numbers.begin(), numbers.end(), *own); found != numbers.end()) numbers.erase(found);
  }
  IdCounter counter("s", std::move(numbers));

  Segment freeze = withRange(s, frozen, frozen + kFrameMs);
  freeze.id = counter.next();
  freeze.speed = kFrameMs / op.durationMs;  // the one frame lasts durationMs
  freeze.freeze = true;
  freeze.reversed.reset();
  if (keptBefore) freeze.transitionIn.reset();  // otherwise the freeze opens with it

  std::vector<Segment> pieces;
  if (keptBefore) pieces.push_back(std::move(before));
  pieces.push_back(std::move(freeze));
  if (sourceLength(after) >= Timeline::minimumPieceMs) {
    after.id = counter.next();
    after.transitionIn.reset();
    pieces.push_back(std::move(after));
  }
  replaceSegment(t.segments, i, std::move(pieces));
  return std::nullopt;
}

Refusal edit(const EditOp::Reverse& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  Segment& s = t.segments[*i];
  if (s.isFreeze()) return refuse(refusal::freezeCannotReverse);
  if (!op.on) {
    s.reversed.reset();
    return std::nullopt;
  }
  if (!(s.sourceEndMs - s.sourceStartMs <= kLongestReverseMs)) return refuse(refusal::reverseTooLong);
  s.reversed = true;
  return std::nullopt;
}

Refusal edit(const EditOp::SpeedRamp& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  // The target is limited rather than refused; one that is not a number has no
  // sensible limit and would be stored as a corrupt speed.
  if (std::isnan(op.speed)) return refuse(refusal::speedOutOfRange);
  const double target = std::clamp(op.speed, Timeline::slowestSpeed, Timeline::fastestSpeed);
  const Segment& s = t.segments[*i];

  std::array<double, 4> steps{};
  double sum = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    steps[k] = 1 + (target - 1) * kRampCurve[k];
    sum += steps[k];
  }
  const double length = s.sourceEndMs - s.sourceStartMs;
  // A quarter of the ramp at the steps' mean speed, never more than a tenth of the
  // segment; a ramp time that is not a number gives no ramp.
  const double step = std::min(op.rampMs * 0.25 * sum * 0.25, length / 10);
  if (!(step >= kShortestRampStepMs)) {
    t.segments[*i].speed = target;
    return std::nullopt;
  }

  const std::array<double, 9> speeds{steps[0], steps[1], steps[2], steps[3], target,
                                     steps[3], steps[2], steps[1], steps[0]};
  // Each later piece is numbered above the timeline and the pieces made before it.
  IdCounter counter("s", t.segmentNumbers());
  std::vector<Segment> pieces;
  pieces.reserve(speeds.size());
  double at = s.sourceStartMs;
  for (std::size_t k = 0; k < speeds.size(); ++k) {
    const double pieceLength = k == 4 ? length - 8 * step : step;
    Segment piece = withRange(s, at, at + pieceLength);
    piece.speed = speeds[k];
    if (k > 0) {
      piece.id = counter.next();
      piece.transitionIn.reset();
    }
    at += pieceLength;
    pieces.push_back(std::move(piece));
  }
  pieces.back().sourceEndMs = s.sourceEndMs;  // no gap from rounding
  std::vector<Segment> ordered = Timeline::orderPieces(std::move(pieces), s);
  replaceSegment(t.segments, *i, std::move(ordered));
  return std::nullopt;
}

// ---- zooms -----------------------------------------------------------------------------

Refusal edit(const EditOp::AddZoom& op, Timeline& t, const Context&) {
  if (!(op.toMs - op.fromMs >= kShortestZoomMs)) return refuse(refusal::zoomTooShort);
  if (!(op.scale >= kSmallestZoom && op.scale <= kLargestZoom)) return refuse(refusal::zoomOutOfRange);
  const auto from = t.sourcePosition(op.fromMs);
  const auto to = t.sourcePosition(op.toMs);
  if (!from || !to) return refuse(refusal::emptyTimeline);

  Timeline::Zoom zoom;
  zoom.id = t.nextZoomID();
  // A backward segment plays later source first.
  zoom.sourceStartMs = std::min(from->sourceMs, to->sourceMs);
  zoom.sourceEndMs = std::max(from->sourceMs, to->sourceMs);
  zoom.scale = op.scale;
  zoom.centerX = limited(op.centerX, 0, 1);
  zoom.centerY = limited(op.centerY, 0, 1);
  zoom.followsCursor = true;
  t.zooms.push_back(std::move(zoom));
  std::stable_sort(t.zooms.begin(), t.zooms.end(),
                   [](const auto& a, const auto& b) { return a.sourceStartMs < b.sourceStartMs; });
  return std::nullopt;
}

Refusal edit(const EditOp::RemoveZoom& op, Timeline& t, const Context&) {
  if (std::erase_if(t.zooms, [&](const Timeline::Zoom& z) { return z.id == op.id; }) == 0)
    return refuse(refusal::noSuchZoom);
  return std::nullopt;
}

// ---- looks of one segment ------------------------------------------------------------

Refusal edit(const EditOp::Layout& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  // A segment shows either a classic layout or a design of its own.
  t.segments[*i].layout = op.layout;
  t.segments[*i].design.reset();
  return std::nullopt;
}

Refusal edit(const EditOp::Design& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  t.segments[*i].design = op.design;
  return std::nullopt;
}

Refusal edit(const EditOp::SplitEdit& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  if (op.offsetMs == 0) {
    t.segments[*i].pictureOffsetMs.reset();
    return std::nullopt;
  }
  if (auto problem = t.splitEditProblem(static_cast<std::ptrdiff_t>(*i), op.offsetMs)) return refuse(*problem);
  t.segments[*i].pictureOffsetMs = op.offsetMs;
  return std::nullopt;
}

Refusal edit(const EditOp::ReorderSegments& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  // Taken out, then put in at the index held to the list that is left.
  const auto left = static_cast<std::int64_t>(t.segments.size()) - 1;
  const auto to = static_cast<std::size_t>(std::min(left, std::max<std::int64_t>(0, op.toIndex)));
  const auto begin = t.segments.begin();
  const auto from = static_cast<std::ptrdiff_t>(*i);
  const auto target = static_cast<std::ptrdiff_t>(to);
  if (target < from)
    std::rotate(begin + target, begin + from, begin + from + 1);
  else
    std::rotate(begin + from, begin + from + 1, begin + target + 1);
  return std::nullopt;
}

Refusal edit(const EditOp::Transition& op, Timeline& t, const Context&) {
  const auto i = findSegment(t, op.id);
  if (!i) return refuse(refusal::noSuchSegment);
  if (op.transition && *i == 0) return refuse(refusal::firstSegmentTransition);
  std::optional<Transition> transition = op.transition;
  if (transition) transition->durationMs = limited(transition->durationMs, kShortestTransitionMs, kLongestTransitionMs);
  t.segments[*i].transitionIn = std::move(transition);
  return std::nullopt;
}

}  // namespace cases

}  // namespace brevanto::EditApplier
