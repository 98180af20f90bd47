#pragma once
// Thread: any (pure functions of values). Building the cut of an approved plan: the
// edit operations that turn a timeline's current cut into the plan's (its ranges
// kept in plan order, with the beats' layouts, transitions and zooms), worked out on
// a private copy of the timeline, with the edit time at which each part begins.
//
// The plan's parts are the hook (part 0, its one range) and then the beats (part i
// is beat i, its ranges); its items are all the parts' ranges in that order.

#include <optional>
#include <span>
#include <vector>

#include "model/edit/EditOp.h"
#include "model/plans/VideoPlan.h"
#include "model/timeline/Timeline.h"

namespace brevanto::PlanEdits {

// A range matches a segment whose source start lies within this of its start (ms).
inline constexpr double matchToleranceMs = 1;
// The transition a beat's transitionIn gets, in ms.
inline constexpr double transitionMs = 500;

struct Result {
  std::vector<EditOp> ops;  // the operations that applied, in order
  Timeline timeline;        // the working timeline after all of them
  // Per part: the edit time (ms) at which it begins, or none when no segment of the
  // result begins at the part's first range.
  std::vector<std::optional<double>> partStarts;

  bool operator==(const Result&) const = default;
};

// The parts' ranges: the hook's, then each beat's.
std::vector<std::vector<PlanRange>> parts(const Storyboard& storyboard);

// Applies one operation to the working timeline; when the applier accepts it, the
// result (with split edits that no longer fit dropped) replaces the timeline and
// the operation is appended to `ops`. A refused operation changes nothing.
void record(const EditOp& op, Timeline& working, std::vector<EditOp>& ops, std::span<const Word> words);

// The edit-time start of each part in the timeline (see Result::partStarts); a part
// without ranges has none.
std::vector<std::optional<double>> partStarts(const std::vector<std::vector<PlanRange>>& parts,
                                              const Timeline& timeline);

}  // namespace brevanto::PlanEdits
