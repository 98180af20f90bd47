#pragma once
// Thread: main (the judges run on the caller's event loop). The retake and
// highlight judges asked of the decision model: one request per window of
// sentences, each awaited before the next is built. A failure of the client ends
// the call with its error; answers of earlier windows are dropped.

#include <span>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/decisions/DecisionClient.h"
#include "model/analysis/RetakeJudge.h"
#include "model/planning/HighlightJudge.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace RetakeJudge {
inline constexpr int toolWindow = 40;  // sentences per request, as the retake tools ask
// Retakes and false starts in the words, sorted by start. Fewer than two sentences
// ask nothing.
QCoro::Task<std::vector<JudgedCut>> find(std::vector<Word> words, DecisionClient client, int window);
}  // namespace RetakeJudge

namespace HighlightJudge {
inline constexpr int toolWindow = 24;
// The rated candidates, in window order and, within a window, in candidate order.
QCoro::Task<std::vector<Highlight>> find(std::vector<RetakeJudge::Sentence> sentences,
                                         std::vector<Candidate> candidates, DecisionClient client, bool skipPayoff,
                                         Weights weights, int window);
}  // namespace HighlightJudge

}  // namespace brevanto
