// find_highlights and best_hook: moments of a take that would work on their own,
// rated by the decision model, and the sentences that would best open a video.
#include "tools/HighlightTools.h"

#include <algorithm>
#include <cmath>

#include "assistant/decisions/Judges.h"
#include "foundation/Json.h"
#include "model/analysis/Sentences.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Used when `count` is missing or no number; kMostHighlights is the ceiling that countArgument
// clamps to.
constexpr int kDefaultHighlights = 5;
constexpr int kMostHighlights = 20;
constexpr int kHighlightSentences = 4;
constexpr double kShortestHighlightMs = 5000;
constexpr double kLeastShortestSeconds = 1;
constexpr double kDefaultLongestSeconds = 60;
// The least room left between the shortest and the longest span, so that a caller's limits can't
// shut out every length.
constexpr double kLongestAboveShortestMs = 1000;
constexpr double kMostLongestMs = 180000;

constexpr int kDefaultHooks = 3;
constexpr int kMostHooks = 10;
// Filled by position, so it depends on the order of HighlightAsk's fields: one sentence, hookOnly,
// 1.5 to 30 s, then the weights. Nothing in a best_hook call changes it; the caller chooses only
// the count.
constexpr HighlightAsk kHookAsk{1, true, 1500, 30000, {0.3, 0.7, 0}};

// A count argument held to low...high as a number before it becomes an integer, so
// that a huge one is the most and not undefined; `fallback` when it is no number.
int countArgument(const Json& arguments, int fallback, int low, int high) {
  const auto given = doubleArgument(arguments, "count");
  // Infinity passes this test and is clamped like any large number; NaN has to stop here because
  // clamping wouldn't remove it.
  if (!given || std::isnan(*given)) return fallback;
  // With limits 1 and 20, 3.9 becomes 3, 0.5 becomes 0 and then 1, and 1e300 becomes 20. The clamp
  // comes before the cast because casting a double outside int's range is undefined.
  return static_cast<int>(std::clamp(std::trunc(*given), double(low), double(high)));
}

// A number argument, NaN counting as absent.
std::optional<double> seconds(const Json& arguments, std::string_view key) {
  const auto given = doubleArgument(arguments, key);
  if (!given || std::isnan(*given)) return std::nullopt;
  return given;
}

// Turns the find_highlights arguments into limits the judge can use. Odd values are replaced or
// moved into range, so nothing here throws for a bad number.
HighlightAsk highlightAsk(const Json& arguments) {
  HighlightAsk ask;
  ask.maxSentences = kHighlightSentences;
  ask.hookOnly = false;
  if (const auto it = arguments.find("weights"); it != arguments.end() && it->is_object()) {
    const auto weight = [&](const char* key, double& into) {
      // A weight that is missing, not a number or not finite leaves its default, so {"hook": 1}
      // changes that one alone. The weights aren't scaled to add up to 1 here.
      if (const auto w = it->find(key); w != it->end() && w->is_number() && std::isfinite(w->get<double>()))
        into = w->get<double>();
    };
    weight("clarity", ask.weights.clarity);
    weight("hook", ask.weights.hook);
    weight("payoff", ask.weights.payoff);
  }
  ask.minMs = kShortestHighlightMs;
  // A given minimum is raised to at least one second: 0.2 gives 1000 ms. Without one the 5000 ms
  // set above stays.
  if (const auto shortest = seconds(arguments, "min_seconds"))
    ask.minMs = std::max(kLeastShortestSeconds, *shortest) * 1000;
  double longestMs = seconds(arguments, "max_seconds").value_or(kDefaultLongestSeconds) * 1000;
  // The longest span gives way to the shortest: min_seconds 30 with max_seconds 20 gives 30000 and
  // 31000 ms. A minimum of 70 s with no maximum also lifts the default 60 s, to 71 s.
  if (!(longestMs > ask.minMs + kLongestAboveShortestMs)) longestMs = ask.minMs + kLongestAboveShortestMs;
  // The cap comes last, so it also holds for a longest span that was just raised; 600 s becomes
  // 180000 ms.
  ask.maxMs = std::min(longestMs, kMostLongestMs);
  return ask;
}

Json listed(const std::vector<Highlight>& best, bool hookOnly) {
  Json out = Json::array();
  for (const auto& h : best) out.push_back(highlightJSON(h, hookOnly));
  return out;
}

QCoro::Task<ToolValue> findHighlights(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient,
                                      Json arguments, ToolCallContext call) {
  // The ask and the count are read first because `arguments` is moved into judgeHighlights below
  // and mustn't be read after that.
  const HighlightAsk ask = highlightAsk(arguments);
  const int count = countArgument(arguments, kDefaultHighlights, 1, kMostHighlights);
  std::vector<Highlight> judged =
      co_await judgeHighlights(host, std::move(arguments), std::move(call), std::move(decisionClient), ask);
  // The judge's list comes back uncut; top() takes the count, and `false` keeps payoff in each
  // entry.
  co_return Json{{"highlights", listed(HighlightJudge::top(std::move(judged), count), false)}};
}

