#pragma once
// Thread: main. Stored recipes of tool steps, the recording recipe that runs and the
// assistant's skill library, as the application model makes them at start-up.
// Their content comes with the recipes and skills.
//
// A recipe is a named list of tool calls that edit a project, run one at a time
// through the tool registry; steps that need judgment ("assistant" steps, always
// last) come back as prompts for whoever asked. Ten recipes are built in, the
// person's usual cut is made afresh from the creator memory, and the person's own
// are kept in recipes.json of the application-support folder. Step arguments are
// JSON values as tool calls carry them (numbers, booleans and strings kept apart,
// whole numbers exact).

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <nlohmann/json.hpp>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"
#include "generate/RecipeKitchen.h"
#include "memory/CreatorMemory.h"
#include "tools/RecordingRecipeKitchen.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

struct Recipe {
  struct Step {
    std::string tool;                 // a recipe step tool, or "assistant"
    Json arguments = Json::object();  // without "project"; an assistant step's "prompt"
    bool operator==(const Step&) const = default;
  };

  std::string id;
  std::string name;
  std::string summary;
  std::vector<Step> steps;  // in the order they run
  bool builtIn = false;     // the built-ins and the usual cut
  // Saved by a remote caller (through the relay or a forwarding proxy): every run
  // of it is a remote call, whoever starts it.
  bool remote = false;

  bool operator==(const Recipe&) const = default;

  // The "prompt" strings of the assistant steps, in step order.
  std::vector<std::string> handoffPrompts() const;

  // The ten built-in recipes, in the order lists show them.
  static const std::vector<Recipe>& builtIns();
  // The person's usual cut ("usual", "My usual cut") from what the memory learned.
  static Recipe usual(const CreatorMemory& memory);

  // recipes.json's form: every key required ("remote" written only when true).
  // Throws DecodingError.
  static Recipe fromJson(const Json& j);
  Json toJson() const;
};

namespace RecipeText {
inline constexpr std::string_view assistantTool = "assistant";
inline constexpr std::string_view passNameAndSteps = "Pass `name` and a non-empty `steps` array.";
inline constexpr std::string_view assistantLast = "Put assistant steps at the end, after the tool steps.";
inline constexpr std::string_view builtInName = "That name belongs to a built-in recipe.";
inline constexpr std::string_view noSavedRecipe = "No saved recipe with that id.";
inline constexpr std::string_view deleted = "Deleted.";
inline constexpr std::string_view notAStep = " can't be a recipe step.";
inline constexpr std::string_view next = "Now do the for_you steps yourself, in order, with the tools.";
// A step's result in run_recipe's answer keeps this many characters.
inline constexpr std::size_t resultCharacters = 800;
}  // namespace RecipeText

// The tools a step may call, sorted.
const std::vector<std::string>& recipeStepTools();
bool isRecipeStepTool(std::string_view tool);
// The tool names joined with ", ".
std::string recipeStepToolList();
// A saved recipe's id from its name: lower case, every run of characters other than
// a-z and 0-9 one "-" (dashes at the ends stay).
std::string recipeId(std::string_view name);

class RecipeStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view fileName = "recipes.json";
  // A recipes.json that could not be used is kept as this + Unix seconds + ".json".
  static constexpr std::string_view unreadablePrefix = "recipes-unreadable-";

  // The store of the "Brevanto" folder in the generic data location.
  RecipeStore();
  // Loads `supportFolder`/recipes.json. A missing file leaves the list empty; one
  // that does not decode too, and it is set aside at once (foundation/OwnFiles.h),
  // never written over; one that cannot be read at all stays, and saves fail.
  // Other programs (`brevanto tool`, a second copy, a hand edit) change the same
  // file: a change is made under the file's lock on the list the file holds then,
  // and a change made outside is read again when the list is next asked for.
  explicit RecipeStore(std::filesystem::path supportFolder, QObject* parent = nullptr);

  // The "Brevanto" folder of the generic data location (empty when there is none).
  static std::filesystem::path defaultFolder();

  // The person's recipes in stored order, read again first when the file changed
  // since this store last read or wrote it (savedChanged() then follows from the
  // event loop).
  const std::vector<Recipe>& saved() const;
  // Replaces the list without writing; savedChanged() only when it differs.
  void setSaved(std::vector<Recipe> recipes);

  // Writes the list as this store holds it, whole, over what the file holds:
  // pretty-printed, keys sorted, atomically, the folder made when missing, a file
  // there that does not decode set aside first. A failure is logged and thrown
  // (FileError and the like).
  void save();
  // On the list the file holds now: replaces every saved recipe with the same id,
  // puts the recipe last and saves. When the save fails the list stays as it was
  // and the error is thrown.
  void upsert(Recipe recipe);
  // Removes every saved recipe with the id from the list the file holds now and
  // saves; on failure as upsert.
  void remove(std::string_view id);

  // The sentence of where a recipes.json that did not decode was kept, once; empty
  // when none was set aside since it was last taken.
  std::string takeSetAsideNote();

  // The usual cut from the memory, the built-ins, then the saved recipes.
  std::vector<Recipe> all(const CreatorMemory& memory) const;

  const std::filesystem::path& fileURL() const { return file_; }

 signals:
  void savedChanged();

 private:
  // Under the file's lock: the list to write made from the one the file holds now.
  void change(const std::function<std::vector<Recipe>(std::vector<Recipe>)>& make);
  void noteSetAside(const OwnFileState& read);

  std::filesystem::path file_;
  mutable SharedFile shared_;
  mutable std::vector<Recipe> saved_;
  std::string setAsideNote_;
};

// The outcome of one run of a recipe.
struct RecipeRun {
  struct StepResult {
    std::string tool;
    bool ok = false;
    std::string text;  // the tool's answer, whole
    bool operator==(const StepResult&) const = default;
  };

  Recipe recipe;
  std::vector<StepResult> steps;  // one per step attempted, in order
  bool stopped = false;           // asked to stop before a step: the rest did not run
  // The assistant steps' prompts when every step succeeded; empty otherwise.
  std::vector<std::string> handoff;

  // Nothing for no prompts, the prompt alone for one, else "Finish the <name>
  // recipe:" and the prompts numbered one a line.
  std::string handoffText(std::string_view recipeName) const;
};

// Runs the recipe's tool steps on the project (a bundle's path) through the
// registry one after another, stopping at the first that fails or at the first
// assistant step. The steps are called as `call` says (the in-app assistant for
// the person's own runs), and every step is a remote call when the recipe carries
// the remote mark. When an editor has the project open, the run is one undo step
// named after the recipe, closed however the run ends. `onStep` hears each step's
// index (from 0) before it runs. Never fails: every problem is a step result. Once
// `stop` is requested no further step starts: the run is marked stopped and hands
// nothing to the assistant.
QCoro::Task<RecipeRun> runRecipe(ToolRegistry& registry, const ToolHost& host, Recipe recipe,
                                 std::filesystem::path project, ToolCallContext call,
                                 std::function<void(int step)> onStep = {}, std::stop_token stop = {});
// The same as the in-app assistant, a remote call when `remote`.
QCoro::Task<RecipeRun> runRecipe(ToolRegistry& registry, const ToolHost& host, Recipe recipe,
                                 std::filesystem::path project, bool remote, std::function<void(int step)> onStep = {},
                                 std::stop_token stop = {});

// What the recording recipes reach through the host: its generate center, recipe
// kitchen, settings and project editing.
RecordingRecipeKitchen::Services recordingRecipeServices(ToolHost& host);
// recipe_status: the kitchen's recipe and phase, with the flow job under way.
QCoro::Task<ToolValue> recordingRecipeStatus(ToolHost& host);
// What run_recipe would spend: a recording recipe's estimate in dollars when the
// call confirms the spend, else 0.
QCoro::Task<double> recordingRecipeCost(ToolHost& host, Json arguments);

// list_recipes, run_recipe, save_recipe and delete_recipe over the host's recipe
// store and creator memory.
std::vector<AgentTool> recipeTools(ToolHost& host, ToolRegistry& registry);

}  // namespace brevanto
