/*
 * Builds, stores and runs named lists of tool calls. Built-in recipes are made once in code, the
 * usual cut is derived from the creator memory, and saved recipes pass through a JSON file whose
 * last-read copy RecipeStore holds in memory. A store change is a function from the current list
 * to a new one, and memory takes the new list only after the write succeeds. A run then walks the
 * steps in order, checks each name against the sorted tool list, and awaits one registry call at a
 * time inside one undo macro. Assistant steps are never called: they end the walk, and their
 * prompts are returned when no step failed.
 */
#include "tools/Recipes.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QString>
#include <QUndoStack>

#include "assistant/ToolRegistry.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "memory/MemoryStore.h"
#include "session/ProjectSession.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The separator goes in only once there is text, so empty leading parts leave no stray separator:
// {"", "a"} with ", " gives "a".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

Recipe::Step step(std::string tool, Json arguments = Json::object()) { return {std::move(tool), std::move(arguments)}; }

// The prompt must sit under the key "prompt", where handoffPrompts() looks for it.
Recipe::Step ask(std::string prompt) { return {std::string(RecipeText::assistantTool), Json{{"prompt", prompt}}}; }

// Filled by position, so this depends on the order of Recipe's fields: the closing true and false
// are builtIn and remote.
Recipe builtIn(std::string id, std::string name, std::string summary, std::vector<Recipe::Step> steps) {
  return {std::move(id), std::move(name), std::move(summary), std::move(steps), true, false};
}

