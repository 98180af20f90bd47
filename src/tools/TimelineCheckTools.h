#pragma once
// Thread: main. The self-review tool of an edit, timeline_check, and what it reads
// of the rest of the program: the decision model set up now, and the directions a
// pace can be checked against.

#include <functional>
#include <optional>
#include <vector>

#include "assistant/AgentTool.h"
#include "assistant/decisions/DecisionClient.h"
#include "assistant/review/TimelineCheck.h"

namespace brevanto {

class ToolHost;

struct TimelineCheckEnvironment {
  // The decision client the settings give now; none when no decision model is set
  // up. The person's settings and key store when null.
  std::function<std::optional<DecisionClient>()> decisionClient;
  // Every direction known by id; the person's own directions file when null.
  std::function<std::vector<Direction>()> directions;
};

inline constexpr std::string_view kFixEditStep = "Fix Edit";
inline constexpr std::string_view kEditChangedDuringReview =
    "The edit changed during the review, so nothing was fixed. Run timeline_check again.";

std::vector<AgentTool> timelineCheckTools(ToolHost& host, TimelineCheckEnvironment environment = {});

// The fixes in the order they can be applied one after another: those of findings
// without a moment first, then from the latest moment to the earliest, so that a
// cut never moves the edit time a later fix was computed for.
std::vector<EditOp> fixOrder(const std::vector<TimelineFinding>& chosen);

}  // namespace brevanto