QCoro::Task<ToolValue> bestHook(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient,
                                Json arguments, ToolCallContext call) {
  // Read before `arguments` is moved away in the next statement.
  const int count = countArgument(arguments, kDefaultHooks, 1, kMostHooks);
  std::vector<Highlight> judged =
      co_await judgeHighlights(host, std::move(arguments), std::move(call), std::move(decisionClient), kHookAsk);
  co_return Json{{"hooks", listed(HighlightJudge::top(std::move(judged), count), true)}};
}

double hundredths(double value) { return std::round(value * 100) / 100; }
// Milliseconds to seconds with one decimal: 12345 / 100 is 123.45, rounds to 123 and gives 12.3.
double tenthsOfSeconds(double ms) { return std::round(ms / 100) / 10; }

}  // namespace

QCoro::Task<std::vector<Highlight>> judgeHighlights(ToolHost& host, Json arguments, ToolCallContext call,
                                                    std::function<std::optional<DecisionClient>()> decisionClient,
                                                    HighlightAsk ask) {
  // Calling an empty std::function would throw std::bad_function_call, so an empty one counts as
  // having no model and gets the same ToolError.
  const std::optional<DecisionClient> client = decisionClient ? decisionClient() : std::nullopt;
  if (!client) throw ToolError(std::string(HighlightText::noDecisionModel));
  ProjectContext context = projectContext(host, arguments, call);
  // Comes after the check for a model, so a caller without one gets the error at once and doesn't
  // wait for a transcript first.
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);

  std::vector<RetakeJudge::Sentence> sentences = splitSentences(transcript.words, RetakeJudge::sentencePauseMs);
  // Must run before `sentences` is moved into find() below. The segments are those of the project
  // context's document, so candidates follow the edit and not the whole recording.
  std::vector<HighlightJudge::Candidate> candidates =
      HighlightJudge::candidates(sentences, context.document.timeline.segments, ask.maxSentences, ask.minMs, ask.maxMs);
  // Stops here so that the decision model isn't asked about an empty list.
  if (candidates.empty()) throw ToolError(std::string(HighlightText::noCandidates));
  // `client` lives in this coroutine's frame, so it stays valid for as long as the judging is
  // awaited.
  std::vector<Highlight> judged = co_await HighlightJudge::find(std::move(sentences), std::move(candidates), *client,
                                                                ask.hookOnly, ask.weights, HighlightJudge::toolWindow);
  co_return judged;
}

Json highlightJSON(const Highlight& highlight, bool hookOnly) {
  Json out{{"fromSeconds", tenthsOfSeconds(highlight.sourceFromMs)},
           {"toSeconds", tenthsOfSeconds(highlight.sourceToMs)},
           {"text", highlight.text},
           {"score", hundredths(highlight.score)},
           {"hook", hundredths(highlight.hook)},
           {"clarity", hundredths(highlight.clarity)}};
  // Left out, not sent as zero, so a reader of best_hook's answer doesn't take it for a rating.
  if (!hookOnly) out["payoff"] = hundredths(highlight.payoff);
  return out;
}

std::vector<AgentTool> highlightTools(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient) {
  // The function is kept, not its result: judgeHighlights calls it anew for each tool call.
  if (!decisionClient) decisionClient = configuredDecisionClient;
  // Both tools hold this bare pointer, so the host must outlive them and the tasks they start.
  ToolHost* h = &host;
  // What both tools share. The project parameter goes first, then the tool's own in the order
  // given.
  const auto readOnlyTool = [](std::string name, std::string title, std::string_view description,
                               std::vector<ToolParameter> more) {
    AgentTool tool;
    tool.name = std::move(name);
    tool.title = std::move(title);
    tool.description = std::string(description);
    std::vector<ToolParameter> parameters{param::project()};
    for (auto& p : more) parameters.push_back(std::move(p));
    tool.declare(std::move(parameters));
    tool.readOnly = true;
    tool.remote = true;
    tool.toolset = "core";
    return tool;
  };

  AgentTool find =
      readOnlyTool("find_highlights", "Find highlights", HighlightText::findDescription,
                   {param::integer("count", "How many highlights (1\u201320)").defaultsTo(kDefaultHighlights),
                    param::number("min_seconds", "Shortest span").defaultsTo(5),
                    param::number("max_seconds", "Longest span").defaultsTo(60),
                    param::object("weights",
                                  "Optional weights {clarity, hook, payoff} (defaults 0.35, "
                                  "0.3, 0.35)")});
  // Not a coroutine itself: findHighlights takes its own copy of decisionClient, so a started task
  // doesn't lean on this lambda's captures.
  find.run = [h, decisionClient](Json arguments, ToolCallContext call) {
    return findHighlights(*h, decisionClient, std::move(arguments), std::move(call));
  };

  AgentTool hook = readOnlyTool("best_hook", "Best hook", HighlightText::hookDescription,
                                {param::integer("count", "How many (1\u201310)").defaultsTo(kDefaultHooks)});
  hook.run = [h, decisionClient](Json arguments, ToolCallContext call) {
    return bestHook(*h, decisionClient, std::move(arguments), std::move(call));
  };
  return {std::move(find), std::move(hook)};
}

}  // namespace brevanto
