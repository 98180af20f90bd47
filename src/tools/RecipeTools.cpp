// The assistant's recipe tools: list the recipes (with the recording recipes that
// suit a project), run one on a project, save one of the person's own, delete one.
// Recording recipes (generated shots on the person's GPU machine) share run_recipe
// and go to the recording-recipe kitchen; every other recipe runs its tool steps
// through the registry.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/recipes/RecipePlan.h"
#include "model/recipes/RecipeSuggestion.h"
#include "tools/ProjectContext.h"
#include "tools/Recipes.h"
#include "tools/RecordingRecipeKitchen.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// The separator depends on what has been written so far, not on the position, so empty parts at
// the front leave no stray separator.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The recipe as list_recipes shows it. Steps start as an array, so a recipe without steps gives an
// empty list and not null.
Json entry(const Recipe& recipe) {
  Json steps = Json::array();
  for (const Recipe::Step& s : recipe.steps) steps.push_back({{"tool", s.tool}, {"arguments", s.arguments}});
  return {{"id", recipe.id},
          {"name", recipe.name},
          {"summary", recipe.summary},
          {"builtIn", recipe.builtIn},
          {"steps", std::move(steps)}};
}

// Rounds for display: 0.8765 becomes 0.88.
double twoPlaces(double value) { return std::round(value * 100) / 100; }

// The answer has two shapes: without `project` it is the bare array of recipes, with it an object
// holding that array as `saved` beside the suggestions. Whoever reads the answer has to allow for
// both.
QCoro::Task<ToolValue> listRecipes(ToolHost& host, Json arguments, ToolCallContext call) {
  Json entries = Json::array();
  for (const Recipe& recipe : host.recipes().all(host.creatorMemory())) entries.push_back(entry(recipe));
  if (!arguments.is_object() || !arguments.contains("project")) co_return entries;

  // The project is read off the main thread, and only when the call names one, so a plain listing
  // doesn't open any project.
  const ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  // Stands for the words of a project without a transcript, so suggestions can still be made from
  // its tracks and duration.
  const std::vector<Word> none;
  const auto& transcript = context.transcript;
  const auto offered = RecipeSuggestion::signalsOf(context.manifest.tracks, transcript ? transcript->words : none,
                                                   transcript ? transcript->speakers : std::nullopt,
                                                   context.document.timeline.sourceDurationMs);
  Json suggested = Json::array();
  for (const RecipeSuggestion& s : RecipeSuggestion::suggestions(offered)) {
    Json e{{"id", RecordingRecipes::key(s.recipe)},
           {"name", RecordingRecipes::title(s.recipe)},
           {"summary", RecordingRecipes::summary(s.recipe)},
           {"why", s.reason},
           {"score", twoPlaces(s.score)}};
    // Present only when the suggestion has something to be done beforehand; the other entries have
    // no `first` key at all.
    if (s.needs) e["first"] = *s.needs;
    suggested.push_back(std::move(e));
  }
  co_return Json{{"saved", std::move(entries)}, {"for_this_recording", std::move(suggested)}};
}

