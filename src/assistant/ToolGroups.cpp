// Grouped tools and the rewriting of tool names in texts: agents that load every
// tool at once run short of room, so 19 families of related tools are listed as one
// tool each with an `action` word, and every text written with the members' names
// is rewritten to name what an agent actually sees.
#include <algorithm>
#include <set>

#include <QRegularExpression>
#include <QString>

#include "assistant/ToolRegistry.h"
#include "foundation/OutsideJson.h"

namespace brevanto {

namespace {

// Puts the separator between parts, not after the last: "a" and "b" with "|" give "a|b", and an
// empty list gives an empty string. The test looks at the output so far, so empty parts at the
// front add no separator.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Longest names first, so that a long name wins over a shorter one it starts with.
const QRegularExpression& renamePattern() {
  // Compiled once from the keys of renameMap(), so the pattern and the map that rewriteToolNames()
  // looks words up in hold the same names.
  static const QRegularExpression pattern = [] {
    std::vector<std::string> keys;
    for (const auto& [key, value] : ToolRegistry::renameMap()) keys.push_back(key);
    // An alternation tries its branches from left to right, which is why order matters. The sort
    // is stable, so names of equal length keep the map's alphabetical order and the pattern comes
    // out the same on each run.
    std::ranges::stable_sort(keys, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // The word boundaries keep a name from matching inside a longer one; an underscore counts as a
    // word character, so "run_recipe" is not found in "rerun_recipe". Names go in unescaped and
    // must hold no characters special to a regular expression. The single group is the one
    // rewriteToolNames() reads.
    const std::string source = "\\b(" + joined(keys, "|") + ")\\b";
    QRegularExpression expression(QString::fromStdString(source), QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid()) std::abort();  // a fixed pattern: failing to compile is a programming error
    // Does the matcher's preparation now, inside the one-time setup, instead of during later
    // searches.
    expression.optimize();
    return expression;
  }();
  return pattern;
}

}  // namespace

// Each row gives the listed tool's name, title and description, then pairs of an action word and
// the member tool it stands for. Action words must be unique within a row, since the consent
// lookup in groupedTool() stops at the first match. A member placed in two rows would be renamed
// after the earlier one, because renameMap() keeps the first entry.
const std::vector<ToolGroup>& ToolRegistry::groups() {
  static const std::vector<ToolGroup> table{
      {"memory",
       "Memory",
       "What Brevanto knows about the person. Start with action get: their words, usual captions and cleanup, and "
       "notes.",
       {{"get", "memory_get"}, {"remember", "remember"}, {"set_profile", "set_profile"}, {"forget", "forget"}}},
      {"look", "Recording look", "The look new recordings get.", {{"get", "look_get"}, {"set", "look_set"}}},
      {"recorder",
       "Recorder",
       "Record the screen, an area or a window, with camera and mic.",
       {{"status", "recorder_status"},
        {"sources", "recorder_sources"},
        {"configure", "recorder_configure"},
        {"start", "recorder_start"},
        {"control", "recorder_control"},
        {"stop", "recorder_stop"}}},
      {"edit_session",
       "Edit session",
       "A draft for a multi-step edit: begin, edit, check_timeline, review, then apply (one undo step) or discard.",
       {{"begin", "begin_edit_session"},
        {"review", "review_edit_session"},
        {"apply", "apply_edit_session"},
        {"discard", "discard_edit_session"}}},
      {"skill",
       "Skills",
       "The person's saved know-how in SKILL.md form; when a request matches one's description, read it and follow "
       "it.",
       {{"list", "list_skills"}, {"read", "read_skill"}, {"save", "save_skill"}, {"delete", "delete_skill"}}},
      {"recipe",
       "Recipes",
       "Saved sequences of tool calls, and recording recipes that run generation flows on the person's GPU pod and "
       "place the results on the timeline (device mockup, unboxing polish, podcast multicam, hook intro).",
       {{"list", "list_recipes"},
        {"run", "run_recipe"},
        {"status", "recipe_status"},
        {"save", "save_recipe"},
        {"delete", "delete_recipe"}}},
      {"prompter",
       "Prompter",
       "The teleprompter.",
       {{"status", "prompter_status"},
        {"list_scripts", "list_scripts"},
        {"load", "prompter_load"},
        {"control", "prompter_control"}}},
      {"script_draft",
       "Script draft",
       "The script draft propose_script made.",
       {{"get", "get_script_draft"}, {"use", "use_script_draft"}}},
      {"take_review",
       "Take reviews",
       "Reviews of recorded takes.",
       {{"save", "save_take_review"}, {"list", "list_take_reviews"}}},
      {"plan",
       "Video plan",
       "The plan plan_video proposed.",
       {{"get", "get_plan"}, {"approve", "approve_plan"}, {"apply", "apply_plan"}}},
      {"shots",
       "Shot list",
       "A product walkthrough's shots (read skill walkthrough-shots first), or a Director shoot's shots with `shoot`.",
       {{"plan", "plan_shots"}, {"next", "next_shot"}, {"done", "shot_done"}, {"list", "list_shots"}}},
      {"director",
       "Director",
       "Directed formats (YC launch, walk and talk, couch interview…) planned shot by shot: formats, the "
       "questionnaire, plan a shoot (lines by the in-app model), change a shot, read the plan; while filming, the "
       "shoot's status (shots go through shots(action: next / done) with `shoot`) and ending it; then the report and "
       "the assembled edit. Before the day: locations (sun, permits, drone rules), the gear checklist and the call "
       "sheet.",
       {{"formats", "list_formats"},
        {"questions", "shoot_questions"},
        {"plan", "plan_shoot"},
        {"update", "update_shot"},
        {"list", "list_shoot"},
        {"status", "shoot_status"},
        {"end", "end_shooting"},
        {"report", "shoot_report"},
        {"assemble", "assemble_shoot"},
        {"locations", "suggest_locations"},
        {"set_location", "set_location"},
        {"gear", "gear_plan"},
        {"call_sheet", "call_sheet"}}},
      {"angles",
       "Multicam angles",
       "A multicam project's camera angles.",
       {{"list", "list_angles"}, {"set", "set_angle"}, {"set_offset", "set_angle_offset"}, {"clear", "clear_angles"}}},
      {"thumbnail",
       "Thumbnails",
       "Thumbnail pictures.",
       {{"models", "thumbnail_models"}, {"make", "make_thumbnail"}, {"choose", "choose_thumbnail"}}},
      {"history", "Undo and redo", "Undo or redo in the open editor.", {{"undo", "undo"}, {"redo", "redo"}}},
      {"versions",
       "Versions",
       "Named versions of the edit: save one before trying another direction, list, restore (one undo step), combine "
       "parts of several into one edit (e.g. one model's intro with another's middle), or delete.",
       {{"save", "version_save"},
        {"list", "version_list"},
        {"restore", "version_restore"},
        {"combine", "version_combine"},
        {"delete", "version_delete"}}},
      {"brain",
       "Creator brain",
       "What Brevanto knows about the person's work (takes, topics, choices, what's been learned): context to read "
       "before planning; index new takes; save insights; run the nightly pass (built-in or Pi).",
       {{"context", "creator_context"},
        {"index", "index_library"},
        {"save_insights", "save_insights"},
        {"run", "run_brain"}}},
      {"data",
       "Data and charts",
       "The person's datasets (CSV, Excel, JSON, pasted tables, links), analysed on this computer: describe, query "
       "with SQL, find insights, make charts, put them in a video as animated graphics, or make a narrated data "
       "video. You see the schema and aggregates; rows only if the person allows it.",
       {{"add", "add_dataset"},
        {"describe", "describe_dataset"},
        {"query", "query_data"},
        {"insights", "insights"},
        {"suggest", "suggest_charts"},
        {"chart", "make_chart"},
        {"to_timeline", "chart_to_timeline"},
        {"story", "data_story"}}},
      {"speakers",
       "Speakers",
       "Who said what in the transcript: label speakers on device, list them and their turns, name them, fix a "
       "stretch.",
       {{"label", "label_speakers"}, {"list", "list_speakers"}, {"rename", "rename_speaker"}, {"set", "set_speaker"}}},
  };
  return table;
}

// Merges the members' schemas, descriptions and permissions into one listed tool. The members must
// not be empty, and the tools they point to must be alive whenever the grouped tool is used, since
// its actions and consent card go back to them.
AgentTool ToolRegistry::groupedTool(const ToolGroup& row, const std::vector<ToolAction>& members) {
  AgentTool grouped;
  std::vector<std::string> words;
  for (const auto& m : members) words.push_back(m.action);

  Json properties = Json::object();
  properties["action"] = stringProperty("What to do.", words);
  // Records which action words take each parameter, so that the loop below can tell shared
  // parameters from those of a few members.
  std::map<std::string, std::vector<std::string>> users;
  for (const auto& m : members) {
    // A member without an object schema adds no parameters but still counts as a member below, so
    // no parameter can then look common to all.
    if (!m.tool->properties.is_object()) continue;
    for (const auto& [name, property] : m.tool->properties.items()) {  // ascending by name
      // A member's own `action` is given under its action word: the group's names the member.
      const std::string key = name == "action" ? m.action : name;
      // The first member to declare a key supplies its schema; later members with the same key are
      // only noted as users of it.
      if (!properties.contains(key)) properties[key] = property;
      users[key].push_back(m.action);
    }
  }
  for (const auto& [name, actions] : users) {
    // A parameter that all members take needs no label. In a group of four, one taken only by
    // remember and forget has its description start with "(remember, forget) ".
    if (actions.size() >= members.size()) continue;
    Json& property = properties[name];
    if (!property.is_object()) continue;
    const auto old = property.find("description");
    // A missing or non-text description counts as empty, which leaves just the label.
    const std::string description = old != property.end() && old->is_string() ? old->get<std::string>() : "";
    property["description"] = "(" + joined(actions, ", ") + ") " + description;
  }

  std::string description = row.description;
  for (const auto& m : members) {
    description += "\n- " + m.action + ": " + m.tool->description;
    // What a member requires can only be told in words here, because the group's schema has to
    // suit every action. The call path checks the chosen member's own required list.
    if (!m.tool->required.empty()) description += " Needs " + joined(m.tool->required, ", ") + ".";
  }

  grouped.name = row.name;
  grouped.title = row.title;
  grouped.description = std::move(description);
  grouped.properties = std::move(properties);
  grouped.required = {"action"};
  // Comes after properties and required are filled in; any earlier it would find them empty.
  grouped.declareFromSchema();
  // One member that writes is enough to make the whole group count as writing.
  grouped.readOnly = std::ranges::all_of(members, [](const ToolAction& m) { return m.tool->readOnly; });
  grouped.confirm = std::ranges::any_of(members, [](const ToolAction& m) { return m.tool->confirm; });
  // One remote member opens the group to remote callers, yet a local-only member stays closed:
  // ToolRegistry::call() tests the flag of the member it resolved, not the group's.
  grouped.remote = std::ranges::any_of(members, [](const ToolAction& m) { return m.tool->remote; });
  // The member an `action` picks asks for itself; the grouped tool asks as that member would.
  for (const auto& m : members)
    for (const auto reach : m.tool->consent.reaches)
      if (!grouped.consent.has(reach)) grouped.consent.reaches.push_back(reach);
  // The card captures the members by value because it outlives this function's reference
  // parameter.
  if (grouped.consent.declared())
    grouped.consent.card = [members](const Json& arguments) -> std::optional<std::string> {
      // An absent action equals no member's word, so the card then returns nothing, just as for an
      // unknown word. ToolRegistry::call() refuses a call that resolves to no member before it
      // gets to consent.
      const std::optional<std::string> action = stringArgument(arguments, "action");
      for (const auto& m : members)
        if (m.action == action) return m.tool->consent.asks(arguments);
      return std::nullopt;
    };
  // The first member's toolset stands for the whole group; front() on an empty list would be
  // undefined.
  grouped.toolset = members.front().tool->toolset;
  grouped.actions = members;
  const std::string message = "Pass `action`: " + joined(words, ", ") + ".";
  // A call with a valid action runs the member's handler instead of this one. The unreachable
  // co_return is what makes the lambda a coroutine, so the error travels in the task and surfaces
  // where it is awaited.
  grouped.run = [message](Json) -> QCoro::Task<ToolValue> {
    throw ToolError(message);
    co_return Json();
  };
  return grouped;
}

// Maps old tool names to what agents see: "memory_get" becomes "memory(action: get)". Member names
// without an underscore, such as "undo" or "forget", stay out, since they are also ordinary words
// that a text may use. groups() and listedNames() must not call back into this function while the
// map is being built.
const std::map<std::string, std::string, std::less<>>& ToolRegistry::renameMap() {
  static const std::map<std::string, std::string, std::less<>> map = [] {
    std::map<std::string, std::string, std::less<>> m;
    // Goes in first, and the members below use try_emplace, so a name found in both keeps its
    // listedNames() value.
    for (const auto& [family, listed] : listedNames()) m[family] = listed;
    for (const auto& row : groups())
      for (const auto& [action, name] : row.members)
        if (name.find('_') != std::string::npos) m.try_emplace(name, row.name + "(action: " + action + ")");
    return m;
  }();
  return map;
}

// Finds all names in the untouched source, then replaces them in a copy. Send a text through once
// only: "set_profile" becomes "memory(action: set_profile)", which still contains the old name and
// would be expanded again.
std::string ToolRegistry::rewriteToolNames(std::string_view text) {
  // Every old name holds an underscore: a text without one has nothing to rewrite.
  if (text.find('_') == std::string_view::npos) return std::string(text);
  // Match positions count UTF-16 units, not bytes, so searching and replacing both have to work on
  // the QString.
  const QString source = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::vector<std::pair<qsizetype, qsizetype>> matches;
  auto it = renamePattern().globalMatch(source);
  while (it.hasNext()) {
    const auto match = it.next();
    matches.emplace_back(match.capturedStart(1), match.capturedLength(1));
  }
  if (matches.empty()) return std::string(text);
  QString out = source;
  const auto& map = renameMap();
  // From the last to the first, so that earlier ranges stay where they were.
  for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
    // Read from source because the ranges belong to it. In "look_get then look_set" the names
    // start at 0 and 14; replacing the first one first would grow it from 8 to 17 characters and
    // push the second to 23.
    const std::string word = source.mid(m->first, m->second).toStdString();
    const auto found = map.find(word);
    if (found != map.end()) out.replace(m->first, m->second, QString::fromStdString(found->second));
  }
  return out.toStdString();
}

// Rewrites the description and the schema, and leaves the tool's own name as it is.
AgentTool ToolRegistry::rewrittenTool(AgentTool tool) {
  tool.description = rewriteToolNames(tool.description);
  // Working on the dumped text reaches strings at any depth in one pass, property keys included.
  // Invalid UTF-8 is replaced instead of making the dump throw.
  const std::string text = tool.properties.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::optional<Json> rewritten = tryParseJson(rewriteToolNames(text));
  // If the rewritten text is no longer a JSON object, the tool keeps its old schema but has its
  // new description.
  if (!rewritten || !rewritten->is_object()) return tool;
  Json& back = *rewritten;
  // Allowed values are words a caller sends back as they are (a grouped tool's
  // `action` "list_scripts" among them), never the names shown for tools.
  for (const auto& [name, property] : tool.properties.items())
    if (property.is_object() && property.contains("enum") && back.contains(name) && back[name].is_object())
      back[name]["enum"] = property["enum"];
  // Has to come last: the loop above still copies the original allowed values out of
  // tool.properties.
  tool.properties = std::move(back);
  return tool;
}

}  // namespace brevanto
