#pragma once
// Thread: main. find_highlights and best_hook, read-only: the transcript of a
// project's edit cut into sentences, spans of whole sentences that lie inside one
// kept piece of the edit rated by the decision model through the highlight judge,
// and the best few that don't overlap, in recording time. The judging step is
// shared with other tools that pick moments (judgeHighlights).

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "assistant/decisions/DecisionClient.h"
#include "foundation/JsonFwd.h"
#include "model/planning/Highlight.h"
#include "model/planning/HighlightJudge.h"

namespace brevanto {

class ToolHost;

namespace HighlightText {
inline constexpr std::string_view noDecisionModel =
    "Finding highlights needs a decision model: set up Ozi, Mirn or Teyo in Brevanto Settings \u203A AI.";
inline constexpr std::string_view noCandidates = "No sentences in this edit are the right length to judge.";
inline constexpr std::string_view findDescription =
    "Find the moments of a recording that would work as a short clip on their own. Candidates are whole sentences or "
    "runs of 2\u20134 sentences, 5\u201360 s long, still in the edit. Each is rated for clarity without context, hook "
    "strength of its first line and payoff (all 0\u20131), combined into a score. Returns the best `count` that "
    "don't overlap, with source times (fromSeconds/toSeconds, in recording time). Changes "
    "nothing. Needs a decision model (Ozi, Mirn or Teyo) set up in Settings \u203A AI.";
inline constexpr std::string_view hookDescription =
    "Find the single sentences that would best open a video or short: rated for hook strength and clarity without "
    "context (0\u20131). Returns the best `count` with source times. Changes nothing. Needs a decision "
    "model (Ozi, Mirn or Teyo) set up in Settings \u203A AI.";
}  // namespace HighlightText

// What the judge is asked to rate: spans of 1 to maxSentences sentences, minMs to
// maxMs long, and how the ratings combine into a score.
struct HighlightAsk {
  int maxSentences = 4;
  bool hookOnly = false;
  double minMs = 5000;
  double maxMs = 60000;
  HighlightJudge::Weights weights;
};

// The judged spans of the project the arguments name (its edit session's draft
// when one is open), in the judge's order. Throws ToolError when `decisionClient`
// gives none (before anything is read) or no span fits; the project's, the
// transcript's and the decision model's failures pass on as they are.
QCoro::Task<std::vector<Highlight>> judgeHighlights(ToolHost& host, Json arguments, ToolCallContext call,
                                                    std::function<std::optional<DecisionClient>()> decisionClient,
                                                    HighlightAsk ask);

// One highlight as the tools answer it: fromSeconds and toSeconds to a tenth, the
// text, score, hook, clarity and (unless hookOnly) payoff to a hundredth, halves
// away from zero.
Json highlightJSON(const Highlight& highlight, bool hookOnly);

// find_highlights and best_hook, in that order, asking through `decisionClient`
// (the settings' decision model when empty).
std::vector<AgentTool> highlightTools(ToolHost& host,
                                      std::function<std::optional<DecisionClient>()> decisionClient = {});

}  // namespace brevanto