// Assistant steps must stay behind the tool steps in every entry, because runRecipe() stops
// walking at the first one and a tool step after it would not run.
std::vector<Recipe> makeBuiltIns() {
  const std::vector<Recipe::Step> explainer{
      step("set_project_style", {{"canvas", {{"aspect", "vertical"}}}}),
      step("clean_up"),
      step("set_audio_lead", {{"all", true}, {"lead_ms", 300}}),
      step("set_layout", {{"design", "explainer-split"}, {"all", true}}),
      step("set_captions", {{"look", "bold"}, {"words", 2}, {"emphasis", true}}),
      step("punch_ins", {{"per_minute", 4}}),
      step("auto_sfx", {{"density", 2}}),
  };
  // A copy of the shared seven steps with one assistant step added, so a change to the list above
  // reaches both explainer recipes.
  std::vector<Recipe::Step> explainerComplete = explainer;
  explainerComplete.push_back(
      ask("Add a stage graphic for each beat (add_composition region stage): accent-title for each beat's headline, "
          "steps, doc-outline or line-diagram where they fit, comment-cta at the end; set each one's theme to match "
          "its stage. Then run timeline_check and fix what it finds."));
  // The order here is the order that RecipeStore::all() passes on.
  return {
      builtIn("polished", "Polished demo",
              "Clean up, J-cuts, zooms on clicks, dip cuts, sound effects, clean voice, export at YouTube loudness",
              {step("clean_up"), step("set_audio_lead", {{"all", true}, {"lead_ms", 300}}), step("auto_zoom"),
               step("set_transition", {{"all", true}, {"kind", "dip-black"}, {"duration_ms", 400}}),
               step("auto_sfx", {{"density", 2}}), step("voice_cleanup"),
               step("export_project", {{"preset", "universal1080"}})}),
      builtIn("youtube", "YouTube ready",
              "Clean up, smooth J-cuts, Classic captions, zooms, chapters, 1080p export with subtitles",
              {step("clean_up"), step("set_audio_lead", {{"all", true}, {"lead_ms", 300}}),
               step("set_captions", {{"look", "classic"}}), step("auto_zoom"), step("write_metadata"),
               step("export_project", {{"preset", "universal1080"}, {"subtitles", true}})}),
      builtIn("short", "Short and small", "Clean up tight, Bold captions, export under 25 MB",
              {step("clean_up", {{"min_pause_ms", 400}}), step("set_captions", {{"look", "bold"}}),
               step("export_project", {{"preset", "fit25"}})}),
      builtIn("explainer", "Explainer 9:16",
              "9:16, Explainer split layout, clean up, smooth J-cuts, 2-word captions on the seam, punch-ins, sound "
              "effects",
              explainer),
      builtIn("talking-head", "Talking head",
              "Clean up, J-cuts, punch-ins on key lines, 2-word captions with key words, light sound effects, clean "
              "voice",
              {step("clean_up"), step("set_audio_lead", {{"all", true}, {"lead_ms", 400}}),
               step("punch_ins", {{"per_minute", 4}}),
               step("set_captions", {{"look", "bold"}, {"words", 2}, {"emphasis", true}}),
               step("auto_sfx", {{"density", 1}}), step("voice_cleanup")}),
      builtIn("cinematic", "Cinematic",
              "Clean up, J-cuts, teal and orange with light grain and a vignette, then calm music under you",
              {step("clean_up"), step("set_audio_lead", {{"all", true}, {"lead_ms", 500}}),
               step("set_grade", {{"look", "teal-orange"}, {"intensity", 0.8}, {"grain", 0.25}, {"vignette", 0.35}}),
               ask("Add calm, cinematic music that ducks under my voice (library_search kind music, or "
                   "generate_music), fading in and out.")}),
      builtIn("archive-look", "Archive look",
              "Vintage colour with grain and a vignette; old-footage clips get a matching look",
              {step("set_grade", {{"look", "vintage"}, {"grain", 0.4}, {"vignette", 0.4}}),
               ask("Give each archive clip in the project (Moving Image Archive or Internet Archive shots) a vintage "
                   "or sepia look with set_grade on its id, so it matches.")}),
      builtIn("explainer-complete", "Explainer, complete",
              "The Explainer 9:16 recipe, then a stage graphic for each beat and a self-review", explainerComplete),
      builtIn("found-footage", "Found footage",
              "Clean up, the script's archive shots placed over their lines, an archive look",
              {step("clean_up"), step("set_audio_lead", {{"all", true}, {"lead_ms", 400}}),
               ask("Run script_broll. For each archive note, find a fitting shot (archive_search, archive_film_shots: "
                   "look at the thumbnails), and add it over its line with add_clip clip_id at that source_ms, "
                   "placement full, about the line's length. If the script has no archive notes, suggest 3\u20135 "
                   "places where an archival shot would land a line and ask me before adding them."),
               ask("Then give the vintage look to the whole video with set_grade (look vintage, grain 0.4) and run "
                   "timeline_check.")}),
      builtIn("like-reference", "Like a reference", "Match a video you like: its pace, captions and framing",
              {ask("Ask me for the reference video file, measure it with analyze_reference, then match it here: "
                   "captions in its style (set_captions words), a layout like its framing (set_layout), punch-ins or "
                   "zooms to reach its cuts a minute, and run timeline_check with its direction.")}),
  };
}

// Exactly a string, a boolean or an object where recipes.json states one.
const Json& member(const Json& object, std::string_view key) {
  // The reference points into the object passed in, so that object has to outlive it.
  const Json* found = findKey(object, key);
  if (!found) throw DecodingError::described(fmt::format("\"{}\" is missing", key));
  return *found;
}

std::string stringMember(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (!value.is_string()) throw DecodingError::described(fmt::format("\"{}\" is not a string", key));
  return value.get<std::string>();
}

// No conversion is tried: 1 or "true" in the file is an error, not a true.
bool boolMember(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (!value.is_boolean()) throw DecodingError::described(fmt::format("\"{}\" is not a boolean", key));
  return value.get<bool>();
}

}  // namespace

// ---- recipes -----------------------------------------------------------------------

std::vector<std::string> Recipe::handoffPrompts() const {
  // Walks the whole list, not just up to the first assistant step, and skips an assistant step
  // without a string prompt instead of failing.
  std::vector<std::string> prompts;
  for (const Step& s : steps) {
    if (s.tool != RecipeText::assistantTool || !s.arguments.is_object()) continue;
    const auto prompt = s.arguments.find("prompt");
    if (prompt != s.arguments.end() && prompt->is_string()) prompts.push_back(prompt->get<std::string>());
  }
  return prompts;
}

