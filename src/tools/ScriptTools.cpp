// list_directions, propose_script, get_script_draft, use_script_draft and
// import_script_file: the assistant and outside agents write the script the person
// reads on the prompter, as the start screen's script card shows it.
#include <filesystem>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "foundation/Text.h"
#include "model/directions/CustomDirections.h"
#include "model/directions/ScriptFormat.h"
#include "model/script/Script.h"
#include "prompter/PrompterModel.h"
#include "scripts/ScriptDrafts.h"
#include "scripts/ScriptLibrary.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The same words serve twice: as the parameter's whenMissing text in scriptTools and as the error
// importScriptFile throws itself, so a caller reads one message whichever check catches the gap.
constexpr std::string_view kPassPath = "Pass `path`.";
constexpr std::string_view kPassMarkdown = "Pass the script as `markdown`.";

// Inclusive limit: a script of 299,999 characters passes and one of 300,000 is refused. It is
// compared with characterCount, not with the byte size of the string.
constexpr std::size_t kLongestScriptCharacters = 299'999;

constexpr std::string_view kNoScriptDrafts = "There is no script draft in this program.";
constexpr std::string_view kNoPrompter = "There is no prompter in this program.";

// The separator goes in front of an id once something has been written, so two ids a and b give
// "a, b", and an empty list gives an empty string.
std::string joinedIds(const std::vector<Direction>& directions) {
  std::string out;
  for (const auto& d : directions) out += (out.empty() ? "" : ", ") + d.id;
  return out;
}

// Builds the list anew on each call, from the directions location under the host's support folder.
// listDirections and proposeScript both go through here, so an id is listed and checked against
// the same source.
std::vector<Direction> listing(const ToolHost& host) {
  return ReferenceAnalyzer::allDirections(ReferenceAnalyzer::directionsURL(host.supportFolder()));
}

// Exact, case-sensitive match; with a duplicate id the first entry wins. The result is a copy
// because proposeScript passes a temporary list, which is gone once the call's full expression
// ends.
std::optional<Direction> lookUp(const std::vector<Direction>& directions, const std::string& id) {
  for (const auto& d : directions)
    if (d.id == id) return d;
  return std::nullopt;
}

// Turns a host without a draft store into a ToolError, so the callers can work with a reference
// and need no null check.
ScriptDrafts& draftsOf(ToolHost& host) {
  ScriptDrafts* drafts = host.scriptDrafts();
  if (!drafts) throw ToolError(std::string(kNoScriptDrafts));
  return *drafts;
}

// A number argument as the script tools read it: a JSON number, a boolean too.
std::optional<double> realArgument(const Json& arguments, std::string_view key) {
  return doubleArgument(arguments, key);
}

// camera and verbatim: a boolean, or a number read as one.
std::optional<bool> flagArgument(const Json& arguments, std::string_view key) { return boolArgument(arguments, key); }