// Counts as true: a JSON true or a number other than zero.
bool confirmed(const Json& arguments, std::string_view key) {
  // Strict because it decides whether money is spent: true and 1 agree, while 0, a missing key and
  // the string "true" do not.
  const auto it = arguments.find(std::string(key));
  if (it == arguments.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return false;
}

// A recording recipe: its plan with the estimate and what stands in its way, and,
// once the person agreed to the spend, the run started on the kitchen.
QCoro::Task<ToolValue> runRecordingRecipe(ToolHost& host, RecordingRecipe which, Json arguments, ToolCallContext call) {
  const RecordingRecipeKitchen::Services services = recordingRecipeServices(host);
  const RecipePlanner::Options options = RecordingRecipeKitchen::optionsFrom(arguments);
  // Prepared anew on every call, the confirmed one included, so what starts is planned from the
  // project as it is now and not from the plan shown earlier.
  const RecipePreparation preparation =
      co_await RecordingRecipeKitchen::prepare(host, services, which, options, arguments, call.caller);
  if (!preparation.prepared) throw ToolError(preparation.error);
  const PreparedRecipe& prepared = *preparation.prepared;
  Json answer = RecordingRecipeKitchen::summary(prepared);
  const bool hasJobs = !prepared.plan.jobs.empty();
  // Only generation jobs need the person's agreement. A plan without jobs costs no GPU time, so it
  // goes straight on to the start below on the first call.
  if (hasJobs && !confirmed(arguments, "confirm_spend")) {
    answer["next"] =
        "Nothing has run. Show the person the steps and the estimate (it uses their RunPod GPU); when they agree, "
        "call run_recipe again with the same options and confirm_spend: true.";
    co_return answer;
  }
  // Looked up only after the plan has been answered, so the steps and the estimate can be shown
  // even where no kitchen exists to run them.
  RecipeKitchen* kitchen = host.recipeKitchen();
  if (!kitchen) throw ToolError("This program can't run recording recipes.");
  // Starting isn't awaited to the end of the run: the answer goes back at once and recipe_status
  // tells the rest. Licences count as accepted only when this same call says so.
  RecordingRecipeKitchen::start(*kitchen, services, prepared, confirmed(arguments, "accept_licence"));
  answer["started"] = true;
  answer["next"] = hasJobs ? "Running on the GPU pod; follow with recipe_status. The result lands on the timeline as "
                             "one undo step."
                           : "Placing now; see recipe_status.";
  co_return answer;
}

// The first recipe whose id is the text, or whose name is it in any case.
std::optional<Recipe> findRecipe(const std::vector<Recipe>& recipes, const std::string& text) {
  // The text is folded once for the whole search. Ids must match exactly, names in any case, and
  // list order decides: an earlier recipe matching by name wins over a later one matching by id.
  const std::string folded = lowercased(text);
  for (const Recipe& recipe : recipes)
    if (recipe.id == text || lowercased(recipe.name) == folded) return recipe;
  return std::nullopt;
}

// Recording recipes are tried first, so a text that RecordingRecipes::named knows never reaches a
// saved recipe of the same name. Everything else runs step by step through the registry.
QCoro::Task<ToolValue> runRecipeTool(ToolHost& host, ToolRegistry& registry, Json arguments, ToolCallContext call) {
  const std::string text = stringArgument(arguments, "recipe").value_or("");
  if (const auto recording = RecordingRecipes::named(text)) {
    ToolValue answer = co_await runRecordingRecipe(host, *recording, std::move(arguments), std::move(call));
    co_return answer;
  }
  // findRecipe returns a copy, which matters because the list it searched is a temporary and the
  // recipe is still needed while its steps run.
  const auto recipe = findRecipe(host.recipes().all(host.creatorMemory()), text);
  if (!recipe) throw ToolError("No recipe \"" + text + "\". See list_recipes.");
  // Resolved after the recipe is found, so an unknown recipe is reported before any trouble with
  // the project.
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  const RecipeRun run = co_await runRecipe(registry, host, *recipe, bundle.url, call);

  Json steps = Json::array();
  // One failed step makes the whole answer not ok. It stays true when there are no step results.
  bool ok = true;
  for (const RecipeRun::StepResult& s : run.steps) {
    ok = ok && s.ok;
    steps.push_back({{"tool", s.tool},
                     {"ok", s.ok},
                     {"result", std::string(firstCharacters(s.text, RecipeText::resultCharacters))}});
  }
  Json answer{{"recipe", run.recipe.name}, {"ok", ok}, {"steps", std::move(steps)}};
  // Steps that need judgment are handed back to the assistant, and the two keys are added only
  // when there are some.
  if (!run.handoff.empty()) {
    answer["for_you"] = run.handoff;
    answer["next"] = RecipeText::next;
  }
  co_return answer;
}

// Built from the same list as the description of save_recipe, so the refusal and the description
// name the same tools.
std::string stepToolRefusal() { return "Each step needs a `tool` from: " + recipeStepToolList() + "."; }

// Everything is checked before the store is touched, so a refused call leaves the saved recipes as
// they were. The order is name, shape of the steps, each step's tool, order of the steps, then a
// clash with a built-in.
QCoro::Task<ToolValue> saveRecipe(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto name = stringArgument(arguments, "name");
  if (!name) throw ToolError(std::string(RecipeText::passNameAndSteps));
  // Missing, empty or non-array steps, and a list with anything but objects in it, all get the
  // same refusal. The loop below relies on each entry being an object.
  const auto given = arguments.find("steps");
  if (given == arguments.end() || !given->is_array() || given->empty() ||
      !std::ranges::all_of(*given, [](const Json& s) { return s.is_object(); }))
    throw ToolError(std::string(RecipeText::passNameAndSteps));

  std::vector<Recipe::Step> steps;
  for (const Json& s : *given) {
    const auto tool = s.find("tool");
    // Two kinds of step are allowed: a tool on the recipe list, or the assistant step for parts
    // that need judgment.
    if (tool == s.end() || !tool->is_string() ||
        (!isRecipeStepTool(tool->get<std::string>()) && tool->get<std::string>() != RecipeText::assistantTool))
      throw ToolError(stepToolRefusal());
    Json stored = Json::object();
    // Arguments that are missing or not an object are stored as an empty object, not refused.
    if (const auto a = s.find("arguments"); a != s.end() && a->is_object()) stored = *a;
    // The project is given when the recipe runs, so a saved one would tie the recipe to a single
    // project. {"project": "a", "level": 2} is kept as {"level": 2}.
    stored.erase("project");
    steps.push_back({tool->get<std::string>(), std::move(stored)});
  }
  // Once an assistant step has been seen, an ordinary tool after it is refused. clean_up,
  // assistant, assistant passes; assistant, clean_up doesn't, since the assistant does its part
  // only after the tool steps have run.
  bool judged = false;
  for (const Recipe::Step& s : steps) {
    if (s.tool == RecipeText::assistantTool)
      judged = true;
    else if (judged)
      throw ToolError(std::string(RecipeText::assistantLast));
  }

  Recipe recipe;
  recipe.id = recipeId(*name);
  // Compares the id made from the name, not the name itself. Only a built-in recipe blocks the
  // save; one of the person's own with that id goes on to the upsert and is replaced.
  for (const Recipe& r : host.recipes().all(host.creatorMemory()))
    if (r.builtIn && r.id == recipe.id) throw ToolError(std::string(RecipeText::builtInName));
  recipe.name = *name;
  if (const auto summary = stringArgument(arguments, "summary")) {
    recipe.summary = *summary;
  } else {
    // Without a summary the tools' names serve as one, in step order, such as "clean_up,
    // assistant".
    std::vector<std::string> tools;
    for (const Recipe::Step& s : steps) tools.push_back(s.tool);
    recipe.summary = joined(tools, ", ");
  }
  recipe.steps = std::move(steps);
  // Keeps with the recipe whether the call that saved it was a remote one.
  recipe.remote = call.remote;
  // Count and id are taken now because the recipe is moved into the store before the message is
  // written.
  const std::size_t count = recipe.steps.size();
  const std::string id = recipe.id;
  try {
    host.recipes().upsert(std::move(recipe));
  } catch (const std::exception& e) {
    throw ToolError("Couldn't save the recipe: " + printable(e.what()));
  }
  std::string saved = "Saved \"" + *name + "\" (" + std::to_string(count) +
                      " steps). Run it with run_recipe {\"recipe\": \"" + id + "\"}.";
  // The store may have a note to pass on after a save; it is added to the answer so the person
  // sees it.
  if (const std::string kept = host.recipes().takeSetAsideNote(); !kept.empty()) saved += " " + kept;
  co_return Json(saved);
}

// Looks only among the store's saved recipes and only by exact id, unlike run_recipe, which also
// takes a name. A missing id and an unknown one get the same refusal.
QCoro::Task<ToolValue> deleteRecipe(ToolHost& host, Json arguments) {
  const auto id = stringArgument(arguments, "recipe");
  RecipeStore& store = host.recipes();
  if (!id || std::ranges::none_of(store.saved(), [&](const Recipe& r) { return r.id == *id; }))
    throw ToolError(std::string(RecipeText::noSavedRecipe));
  try {
    store.remove(*id);
  } catch (const std::exception& e) {
    throw ToolError("Couldn't delete the recipe: " + printable(e.what()));
  }
  std::string deleted(RecipeText::deleted);
  if (const std::string kept = store.takeSetAsideNote(); !kept.empty()) deleted += " " + kept;
  co_return Json(deleted);
}

// Shared start of the recipe tools, all of which may be called remotely. Mind the order of the two
// flags at the call sites: read-only first, then confirm. Cost, consent and the destructive mark
// are set by recipeTools afterwards.
AgentTool recipeTool(std::string name, std::string title, std::string description, bool readOnly, bool confirm,
                     std::vector<ToolParameter> parameters) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.readOnly = readOnly;
  tool.confirm = confirm;
  tool.remote = true;
  tool.declare(std::move(parameters));
  return tool;
}

}  // namespace

