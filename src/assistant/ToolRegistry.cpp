/*
 * Turns the tool families into the two stores that lookups read: tools_, what agents see in
 * listing order, and unlisted_, what answers to its name without being listed. The constructor
 * walks the toolset table, stamps what each builder returns and hands the whole run to arrange(),
 * which folds groups, makes renamed copies and drops repeated names. Lookups by name go to tools_
 * first and unlisted_ second. A grouped tool's member lives both inside its group and in
 * unlisted_, as separate copies, so a change to one has to be made to the other too.
 */
#include "assistant/ToolRegistry.h"

#include <algorithm>
#include <set>

namespace brevanto {

namespace {

// The registry's own tools stand in the script toolset by these names.
constexpr std::string_view kOwnPreRecordCheck = "pre_record_check";
constexpr std::string_view kOwnRecipeStatus = "recipe_status";
constexpr std::string_view kDecisionLogFamily = "decisionLogTools";

struct ToolsetRow {
  std::string_view toolset;
  std::vector<std::string_view> builders;  // family builders and the own tools' names, in order
};

// The order here is behaviour: it sets the listing order, and when two families make a tool of one
// name the earlier one wins. A family handed to the registry under a name that stands nowhere in
// this table is not built.
const std::vector<ToolsetRow>& toolsetTable() {
  static const std::vector<ToolsetRow> table{
      {"core",
       {"appTools", "recorderTools", "memoryTools", "projectTools", "transcriptTools", "quickTools", "sessionTools",
        "timelineCheckTools", "frameTools", "exportTools", "metadataTools", "skillTools", kDecisionLogFamily,
        "speakerTools", "brainTools", "speechTools", "dubTools"}},
      {"edit",
       {"timelineTools", "versionTools", "effectsTools", "loudnessTools", "decisionTools", "highlightTools",
        "sensitiveTools", "recordingPrivacyTools", "screenTextTools", "multicamTools", "cameraEnhanceTools",
        "shortsTools", "draftRetimeTools", "draftClickTools", "gifTools", "instantVersionTools", "styleTeacherTools",
        "storyBoardTools", "compressTools"}},
      {"media",
       {"mediaTools", "galleryTools", "effectsExtraTools", "voiceTools", "voiceoverTools", "sourceTools", "droneTools",
        "droneEditTools"}},
      {"graphics",
       {"compositionTools", "communityTools", "mapTools", "dataTools", "thumbnailTools", "comfyTools", "generateTools",
        "workflowTools", "songTools", "droneOverlayTools"}},
      {"script",
       {"prompterTools", "scriptTools", "coachingTools", "coachTools", kOwnPreRecordCheck, "filmTools", "directorTools",
        "directorShootTools", "directorCoachTools", "planTools", "recipeTools", kOwnRecipeStatus}},
      {"publish", {"publishingTools"}},
      {"admin", {"relayTools", "companionTools"}},
  };
  return table;
}

}  // namespace

// arrange() lists a copy under the second name and keeps the tool itself in unlisted_ under the
// first, so timeline_get can still be called once get_timeline has taken its place in the list.
const std::vector<std::pair<std::string, std::string>>& ToolRegistry::listedNames() {
  static const std::vector<std::pair<std::string, std::string>> set{{"timeline_get", "get_timeline"},
                                                                    {"timeline_check", "check_timeline"}};
  return set;
}

const std::vector<std::string>& ToolRegistry::budgetExemptCallers() {
  static const std::vector<std::string> set{std::string(ToolCaller::person), "editor"};
  return set;
}

// approvals_ is built from environment_ and not from the parameter, which has been moved from by
// then; this works because the header declares environment_ first. Builders run while tools_ and
// unlisted_ are still empty, so they may keep the reference for later but find no tool through it
// yet.
ToolRegistry::ToolRegistry(Environment environment)
    : environment_(std::move(environment)), approvals_(environment_.approvals) {
  std::vector<AgentTool> all;
  for (const auto& row : toolsetTable()) {
    for (const std::string_view builder : row.builders) {
      std::vector<AgentTool> family;
      // The own tools and the decision log are answered by the registry before the families map is
      // read, so an entry there under one of these names is ignored.
      if (builder == kOwnPreRecordCheck || builder == kOwnRecipeStatus) {
        family = ownTools(builder == kOwnPreRecordCheck);
      } else if (builder == kDecisionLogFamily) {
        family = decisionLogTools();
      } else if (const auto it = environment_.families.find(builder); it != environment_.families.end() && it->second) {
        family = it->second(*this);
      }
      for (auto& tool : family) {
        tool.toolset = std::string(row.toolset);
        tool.declareFromSchema();
        // A pod tool loses its remote flag here even if its family set it.
        if (tool.pod) tool.remote = false;
        all.push_back(std::move(tool));
      }
    }
  }
  arrange(std::move(all));
}

// Gives a list of one tool or none, so the constructor can treat it like any family's. Without a
// handler the tool is absent, rather than listed and failing when called.
std::vector<AgentTool> ToolRegistry::ownTools(bool preRecord) {
  AgentTool tool;
  tool.readOnly = true;
  tool.remote = true;
  if (preRecord) {
    if (!environment_.preRecordCheck) return {};
    tool.name = kOwnPreRecordCheck;
    tool.title = "Check camera and mic";
    tool.description =
        "Before recording: listens to the mic for 2 s (have the person say something) and looks at one camera "
        "frame. Returns issues (noFace, dimFace, offCentre, tooFar, tooClose, headCutOff, tooMuchHeadroom, backlit, "
        "quietMic, noisyRoom) with advice; empty means good to go.";
    tool.run = environment_.preRecordCheck;
  } else {
    if (!environment_.recipeStatus) return {};
    tool.name = kOwnRecipeStatus;
    tool.title = "Recipe status";
    tool.description =
        "The recording recipe that's running or last ran (run_recipe with a recording recipe): its step, and what "
        "was placed on the timeline or what failed.";
    tool.run = environment_.recipeStatus;
  }
  return {std::move(tool)};
}

// Works in passes, because the last walk over the vector moves tools out of it: the index and all
// copies must be taken before that. The index holds pointers into the vector, so nothing may be
// added to it or removed from it here.
void ToolRegistry::arrange(std::vector<AgentTool> all) {
  std::map<std::string, const AgentTool*, std::less<>> index;
  // try_emplace keeps the first tool of a name, the same one the check on seen lets through
  // further down.
  for (const auto& tool : all) index.try_emplace(tool.name, &tool);

  std::map<std::string, AgentTool, std::less<>> groupedAt;  // under the first member's name
  for (const auto& row : groups()) {
    std::vector<ToolAction> members;
    for (const auto& [action, name] : row.members)
      if (const auto it = index.find(name); it != index.end())
        members.push_back({action, std::make_shared<AgentTool>(*it->second)});
    // A row with no member present makes no grouped tool; with some absent, the group holds just
    // those found.
    if (members.empty()) continue;
    for (const auto& member : members) unlisted_.insert_or_assign(member.tool->name, *member.tool);
    // Keyed by the first member found in the row's order, so the group takes that member's place
    // in the list. For a row of a, b and c with a absent, the group appears where b stood, and c
    // is not listed because unlisted_ already has it.
    groupedAt.insert_or_assign(members.front().tool->name, groupedTool(row, members));
  }

  std::map<std::string, AgentTool, std::less<>> listedCopies;  // under the family name
  for (const auto& [family, listed] : listedNames()) {
    const auto it = index.find(family);
    if (it == index.end()) continue;
    unlisted_.insert_or_assign(family, *it->second);
    AgentTool copy = *it->second;
    copy.name = listed;
    listedCopies.insert_or_assign(family, std::move(copy));
  }

  std::set<std::string, std::less<>> seen;
  for (auto& tool : all) {
    if (!seen.insert(tool.name).second) continue;  // a later tool of a name taken already
    // The first member and the renamed tools are in unlisted_ by now, so these two lookups must
    // come before the test on unlisted_; otherwise that test would drop them and their group or
    // copy would never be listed.
    if (const auto grouped = groupedAt.find(tool.name); grouped != groupedAt.end()) {
      tools_.push_back(std::move(grouped->second));
    } else if (const auto listed = listedCopies.find(tool.name); listed != listedCopies.end()) {
      tools_.push_back(std::move(listed->second));
    } else if (tool.hidden) {
      unlisted_.insert_or_assign(tool.name, std::move(tool));
    } else if (!unlisted_.contains(tool.name)) {
      tools_.push_back(std::move(tool));
    }
  }
  // Only listed tools have their texts rewritten; the entries of unlisted_ keep theirs as the
  // families wrote them.
  for (auto& tool : tools_) tool = rewrittenTool(std::move(tool));
}

// The list wins over unlisted_, which matters if a group bears the name of one of its members. The
// pointer looks into the registry's own stores, so the caller does not own it.
const AgentTool* ToolRegistry::tool(std::string_view name) const {
  for (const auto& t : tools_)
    if (t.name == name) return &t;
  const auto it = unlisted_.find(name);
  return it == unlisted_.end() ? nullptr : &it->second;
}

const AgentTool* ToolRegistry::listedTool(std::string_view name) const {
  std::string_view shown = name;
  for (const auto& [family, listed] : listedNames())
    if (family == name) shown = listed;
  for (const auto& t : tools_) {
    if (t.name == shown) return &t;
    for (const auto& member : t.actions)
      if (member.tool->name == name) return &t;
  }
  return nullptr;
}

// A plain tool comes back without a look at the arguments. For a grouped one the action word must
// match exactly, case included.
const AgentTool* ToolRegistry::resolve(std::string_view name, const Json& arguments) const {
  const AgentTool* found = tool(name);
  if (!found || found->actions.empty()) return found;
  if (!arguments.is_object()) return nullptr;
  const auto action = arguments.find("action");
  if (action == arguments.end() || !action->is_string()) return nullptr;
  for (const auto& member : found->actions)
    if (member.action == action->get_ref<const std::string&>()) return member.tool.get();
  return nullptr;
}

// The handler is copied, not moved, since one name can stand in several places. The walk goes on
// after a hit for the same reason: stopping early could leave a member called through its group
// with one handler and the same member called by name with another.
bool ToolRegistry::replaceRun(std::string_view name, AgentTool::Run run) {
  bool found = false;
  const auto replace = [&](AgentTool& tool) {
    if (tool.name == name) {
      tool.run = run;
      found = true;
    }
    for (auto& member : tool.actions)
      if (member.tool->name == name) {
        member.tool->run = run;
        found = true;
      }
  };
  for (auto& tool : tools_) replace(tool);
  for (auto& [key, tool] : unlisted_) replace(tool);
  return found;
}

std::filesystem::path ToolRegistry::resolveProject(const Json& arguments, const ToolCallContext& call) const {
  if (!environment_.resolveProject) throw ToolError("There are no projects yet. Record one with recorder_start.");
  return environment_.resolveProject(arguments, call);
}

std::chrono::system_clock::time_point ToolRegistry::now() const {
  return environment_.now ? environment_.now() : std::chrono::system_clock::now();
}

// A grouped tool is rated by its most far-reaching members: one destructive member makes the group
// destructive, and one that is not idempotent clears that hint. Each member is rated by this same
// method, so a member with confirm set counts as destructive here too.
std::map<std::string, bool> ToolRegistry::annotations(const AgentTool& tool) {
  if (!tool.actions.empty()) {
    bool openWorld = false, destructive = false, idempotent = true;
    for (const auto& member : tool.actions) {
      const auto a = annotations(*member.tool);
      // A read-only member has no destructive or idempotent hint, and at() throws on a missing
      // key, so contains() is asked first. Such a member leaves both flags alone: beside an
      // idempotent one, the group stays idempotent.
      if (a.contains("openWorldHint") && a.at("openWorldHint")) openWorld = true;
      if (a.contains("destructiveHint") && a.at("destructiveHint")) destructive = true;
      if (a.contains("idempotentHint") && !a.at("idempotentHint")) idempotent = false;
    }
    if (tool.readOnly) return {{"readOnlyHint", true}, {"openWorldHint", openWorld}};
    return {{"readOnlyHint", false},
            {"destructiveHint", destructive},
            {"idempotentHint", idempotent},
            {"openWorldHint", openWorld}};
  }
  if (tool.readOnly) return {{"readOnlyHint", true}, {"openWorldHint", tool.openWorld}};
  return {{"readOnlyHint", false},
          {"destructiveHint", tool.confirm || tool.destructive},
          {"idempotentHint", tool.idempotent},
          {"openWorldHint", tool.openWorld}};
}

Json ToolRegistry::attributes(const AgentTool& tool) {
  bool heavy = tool.heavy, costed = tool.costed, pod = tool.pod, hidden = tool.hidden, destructive = tool.destructive,
       confirm = tool.confirm;
  // A plain tool has no actions, so its own flags pass through unchanged.
  for (const auto& member : tool.actions) {
    heavy = heavy || member.tool->heavy;
    costed = costed || member.tool->costed;
    pod = pod || member.tool->pod;
    hidden = hidden || member.tool->hidden;
    destructive = destructive || member.tool->destructive;
    confirm = confirm || member.tool->confirm;
  }
  // A grouped tool's consent already holds its members' reaches.
  Json reaches = Json::array();
  for (const auto reach : tool.consent.reaches) reaches.push_back(std::string(ToolConsent::word(reach)));
  // needsConsent is wider than confirm: a consent that is declared sets it even where no confirm
  // flag is set.
  return {{"heavy", heavy},
          {"costed", costed},
          {"pod", pod},
          {"hidden", hidden},
          {"destructive", destructive},
          {"needsConsent", confirm || tool.consent.declared()},
          {"consentFor", std::move(reaches)}};
}

}  // namespace brevanto
