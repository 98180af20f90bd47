#pragma once
// Thread: any (pure functions of values). Candidate storyboards judged by the
// decision model: the summary of a candidate that the model reads, the questions
// asked of it (hook, fit, story and pacing on four levels, and whether it holds
// the brief's must-include items), and how the answers become scores. The caller
// sends the summaries as the list "candidates" beside the brief and asks the
// questions of all candidates in one batch; a question names its candidate by its
// place in that list.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assistant/decisions/DecisionClient.h"
#include "model/plans/VideoPlan.h"

namespace brevanto::PlanScoring {

struct Scores {
  double hook = 0;                    // 0...1
  double fit = 0;                     // 0...1
  double story = 0;                   // 0...1
  double pacing = 0;                  // 0...1
  std::optional<double> mustInclude;  // absent when the brief has no must-include items

  bool operator==(const Scores&) const = default;
};

// The four levels of each score question, level 0 first.
const std::vector<std::string>& hookLevels();
const std::vector<std::string>& fitLevels();
const std::vector<std::string>& storyLevels();
const std::vector<std::string>& pacingLevels();

// One beat as the model reads it: its purpose, what is said in its ranges (joined by
// " … "), its on-screen text and its kept seconds rounded to 0.1.
Json beatSummary(const PlanBeat& beat, std::span<const Word> words);
// A validated candidate as the model reads it: "title", "hook", "beats",
// "keptSeconds" and, when it has them, "music" and "endCard".
Json summary(const Storyboard& storyboard, std::span<const Word> words, double keptSeconds);

// The questions of the candidate at `index` in the "candidates" list, keyed "hook",
// "fit", "story", "pacing" and (when the brief has must-include items) "must",
// each followed by the index.
std::map<std::string, DecisionClient::Question> questions(int index, bool hasMustInclude);

// The candidate's scores from the batch's answers: none when any of its four score
// answers is missing. Levels become value / 3 held to 0...1; a missing must answer
// counts 0.5.
std::optional<Scores> scores(const std::map<std::string, DecisionClient::Answer>& answers, int index,
                             bool hasMustInclude);

}  // namespace brevanto::PlanScoring