const std::vector<Recipe>& Recipe::builtIns() {
  // Made on the first call and kept for the rest of the program, so references to the list stay
  // good.
  static const std::vector<Recipe> recipes = makeBuiltIns();
  return recipes;
}

Recipe Recipe::usual(const CreatorMemory& memory) {
  const CreatorMemory::Preferences& preferences = memory.preferences;
  // Learned cleanup settings replace these defaults as a set; with none learned, fillers, pauses
  // and earlier takes are all on and the shortest pause is 600 ms.
  const CreatorMemory::Cleanup cleanup = preferences.cleanup.value_or(
      CreatorMemory::Cleanup{.fillers = true, .pauses = true, .minPauseMs = 600, .earlierTakes = true});
  Recipe recipe;
  recipe.id = "usual";
  recipe.name = "My usual cut";
  recipe.builtIn = true;
  recipe.steps.push_back(step("clean_up", {{"fillers", cleanup.fillers},
                                           {"pauses", cleanup.pauses},
                                           {"min_pause_ms", encodeReal(cleanup.minPauseMs)},
                                           {"earlier_takes", cleanup.earlierTakes}}));
  // Added whatever the memory holds, unlike captions and export below, and not mentioned in the
  // summary.
  recipe.steps.push_back(step("multicam_autocut", {{"preset", "calm"}, {"if_several", true}}));
  // The summary grows alongside the optional steps. With an export preset but no caption
  // preference it ends up as "Clean up, export".
  std::vector<std::string> parts{"clean up"};
  if (preferences.captions) {
    // The tool gets the look's id, while the summary shows its name.
    const CaptionLook look = preferences.captions->look();
    recipe.steps.push_back(step("set_captions", {{"look", look.id}}));
    parts.push_back(look.name + " captions");
  }
  if (preferences.exportPreset) {
    recipe.steps.push_back(step("export_project", {{"preset", *preferences.exportPreset}}));
    parts.emplace_back("export");
  }
  std::string summary = joined(parts, ", ");
  // Only the first character changes, and it exists because parts starts out non-empty. Putting
  // another phrase first would break the capital.
  summary.front() = 'C';  // "clean up" always comes first
  recipe.summary = std::move(summary);
  return recipe;
}

// The first missing or mistyped key throws, so a caller gets a complete recipe or none. Unknown
// keys are ignored.
Recipe Recipe::fromJson(const Json& j) {
  requireObject(j);
  Recipe recipe;
  recipe.builtIn = boolMember(j, "builtIn");
  recipe.id = stringMember(j, "id");
  recipe.name = stringMember(j, "name");
  recipe.summary = stringMember(j, "summary");
  const Json& steps = member(j, "steps");
  if (!steps.is_array()) throw DecodingError::described("\"steps\" is not a list");
  for (const Json& s : steps) {
    requireObject(s);
    const Json& arguments = member(s, "arguments");
    if (!arguments.is_object()) throw DecodingError::described("\"arguments\" is not an object");
    // Any string is accepted as the tool name here; runRecipe() compares it with the allowed list
    // when the step comes up.
    recipe.steps.push_back({stringMember(s, "tool"), arguments});
  }
  // The one optional key: absent means false, matching toJson(), which leaves it out when false.
  // Present with another type, it is still an error.
  if (const Json* remote = findKey(j, "remote")) {
    if (!remote->is_boolean()) throw DecodingError::described("\"remote\" is not a boolean");
    recipe.remote = remote->get<bool>();
  }
  return recipe;
}

Json Recipe::toJson() const {
  // Starts as an explicit array so that a recipe without steps writes [] and not null, which
  // fromJson() would refuse.
  Json stepList = Json::array();
  for (const Step& s : steps) stepList.push_back({{"tool", s.tool}, {"arguments", s.arguments}});
  Json j{{"builtIn", builtIn}, {"id", id}, {"name", name}, {"steps", std::move(stepList)}, {"summary", summary}};
  if (remote) j["remote"] = true;
  return j;
}

