#pragma once
// Thread: any. The applier's cases, one per kind of operation, for its dispatch
// (EditApplier.cpp): segment, time and zoom cases in SegmentOperations.cpp, track
// item and marker cases in ItemOperations.cpp. Each changes the timeline it is
// given in place when the operation applies, and leaves it untouched when it
// refuses: every check comes before the first change. A list works on its own
// timeline that way, one copy for the whole list instead of one per operation.

#include <optional>
#include <span>
#include <string_view>

#include "model/edit/EditApplier.h"

namespace brevanto::EditApplier::cases {

// The refusal, or nothing when the operation applied.
using Refusal = std::optional<Reason>;

struct Context {
  std::span<const Word> words;
  std::optional<std::string_view> locale;
};

// Segments, time and zooms.
Refusal edit(const EditOp::DeleteRange& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Delete& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Split& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Trim& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::SetSpeed& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::AddZoom& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::RemoveZoom& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::RemoveSilences& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::CutRange& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::RestoreRange& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Layout& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Design& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::SplitEdit& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::ReorderSegments& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Transition& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::SpeedRamp& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::FreezeFrame& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Reverse& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::RemoveFillers& op, Timeline& t, const Context& c);

// Track items and markers.
Refusal edit(const EditOp::Move& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::SetItem& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::AddMarker& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::SetMarker& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::RemoveMarker& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::Keyframes& op, Timeline& t, const Context& c);
Refusal edit(const EditOp::RippleDelete& op, Timeline& t, const Context& c);
// The item and marker branch of "delete".
Refusal deleteItemsAndMarkers(const std::vector<std::string>& ids, Timeline& t);
// The trim of a track item (EditApplier::trimItem in place).
Refusal trimItemInPlace(std::string_view id, std::optional<double> startMs, std::optional<double> endMs, Timeline& t);

// Limited to lo ... hi, the way out-of-range values are taken instead of refused;
// a value that is not a number takes lo.
inline double limited(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// A refusal with one of the fixed phrases.
inline Reason refuse(std::string_view message) { return Reason{std::string(message)}; }

}  // namespace brevanto::EditApplier::cases
