// decision_model, find_retakes and cut_retakes: which decision model answers the
// program's quick judgments, and lines said again and false starts found in a
// recording from its transcript alone, listed or cut as one change.
#include <algorithm>
#include <cmath>

#include <QString>

#include "assistant/decisions/Judges.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Thrown by judgeRetakes when no decision client can be built, before a project is loaded or a
// transcript waited for.
constexpr std::string_view kNoDecisionModel =
    "Finding retakes without a script needs a decision model: set up Ozi, Mirn or Teyo in Brevanto Settings \u203A "
    "AI.";
// Used when `min_probability` is left out. A given number is held between the two limits below, so
// 0.2 acts as 0.5 and 1 acts as 0.95.
constexpr double kDefaultThreshold = 0.75;
constexpr double kLowestThreshold = 0.5;
constexpr double kHighestThreshold = 0.95;
// A cut is still in the edit while a kept segment overlaps it by more than this at both ends.
constexpr double kInEditMarginMs = 50;

// Halves away from zero: milliseconds as seconds to a tenth, a share to a hundredth.
double tenthsOfSeconds(double ms) { return std::round(ms / 100) / 10; }
// For answers only: the JudgedCut keeps its full value, so a probability of 0.746 is listed as
// 0.75 while RetakeJudge::merged still receives 0.746.
double hundredths(double value) { return std::round(value * 100) / 100; }

// The record both retake tools answer with. Its times are positions in the recording, not on the
// edited timeline, and are rounded for reading: 12,340 ms becomes 12.3. The ops in cutRetakes take
// the unrounded milliseconds instead.
Json cutJSON(const JudgedCut& cut) {
  return Json{{"kind", std::string(JudgedCut::rawValue(cut.kind))},
              {"fromSeconds", tenthsOfSeconds(cut.sourceFromMs)},
              {"toSeconds", tenthsOfSeconds(cut.sourceToMs)},
              {"text", cut.text},
              {"probability", hundredths(cut.probability)}};
}

// Whether a kept segment still plays the cut, by more than the margin at both ends.
bool inTimeline(const JudgedCut& cut, const std::vector<Timeline::Segment>& segments) {
  // For a cut from 1000 to 3000 ms, a segment counts when it ends after 1050 and starts before
  // 2950. Neighbours left by an earlier cut, ending at 1000 or starting at 3000, don't count, even
  // when their edges are off by up to 50 ms.
  return std::ranges::any_of(segments, [&](const Timeline::Segment& s) {
    return s.sourceEndMs > cut.sourceFromMs + kInEditMarginMs && s.sourceStartMs < cut.sourceToMs - kInEditMarginMs;
  });
}

// A decision answer is the peer's word: a probability outside 0...1 is held to it,
// and a stretch that ends before it starts is no cut.
std::vector<JudgedCut> sane(std::vector<JudgedCut> cuts) {
  std::vector<JudgedCut> out;
  for (auto& cut : cuts) {
    // The finite checks are needed besides the order check, because a comparison with NaN is false
    // and would let it through. A stretch of zero length passes.
    if (!std::isfinite(cut.sourceFromMs) || !std::isfinite(cut.sourceToMs) || cut.sourceToMs < cut.sourceFromMs)
      continue;
    // std::clamp hands NaN back unchanged, so a value that isn't finite becomes 0 instead, below
    // the lowest threshold a cut can be asked at. 1.3 becomes 1.
    cut.probability = std::isfinite(cut.probability) ? std::clamp(cut.probability, 0.0, 1.0) : 0.0;
    out.push_back(std::move(cut));
  }
  return out;
}

}  // namespace

// Both members are callables, so settings and secrets are looked up when a tool runs, not when it
// is registered. The secrets pointer refers to the shared store and isn't the caller's to delete.
DecisionToolServices DecisionToolServices::standard() {
  DecisionToolServices services;
  services.settings = [] { return std::shared_ptr<Settings>(Settings::standard()); };
  services.secrets = [] { return &SecretStore::shared(); };
  return services;
}