// The names a recipe may call. A tool left out here can still exist in the registry, but a run
// refuses it as a step.
const std::vector<std::string>& recipeStepTools() {
  static const std::vector<std::string> tools = [] {
    std::vector<std::string> names{"add_composition",
                                   "add_image",
                                   "add_marker",
                                   "add_music",
                                   "add_sound",
                                   "apply_edit",
                                   "auto_sfx",
                                   "auto_zoom",
                                   "clean_up",
                                   "cut_to_beat",
                                   "cut_words",
                                   "export_project",
                                   "keep_last_takes",
                                   "move_item",
                                   "multicam_autocut",
                                   "punch_ins",
                                   "restore_words",
                                   "script_broll",
                                   "set_audio_lead",
                                   "set_captions",
                                   "set_device",
                                   "set_grade",
                                   "set_item",
                                   "set_keyframes",
                                   "set_layout",
                                   "set_project_style",
                                   "set_transition",
                                   "timeline_check",
                                   "translate_subtitles",
                                   "voice_cleanup",
                                   "write_metadata"};
    // isRecipeStepTool() searches by halves, which gives wrong answers on an unsorted list.
    // Sorting here means a new name can be added anywhere above.
    std::ranges::sort(names);
    return names;
  }();
  return tools;
}

// An exact, case-sensitive match. "assistant" is not in the list, so callers have to handle that
// step before asking.
bool isRecipeStepTool(std::string_view tool) { return std::ranges::binary_search(recipeStepTools(), tool); }

std::string recipeStepToolList() { return joined(recipeStepTools(), ", "); }

// "My Cut! #2" becomes "my-cut-2": the space gives one dash, and "! #" together gives one more.
// Bytes outside ASCII count as other characters too. Different names can meet in one id, as "A b"
// and "a-b" do, and upsert() then treats them as the same recipe.
std::string recipeId(std::string_view name) {
  const std::string lower = lowercased(name);
  std::string id;
  // True while the last character written is a dash standing for a run, which keeps the rest of
  // that run from adding more.
  bool inRun = false;
  for (const char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id += c;
      inRun = false;
    } else if (!inRun) {
      id += '-';
      inRun = true;
    }
  }
  return id;
}

// ---- the store ---------------------------------------------------------------------

fs::path RecipeStore::defaultFolder() {
  // Qt adds no application name to this location, so programs with different names arrive at the
  // same folder.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // An empty path makes the store work in memory only.
  if (data.isEmpty()) return {};
  return fs::path(data.toStdString()) / "Brevanto";
}

RecipeStore::RecipeStore() : RecipeStore(defaultFolder()) {}

namespace {

// Throws at the first entry that does not decode, so no partly read list ever reaches the store.
std::vector<Recipe> decodeRecipes(const std::string& bytes) {
  // One bad recipe makes the whole file unusable: it is kept for the person whole.
  const Json j = parseJson(bytes);
  if (!j.is_array()) throw DecodingError::described("recipes.json is not a list");
  std::vector<Recipe> recipes;
  for (const Json& r : j) recipes.push_back(Recipe::fromJson(r));
  return recipes;
}

std::string encodeRecipes(const std::vector<Recipe>& recipes) {
  Json list = Json::array();
  for (const Recipe& recipe : recipes) list.push_back(recipe.toJson());
  return dumpPretty(list) + "\n";
}

constexpr OwnFileKind kOwnFile{RecipeStore::unreadablePrefix};

}  // namespace

RecipeStore::RecipeStore(fs::path supportFolder, QObject* parent) : QObject(parent) {
  // file_ and shared_ stay empty, which is how change() and saved() recognise a store without a
  // file.
  if (supportFolder.empty()) return;  // kept for this run only
  file_ = supportFolder / fileName;
  shared_ = SharedFile(file_, kOwnFile);
  try {
    // Nothing is emitted for this first load, as no one can be connected to the object yet.
    auto read = shared_.read<std::vector<Recipe>>(decodeRecipes);
    noteSetAside(read);
    if (read) saved_ = std::move(*read);
  } catch (const std::exception& e) {
    // Left as it is; saves refuse to go over it.
    qCWarning(Log::app()).noquote() << QString::fromStdString(printable(e.what()));
  }
}

