/*
 * Prepares candidate storyboards for the decision model and turns its answers into scores. The
 * work has two halves around a call the caller makes: summary and questions before it, scores
 * after it. What ties them together is the candidate's index, which must be its place in the list
 * sent, and the key built from a word and that index. The question texts also name fields of the
 * summary by their JSON keys, so a key renamed in one place must be renamed in the other.
 */
#include "assistant/decisions/PlanScoring.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "model/transcript/Transcript.h"

namespace brevanto::PlanScoring {

namespace {

// Rounds to one decimal: 12.34 becomes 123.4, then 123, then 12.3.
double tenths(double seconds) { return std::round(seconds * 10) / 10; }

// `candidates[N]`, as the questions name a candidate.
std::string candidate(int index) { return fmt::format("`candidates[{}]`", index); }

// Used both to ask and to look up, so the two sides can't drift apart: "hook" and 2 give "hook2".
// Candidates share one map of answers, and the index keeps their keys distinct.
std::string key(std::string_view word, int index) { return fmt::format("{}{}", word, index); }

// A level 0...3 as a score 0...1 (also for a level the model should not have given).
double levelScore(double level) {
  // std::clamp would hand a NaN straight through, so it is caught first. Otherwise level 2 gives
  // about 0.67, 4 gives 1 and -1 gives 0.
  if (std::isnan(level)) return 0;
  return std::clamp(level / 3, 0.0, 1.0);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Order is meaning here: an entry's position is its level. levelScore divides by 3,
// the top position, so adding or removing a level means changing that divisor as well.
const std::vector<std::string>& hookLevels() {
  static const std::vector<std::string> levels{
      "Flat: a greeting, housekeeping or a plain start (\"hi, today I'll show you\"); nobody would keep watching for "
      "it",
      "Mild: names the product or topic but gives no reason to keep watching",
      "Interesting: a clear problem, promise or surprising fact the audience cares about",
      "Gripping: a bold claim, a striking result or a sharp pain point that would stop this audience scrolling",
  };
  return levels;
}

// Ordered from worst to best like the hook levels, since a higher position becomes a higher score.
const std::vector<std::string>& fitLevels() {
  static const std::vector<std::string> levels{
      "Off brief: ignores the goal or the audience, or its tone contradicts the brief's tone words",
      "Loosely on brief: the goal is there, but the content or tone suits a different audience",
      "On brief: serves the goal for this audience in roughly the asked tone",
      "Exactly on brief: every beat serves the goal, speaks to this audience and matches each tone word and the "
      "person's direction",
  };
  return levels;
}

const std::vector<std::string>& storyLevels() {
  static const std::vector<std::string> levels{
      "Unclear: a viewer couldn't say what the product is or does after watching",
      "Vague: the product is named but what it does or why it matters stays fuzzy",
      "Clear: problem, what the product does and why it helps come across in order",
      "Crisp: problem, product, proof and a clear next step, each in one obvious beat",
  };
  return levels;
}

// These levels speak of a target length, which the pacing question supplies as
// `brief.lengthSeconds`.
const std::vector<std::string>& pacingLevels() {
  static const std::vector<std::string> levels{
      "Badly paced: one beat eats most of the time or beats are too short to say anything for this length",
      "Uneven: some beats drag or rush for the target length",
      "Well paced: time per beat suits its purpose for the target length",
      "Tight: every second earns its place; the hook is fast and the call to action lands before the end",
  };
  return levels;
}

// A beat may be cut from several separate ranges, so its text and length are gathered over all of
// them. A beat without ranges gives empty text and 0 seconds.
Json beatSummary(const PlanBeat& beat, std::span<const Word> words) {
  std::string spoken;
  double seconds = 0;
  for (std::size_t i = 0; i < beat.ranges.size(); ++i) {
    const PlanRange& r = beat.ranges[i];
    if (i > 0) spoken += " \u2026 ";
    spoken += spokenText(words, r.fromSeconds, r.toSeconds);
    seconds += r.toSeconds - r.fromSeconds;
  }
  Json out = Json::object();
  out["purpose"] = beat.purpose;
  out["spoken"] = spoken;
  out["onScreen"] = beat.onScreen ? beat.onScreen->text : std::string();
  // The sum is rounded, not its parts: two ranges of 1.24 s make 2.48 and are sent as 2.5, where
  // rounding first would give 2.4.
  out["seconds"] = encodeReal(tenths(seconds));
  return out;
}

// The hook has a single range and stands beside the beats, not among them. keptSeconds is passed
// on as the caller gives it, without the rounding used for the hook and beats.
Json summary(const Storyboard& storyboard, std::span<const Word> words, double keptSeconds) {
  const PlanRange& r = storyboard.hook.range;
  Json hook = Json::object();
  hook["spoken"] = spokenText(words, r.fromSeconds, r.toSeconds);
  hook["onScreen"] = storyboard.hook.onScreen ? storyboard.hook.onScreen->text : std::string();
  hook["seconds"] = encodeReal(tenths(r.toSeconds - r.fromSeconds));

  Json beats = Json::array();
  for (const PlanBeat& beat : storyboard.beats) beats.push_back(beatSummary(beat, words));

  Json out = Json::object();
  out["title"] = storyboard.title;
  out["hook"] = std::move(hook);
  out["beats"] = std::move(beats);
  out["keptSeconds"] = encodeReal(keptSeconds);
  // Without music the key is left out altogether, unlike on-screen text, which is sent empty. A
  // tempo is added after the mood, as in "calm, 90 BPM".
  if (const auto& music = storyboard.music) {
    std::string text = music->mood;
    if (music->bpm) text += fmt::format(", {} BPM", *music->bpm);
    out["music"] = text;
  }
  if (const auto& card = storyboard.endCard) {
    std::string text = card->title;
    // Absent parts leave no stray separator: title "Start today" with cta "Sign up" and no handle
    // gives "Start today · Sign up".
    for (const auto& part : {card->cta, card->handle})
      if (part) text += " \u00B7 " + *part;
    out["endCard"] = text;
  }
  return out;
}

// Every question spells out its candidate's index, because the questions of all candidates travel
// in one batch and nothing else in the text tells them apart.
std::map<std::string, DecisionClient::Question> questions(int index, bool hasMustInclude) {
  using Q = DecisionClient::Question;
  const std::string c = candidate(index);
  std::map<std::string, Q> out;
  out.emplace(key("hook", index), Q::score("For a product video aimed at `brief.audience`, how strongly does " + c +
                                               ".hook.spoken (said first, with " + c +
                                               ".hook.onScreen on screen) make them want to keep watching?",
                                           hookLevels()));
  out.emplace(key("fit", index),
              Q::score("How well does the storyboard " + c +
                           " fit `brief.goal`, `brief.audience`, the tone words in `brief.tone` and `brief.direction`?",
                       fitLevels()));
  out.emplace(key("story", index),
              Q::score("Reading the spoken lines and on-screen text of " + c +
                           "'s hook and beats in order, how clearly does it tell the product's story?",
                       storyLevels()));
  out.emplace(key("pacing", index),
              Q::score("Given " + c +
                           ".keptSeconds against `brief.lengthSeconds` and each beat's `seconds` and `purpose`, how "
                           "well paced is " +
                           c + "?",
                       pacingLevels()));
  // Asked as a noul question because it has no levels; its answer is read without the division by
  // 3.
  if (hasMustInclude)
    out.emplace(key("must", index),
                Q::noul("Does " + c +
                        " include every item in `brief.mustInclude`, in its spoken lines, on-screen text, end card or "
                        "music?"));
  return out;
}

std::optional<Scores> scores(const std::map<std::string, DecisionClient::Answer>& answers, int index,
                             bool hasMustInclude) {
  // Keeps a missing answer apart from a level of 0, which is a valid low score.
  const auto level = [&](std::string_view word) -> std::optional<double> {
    const auto it = answers.find(key(word, index));
    if (it == answers.end()) return std::nullopt;
    return levelScore(it->second.value);
  };
  const auto hook = level("hook"), fit = level("fit"), story = level("story"), pacing = level("pacing");
  if (!hook || !fit || !story || !pacing) return std::nullopt;
  // The values are matched to the fields by position, so this order must follow the declaration of
  // Scores.
  Scores out{*hook, *fit, *story, *pacing, std::nullopt};
  // hasMustInclude must be what questions was given. If it is true here but the question wasn't
  // asked, the candidate gets the neutral 0.5 as if its answer had gone missing.
  if (hasMustInclude) {
    const auto it = answers.find(key("must", index));
    out.mustInclude = it == answers.end() ? 0.5 : it->second.value;
  }
  return out;
}

}  // namespace brevanto::PlanScoring
