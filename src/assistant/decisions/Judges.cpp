/*
 * Runs the retake and highlight judges against the decision model. Both follow one path: build the
 * windows' requests, turn a window's questions into typed ones, await the answers, reduce them to
 * plain numbers by key, and let the judge's own function make results from those. The wording of
 * questions and the reading of numbers stay with the judges; this code carries data between them
 * and the client.
 */
#include "assistant/decisions/Judges.h"

#include <algorithm>

#include "foundation/Json.h"
#include "model/analysis/Sentences.h"

namespace brevanto {

namespace {

Json context(std::string_view about, const std::vector<std::string>& sentences) {
  return Json{{"about", std::string(about)}, {"sentences", sentences}};
}

// A question without an answer stays absent here too, so the judges see a gap and not a zero.
std::map<std::string, double> values(const std::map<std::string, DecisionAnswer>& answers) {
  std::map<std::string, double> out;
  for (const auto& [key, answer] : answers) out.emplace(key, answer.value);
  return out;
}

}  // namespace

// The parameters are taken by value because the coroutine outlives its first suspension, when
// references to a caller's temporaries would dangle.
QCoro::Task<std::vector<JudgedCut>> RetakeJudge::find(std::vector<Word> words, DecisionClient client, int window) {
  const auto sentences = splitSentences(words, sentencePauseMs);
  std::vector<JudgedCut> out;
  for (const auto& request : requests(sentences, window)) {
    std::map<std::string, DecisionQuestion> questions;
    for (const auto& [key, text] : request.questions) questions.emplace(key, DecisionQuestion::noul(text));
    const auto answers = co_await client.ask(context(about, request.sentences), std::move(questions));
    for (auto& cut : cuts(sentences, request, values(answers))) out.push_back(std::move(cut));
  }
  // Cuts were gathered window by window; the stable sort keeps that order between cuts with the
  // same start.
  std::stable_sort(out.begin(), out.end(),
                   [](const JudgedCut& a, const JudgedCut& b) { return a.sourceFromMs < b.sourceFromMs; });
  co_return out;
}

QCoro::Task<std::vector<Highlight>> HighlightJudge::find(std::vector<RetakeJudge::Sentence> sentences,
                                                         std::vector<Candidate> candidates, DecisionClient client,
                                                         bool skipPayoff, Weights weights, int window) {
  std::vector<Highlight> out;
  for (const auto& request : requests(sentences, candidates, skipPayoff, window)) {
    std::map<std::string, DecisionQuestion> questions;
    for (const auto& q : request.questions) questions.emplace(q.key, DecisionQuestion::score(q.text, q.levels));
    const auto answers = co_await client.ask(context(about, request.sentences), std::move(questions));
    // skipPayoff must be the value given to requests above, so that questions and reading agree.
    // The weights come in just here and change no question.
    for (auto& h : highlights(sentences, request, values(answers), skipPayoff, weights)) out.push_back(std::move(h));
  }
  co_return out;
}

}  // namespace brevanto
