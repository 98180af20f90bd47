// brevanto retakes PROJECT.brevn: the retakes and false starts the decision model
// finds in a take, as possible cuts with their probability.
// brevanto highlights PROJECT.brevn [--count N]: the moments the decision model
// rates best as short clips on their own, best first.
#include <fmt/format.h>

#include <charconv>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include "CommandApplication.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "assistant/decisions/Judges.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "model/analysis/Sentences.h"

namespace brevanto::cli {

namespace {

// Two commands put a take's transcript before the configured decision model and print its
// judgements as text, a line for each result. Both open the project and load its transcript, then
// build Asking, whose client the judge's coroutine uses while awaited waits for the answer. The
// retakes command hands the words straight to its judge. The highlights command first splits them
// into sentences and forms candidate moments from these and the edit's timeline segments, so it
// reads the edit as well.
constexpr const char* kRetakesUsage = "Usage: brevanto retakes PROJECT.brevn";
constexpr const char* kHighlightsUsage = "Usage: brevanto highlights PROJECT.brevn [--count N]";
constexpr const char* kNoDecisionModel =
    "No decision model is set up; choose one with brevanto decisions use, and give it a key if it needs one.";
constexpr int kDefaultHighlights = 5;
constexpr int kLongestRun = 4;  // sentences
constexpr double kShortestMomentMs = 5000;
constexpr double kLongestMomentMs = 60000;
constexpr std::size_t kQuotedCharacters = 90;

std::string seconds(double ms) { return fmt::format("{:.1f} s", ms / 1000); }
std::string quoted(const std::string& text) { return "\"" + printable(text, kQuotedCharacters) + "\""; }

// The configured decision model's client, and the event loop its answers need.
struct Asking {
  // Declared before the client so that it is built first and destroyed last; swapping the two
  // members would let the client outlive the application.
  const CommandApplication application;
  // Empty when no decision model is configured, so each command tests it before dereferencing it.
  std::optional<DecisionClient> client;
  Asking() {
    const auto settings = Settings::standard();
    client = DecisionClient::configured(decision_provider::selected(*settings), *settings, SecretStore::shared());
  }
};

}  // namespace

int retakes(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return fail(kRetakesUsage);
  try {
    // The project and transcript are read before Asking is built, so a bad path is told without
    // touching the settings or the keyring.
    const OpenProject project = openProject(args[0]);
    const Transcript transcript = projectTranscript(project);
    Asking asking;
    if (!asking.client) return fail(kNoDecisionModel);
    const auto cuts = awaited(RetakeJudge::find(transcript.words, *asking.client, RetakeJudge::toolWindow));
    // Finding nothing is a normal result: the sentence is printed and the status stays 0.
    if (cuts.empty()) fmt::print("No retakes or false starts found.\n");
    for (const auto& cut : cuts)
      fmt::print("{:>9} to {:>9}  {:<10}  {:.2f}  {}\n", seconds(cut.sourceFromMs), seconds(cut.sourceToMs),
                 JudgedCut::rawValue(cut.kind), cut.probability, quoted(cut.text));
  } catch (const std::exception& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

int highlights(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  int count = kDefaultHighlights;
  bool counted = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A second --count, or one with no value after it, fails this test and also the next one, as
    // it starts with dashes, and so ends in the usage line.
    if (args[i] == "--count" && i + 1 < args.size() && !counted) {
      const std::string& text = args[++i];
      int n = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      // from_chars stops at the first character that is no digit, so "5x" is refused by the end
      // check, "0" and "-3" by the lower bound, and a number too large for an int by the error
      // code.
      if (error != std::errc() || end != text.data() + text.size() || n < 1)
        return fail("--count takes a whole number of 1 or more.");
      count = n;
      counted = true;
    } else if (!args[i].starts_with("--") && !path) {
      path = args[i];
    } else {
      return fail(kHighlightsUsage);
    }
  }
  if (!path) return fail(kHighlightsUsage);
  try {
    const OpenProject project = openProject(*path);
    const Transcript transcript = projectTranscript(project);
    const EditDocument edit = readEdit(project);
    const auto sentences = splitSentences(transcript.words, RetakeJudge::sentencePauseMs);
    const auto candidates =
        HighlightJudge::candidates(sentences, edit.timeline.segments, kLongestRun, kShortestMomentMs, kLongestMomentMs);
    Asking asking;
    if (!asking.client) return fail(kNoDecisionModel);
    // The candidates were formed from these same sentences, so the two must be passed together
    // from one split.
    const auto rated = awaited(HighlightJudge::find(sentences, candidates, *asking.client, false,
                                                    HighlightJudge::Weights{}, HighlightJudge::toolWindow));
    // The count limits what is printed, not what is rated: the judge is given the candidates
    // without it.
    const auto best = HighlightJudge::top(rated, count);
    if (best.empty()) fmt::print("No moments rated.\n");
    for (const auto& h : best)
      fmt::print("{:>9} to {:>9}  score {:.2f}  hook {:.2f}  clarity {:.2f}  payoff {:.2f}  {}\n",
                 seconds(h.sourceFromMs), seconds(h.sourceToMs), h.score, h.hook, h.clarity, h.payoff, quoted(h.text));
  } catch (const std::exception& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
