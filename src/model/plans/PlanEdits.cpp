#include "model/plans/PlanEdits.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "model/edit/EditApplier.h"

namespace brevanto {

namespace PlanEdits {

std::vector<std::vector<PlanRange>> parts(const Storyboard& storyboard) {
  std::vector<std::vector<PlanRange>> out{{storyboard.hook.range}};
  for (const PlanBeat& beat : storyboard.beats) out.push_back(beat.ranges);
  return out;
}

void record(const EditOp& op, Timeline& working, std::vector<EditOp>& ops, std::span<const Word> words) {
  auto outcome = EditApplier::applyOne(op, working, words);
  if (auto* changed = std::get_if<Timeline>(&outcome)) {
    working = changed->dropInvalidSplits();
    ops.push_back(op);
  }
}

namespace {

// The first segment beginning at a source time (ms), within the tolerance.
std::optional<std::size_t> segmentStartingAt(const Timeline& timeline, double sourceMs) {
  for (std::size_t k = 0; k < timeline.segments.size(); ++k)
    if (std::abs(timeline.segments[k].sourceStartMs - sourceMs) < matchToleranceMs) return k;
  return std::nullopt;
}

}  // namespace

std::vector<std::optional<double>> partStarts(const std::vector<std::vector<PlanRange>>& parts,
                                              const Timeline& timeline) {
  const std::vector<double> starts = timeline.segmentStartsMs();
  std::vector<std::optional<double>> out;
  out.reserve(parts.size());
  for (const auto& ranges : parts) {
    std::optional<double> start;
    if (!ranges.empty())
      if (const auto k = segmentStartingAt(timeline, ranges.front().fromSeconds * 1000)) start = starts[*k];
    out.push_back(start);
  }
  return out;
}

}  // namespace PlanEdits

PlanEdits::Result VideoPlan::buildCut(const Storyboard& storyboard, const Timeline& timeline,
                                      std::span<const Word> words) {
  using namespace PlanEdits;
  Timeline w = timeline;
  std::vector<EditOp> ops;
  const auto partRanges = parts(storyboard);
  std::vector<PlanRange> items;
  for (const auto& ranges : partRanges) items.insert(items.end(), ranges.begin(), ranges.end());

  // Freeze frames go first, unless they are all there is.
  std::vector<std::string> frozen;
  for (const auto& s : w.segments)
    if (s.isFreeze()) frozen.push_back(s.id);
  if (!frozen.empty() && frozen.size() < w.segments.size()) record(EditOp::Delete{frozen}, w, ops, words);

  // Everything earlier edits cut comes back, then all but the plan's moments goes.
  record(EditOp::RestoreRange{0, w.sourceDurationMs}, w, ops, words);
  std::vector<PlanRange> byStart = items;
  std::stable_sort(byStart.begin(), byStart.end(),
                   [](const PlanRange& a, const PlanRange& b) { return a.fromSeconds < b.fromSeconds; });
  double cursor = 0;
  for (const PlanRange& r : byStart) {
    const double a = r.fromSeconds * 1000;
    if (a - cursor >= Timeline::minimumPieceMs) {
      // Cut exactly as given, not to words; a cut that would leave nothing or change
      // nothing is passed over.
      Timeline cut = w.cutting({{cursor, a}});
      if (!cut.segments.empty() && !(cut == w)) {
        w = cut.dropInvalidSplits();
        ops.push_back(EditOp::CutRange{cursor, a});
      }
    }
    cursor = std::max(cursor, r.toSeconds * 1000);
  }
  if (w.sourceDurationMs - cursor >= Timeline::minimumPieceMs)
    record(EditOp::CutRange{cursor, w.sourceDurationMs}, w, ops, words);

  // Every range edge inside a segment becomes a cut.
  for (const PlanRange& r : items) {
    for (const double edge : {r.fromSeconds * 1000, r.toSeconds * 1000}) {
      const auto& segs = w.segments;
      const auto it = std::find_if(segs.begin(), segs.end(), [&](const Timeline::Segment& s) {
        return !s.isFreeze() && s.sourceStartMs + 1 < edge && edge < s.sourceEndMs - 1;
      });
      if (it == segs.end()) continue;
      const auto k = static_cast<std::size_t>(it - segs.begin());
      const double before = w.segmentStartsMs()[k];
      const double into = it->isReversed() ? it->sourceEndMs - edge : edge - it->sourceStartMs;
      record(EditOp::Split{it->id, before + into / it->measuredSpeed()}, w, ops, words);
    }
  }

  // The moments in plan order. A range that spans segments of the earlier edit (a
  // speed change, a cut brought back) is several pieces: they move together, in the
  // order they play.
  std::size_t place = 0;
  for (const PlanRange& item : items) {
    const double from = item.fromSeconds * 1000;
    const double to = item.toSeconds * 1000;
    std::vector<std::string> pieces;
    for (const auto& s : w.segments)
      if (s.sourceStartMs > from - matchToleranceMs && s.sourceEndMs < to + matchToleranceMs) pieces.push_back(s.id);
    for (const std::string& id : pieces) {
      const auto at =
          std::find_if(w.segments.begin(), w.segments.end(), [&](const Timeline::Segment& s) { return s.id == id; });
      if (at != w.segments.end() && static_cast<std::size_t>(at - w.segments.begin()) != place)
        record(EditOp::ReorderSegments{id, static_cast<std::int64_t>(place)}, w, ops, words);
      ++place;
    }
  }

  // Layouts and transitions: a beat's layout on each of its segments, its transition
  // into its first; the hook and every other segment lose any transition, and the
  // first segment of the video never gets one.
  for (std::size_t part = 0; part < partRanges.size(); ++part) {
    const PlanBeat* beat = part == 0 ? nullptr : &storyboard.beats[part - 1];
    for (std::size_t j = 0; j < partRanges[part].size(); ++j) {
      std::optional<std::size_t> k;
      for (std::size_t i = 0; i < w.segments.size() && !k; ++i)
        if (std::abs(w.segments[i].sourceStartMs - partRanges[part][j].fromSeconds * 1000) < matchToleranceMs) k = i;
      if (!k) continue;
      const std::string id = w.segments[*k].id;
      if (beat && beat->layout && w.segments[*k].layout != beat->layout)
        record(EditOp::Layout{id, beat->layout}, w, ops, words);
      if (*k == 0) continue;
      std::optional<Transition> wanted;
      if (j == 0 && beat && beat->transitionIn) wanted = Transition{*beat->transitionIn, transitionMs};
      if (w.segments[*k].transitionIn != wanted) record(EditOp::Transition{id, wanted}, w, ops, words);
    }
  }

  for (const PlanBeat& beat : storyboard.beats) {
    if (!beat.zoom) continue;
    const auto a = w.outputMs(beat.zoom->fromSeconds * 1000);
    const auto b = w.outputMs(beat.zoom->toSeconds * 1000);
    if (a && b && *a < *b)
      record(EditOp::AddZoom{*a, *b, beat.zoom->scale, beat.zoom->x.value_or(0.5), beat.zoom->y.value_or(0.5)}, w, ops,
             words);
  }

  Result result;
  result.partStarts = partStarts(partRanges, w);
  result.ops = std::move(ops);
  result.timeline = std::move(w);
  return result;
}

}  // namespace brevanto