// Const for callers, yet it may refresh the cached list, hence the mutable members. The reference
// stays valid as long as the store, but a later call or change can replace the elements, so don't
// keep iterators or element pointers across one.
const std::vector<Recipe>& RecipeStore::saved() const {
  if (shared_.empty() || !shared_.changedSinceSeen()) return saved_;
  try {
    auto read = shared_.read<std::vector<Recipe>>(decodeRecipes);
    // The signal needs a non-const object. It also serves as the context of the queued call, so Qt
    // drops that call if the store is destroyed first.
    auto* self = const_cast<RecipeStore*>(this);
    self->noteSetAside(read);
    // A read without content counts as an empty list.
    std::vector<Recipe> now = read.content.value_or(std::vector<Recipe>{});
    // Compared by value: a file rewritten with the same recipes causes no signal.
    if (now != saved_) {
      saved_ = std::move(now);
      // Told from the event loop: the caller may be walking the list.
      QMetaObject::invokeMethod(
          self, [self] { emit self->savedChanged(); }, Qt::QueuedConnection);
    }
  } catch (const std::exception&) {
    // Unreadable now: the list as last read stays.
  }
  return saved_;
}

// Keeps one note: a later set-aside replaces a note that has not been taken.
void RecipeStore::noteSetAside(const OwnFileState& read) {
  if (!read.wasSetAside()) return;
  setAsideNote_ = read.note();
  qCWarning(Log::app()).noquote() << QString::fromStdString(setAsideNote_);
}

std::string RecipeStore::takeSetAsideNote() { return std::exchange(setAsideNote_, std::string()); }

void RecipeStore::setSaved(std::vector<Recipe> recipes) {
  if (recipes == saved_) return;
  // Assigned before the signal, so slots that ask for the list see the new one.
  saved_ = std::move(recipes);
  emit savedChanged();
}

// The shared path for save(), upsert() and remove(). `make` gets a copy of the current list and
// returns the whole replacement; it should build on its argument, since saved_ may be behind the
// file.
void RecipeStore::change(const std::function<std::vector<Recipe>(std::vector<Recipe>)>& make) {
  // Without a file the list in memory is the only one, so the change applies to it directly.
  if (file_.empty()) {
    setSaved(make(saved_));
    return;
  }
  try {
    // Filled inside the callback and kept outside it, so memory adopts exactly the list that was
    // encoded for the file.
    std::vector<Recipe> made;
    const auto read = shared_.change<std::vector<Recipe>>(
        decodeRecipes, [&](const std::optional<std::vector<Recipe>>& now) -> std::optional<std::string> {
          made = make(now.value_or(std::vector<Recipe>{}));
          return encodeRecipes(made);
        });
    noteSetAside(read);
    // Reached only when the write did not throw. Moving this earlier would leave memory ahead of
    // the file after a failed save.
    setSaved(std::move(made));
  } catch (const std::exception& e) {
    qCWarning(Log::app()).noquote() << QString::fromStdString(
        fmt::format("Saving recipes failed: {}", printable(e.what())));
    // Rethrows the original exception with its type, so the caller can tell failures apart.
    throw;
  }
}

void RecipeStore::save() {
  const std::vector<Recipe> whole = saved_;
  // Ignores the list read from the file, so recipes another program added since the last read are
  // lost. upsert() and remove() keep them.
  change([&](const std::vector<Recipe>&) { return whole; });
}

void RecipeStore::upsert(Recipe recipe) {
  change([&](std::vector<Recipe> recipes) {
    // Clears every match, not just the first: with ids a, b, a, storing a again leaves b, a. An
    // edited recipe therefore moves to the end.
    std::erase_if(recipes, [&](const Recipe& r) { return r.id == recipe.id; });
    recipes.push_back(recipe);
    return recipes;
  });
}

// An unknown id is not an error: the list comes back unchanged, and savedChanged() follows only if
// the file had already moved away from memory.
void RecipeStore::remove(std::string_view id) {
  change([&](std::vector<Recipe> recipes) {
    std::erase_if(recipes, [&](const Recipe& r) { return r.id == id; });
    return recipes;
  });
}

