/*
 * Reviews a project's edit and, when asked, applies the fixes its findings carry. A call runs the
 * rule-based checks, merges in the answers of a decision client if there is one, then adds checks
 * against the project's source facts, its cover frame and a named direction's pace. The `fix`
 * argument picks findings by code, and their ops are applied together, later moments first. The
 * checks read one copy of the document taken at the start; if the timeline no longer equals that
 * copy after the waits, the findings are returned and nothing is changed.
 */
#include "tools/TimelineCheckTools.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "assistant/review/TimelineJudge.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "log/Log.h"
#include "model/directions/CustomDirections.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// In bytes. A file of exactly this size is still read; a larger one is treated as if it were
// missing.
constexpr std::uintmax_t kLargestSideFile = 8'000'000;

// Reads a small JSON file from the bundle. The size is checked before the content is loaded, so a
// huge file never reaches memory. A missing file, a folder and an oversized file all give none,
// and the caller can't tell them apart.
std::optional<Json> readJsonFile(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kLargestSideFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return tryParseJson(text.str());
}

// The facts of the project's sources.json, in file order; none when the file is
// missing or is not a list of sources.
std::vector<std::string> sourceFacts(const std::filesystem::path& bundle) {
  std::vector<std::string> facts;
  const auto list = readJsonFile(bundle / "sources.json");
  if (!list || !list->is_array()) return facts;
  for (const auto& source : *list) {
    // One malformed source discards the facts already gathered from those before it, as does a
    // `facts` that is not a list. A source without `facts`, or a fact that is not a string, is
    // merely skipped.
    if (!source.is_object()) return {};
    const auto it = source.find("facts");
    if (it == source.end()) continue;
    if (!it->is_array()) return {};
    for (const auto& fact : *it)
      if (fact.is_string()) facts.push_back(fact.get<std::string>());
  }
  return facts;
}

// Every direction known: the built-in ones, the Director's and the person's own.
std::vector<Direction> knownDirections(const ToolHost& host) {
  return ReferenceAnalyzer::allDirections(ReferenceAnalyzer::directionsURL(host.supportFolder()));
}

// When this gives none, runCheck leaves out the judged checks and still runs the others.
std::optional<DecisionClient> settingsClient() {
  const auto settings = Settings::standard();
  return DecisionClient::configured(decision_provider::selected(*settings), *settings, SecretStore::shared());
}

Json findingList(const std::vector<TimelineFinding>& findings) {
  Json out = Json::array();
  for (const auto& f : findings) out.push_back(f.toJson());
  return out;
}

// The codes `fix` selects from the findings.
std::set<std::string> chosenCodes(const Json& arguments, const std::vector<TimelineFinding>& findings) {
  std::set<std::string> codes;
  const auto it = arguments.find("fix");
  if (it == arguments.end()) return codes;
  // `true` takes the code of every finding, while `false` or a value of another type takes none. A
  // list is taken as written, even codes no finding has. Selection is by kind: two findings that
  // share a code are chosen together.
  if (it->is_boolean()) {
    if (it->get<bool>())
      for (const auto& f : findings) codes.insert(f.code);
  } else if (it->is_array()) {
    for (const auto& code : *it)
      if (code.is_string()) codes.insert(code.get<std::string>());
  }
  return codes;
}