// Reads the selected provider afresh at each call, so a switch made through decision_model counts
// from the next retake search. Empty when no client is configured; both callables must be set.
std::optional<DecisionClient> DecisionToolServices::client() const {
  const auto s = settings();
  return DecisionClient::configured(decision_provider::selected(*s), *s, *secrets());
}

namespace {

// The parameters are references held across awaits, so the caller has to keep them alive until
// this finishes. findRetakes and cutRetakes do so by taking them by value and awaiting this at
// once.
QCoro::Task<std::vector<JudgedCut>> judgeRetakes(ToolHost& host, const DecisionToolServices& services,
                                                 const Json& arguments, const ToolCallContext& call) {
  const std::optional<DecisionClient> client = services.client();
  if (!client) throw ToolError(std::string(kNoDecisionModel));
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  std::vector<JudgedCut> judged = co_await RetakeJudge::find(transcript.words, *client, RetakeJudge::toolWindow);
  co_return sane(std::move(judged));
}

QCoro::Task<ToolValue> findRetakes(ToolHost& host, DecisionToolServices services, Json arguments,
                                   ToolCallContext call) {
  const std::vector<JudgedCut> judged = co_await judgeRetakes(host, services, arguments, call);
  Json cuts = Json::array();
  // No threshold or timeline check applies here, so unlikely cuts and ones already gone from the
  // edit are listed too.
  for (const auto& cut : judged) cuts.push_back(cutJSON(cut));
  co_return Json{{"cuts", std::move(cuts)}};
}

QCoro::Task<ToolValue> cutRetakes(ToolHost& host, DecisionToolServices services, Json arguments, ToolCallContext call) {
  const double asked = numberArgument(arguments, "min_probability").value_or(kDefaultThreshold);
  std::vector<JudgedCut> judged = co_await judgeRetakes(host, services, arguments, call);
  // The edit as it stands now: the person may have changed it while the model thought.
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  const auto falseStarts = arguments.find("false_starts");
  // Only a JSON false drops the false starts; a missing value or a string such as "false" leaves
  // them in.
  if (falseStarts != arguments.end() && falseStarts->is_boolean() && !falseStarts->get<bool>())
    std::erase_if(judged, [](const JudgedCut& cut) { return cut.kind != JudgedCut::Kind::retake; });
  const double threshold = std::clamp(asked, kLowestThreshold, kHighestThreshold);
  // Merging comes before the timeline check, so it is the merged stretch that is compared with the
  // segments.
  std::vector<JudgedCut> cuts = RetakeJudge::merged(std::move(judged), threshold);
  // Drops what the edit no longer plays, so a second run doesn't cut the same stretch again.
  std::erase_if(cuts, [&](const JudgedCut& cut) { return !inTimeline(cut, context.document.timeline.segments); });
  if (cuts.empty()) {
    // Rounded down, with a hair added for binary fractions: 0.57 * 100 comes out just under 57 and
    // would otherwise be shown as 56.
    const int percent = static_cast<int>(std::floor(threshold * 100 + 1e-9));
    co_return Json("No retakes or false starts left to cut at " + std::to_string(percent) + " %.");
  }
  std::vector<EditOp> ops;
  Json cut = Json::array();
  for (const auto& c : cuts) {
    ops.emplace_back(EditOp::CutRange{c.sourceFromMs, c.sourceToMs});
    cut.push_back(cutJSON(c));
  }
  // The project was loaded a second time above, and that context may come without its transcript,
  // so it is filled in before the context is moved into applyOps.
  if (!context.transcript) context.transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  Json summary = co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Cut Retakes"));
  summary["cut"] = std::move(cut);
  co_return summary;
}

}  // namespace