// assumptions: only a list whose every element is a text.
std::optional<std::vector<std::string>> assumptionsArgument(const Json& arguments) {
  const Json* value = findKey(arguments, "assumptions");
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  // All or nothing: ["a", 3] yields no value, so proposeScript falls back to the earlier draft's
  // list. An empty array is different: it yields an empty list, which replaces the earlier one.
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Two answers from one tool: without an id, the whole catalogue with formats and writing rules;
// with one, that direction and its brief. `seconds` has no effect on the catalogue.
Json listDirections(ToolHost& host, const Json& arguments) {
  const auto directions = listing(host);
  const auto id = stringArgument(arguments, "id");
  if (!id) {
    Json list = Json::array(), formats = Json::array();
    for (const auto& d : directions) list.push_back(d.toJson());
    for (const auto& f : ScriptFormat::all()) formats.push_back(f.toJson());
    return {{"directions", std::move(list)},
            {"formats", std::move(formats)},
            {"writing", std::string(ScriptGuides::kWriting)},
            {"archive", std::string(ScriptFormat::kArchiveGuide)}};
  }
  const auto found = lookUp(directions, *id);
  if (!found) {
    // The error carries the known ids, so the caller can pick a valid one without asking for the
    // full list.
    throw ToolError("No direction " + *id + ". Ids: " + joinedIds(directions) + ".");
  }
  return {{"direction", found->toJson()}, {"brief", found->promptText(realArgument(arguments, "seconds"))}};
}

// Checks the arguments first and replaces the draft last, so a refused call leaves the present
// draft as it was. Title and markdown come from this call; the other settings fall back to the
// current draft when they are left out, so a revision need not repeat them.
Json proposeScript(ToolHost& host, const Json& arguments) {
  const auto markdown = stringArgument(arguments, "markdown");
  if (!markdown) throw ToolError(std::string(kPassMarkdown));
  // The script as given, not trimmed: only a blank one counts as missing.
  const std::string text = findKey(arguments, "markdown")->get<std::string>();
  if (characterCount(text) > kLongestScriptCharacters) throw ToolError("The script is too long.");
  const auto direction = stringArgument(arguments, "direction");
  // Looks up only a direction passed in this call. One inherited from the current draft below is
  // taken over without a new lookup.
  if (direction && !lookUp(listing(host), *direction))
    throw ToolError("No direction " + *direction + ". See list_directions.");

  ScriptDrafts& drafts = draftsOf(host);
  // The draft about to be replaced, or empty on a first proposal. It is the source of every
  // inherited value below.
  const std::optional<ScriptDraft> current = drafts.current();
  ScriptDraft draft;
  // Without a title argument, the title comes from the new markdown and not from the earlier
  // draft, so a changed heading takes effect. The parse runs either way, since value_or evaluates
  // its argument first.
  draft.title = stringArgument(arguments, "title").value_or(Script::parse(text).title);
  draft.markdown = text;
  draft.directionID = direction ? direction : current ? current->directionID : std::nullopt;
  // A blank brief counts as missing here, so it can't clear an earlier one: passing "" keeps the
  // current draft's brief.
  draft.brief = stringArgument(arguments, "brief").value_or(current ? current->brief : "");
  draft.targetSeconds = realArgument(arguments, "targetSeconds");
  if (!draft.targetSeconds && current) draft.targetSeconds = current->targetSeconds;
  draft.aspect = stringArgument(arguments, "aspect");
  if (!draft.aspect && current) draft.aspect = current->aspect;
  draft.cameraOn = flagArgument(arguments, "camera");
  // Tests whether a value is present, not whether it is true. With `camera` false the optional is
  // filled and stays false, even if the earlier draft had the camera on.
  if (!draft.cameraOn && current) draft.cameraOn = current->cameraOn;
  draft.assumptions =
      assumptionsArgument(arguments).value_or(current ? current->assumptions : std::vector<std::string>{});
  // Verbatim sticks from one draft to the next until a call passes false. With no argument and no
  // current draft it is false.
  draft.verbatim = flagArgument(arguments, "verbatim").value_or(current && current->verbatim);
  // The source text belongs to verbatim drafts. When verbatim is off, a `sourceText` argument is
  // ignored and the earlier draft's text is not carried over.
  if (draft.verbatim) {
    draft.sourceText = stringArgument(arguments, "sourceText");
    // The first read only tells whether the text is blank; this one puts back the text exactly as
    // given, with its outer whitespace.
    if (draft.sourceText) draft.sourceText = findKey(arguments, "sourceText")->get<std::string>();
    // Lets a verbatim draft made by importScriptFile be revised without sending the text again:
    // the imported words stay as the source text.
    if (!draft.sourceText && current) draft.sourceText = current->sourceText;
  }
  // Every proposal is a script of its own: it never takes the file an earlier draft
  // was saved to, so using it saves a new file instead of writing over that script.

  const std::string title = draft.title;
  // The title was copied out beforehand because the draft is moved from here. Problems in the
  // report are not an error: they go back to the caller as data and select the note that asks for
  // another proposal.
  const ScriptDraftReport report = drafts.setCurrent(std::move(draft));
  return {{"title", title},
          {"report", report.toJson()},
          {"note", report.problems.empty() ? "On the script card. The person can Use script, Edit or ask for changes."
                                           : "Fix the problems and call propose_script again."}};
}

// Having no draft is an ordinary answer with a null draft and a hint, not an error. A host without
// a draft store still throws, through draftsOf.
Json getScriptDraft(ToolHost& host) {
  ScriptDrafts& drafts = draftsOf(host);
  if (!drafts.current() || !drafts.report())
    return {{"draft", nullptr}, {"note", "No draft yet. Write one with propose_script."}};
  Json draft = drafts.current()->toJson();
  // Erasing by key throws on a JSON value that is not an object, so anything else becomes an empty
  // object first. Erasing a key that is absent does nothing.
  if (!draft.is_object()) draft = Json::object();
  draft.erase("sourceText");
  return {{"draft", std::move(draft)}, {"report", drafts.report()->toJson()}};
}

// Minutes and two-digit seconds, rounded down: 75.9 gives 1:15. There is no hours part, so 3600
// gives 60:00.
std::string clockText(double seconds) {
  // Negative input ends at 0:00. So does NaN, because std::max returns its first argument when the
  // comparison is false; swapping the two arguments would lose that.
  const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

Json useScriptDraft(ToolHost& host, const Json& arguments) {
  // A missing `show` compares unequal to "none", so the pill is the default, and an unknown word
  // also means the pill.
  const bool pill = stringArgument(arguments, "show") != "none";
  // Does the real work and throws when it can't, so the summary below is built only after the
  // script has been saved and loaded.
  const fs::path file = host.sendScriptDraftToPrompter(pill);
  std::string title;
  std::size_t beats = 0;
  double seconds = 0;
  // Title, beats and time come from what the prompter parsed, not from the draft, and the time
  // follows the prompter's own reading speed. If nothing was parsed, the answer shows an empty
  // title, 0 beats and 0:00.
  if (PrompterModel* prompter = host.prompter(); prompter && prompter->parsed()) {
    title = prompter->parsed()->title;
    beats = prompter->parsed()->beats.size();
    seconds = prompter->parsed()->estimatedSeconds(prompter->wordsPerMinute());
  }
  return fmt::format("On the prompter: \"{}\" ({}), {} beats, about {}. Press Record when ready.", title, file.string(),
                     beats, clockText(seconds));
}

// A file that still needs beats is handed back as text and leaves the current draft alone. A
// finished script replaces the draft at once.
Json importScriptFile(ToolHost& host, const Json& arguments) {
  const auto path = stringArgument(arguments, "path");
  if (!path) throw ToolError(std::string(kPassPath));
  const ScriptImport::Loaded read = ScriptImport::load(expandedPath(*path));
  if (read.needsBeats)
    return {{"kind", "source"},
            {"title", read.title},
            {"text", read.text},
            {"note",
             "Structure it into ## beats with propose_script. If these are the words they'll read, set verbatim and "
             "pass it as sourceText."}};
  // Starts from nothing, unlike proposeScript: the brief, direction, length and shape of an
  // earlier draft are not carried over to an imported script.
  ScriptDraft draft;
  draft.title = read.title;
  draft.markdown = read.text;
  draft.verbatim = true;
  // The file's text is both the script and its own source text, so later verbatim proposals
  // inherit the words as they were imported.
  draft.sourceText = read.text;
  const ScriptDraftReport report = draftsOf(host).setCurrent(std::move(draft));
  return {{"kind", "script"},
          {"title", read.title},
          {"report", report.toJson()},
          {"note", "Loaded as written onto the script card. Don't change the spoken words unless asked."}};
}

// A string parameter whose schema lists the words it takes, while the handler
// still reads any text (the script tools keep an unknown shape as given).
ToolParameter listedWords(std::string name, std::string text, std::vector<std::string> words) {
  // The list guides the caller but is not enforced by the handlers here: an `aspect` outside it
  // goes into the draft unchecked.
  return param::string(std::move(name), std::move(text)).withShape(Json{{"enum", std::move(words)}});
}

// Starts from editingTool's settings and overrides two of them; the caller still has to set `run`.
// The two flags sit side by side as plain booleans, so swapping them compiles without a warning:
// readOnly comes first, then remote.
AgentTool scriptTool(std::string name, std::string title, std::string description,
                     std::vector<ToolParameter> parameters, bool readOnly, bool remote) {
  AgentTool tool = editingTool(std::move(name), std::move(title), std::move(description), std::move(parameters));
  tool.readOnly = readOnly;
  tool.remote = remote;
  return tool;
}

// Wraps a plain function as a tool's coroutine. The host is held as a bare pointer and must
// outlive the tool. The body may return any type Json can be built from.
template <class F>
AgentTool::Run runOn(ToolHost* host, F body) {
  return [host, body](Json arguments) -> QCoro::Task<ToolValue> { co_return Json(body(*host, arguments)); };
}

}  // namespace

// The order matters: every check comes before the save, the save before the load because the
// prompter reads the saved file, and the pill last so that it opens on the new script.
fs::path ToolHost::sendScriptDraftToPrompter(bool showPill) {
  ScriptDrafts* drafts = scriptDrafts();
  // A missing store, a missing draft and a draft without a report all give the same error.
  if (!drafts || !drafts->current() || !drafts->report()) throw ToolError(std::string(ScriptDrafts::kNoDraft));
  // `this->` is required: the local variable's name already hides the member function inside its
  // own initializer.
  PrompterModel* prompter = this->prompter();
  if (!prompter) throw ToolError(std::string(kNoPrompter));
  // Before anything is saved: the call changes nothing when it can't show the pill.
  if (showPill && !PrompterModel::makesWindows())
    throw ToolError(
        "The pill is a window, and this Brevanto runs without windows (brevanto serve, brevanto tool): pass show "
        "\"none\" to save the script to the Scripts folder and load it, or start Brevanto to use it there.");
  const fs::path file = drafts->saveToFile(ScriptLibrary(ScriptLibrary::folderIn(videosFolder())));
  prompter->load(file);
  if (showPill) prompter->showPill();
  return file;
}

// Each handler keeps a pointer to the host, so the returned tools must not be used after the host
// is gone.
std::vector<AgentTool> scriptTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool list = scriptTool(
      "list_directions", "List directions",
      "The built-in video directions (Product launch, Feature tour, Tutorial, Hype teaser, Changelog, Founder story, "
      "Calm explainer, Freestyle) with their numbers: default length, shapes, pace (WPM), beat template with word "
      "limits, pacing, captions, music, transitions, zoom, intake questions and review checklist, plus the story "
      "`formats` (Problem → Solve, Story, Explain like I'm 5…) and the `writing` rules propose_script checks. Pass "
      "`id` and optionally `seconds` for one direction's brief scaled to that length.",
      {param::string("id", "One direction's id"), param::number("seconds", "Target length for that direction's brief")},
      true, true);
  list.run = runOn(h, [](ToolHost& on, const Json& arguments) { return listDirections(on, arguments); });

  // Neither read-only nor closed to remote callers: it replaces the current draft, but writes no
  // script file itself.
  AgentTool propose = scriptTool(
      "propose_script", "Propose a script",
      "Write the script for a recording and show it on the home screen's script card. `markdown` is the prompter's "
      "format: `# Title`, then `## Beat` headings (hook ≤ 10 words → problem → demo beats of 8–15 s with one "
      "on-screen action each → proof → call to action ≤ 5 s), spoken lines as plain text, and `[cue: …]` lines only "
      "for what the person does on screen, as a short action (\"Show: Settings › AI\", \"Drag a clip onto the "
      "timeline\"; ≤ 6 words, shown to them while paused). Camera framing, graphics and editing ideas go in `[note: "
      "…]` lines, which are for the edit and never shown while reading. Never invent the person's stories, figures "
      "or quotes: write `[fill: what to add]` in the line for them to complete; a real quote needs `[note: source: "
      "who, where]`. Only when the brief turns Archive footage on: archival b-roll goes in `[note: archive: what to "
      "show, decade]` after its line (script_broll finds it after recording). Also `brief` (the person's words), "
      "`direction` (list_directions id), `targetSeconds`, `aspect` (16:9|9:16|1:1), `camera`, `assumptions` (what "
      "you assumed instead of asking). If the person gave you their own script, set `verbatim` and pass their text "
      "as `sourceText` (or it's taken from the imported file): keep every spoken word, only add headings and cues. "
      "Returns code's word count, runtime and `problems`; fix them and propose again. The person approves on the "
      "card (Use script) or you call use_script_draft when they ask.",
      {param::string("markdown", "The whole script").needed().whenMissing(std::string(kPassMarkdown)),
       param::string("title", "Title (default: the # heading)"), param::string("brief", "What the person asked for"),
       param::string("direction", "Direction id"), param::number("targetSeconds", "Target length"),
       listedWords("aspect", "Shape", {"16:9", "9:16", "1:1"}), param::boolean("camera", "Camera on"),
       param::strings("assumptions", "What you assumed"),
       param::boolean("verbatim", "The person's own words: keep them"),
       param::string("sourceText", "The person's own text, for the verbatim check")},
      false, true);
  propose.run = runOn(h, [](ToolHost& on, const Json& arguments) { return proposeScript(on, arguments); });

  AgentTool get = scriptTool("get_script_draft", "The script draft",
                             "The current script draft (the person may have edited it on the card) with code's report: "
                             "words, runtime, beats with cues, problems.",
                             {}, true, true);
  get.run = runOn(h, [](ToolHost& on, const Json&) { return getScriptDraft(on); });

  AgentTool use = scriptTool("use_script_draft", "Use the script",
                             "Save the current draft to the Scripts folder and put it on the pill under the camera, "
                             "ready to record. Only when the person has said to use it.",
                             {listedWords("show", "Where to show it", {"pill", "none"})}, false, true);
  // Marked on this tool alone among the five.
  use.idempotent = true;
  use.run = runOn(h, [](ToolHost& on, const Json& arguments) { return useScriptDraft(on, arguments); });

  // The only one of the five with remote off, and the only one that opens a file at a path given
  // by the caller.
  AgentTool import = scriptTool(
      "import_script_file", "Import a script file",
      "Read a .md or .txt the person dropped. A file with `##` beats is a finished script: it becomes the draft, kept "
      "verbatim. Prose or an outline comes back as `text` for you to structure with propose_script (set verbatim if "
      "it's already the words they'll read).",
      {param::string("path", "Absolute path to the file").needed().whenMissing(std::string(kPassPath))}, false, false);
  import.run = runOn(h, [](ToolHost& on, const Json& arguments) { return importScriptFile(on, arguments);
});

// The handlers must be set before this point, as the locals are moved from here. A braced list
// still copies its elements into the vector, so AgentTool has to stay copyable.
return {std::move(list), std::move(propose), std::move(get), std::move(use), std::move(import)};
}  // namespace brevanto

}  // namespace brevanto