// Returns copies, so the result is unaffected by later reloads. Ids are not compared between the
// three sources, so a lookup by id should expect that two entries could share one.
std::vector<Recipe> RecipeStore::all(const CreatorMemory& memory) const {
  std::vector<Recipe> recipes{Recipe::usual(memory)};
  for (const Recipe& recipe : Recipe::builtIns()) recipes.push_back(recipe);
  for (const Recipe& recipe : saved()) recipes.push_back(recipe);
  return recipes;
}

RecipeStore& ToolHost::recipes() {
  // Never deleted, so no QObject is destroyed during static teardown, after the application object
  // has gone. Each host gets this same store, and the first call reads the file.
  static RecipeStore* store = new RecipeStore();  // the program's, for its whole life
  return *store;
}

CreatorMemory ToolHost::creatorMemory() const {
  // The memory is asked for anew on each call and nothing is kept here; it lives in the same
  // folder as the recipes.
  return MemoryStore::load(MemoryStore::fileURL(RecipeStore::defaultFolder()));
}

// ---- runs --------------------------------------------------------------------------

std::string RecipeRun::handoffText(std::string_view recipeName) const {
  if (handoff.empty()) return {};
  if (handoff.size() == 1) return handoff.front();
  std::string text = fmt::format("Finish the {} recipe:", recipeName);
  for (std::size_t i = 0; i < handoff.size(); ++i) text += fmt::format("\n{}. {}", i + 1, handoff[i]);
  return text;
}

namespace {

// The stacks a run has an undo macro open on: a second run on the same editor
// while one is open joins the first one's step instead of opening one inside it.
std::vector<QPointer<QUndoStack>>& groupedStacks() {
  // QPointer turns null when its stack is destroyed, so a new stack at the same address is not
  // mistaken for an old one.
  static std::vector<QPointer<QUndoStack>> stacks;
  return stacks;
}

// One undo macro on an editor's stack from the run's first tool call to its end,
// closed when the guard goes, however the run ends (an exception included). It
// opens only when a tool is about to be called, so a run that calls none keeps
// what could be redone. A stack that went away meanwhile (the window closed) is
// left alone.
class UndoGroup {
 public:
  UndoGroup(QUndoStack* stack, std::string name) : stack_(stack), name_(std::move(name)) {}
  void open() {
    // Called before each tool step, but only the first call that finds a live stack begins a
    // macro.
    if (opened_ || !stack_) return;
    auto& open = groupedStacks();
    std::erase_if(open, [](const QPointer<QUndoStack>& s) { return s.isNull(); });
    QUndoStack* stack = stack_.data();
    if (std::ranges::any_of(open, [stack](const QPointer<QUndoStack>& s) { return s.data() == stack; })) {
      // With the pointer cleared and opened_ still false, later open() calls and the destructor do
      // nothing, which leaves closing the macro to the run that began it.
      stack_.clear();  // the run already open there holds this one's changes too
      return;
    }
    // Until the matching endMacro(), Qt refuses undo and redo on this stack.
    stack->beginMacro(QString::fromStdString(name_));
    open.emplace_back(stack);
    opened_ = true;
  }
  ~UndoGroup() {
    if (!opened_ || !stack_) return;
    // Taken off the list before endMacro(), which emits the stack's signals: by then the stack no
    // longer counts as grouped.
    std::erase_if(groupedStacks(),
                  [this](const QPointer<QUndoStack>& s) { return s.isNull() || s.data() == stack_.data(); });
    stack_->endMacro();
    // A run that changed nothing leaves no empty step behind.
    const int top = stack_->index() - 1;
    // The index sits just past the macro that ended. With three earlier commands the macro is at 3
    // and index() is 4, so top is 3; an index of 0 would give -1.
    if (top >= 0 && top < stack_->count()) {
      auto* macro = const_cast<QUndoCommand*>(stack_->command(top));
      if (macro && macro->childCount() == 0) {
        // undo() deletes a command marked obsolete instead of keeping it for redo. Without the
        // mark, an empty entry would stay in the redo list.
        macro->setObsolete(true);
        stack_->undo();
      }
    }
  }
  // A copy would end the same macro a second time.
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;