RecordingRecipeKitchen::Services recordingRecipeServices(ToolHost& host) {
  RecordingRecipeKitchen::Services services;
  services.generate = host.generateCenter();
  // Asks the host each time it is called, so a take begun after the services were made is noticed.
  // It holds the host by reference, so the host must outlive whoever keeps the services.
  services.takeInProgress = [&host] { return host.takeInProgress(); };
  services.host = &host;
  services.settings = host.appSettings();
  return services;
}

QCoro::Task<ToolValue> recordingRecipeStatus(ToolHost& host) {
  RecipeKitchen* kitchen = host.recipeKitchen();
  if (!kitchen) {
    // With no kitchen, a fresh one that has run nothing is asked instead, so the answer has the
    // same form as a real status.
    RecipeKitchen idle;
    co_return RecordingRecipeKitchen::status(idle, nullptr);
  }
  co_return RecordingRecipeKitchen::status(*kitchen, host.generateCenter());
}

// Works out the price by preparing the recipe as run_recipe would, without starting it. Ordinary
// recipes, unconfirmed calls and recipes that can't be prepared come to 0.
QCoro::Task<double> recordingRecipeCost(ToolHost& host, Json arguments) {
  // Only a call that would start generating costs anything.
  if (!arguments.is_object() || !confirmed(arguments, "confirm_spend")) co_return 0.0;
  const auto which = RecordingRecipes::named(stringArgument(arguments, "recipe").value_or(""));
  if (!which) co_return 0.0;
  const RecipePreparation preparation =
      co_await RecordingRecipeKitchen::prepare(host, recordingRecipeServices(host), *which,
                                               RecordingRecipeKitchen::optionsFrom(arguments), arguments, "assistant");
  co_return preparation.prepared ? preparation.prepared->estimateDollars : 0.0;
}