QCoro::Task<ToolValue> runCheck(ToolHost& host, TimelineCheckEnvironment environment, Json arguments,
                                ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Kept unchanged to the end: the checks read this copy, and the timeline is compared with it
  // before any fix is applied.
  const EditDocument reviewed = context.document;
  static const std::vector<Word> none;
  const std::vector<Word> words = context.transcript ? context.transcript->words : none;
  const auto client = environment.decisionClient ? environment.decisionClient() : settingsClient();

  std::vector<TimelineFinding> findings = TimelineCheck::findings(reviewed, context.manifest, words);
  if (client) {
    TimelineJudge::Request request = TimelineJudge::request(reviewed, words);
    // With nothing to judge, the network isn't used at all.
    if (!request.questions.empty()) {
      try {
        const auto answers = co_await client->ask(request.context, request.questions);
        // Passed to merge apart from the findings, because a question answered without raising a
        // finding would otherwise look like one never answered.
        std::set<std::string> answered;
        for (const auto& [key, answer] : answers) answered.insert(key);
        findings =
            TimelineJudge::merge(std::move(findings), TimelineJudge::findings(answers, request.texts, request.pauses),
                                 request.pauses, answered);
      } catch (const std::exception& e) {
        // When asking fails, only the judged checks are lost: the rule-based findings stay, and
        // this entry tells the caller why the rest are absent.
        findings.push_back({"judged_review_failed", TimelineFinding::Severity::info, std::nullopt,
                            std::string("The judged checks (hook, on-screen text, pauses) didn't run: ") + e.what(),
                            std::nullopt, std::nullopt});
      }
    }
  }
  // Without usable facts the check is skipped, so claims are not measured against an empty list.
  if (const auto facts = sourceFacts(context.bundle.url); !facts.empty())
    for (auto& f : TimelineCheck::unsourcedClaims(reviewed, facts)) findings.push_back(std::move(f));
  if (auto cover = TimelineCheck::coverFrame(reviewed)) findings.push_back(std::move(*cover));
  if (const auto id = stringArgument(arguments, "direction")) {
    const auto directions = environment.directions ? environment.directions() : knownDirections(host);
    const auto found =
        std::find_if(directions.begin(), directions.end(), [&](const Direction& d) { return d.id == *id; });
    // An unknown direction id adds nothing and raises no error. From a known one only the pace
    // comparison is kept; other codes pacing() returns are dropped here.
    if (found != directions.end())
      for (auto& f : TimelineCheck::pacing(reviewed, *found))
        if (f.code == "pace_vs_direction") findings.push_back(std::move(f));
  }

  // Comes after the last check, so `fix: true` also covers the findings added by the later ones.
  const auto codes = chosenCodes(arguments, findings);
  // An answer without `fixed` means no fix was asked for; `fixed` of 0 means codes were given but
  // no matching finding carries an op.
  if (codes.empty()) co_return Json{{"findings", findingList(findings)}};
  std::vector<TimelineFinding> chosen;
  for (const auto& f : findings)
    if (f.fix && codes.count(f.code)) chosen.push_back(f);
  if (chosen.empty()) co_return Json{{"findings", findingList(findings)}, {"fixed", 0}};

  // The judged checks wait on the network: the edit may have changed meanwhile.
  ProjectContext fresh = projectContext(host, arguments, call);
  // The ops were worked out for the reviewed timeline and could land on other footage in a changed
  // one. Only the timeline is compared, so changes elsewhere in the document don't stop the fixes.
  if (!(fresh.document.timeline == reviewed.timeline))
    co_return Json{{"findings", findingList(findings)}, {"fixed", 0}, {"message", kEditChangedDuringReview}};
  Json summary = co_await applyOps(fixOrder(chosen), std::move(fresh), QString::fromUtf8(kFixEditStep.data()));
  // These describe the edit as it was before the fixes; no second review is run.
  summary["findings"] = findingList(findings);
  co_return summary;
}

}  // namespace

// Orders fixes from the end of the timeline to its start, so an op that shortens or lengthens the
// edit doesn't shift the moments still to be fixed. Fixes at 2000, at 9000 and without a time run
// as: without a time, 9000, 2000. Those at the same moment keep their given order.
std::vector<EditOp> fixOrder(const std::vector<TimelineFinding>& chosen) {
  std::vector<const TimelineFinding*> order;
  for (const auto& f : chosen)
    if (f.fix) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const TimelineFinding* a, const TimelineFinding* b) {
    // Handles missing times before anything is dereferenced. Two findings without a time compare
    // as equal, which the sort needs for a consistent order.
    if (!a->atMs || !b->atMs) return !a->atMs && b->atMs;
    return *a->atMs > *b->atMs;
  });
  std::vector<EditOp> ops;
  for (const auto* f : order) ops.push_back(*f->fix);
  return ops;
}

// Either function in `environment` may be empty; runCheck then uses the person's settings or the
// known directions. The host is captured by pointer and must outlive the returned tool.
std::vector<AgentTool> timelineCheckTools(ToolHost& host, TimelineCheckEnvironment environment) {
  AgentTool tool;
  tool.name = "timeline_check";
  tool.title = "Check the edit";
  tool.description =
      "Self-review of the edit (or the open session's draft): flash segments, graphics covering each other or the "
      "camera bubble (the face), items whose moment was cut, long pauses, zooms in cut footage, over-long transitions, "
      "music stopping early, captions off, and pacing: static stretches where nothing changes (slideshow feel), the "
      "same graphic repeated, graphics on screen most of the time, a card held too long, and (with `direction`, a "
      "direction's id) the pace against that direction's cuts a minute. With a Varnex key it also judges the "
      "opening hook (weak_hook), on-screen text that doesn't match the speech (text_mismatch), and keeps only long "
      "pauses judged dead air; judged findings carry `probability`. Findings may have a `fix` op; pass `fix: true` to "
      "apply all fixes, or `fix: [codes]` for some.";
  tool.declare({
      param::project(),
      param::any("fix", "true, or a list of finding codes to fix"),
      param::string("direction", "A direction id to check the pace against"),
  });
  // A call with `fix` changes the edit, so the tool can't count as read-only even though a plain
  // review changes nothing.
  tool.readOnly = false;
  tool.confirm = false;
  tool.remote = true;
  tool.toolset = "core";
  ToolHost* h = &host;
  tool.run = [h, environment](Json arguments, ToolCallContext call) {
    return runCheck(*h, environment, std::move(arguments), std::move(call));
  };
  return {std::move(tool)};
}

}  // namespace brevanto