std::vector<AgentTool> decisionTools(ToolHost& host, DecisionToolServices services) {
  // If either callable is missing, both are replaced, including one the caller did set.
  if (!services.settings || !services.secrets) services = DecisionToolServices::standard();
  ToolHost* h = &host;

  AgentTool model = coreFamilyTool(
      "decision_model", "Decision model",
      "Which decision model answers Brevanto's quick judgments (retakes, highlights, hooks, timeline review, instant "
      "commands, frame review): `ozi` (Varnex), `mirn` (Cloudflare Workers AI, `mirn_model` mirn-flash or mirn, on "
      "`mirn_account`) or `teyo` (a teyo-serve server, default this computer, `teyo_endpoint` and `teyo_model`). Keys "
      "and "
      "tokens are entered by the person in Settings \u203A AI, never here. Returns the provider in use, whether it's "
      "ready, and what it can do.",
      false, false);
  model.declare({
      param::string("provider", "Switch to this provider").suggesting({"ozi", "mirn", "teyo"}),
      param::string("mirn_account", "Cloudflare account ID"),
      param::string("mirn_model", "Mirn size").suggesting({"mirn-flash", "mirn"}),
      param::string("teyo_endpoint", "A teyo-serve URL ending in /v1/firstkeel"),
      param::string("teyo_model", "The Teyo checkpoint").defaultsTo("varnex-decisions"),
  });
  model.consent = ToolConsent::when({ToolConsent::Reach::settings}, [](const Json& arguments) {
    std::string given;
    // These keys repeat the names declared above. A parameter added there but not here would be
    // missing from the sentence, and given alone would count as a mere report. Provider mirn with
    // mirn_model mirn-flash reads "provider mirn, mirn_model mirn-flash".
    for (const char* key : {"provider", "mirn_account", "mirn_model", "teyo_endpoint", "teyo_model"})
      if (const auto value = stringArgument(arguments, key))
        given += std::string(given.empty() ? "" : ", ") + key + " " + printable(*value);
    if (given.empty()) return std::optional<std::string>();  // the report alone changes nothing
    return std::optional<std::string>(
        "Changes which decision model answers Brevanto's judgments, in your settings (Settings \u203A AI): " + given +
        ".");
  });
  model.run = [services](Json arguments) -> QCoro::Task<ToolValue> {
    const auto settings = services.settings();
    Json report = configureDecisionModel(*settings, *services.secrets(), arguments);
    co_return report;
  };

  AgentTool find = coreFamilyTool(
      "find_retakes", "Find retakes",
      "Find lines said again and false starts in a recording, with no script needed. Returns each possible cut with "
      "its time, text, kind (retake or falseStart) and the probability that cutting it loses nothing. Changes "
      "nothing; use cut_retakes to cut them. Needs a decision model (Ozi, Mirn or Teyo) set up in Settings \u203A AI.",
      true, true);
  find.declare({param::project()});
  // A plain lambda rather than a coroutine: findRetakes takes its services and arguments by value,
  // so its own frame holds them across the awaits. The host is only pointed to and must outlive
  // the tool.
  find.run = [h, services](Json arguments, ToolCallContext call) {
    return findRetakes(*h, services, std::move(arguments), std::move(call));
  };

  AgentTool cut = coreFamilyTool(
      "cut_retakes", "Cut retakes",
      "Cut lines said again (keeping the last take) and false starts, judged without a script. `min_probability` "
      "is how sure the model must be; lower cuts more. Returns what was cut. Needs a decision model "
      "(Ozi, Mirn or Teyo) set up in Settings \u203A AI.",
      false, true);
  // The range and defaults told to the model are written out by hand here; change them together
  // with the threshold constants and the handling in cutRetakes.
  cut.declare({
      param::project(),
      param::number("min_probability", "0.5 to 0.95").defaultsTo(0.75),
      param::boolean("false_starts", "Also cut false starts").defaultsTo(true),
  });
  cut.run = [h, services](Json arguments, ToolCallContext call) {
    return cutRetakes(*h, services, std::move(arguments), std::move(call));
  };

  return {std::move(model), std::move(find), std::move(cut)};
}

}  // namespace brevanto