 private:
  QPointer<QUndoStack> stack_;
  std::string name_;
  // True only when this guard began the macro itself; the destructor relies on it to keep begin
  // and end paired.
  bool opened_ = false;
};

// Null when the project does not resolve or no session has it open; UndoGroup accepts null and the
// steps run without a macro.
QUndoStack* editorStack(const ToolHost& host, const fs::path& project, const ToolCallContext& call) {
  try {
    const ProjectBundle bundle = resolveProject(host, Json{{"project", project.string()}}, call);
    if (ProjectSession* session = host.session(bundle.url)) return session->undoStack();
  } catch (const std::exception&) {
    // Without an editor: the first step reports the project's problem itself.
  }
  return nullptr;
}

}  // namespace

// A coroutine: the recipe, path and context are taken by value so they live in its frame across
// suspensions. The registry and host are references and must outlive the task.
QCoro::Task<RecipeRun> runRecipe(ToolRegistry& registry, const ToolHost& host, Recipe recipe, fs::path project,
                                 ToolCallContext call, std::function<void(int step)> onStep, std::stop_token stop) {
  // Set before the project is resolved or a tool called, so both see it. It only ever adds the
  // mark: an unmarked recipe leaves a remote call remote.
  if (recipe.remote) call.remote = true;
  RecipeRun run;
  run.recipe = recipe;
  {
    // The block ends the macro before the prompts are gathered and the result returned. The guard
    // lives in the coroutine frame, so destroying a suspended run closes it too.
    UndoGroup group(editorStack(host, project, call), recipe.name);
    for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
      const Recipe::Step& s = recipe.steps[i];
      // Has to come before the allowed-tool check, which would otherwise record "assistant" as a
      // failed step.
      if (s.tool == RecipeText::assistantTool) break;
      // Looked at between steps only; a call under way is not interrupted from here. With three
      // tool steps and a stop during the second, the second's result is kept and the third never
      // starts.
      if (stop.stop_requested()) {
        run.stopped = true;
        break;
      }
      // Also reports a step that the next check refuses, so hearing an index does not mean its
      // tool was called.
      if (onStep) onStep(static_cast<int>(i));
      if (!isRecipeStepTool(s.tool)) {
        // Recorded as a failed step, not thrown, so the caller sees which name was refused, and
        // the failure also holds back the prompts.
        run.steps.push_back({s.tool, false, s.tool + std::string(RecipeText::notAStep)});
        break;
      }
      // Works on a copy, so the recipe returned in the result stays without a project. The
      // assignment below replaces any "project" stored with the step.
      Json arguments = s.arguments.is_object() ? s.arguments : Json::object();
      arguments["project"] = project.string();
      group.open();
      // The next step waits for this answer, so each one works on what the previous one left.
      const ToolResult result = co_await registry.call(s.tool, std::move(arguments), call);
      run.steps.push_back({s.tool, result.ok, result.text});
      if (!result.ok) break;
    }
  }
  // An empty result list passes, so a recipe of assistant steps alone, such as "like-reference",
  // still hands over its prompt. For "explainer-complete", seven successes give one prompt; a
  // failure at the fourth step leaves four results and no prompt.
  if (!run.stopped && std::ranges::all_of(run.steps, [](const RecipeRun::StepResult& r) { return r.ok; }))
    run.handoff = recipe.handoffPrompts();
  co_return run;
}

QCoro::Task<RecipeRun> runRecipe(ToolRegistry& registry, const ToolHost& host, Recipe recipe, fs::path project,
                                 bool remote, std::function<void(int step)> onStep, std::stop_token stop) {
  ToolCallContext call = ToolCallContext::assistant();
  // False here does not clear a recipe's own remote mark, which the other overload still applies.
  call.remote = remote;
  co_return co_await runRecipe(registry, host, std::move(recipe), std::move(project), std::move(call),
                               std::move(onStep), std::move(stop));
}

}  // namespace brevanto