// The tools keep plain pointers to the host and the registry, so both must outlive the returned
// list. Only run_recipe needs the registry, to call the other tools for its steps.
std::vector<AgentTool> recipeTools(ToolHost& host, ToolRegistry& registry) {
  ToolHost* h = &host;
  ToolRegistry* r = &registry;
  std::vector<AgentTool> tools;

  AgentTool list = recipeTool(
      "list_recipes", "Recipes",
      "Saved multi-step workflows (built-in and the person's own), with their steps. \"usual\" is made from what "
      "memory has learned. With `project`, also `for_this_recording`: the recording recipes that suit it "
      "(device_mockup for screen recordings, unboxing_polish, podcast_multicam for several speakers, hook_intro), "
      "best first, each with why; they run generation flows on the person's GPU pod (run_recipe shows the cost "
      "first).",
      true, false, {param::project()});
  list.run = [h](Json arguments, ToolCallContext call) { return listRecipes(*h, std::move(arguments), call); };
  tools.push_back(std::move(list));

  AgentTool run = recipeTool(
      "run_recipe", "Run a recipe",
      "Run a recipe (by id or name from list_recipes) on a project: its steps in order, stopping at the first that "
      "fails. Returns each step's result. Steps that need judgment come back as `for_you`: do them yourself "
      "afterwards, in order. A recording recipe (device_mockup, unboxing_polish, podcast_multicam, hook_intro) runs "
      "generation flows on the person's GPU pod and places the results on the timeline (one undo step): called "
      "without `confirm_spend` it only returns the plan (steps, where each lands, minutes and dollars, licences); "
      "show the person and call again with `confirm_spend: true` when they agree (and `accept_licence: true` for "
      "opt-in licences they accepted). Its `options`: device (Laptop, Phone, Tablet, Monitor) and place (Desk by a "
      "window, Studio, Dark setup, Caf\u00e9, Living room) and whole_video for the mockup; product and reveal_ms "
      "(recording time) and sound for unboxing; topics (0\u20136) and broll for podcasts; about for the hook; "
      "prompts (your own shot prompts, in order) for hook and B-roll. Follow a run with recipe_status.",
      false, false,
      {param::project(),
       // Left out, it is the empty name, which no recipe has.
       param::string("recipe", "Recipe id or name").needed().whenMissing("No recipe \"\". See list_recipes."),
       param::object("options", "Recording recipes: their options (see the description)"),
       param::boolean("confirm_spend", "Recording recipes: the person agreed to the GPU cost shown"),
       param::boolean("accept_licence", "Recording recipes: the person accepts the opt-in licences listed")});
  // Marked for the whole tool, although only a confirmed recording recipe spends anything.
  run.costed = true;
  run.run = [h, r](Json arguments, ToolCallContext call) {
    return runRecipeTool(*h, *r, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(run));

  // The description takes in the step tool list when the tools are built, so the assistant reads
  // the same names that saveRecipe accepts.
  AgentTool save = recipeTool(
      "save_recipe", "Save a recipe",
      "Save a reusable workflow: `name`, a one-line `summary`, and `steps`, each {tool, arguments} using project "
      "tools (" +
          recipeStepToolList() +
          "), or {tool: \"assistant\", arguments: {prompt}} for a part that needs judgment (assistant steps go last). "
          "Leave `project` out of the arguments; it's given when the recipe runs. Saving with an existing name "
          "replaces it.",
      false, false,
      {param::string("name", "What to call it").needed().whenMissing(std::string(RecipeText::passNameAndSteps)),
       param::string("summary", "What it does, in a line"),
       param::list("steps", "[{\"tool\": \"clean_up\", \"arguments\": {}}, \u2026]", Json{{"type", "object"}})
           .needed()
           .whenMissing(std::string(RecipeText::passNameAndSteps))});
  // Asks consent because saving changes what is remembered for later. Without a name there is
  // nothing to ask about, and saveRecipe refuses such a call anyway.
  save.consent = ToolConsent::when({ToolConsent::Reach::memory}, [](const Json& arguments) {
    const auto name = stringArgument(arguments, "name");
    if (!name) return std::optional<std::string>();
    return std::optional<std::string>("Saves the recipe \u201C" + printable(*name) +
                                      "\u201D with your recipes, replacing one of that name.");
  });
  save.run = [h](Json arguments, ToolCallContext call) { return saveRecipe(*h, std::move(arguments), call); };
  tools.push_back(std::move(save));

  // The one tool here that asks for confirmation and is marked destructive, as the recipe is
  // removed from the store.
  AgentTool remove = recipeTool(
      "delete_recipe", "Delete a recipe", "Delete one of the person's saved recipes (built-ins can't be deleted).",
      false, true, {param::string("recipe", "Recipe id").needed().whenMissing(std::string(RecipeText::noSavedRecipe))});
  remove.destructive = true;
  // Takes no call context, since deleting concerns the store alone and no project has to be
  // resolved.
  remove.run = [h](Json arguments) { return deleteRecipe(*h, std::move(arguments)); };
  tools.push_back(std::move(remove));
  return tools;
}

}  // namespace brevanto
