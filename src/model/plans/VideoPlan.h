#pragma once
// Thread: any (plain values). The storyboard of a video plan, as far as laying out
// its beats needs it: the beats' purposes and layouts are read and set, everything
// else of the storyboard and its beats is kept as it was read.

#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"
#include "model/directions/Direction.h"
#include "model/looks/SegmentLayout.h"

namespace brevanto {

struct PlanBeat {
  std::string purpose;  // what the beat does in the story, in words
  StoredJson ranges;    // the moments of the recording it keeps
  std::optional<StoredJson> onScreen;
  std::optional<StoredJson> zoom;
  std::optional<SegmentLayout> layout;
  std::optional<StoredJson> transitionIn;

  bool operator==(const PlanBeat&) const = default;
  static PlanBeat fromJson(const Json& j);  // "purpose" and "ranges" required
  Json toJson() const;
};

struct Storyboard {
  std::string title;
  StoredJson hook;
  std::vector<PlanBeat> beats;  // after the hook, in playing order
  std::optional<StoredJson> music;
  std::optional<StoredJson> endCard;
  std::optional<double> targetSeconds;

  bool operator==(const Storyboard&) const = default;
  static Storyboard fromJson(const Json& j);  // "title", "hook" and "beats" required
  Json toJson() const;

  // Every beat without a layout gets one from the direction's beat template: the
  // first unused slot (other than the hook's) whose role its purpose names, else the
  // slot at the beat's relative position. Beats with a layout keep it and use no slot.
  Storyboard applyingDirectionLayouts(const Direction& direction, bool vertical) const;
};

}  // namespace brevanto
