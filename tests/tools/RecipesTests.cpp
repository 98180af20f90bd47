// Recipes: the store (built-ins, the usual cut from the creator memory, ids, files
// that cannot be used, saves that fail), runs through the registry (order, the
// first failure, hand-off, remote steps, one undo step in an open editor) and the
// four recipe tools' answers and refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <QSettings>
#include <QUndoStack>

#include "ToolsFixture.h"
#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"
#include "generate/PodManager.h"
#include "tools/Recipes.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::ToolsTest;

// Tests recipes at three levels: the store that keeps recipes.json, runRecipe, which takes a
// recipe's steps through the tool registry, and the tools that callers reach. Store tests open
// RecipeStore objects over folders below the scratch `dir` and compare them with the file's bytes.
// Run tests mostly replace step tools with recorders and read what arrived in `seen`; the tool
// tests inherit those recorders and go through `call`. `seen` gathers across calls, so a test with
// several runs has to clear it in between. These small helpers reduce recipes to ids or tool
// names, so that a failure prints a short list.
std::vector<std::string> ids(const std::vector<Recipe>& recipes) {
  std::vector<std::string> out;
  for (const auto& r : recipes) out.push_back(r.id);
  return out;
}

std::vector<std::string> tools(const Recipe& recipe) {
  std::vector<std::string> out;
  for (const auto& s : recipe.steps) out.push_back(s.tool);
  return out;
}

// The reference points into the list that builtIns() returns, so that list has to outlive this
// call. An unknown id throws with the id in its message, which makes a renamed built-in easy to
// spot.
const Recipe& builtIn(std::string_view id) {
  for (const auto& r : Recipe::builtIns())
    if (r.id == id) return r;
  throw std::runtime_error("no built-in " + std::string(id));
}

// The name is "Mine " and the id. The hand-edit test searches the file for that text, and the undo
// test expects it as the name of the undo step, so changing it breaks both.
Recipe mine(std::string id, std::vector<Recipe::Step> steps = {{"clean_up", Json::object()}}) {
  Recipe r;
  r.id = id;
  r.name = "Mine " + id;
  r.summary = "mine";
  r.steps = std::move(steps);
  return r;
}

// Files the store has moved aside, told by their prefix. The directory is walked in no set order,
// so callers check that there is one before they use the front. A folder that does not exist
// throws.
std::vector<fs::path> setAside(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(RecipeStore::unreadablePrefix)) kept.push_back(e.path());
  return kept;
}

class RecipeStoreTest : public ToolsTest {};

TEST_F(RecipeStoreTest, ListsTheUsualCutThenTheBuiltInsThenTheSaved) {
  RecipeStore store(dir / "support");
  // "usual" and the ten built-ins make eleven entries, so saved recipes begin at index 11.
  EXPECT_EQ(ids(store.all({})),
            (std::vector<std::string>{"usual", "polished", "youtube", "short", "explainer", "talking-head", "cinematic",
                                      "archive-look", "explainer-complete", "found-footage", "like-reference"}));
  for (const auto& r : store.all({})) EXPECT_TRUE(r.builtIn) << r.id;

  store.upsert(mine("a"));
  store.upsert(mine("b"));
  Recipe again = mine("a");
  again.summary = "changed";
  store.upsert(again);
  const auto all = store.all({});
  // Eleven and two, not three: the second save under the id "a" replaces the first. The order
  // after a, b, a is therefore b at 11 and a at 12.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[11].id, "b");
  EXPECT_EQ(all[12], again) << "the replaced one goes last";

  // The built-ins' steps as they are meant: explainer-complete is explainer and one
  // judgment step; the hand-off prompts are the assistant steps' alone.
  std::vector<std::string> expected = tools(builtIn("explainer"));
  expected.push_back("assistant");
  EXPECT_EQ(tools(builtIn("explainer-complete")), expected);
  EXPECT_EQ(builtIn("found-footage").handoffPrompts().size(), 2u);
  EXPECT_TRUE(builtIn("polished").handoffPrompts().empty());
  EXPECT_EQ(tools(builtIn("cinematic")),
            (std::vector<std::string>{"clean_up", "set_audio_lead", "set_grade", "assistant"}));
  // Whole numbers stay whole, fractions and booleans keep their types.
  const Json& lead = builtIn("polished").steps[1].arguments;
  // The kind is asked for directly, because comparing JSON values would not tell 300 from 300.0.
  EXPECT_TRUE(lead.at("lead_ms").is_number_integer());
  EXPECT_TRUE(lead.at("all").is_boolean());
  EXPECT_TRUE(builtIn("cinematic").steps[2].arguments.at("intensity").is_number_float());
  // The assistant step is let through by name, since it is judgment handed on and not a call to a
  // registry tool. Any other step must be one that runs accept, or the built-in would fail when
  // run.
  for (const auto& r : Recipe::builtIns())
    for (const auto& s : r.steps)
      EXPECT_TRUE(s.tool == "assistant" || isRecipeStepTool(s.tool)) << r.id << " " << s.tool;
}

TEST_F(RecipeStoreTest, TheUsualCutFollowsTheMemory) {
  CreatorMemory empty;
  CreatorMemory full;
  // Three values differ from what an empty memory gives: fillers and earlier takes are off, and
  // pauses count from 450 ms instead of 600.
  full.preferences.cleanup =
      CreatorMemory::Cleanup{.fillers = false, .pauses = true, .minPauseMs = 450, .earlierTakes = false};
  CaptionStyle bold;
  bold.preset = "bold";
  full.preferences.captions = bold;
  full.preferences.exportPreset = "fit25";
  CreatorMemory captionsOnly;
  CaptionStyle box;
  box.preset = "box";  // an alias of Classic
  captionsOnly.preferences.captions = box;

  // Captions and export join the cut when the memory holds them, while multicam_autocut is there
  // in all three cases and is left out of the summary. lastArguments is compared with the last
  // step, so each case looks at a different tool: multicam_autocut, then export_project, then
  // set_captions.
  const struct {
    const char* name;
    CreatorMemory memory;
    Json cleanUp;
    std::vector<std::string> tools;
    std::string summary;
    Json lastArguments;
  } cases[] = {
      {"empty",
       empty,
       {{"fillers", true}, {"pauses", true}, {"min_pause_ms", 600}, {"earlier_takes", true}},
       {"clean_up", "multicam_autocut"},
       "Clean up",
       {{"preset", "calm"}, {"if_several", true}}},
      {"full",
       full,
       {{"fillers", false}, {"pauses", true}, {"min_pause_ms", 450}, {"earlier_takes", false}},
       {"clean_up", "multicam_autocut", "set_captions", "export_project"},
       "Clean up, Bold captions, export",
       {{"preset", "fit25"}}},
      {"captions only",
       captionsOnly,
       {{"fillers", true}, {"pauses", true}, {"min_pause_ms", 600}, {"earlier_takes", true}},
       {"clean_up", "multicam_autocut", "set_captions"},
       "Clean up, Classic captions",
       {{"look", "classic"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Recipe usual = Recipe::usual(c.memory);
    EXPECT_EQ(usual.id, "usual");
    EXPECT_EQ(usual.name, "My usual cut");
    EXPECT_TRUE(usual.builtIn);
    EXPECT_EQ(tools(usual), c.tools);
    EXPECT_EQ(usual.steps.front().arguments, c.cleanUp);
    EXPECT_EQ(usual.steps.back().arguments, c.lastArguments);
    EXPECT_EQ(usual.summary, c.summary);
  }
}

TEST_F(RecipeStoreTest, WritesSortedPrettyJsonAndReadsItBack) {
  const fs::path support = dir / "support";
  // A whole number, a text, a boolean and a fraction in one step, so the comparison after reading
  // covers each kind.
  Recipe r = mine("x", {{"set_captions", {{"words", 2}, {"look", "bold"}, {"emphasis", true}, {"size", 1.5}}},
                        {"assistant", {{"prompt", "Then check it."}}}});
  // mine() leaves this member at its default. Turning it on makes the equality below prove that it
  // is written and read as well.
  r.remote = true;
  {
    // This store is gone before the file is looked at, so what follows is seen from disk and not
    // from its memory.
    RecipeStore store(support);
    store.upsert(r);
  }
  const std::string text = readFile(support / "recipes.json");
  // The place where a key first occurs. The quotes keep a short key such as id from matching
  // inside a longer word. Comparing places shows the sorting, which works because the file holds a
  // single recipe here.
  const auto at = [&](std::string_view key) { return text.find("\"" + std::string(key) + "\""); };
  EXPECT_LT(at("builtIn"), at("id"));
  EXPECT_LT(at("id"), at("name"));
  EXPECT_LT(at("name"), at("steps"));
  EXPECT_LT(at("arguments"), at("tool"));
  EXPECT_LT(at("emphasis"), at("look"));
  EXPECT_NE(text.find("\n  "), std::string::npos) << "pretty-printed";
  EXPECT_NE(text.find("\"words\": 2\n"), std::string::npos) << "a whole number written whole: " << text;

  RecipeStore again(support);
  ASSERT_EQ(again.saved().size(), 1u);
  EXPECT_EQ(again.saved().front(), r);
  EXPECT_TRUE(again.saved().front().steps.front().arguments.at("words").is_number_integer());

  // Values keep their kinds through the file: true, 1 and "1" stay apart, a null
  // inside a list or an object stays a null, and a whole number past 2^53 is exact.
  const Json kinds = parseJson(
      R"({"flag": true, "one": 1, "digit": "1", "none": null, "big": 9007199254740993,
          "nested": {"a": [1, "x", null, true], "b": {}}, "empty": []})");
  {
    RecipeStore store(support);
    store.upsert(mine("kinds", {{"set_item", kinds}}));
  }
  // back() because the recipe saved earlier is still first in the file. The arguments are copied,
  // since the temporary store is gone at the end of this statement.
  const Json stored = RecipeStore(support).saved().back().steps.front().arguments;
  EXPECT_EQ(stored, kinds);
  EXPECT_TRUE(stored.at("flag").is_boolean());
  EXPECT_TRUE(stored.at("one").is_number_integer());
  EXPECT_TRUE(stored.at("digit").is_string());
  EXPECT_NE(stored.at("one"), stored.at("flag"));
  EXPECT_TRUE(stored.at("none").is_null());
  EXPECT_EQ(stored.at("big").get<std::int64_t>(), 9007199254740993);
  EXPECT_TRUE(stored.at("nested").at("a").at(2).is_null());
  EXPECT_TRUE(stored.at("nested").at("a").at(3).is_boolean());
  EXPECT_NE(readFile(support / "recipes.json").find("\"none\": null"), std::string::npos);
}

TEST_F(RecipeStoreTest, AFileThatCannotBeUsedIsKeptAsideAndSaidWhere) {
  const std::string good = R"({"builtIn": false, "id": "a", "name": "A", "summary": "s", "steps": []})";
  // The file is taken or refused as a whole: in the last case a good recipe stands beside a bad
  // one, and neither is listed. The good one is not lost, because the bytes are kept in the file
  // set aside.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not JSON", "[{\"id\": "},
      {"not a list", "{}"},
      {"a recipe without builtIn", R"([{"id": "a", "name": "A", "summary": "s", "steps": []}])"},
      {"a step without arguments", R"([{"builtIn": false, "id": "a", "name": "A", "summary": "s",
                                       "steps": [{"tool": "clean_up"}]}])"},
      {"a name that is a number", R"([{"builtIn": false, "id": "a", "name": 3, "summary": "s", "steps": []}])"},
      {"one bad recipe among good ones", "[" + good + ", {\"builtIn\": false}]"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so a file set aside by one case is not counted in the next.
    const fs::path support = dir / ("support" + std::to_string(++n));
    fs::create_directories(support);
    writeFileAtomically(support / "recipes.json", c.bytes);
    RecipeStore store(support);
    EXPECT_TRUE(store.saved().empty());
    // An unreadable file costs the saved recipes alone: "usual" and the ten built-ins are still
    // offered.
    EXPECT_EQ(store.all({}).size(), 11u);
    const auto kept = setAside(support);
    ASSERT_EQ(kept.size(), 1u) << "kept aside at once, so no save can go over it";
    EXPECT_EQ(readFile(kept.front()), c.bytes);
    EXPECT_FALSE(fs::exists(support / "recipes.json"));
    EXPECT_EQ(store.takeSetAsideNote(),
              "The unreadable recipes.json was kept as " + kept.front().filename().string() + ".");

    // With the bad file out of the way, saving starts a new recipes.json. A second store has to
    // read it, and the later save must take it as good and not set it aside too.
    store.upsert(mine("new"));
    RecipeStore reread(support);
    EXPECT_EQ(ids(reread.saved()), std::vector<std::string>{"new"});
    store.upsert(mine("newer"));
    EXPECT_EQ(setAside(support).size(), 1u) << "set aside once";
  }
}

TEST_F(RecipeStoreTest, AFailedSaveFailsAndPutsTheListBack) {
  const fs::path support = dir / "support";
  RecipeStore store(support);
  store.upsert(mine("a"));
  // The folder becomes a file: nothing can be written below it.
  fs::remove_all(support);
  // A plain file in the folder's place stops writing even for a user whom file permissions would
  // not stop, so the test also holds when run as root.
  writeFileAtomically(support, "in the way");
  // Connected after the good save, so the count covers the failing changes alone.
  int changes = 0;
  QObject::connect(&store, &RecipeStore::savedChanged, [&] { ++changes; });

  EXPECT_ANY_THROW(store.upsert(mine("b")));
  EXPECT_EQ(ids(store.saved()), std::vector<std::string>{"a"});
  // Removing has the same rule as adding: the entry comes back into the list when the file cannot
  // be written.
  EXPECT_ANY_THROW(store.remove("a"));
  EXPECT_EQ(ids(store.saved()), std::vector<std::string>{"a"});
  EXPECT_EQ(changes, 0) << "a change that could not be saved is never made";
}

// The program and `brevanto tool` each hold a store of one recipes.json: a save by
// either keeps what the other saved, a hand edit survives both, and each lists the
// other's recipes without a restart.
TEST_F(RecipeStoreTest, TwoStoresOfOneFileKeepEachOthersRecipes) {
  const fs::path support = dir / "support";
  RecipeStore program(support);
  RecipeStore tool(support);
  program.upsert(mine("a"));
  // This store was opened before "a" was saved, so its own list is out of date here. Writing that
  // list as it stood would drop "a".
  tool.upsert(mine("b"));
  EXPECT_EQ(ids(RecipeStore(support).saved()), (std::vector<std::string>{"a", "b"}));

  int heard = 0;
  QObject::connect(&program, &RecipeStore::savedChanged, [&] { ++heard; });
  EXPECT_EQ(ids(program.saved()), (std::vector<std::string>{"a", "b"})) << "read again on asking";
  // Lets a queued signal arrive before the count is read. One change made by the other store has
  // to be heard once.
  QCoreApplication::processEvents();
  EXPECT_EQ(heard, 1);

  // By hand: a recipe renamed in the file.
  std::string text = readFile(support / "recipes.json");
  // "Mine a" is six characters long, hence the 6. The id stays as it was, so the recipe is still
  // the same one to both stores.
  text.replace(text.find("Mine a"), 6, "Edited");
  writeFileAtomically(support / "recipes.json", text);
  // This store has not been asked for its list since the edit. The new name survives only if
  // remove() reads the file again before it writes.
  tool.remove("b");
  const auto now = RecipeStore(support).saved();
  ASSERT_EQ(ids(now), std::vector<std::string>{"a"});
  EXPECT_EQ(now.front().name, "Edited");
}

// Two processes saving at once each keep the other's recipe: every save reads the
// file again under its lock.
TEST_F(RecipeStoreTest, SavesOfTwoProcessesAtOnceLoseNothing) {
  const fs::path support = dir / "support";
  RecipeStore here(support);
  // After the fork the two processes share no memory, so recipes.json and its lock are all that
  // joins them. The child opens a store of its own and leaves its copy of `here` alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Nothing may escape the child, or a second process would carry on through the remaining
    // tests. An exception becomes status 1 for the parent to see, and _exit ends the child without
    // the exit handlers and buffers it copied from the parent.
    int status = 0;
    try {
      RecipeStore there(support);
      for (int i = 0; i < 20; ++i) there.upsert(mine("there" + std::to_string(i)));
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  // The ids of the two processes differ by their prefix, so no save replaces another. 20 and 20
  // have to give 40, and each save lost to a race would lower that count.
  for (int i = 0; i < 20; ++i) here.upsert(mine("here" + std::to_string(i)));
  int status = -1;
  // The child may still be saving when the parent's loop ends, so the file is counted after it has
  // exited.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(RecipeStore(support).saved().size(), 40u);
}

TEST(RecipeIds, AreTheNameInLowerCaseWithDashes) {
  // A run of characters other than ASCII letters and digits becomes one dash, at the ends too:
  // "--a  b--" gives "-a-b-". An accented letter falls into such a run, so in "Café 2" the é and
  // the space together make the single dash of "caf-2".
  const std::pair<const char*, const char*> cases[] = {
      {"My Cut!", "my-cut-"},
      {"Polished demo", "polished-demo"},
      {"YouTube", "youtube"},
      {"--a  b--", "-a-b-"},
      {"Caf\u00e9 2", "caf-2"},
      {"\u00c9t\u00e9", "-t-"},
      {"Short and small", "short-and-small"},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(recipeId(name), id) << name;
}

TEST(RecipeRuns, HandOffTextByNumberOfPrompts) {
  RecipeRun run;
  // No prompt gives an empty text, one prompt is passed on as it is, and several become a numbered
  // list under a line that names the recipe.
  EXPECT_EQ(run.handoffText("Found footage"), "");
  run.handoff = {"Do this."};
  EXPECT_EQ(run.handoffText("Found footage"), "Do this.");
  run.handoff = builtIn("found-footage").handoffPrompts();
  const std::string text = run.handoffText("Found footage");
  EXPECT_EQ(text, "Finish the Found footage recipe:\n1. " + run.handoff[0] + "\n2. " + run.handoff[1]);
}

// Runs with the step tools replaced by ones that record their calls.
class RecipeRunTest : public ToolsTest {
 protected:
  struct Seen {
    std::string tool;
    Json arguments;
    ToolCallContext call;
  };
  // Puts a recorder in the place of a registered tool, which then answers with `text` or fails
  // with it. A failed assertion in here ends this helper and not the test that called it. The
  // values are captured by copy, because the tool is called long after fake() has returned.
  void fake(const std::string& tool, bool ok = true, std::string text = "done") {
    ASSERT_TRUE(registry().replaceRun(
        tool, [this, tool, ok, text](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
          // Recorded before the outcome is decided, so a step that fails still counts as a call.
          seen.push_back({tool, arguments, call});
          if (!ok) throw ToolError(text);
          co_return Json(text);
        }));
  }
  // Waits until the whole run is over and gives no stop token. What `onStep` throws reaches the
  // caller through here.
  RecipeRun run(Recipe recipe, bool remote = false, std::function<void(int)> onStep = {}) {
    return awaitTask(runRecipe(registry(), host, std::move(recipe), project, remote, std::move(onStep)));
  }
  void SetUp() override {
    ToolsTest::SetUp();
    project = demo();
  }
  fs::path project;
  std::vector<Seen> seen;
};

TEST_F(RecipeRunTest, StepsRunInOrderAndStopAtTheFirstFailure) {
  for (const char* tool : {"clean_up", "set_audio_lead", "set_grade", "set_captions"}) fake(tool);
  fake("auto_zoom", false, "No clicks to zoom on.");
  const Recipe failing = mine("f", {{"clean_up", Json::object()},
                                    {"auto_zoom", Json::object()},
                                    {"set_captions", Json::object()},
                                    {"assistant", {{"prompt", "Finish."}}}});
  const Recipe onlyAsking = mine("q", {{"assistant", {{"prompt", "One."}}}, {"assistant", {{"prompt", "Two."}}}});
  // Built by hand, because save_recipe would refuse a step with this tool. The run has to turn it
  // down by itself.
  const Recipe refused = mine("r", {{"delete_recipe", {{"recipe", "x"}}}, {"clean_up", Json::object()}});

  // The callbacks are the indexes of the tool steps reached: cinematic has four steps but gives 0,
  // 1, 2, since its assistant step is handed on and not run. A failing or refused step is still
  // heard. After a failure the hand-off is empty, so "Finish." is not passed on.
  const struct {
    const char* name;
    Recipe recipe;
    std::vector<RecipeRun::StepResult> steps;
    std::vector<std::string> handoff;
    std::vector<int> callbacks;
  } cases[] = {
      {"cinematic",
       builtIn("cinematic"),
       {{"clean_up", true, "done"}, {"set_audio_lead", true, "done"}, {"set_grade", true, "done"}},
       builtIn("cinematic").handoffPrompts(),
       {0, 1, 2}},
      {"second step fails",
       failing,
       {{"clean_up", true, "done"}, {"auto_zoom", false, "No clicks to zoom on."}},
       {},
       {0, 1}},
      {"only judgment", onlyAsking, {}, {"One.", "Two."}, {}},
      {"a tool no recipe may call",
       refused,
       {{"delete_recipe", false, "delete_recipe can't be a recipe step."}},
       {},
       {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    std::vector<int> heard;
    const RecipeRun done = run(c.recipe, false, [&](int i) { heard.push_back(i); });
    EXPECT_EQ(done.recipe, c.recipe);
    EXPECT_EQ(done.steps, c.steps);
    EXPECT_EQ(done.handoff, c.handoff);
    EXPECT_EQ(heard, c.callbacks);
    std::size_t called = 0;
    // The calls expected are the listed results without the refused one: 3, 2, 0 and 0 for the
    // four cases.
    for (const auto& s : c.steps) called += s.tool == "delete_recipe" ? 0 : 1;
    EXPECT_EQ(seen.size(), called) << "a refused step never reaches a tool";
  }
}

// A stop asked for while a step runs lets that step finish and starts no other: the
// run is marked stopped and hands nothing to the assistant.
TEST_F(RecipeRunTest, AStopStartsNoFurtherStepAndHandsNothingOn) {
  std::stop_source stop;
  // The later steps' tools are recorders too, so a step started in spite of the stop would show in
  // `seen`.
  fake("set_audio_lead");
  fake("set_grade");
  ASSERT_TRUE(
      registry().replaceRun("clean_up", [this, &stop](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
        seen.push_back({"clean_up", arguments, call});
        // Asked for from inside the first step, which then answers as usual. Its result is kept as
        // a good one, so the stop takes effect between steps.
        stop.request_stop();
        co_return Json("done");
      }));
  std::vector<int> heard;
  const RecipeRun done = awaitTask(runRecipe(
      registry(), host, builtIn("cinematic"), project, false, [&](int i) { heard.push_back(i); }, stop.get_token()));
  EXPECT_TRUE(done.stopped);
  EXPECT_EQ(done.steps, (std::vector<RecipeRun::StepResult>{{"clean_up", true, "done"}}));
  EXPECT_TRUE(done.handoff.empty());
  EXPECT_EQ(heard, std::vector<int>{0});
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(run(builtIn("cinematic")).stopped) << "without a stop every step runs";
}

TEST_F(RecipeRunTest, EveryStepGetsTheRunsProjectAndRemoteFlag) {
  fake("set_grade");
  fake("clean_up");
  // The first step names a project of its own, which the run has to replace with the one it was
  // started on. The other argument must come through as it was.
  const Recipe recipe =
      mine("p", {{"set_grade", {{"project", "/elsewhere.brevn"}, {"look", "vintage"}}}, {"clean_up", Json::object()}});
  Recipe remoteSaved = recipe;
  remoteSaved.remote = true;

  // A step's call is remote if the run or the recipe is: either mark is enough, and neither
  // cancels the other.
  const struct {
    const char* name;
    Recipe recipe;
    bool remote;
    bool expected;
  } cases[] = {
      {"the person's own run", recipe, false, false},
      {"a remote caller's run", recipe, true, true},
      {"a recipe a remote caller saved", remoteSaved, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    run(c.recipe, c.remote);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].arguments, (Json{{"project", project.string()}, {"look", "vintage"}}));
    for (const auto& s : seen) {
      EXPECT_EQ(s.call.remote, c.expected) << s.tool;
      EXPECT_EQ(s.call.caller, "assistant");
      EXPECT_EQ(s.arguments.at("project"), project.string());
    }
  }
}

TEST_F(RecipeRunTest, InAnOpenEditorTheRunIsOneUndoStepNamedAfterTheRecipe) {
  // Declared before the editor that uses it, so it is destroyed after the editor.
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  // A copy, since the document itself changes with the run. It is compared again after each undo
  // below.
  const EditDocument before = *editor->document();
  const int stepsBefore = undo.count();
  // The real tools run here and not recorders, because the steps have to change the document for
  // there to be something to undo.
  const Recipe recipe = mine("two", {{"set_captions", {{"look", "bold"}}},
                                     {"set_grade", {{"look", "vintage"}, {"grain", 0.4}}},
                                     {"assistant", {{"prompt", "Then check it."}}}});
  const RecipeRun done = run(recipe);
  ASSERT_EQ(done.steps.size(), 2u);
  for (const auto& s : done.steps) ASSERT_TRUE(s.ok) << s.tool << ": " << s.text;
  EXPECT_EQ(undo.count(), stepsBefore + 1);
  EXPECT_EQ(undo.undoText().toStdString(), "Mine two");
  EXPECT_NE(*editor->document(), before);
  undo.undo();
  EXPECT_EQ(*editor->document(), before) << "one undo takes back every step";

  // A run that calls no tool leaves no step, and what could be redone stays.
  const int count = undo.count();
  ASSERT_TRUE(undo.canRedo());
  run(mine("none", {{"assistant", {{"prompt", "Over to you."}}}}));
  run(mine("refused", {{"delete_recipe", Json::object()}}));
  EXPECT_EQ(undo.count(), count);
  EXPECT_TRUE(undo.canRedo());

  // A failing step that changed nothing leaves no empty step either.
  fake("auto_zoom", false, "No clicks to zoom on.");
  run(mine("failing", {{"auto_zoom", Json::object()}}));
  // index() is how many commands are done, so 0 means that nothing stands to be undone.
  EXPECT_EQ(undo.index(), 0);
  EXPECT_FALSE(undo.canUndo());

  // A run that throws part-way still closes its step: what comes after is a step of
  // its own, and undoing that leaves the run's.
  const Recipe thrown = mine("thrown", {{"set_captions", {{"look", "classic"}}}, {"set_grade", {{"look", "vintage"}}}});
  // The callback throws when told of step 1, by which time set_captions has already changed the
  // document and set_grade has not been recorded as done.
  EXPECT_ANY_THROW(run(thrown, false, [](int i) {
    if (i == 1) throw std::runtime_error("stopped");
  }));
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText().toStdString(), "Mine thrown");
  // Were the run's group still open, this command would join it and the count would stay at 1. The
  // stack takes ownership of the command.
  undo.push(new QUndoCommand(QStringLiteral("Mark")));
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText().toStdString(), "Mark");
  undo.undo();
  EXPECT_EQ(undo.undoText().toStdString(), "Mine thrown");
  undo.undo();
  EXPECT_EQ(*editor->document(), before);
}

// The tools as callers reach them.
class RecipeToolsTest : public RecipeRunTest {
 protected:
  // The caller is the assistant unless a test passes another context, as those about the relay and
  // the person's own run do.
  ToolResult recipeCall(const std::string& tool, Json arguments,
                        ToolCallContext context = ToolCallContext::assistant()) {
    return call(tool, std::move(arguments), std::move(context));
  }
};

TEST_F(RecipeToolsTest, ListsRecipesAndWhatSuitsARecording) {
  const ToolResult listed = recipeCall("list_recipes", Json::object());
  ASSERT_TRUE(listed.ok) << listed.text;
  ASSERT_TRUE(listed.structured->is_array());
  ASSERT_GE(listed.structured->size(), 11u);
  EXPECT_EQ(listed.structured->at(0).at("id"), "usual");
  // Index 1 is "polished", right after "usual". Its second step shows the shape in which steps are
  // listed: the tool's name and its arguments.
  EXPECT_EQ(listed.structured->at(1).at("steps").at(1),
            (Json{{"tool", "set_audio_lead"}, {"arguments", {{"all", true}, {"lead_ms", 300}}}}));

  // A project changes the shape of the answer: an object with the list under `saved` and the
  // suggestions beside it, where without one the answer is the list itself.
  const ToolResult suited = recipeCall("list_recipes", {{"project", project.string()}});
  ASSERT_TRUE(suited.ok) << suited.text;
  EXPECT_EQ(suited.structured->at("saved").size(), 11u);
  const Json& offered = suited.structured->at("for_this_recording");
  ASSERT_TRUE(offered.is_array());
  ASSERT_FALSE(offered.empty()) << "the example has a screen and a camera";
  for (const Json& e : offered) {
    EXPECT_TRUE(e.contains("why") && e.contains("score") && e.contains("summary")) << e.dump();
    const double score = e.at("score").get<double>();
    // Rounding to two decimals must leave the score as it is, so 0.67 passes and 0.667 would not.
    EXPECT_DOUBLE_EQ(score, std::round(score * 100) / 100);
  }

  const ToolResult nowhere = recipeCall("list_recipes", {{"project", "/no/such.brevn"}});
  EXPECT_FALSE(nowhere.ok);
}

TEST_F(RecipeToolsTest, SavesRecipesOrSaysWhy) {
  const Json clean{{"tool", "clean_up"}, {"arguments", Json::object()}};
  // Built by the function that lists the step tools, so a newly allowed tool does not break the
  // expected sentence.
  const std::string toolList = "Each step needs a `tool` from: " + recipeStepToolList() + ".";
  // A clash is judged by the id made from the name. "YouTube" becomes youtube, which a built-in
  // has, and is refused. "Polished demo" becomes polished-demo, while the built-in of that name
  // has the id polished, so it is saved.
  const struct {
    const char* name;
    Json arguments;
    std::string answer;
  } cases[] = {
      {"an id with its trailing dash",
       {{"name", "My Cut!"}, {"steps", Json::array({clean})}},
       "Saved \"My Cut!\" (1 steps). Run it with run_recipe {\"recipe\": \"my-cut-\"}."},
      {"a built-in's name under an id of its own",
       {{"name", "Polished demo"}, {"steps", Json::array({clean, clean})}},
       "Saved \"Polished demo\" (2 steps). Run it with run_recipe {\"recipe\": \"polished-demo\"}."},
      {"a built-in's id",
       {{"name", "YouTube"}, {"steps", Json::array({clean})}},
       "That name belongs to a built-in recipe."},
      {"judgment before a tool",
       {{"name", "Mixed"},
        {"steps", Json::array({clean, {{"tool", "assistant"}, {"arguments", {{"prompt", "x"}}}}, clean})}},
       "Put assistant steps at the end, after the tool steps."},
      {"a tool in the wrong case", {{"name", "Caps"}, {"steps", Json::array({{{"tool", "Clean_up"}}})}}, toolList},
      {"a tool no step may use", {{"name", "Gone"}, {"steps", Json::array({{{"tool", "delete_recipe"}}})}}, toolList},
      {"no steps", {{"name", "Empty"}, {"steps", Json::array()}}, "Pass `name` and a non-empty `steps` array."},
      {"steps that are not objects",
       {{"name", "Words"}, {"steps", Json::array({"clean_up"})}},
       "Pass `name` and a non-empty `steps` array."},
      {"a blank name", {{"name", "  "}, {"steps", Json::array({clean})}}, "Pass `name` and a non-empty `steps` array."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult saved = recipeCall("save_recipe", c.arguments);
    EXPECT_EQ(saved.text, ToolRegistry::rewriteToolNames(c.answer)) << "as the registry names the tools";
    // The expected sentence also tells whether the call succeeds: those beginning with "Saved" are
    // the good ones.
    EXPECT_EQ(saved.ok, c.answer.starts_with("Saved"));
  }
  // The two good cases are all that was stored; a refused call leaves nothing behind.
  EXPECT_EQ(ids(host.recipes().saved()), (std::vector<std::string>{"my-cut-", "polished-demo"}));

  // The project is given at each run, never stored; the summary defaults to the tools.
  const ToolResult stripped = recipeCall(
      "save_recipe",
      {{"name", "Graded"},
       {"steps", Json::array({{{"tool", "set_grade"}, {"arguments", {{"project", "/x.brevn"}, {"look", "vintage"}}}},
                              {{"tool", "assistant"}, {"arguments", {{"prompt", "Check."}}}}})}});
  ASSERT_TRUE(stripped.ok) << stripped.text;
  // Refers into the store's list, so it is read before the next save changes that list.
  const Recipe& graded = host.recipes().saved().back();
  EXPECT_EQ(graded.steps.front().arguments, (Json{{"look", "vintage"}}));
  EXPECT_EQ(graded.summary, "set_grade, assistant");
  EXPECT_FALSE(graded.remote);
  EXPECT_FALSE(graded.builtIn);

  // One saved over the relay (the person allowing it on its card) keeps its mark: its
  // steps are remote calls whoever runs it.
  testing::allowEveryCard(registry());
  ToolCallContext relayed = ToolCallContext::agent("relay", true);
  const ToolResult remoteSave =
      recipeCall("save_recipe", {{"name", "From afar"}, {"steps", Json::array({clean})}}, relayed);
  ASSERT_TRUE(remoteSave.ok) << remoteSave.text;
  EXPECT_TRUE(host.recipes().saved().back().remote);
  fake("clean_up");
  // Run by the person, whose own calls are not remote. The remote flag seen below can therefore
  // come only from the mark the recipe kept.
  const ToolResult ran =
      recipeCall("run_recipe", {{"recipe", "from-afar"}, {"project", project.string()}}, ToolCallContext::person());
  ASSERT_TRUE(ran.ok) << ran.text;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen.front().call.remote);
}

TEST_F(RecipeToolsTest, RunsFindRecipesByIdOrNameAndAnswerStepByStep) {
  // Recorders for the tools of the recipes run below, so a run leaves the project alone and can be
  // counted in `seen`.
  for (const char* tool : {"clean_up", "set_audio_lead", "set_captions", "auto_zoom", "write_metadata",
                           "export_project", "set_grade", "set_transition", "auto_sfx", "voice_cleanup"})
    fake(tool);
  ASSERT_TRUE(
      recipeCall("save_recipe", {{"name", "Polished demo"},
                                 {"steps", Json::array({{{"tool", "set_grade"}, {"arguments", Json::object()}}})}})
          .ok);
  // An id has to match exactly, while a name matches in any case. "youtube ready" finds the
  // built-in by its name and "youtube" by its id, but "YouTube" is neither its exact id nor its
  // whole name.
  const struct {
    const char* text;
    std::string recipe;  // empty: none found
  } cases[] = {
      {"youtube ready", "YouTube ready"}, {"youtube", "YouTube ready"},       {"YouTube", ""},
      {"polished-demo", "Polished demo"}, {"Polished demo", "Polished demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    seen.clear();
    const ToolResult ran = recipeCall("run_recipe", {{"recipe", c.text}, {"project", project.string()}});
    if (c.recipe.empty()) {
      EXPECT_FALSE(ran.ok);
      EXPECT_EQ(ran.text,
                ToolRegistry::rewriteToolNames("No recipe \"" + std::string(c.text) + "\". See list_recipes."));
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_TRUE(ran.ok) << ran.text;
    EXPECT_EQ(ran.structured->at("recipe"), c.recipe);
    EXPECT_EQ(ran.structured->at("ok"), true);
  }
  // The text "Polished demo" is the built-in's, whose name comes first.
  seen.clear();
  recipeCall("run_recipe", {{"recipe", "Polished demo"}, {"project", project.string()}});
  EXPECT_EQ(seen.size(), 7u) << "the built-in's seven steps, not the saved one's one";

  // Judgment steps come back for the caller.
  const ToolResult cinematic = recipeCall("run_recipe", {{"recipe", "cinematic"}, {"project", project.string()}});
  ASSERT_TRUE(cinematic.ok);
  EXPECT_EQ(cinematic.structured->at("for_you"), Json(builtIn("cinematic").handoffPrompts()));
  EXPECT_EQ(cinematic.structured->at("next"), "Now do the for_you steps yourself, in order, with the tools.");
  // The three tool steps are reported here; the assistant step shows up in for_you instead.
  EXPECT_EQ(cinematic.structured->at("steps").size(), 3u);
}

TEST_F(RecipeToolsTest, AFailedStepEndsTheRunWithoutHandOffAndLongResultsAreCut) {
  fake("clean_up", false, "Nothing to clean up.");
  const ToolResult failed = recipeCall("run_recipe", {{"recipe", "cinematic"}, {"project", project.string()}});
  ASSERT_TRUE(failed.ok) << "a failing step is the run's answer, not its failure";
  EXPECT_EQ(failed.structured->at("ok"), false);
  // One entry for a recipe of four steps: steps after the failure are left out and not listed as
  // skipped.
  EXPECT_EQ(failed.structured->at("steps"),
            (Json::array({{{"tool", "clean_up"}, {"ok", false}, {"result", "Nothing to clean up."}}})));
  EXPECT_FALSE(failed.structured->contains("for_you"));
  EXPECT_FALSE(failed.structured->contains("next"));

  // 2,000 characters of several bytes each come back as their first 800 characters.
  std::string thumbs;
  // Each turn adds a thumb and its skin tone: two code points and eight bytes that count as one
  // character. A cut counted in bytes or code points could part them, while 800 whole characters
  // take 6,400 of the 16,000 bytes.
  for (int i = 0; i < 2000; ++i) thumbs += "\U0001F44D\U0001F3FD";
  fake("set_grade", true, thumbs);
  ASSERT_TRUE(recipeCall("save_recipe", {{"name", "Long"}, {"steps", Json::array({{{"tool", "set_grade"}}})}}).ok);
  const ToolResult ran = recipeCall("run_recipe", {{"recipe", "long"}, {"project", project.string()}});
  ASSERT_TRUE(ran.ok);
  const std::string result = ran.structured->at("steps").at(0).at("result");
  EXPECT_EQ(characterCount(result), 800u);
  // The cut text is a plain beginning of the whole, with no dots or note added at its end.
  EXPECT_TRUE(thumbs.starts_with(result));

  // A project that cannot be found stops the run before any step.
  seen.clear();
  const ToolResult nowhere = recipeCall("run_recipe", {{"recipe", "long"}, {"project", "/no/such.brevn"}});
  EXPECT_FALSE(nowhere.ok);
  EXPECT_TRUE(seen.empty());
}

TEST_F(RecipeToolsTest, RecordingRecipesGoToTheirOwnPlanning) {
  // A saved recipe with the same name as a recording recipe, so the cases below show which of the
  // two wins.
  ASSERT_TRUE(
      recipeCall("save_recipe", {{"name", "Podcast multicam"}, {"steps", Json::array({{{"tool", "clean_up"}}})}}).ok);
  fake("clean_up");
  // The host is given the address and not the kitchen itself, so the kitchen has to live as long
  // as the calls that use it.
  RecipeKitchen kitchen;
  host.kitchen = &kitchen;
  // The same recipe by snake-case id, by title and by its own camel-case id. The answer gives the
  // last form whichever was asked for.
  for (const char* text : {"podcast_multicam", "Podcast multicam", "podcastMulticam"}) {
    SCOPED_TRACE(text);
    const ToolResult planned = recipeCall("run_recipe", {{"recipe", text}, {"project", project.string()}});
    ASSERT_TRUE(planned.ok) << planned.text;
    EXPECT_EQ(planned.structured->at("recipe"), "podcastMulticam");
    EXPECT_EQ(planned.structured->at("title"), "Podcast multicam");
    EXPECT_TRUE(planned.structured->contains("steps"));
    EXPECT_TRUE(seen.empty()) << "the saved recipe of that name never runs";
    // Close-ups alone generate nothing, so they are placed at once.
    EXPECT_EQ(planned.structured->at("steps"), Json::array());
    EXPECT_EQ(planned.structured->at("started"), true);
    EXPECT_EQ(planned.structured->at("next"), "Placing now; see recipe_status.");
    // The kitchen's work moves on with this thread's event loop, so waiting has to process events.
    // The deadline turns a run that hangs into a failure, and the wait keeps the next spelling
    // from meeting a busy kitchen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kitchen.phase().busy() && std::chrono::steady_clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(kitchen.phase().busy());
  }
}

// run_recipe answers the plan until the spend is confirmed (and the licences
// accepted), passes the spending guard with the recipe's estimate, and starts the
// kitchen, whose run recipe_status follows to its end.
TEST_F(RecipeToolsTest, ARecordingRecipeStartsOnlyOnceItsSpendIsConfirmed) {
  // Settings in a file of the scratch folder keep the accepted licence out of the user's own. The
  // pod manager and the center below point to them, so they are declared first and destroyed last.
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods(dir / "remix-pod.json", {}, {}, {}, &settings, {}, {});
  GenerateCenter center(pods, true, dir / "support", &settings);
  RecipeKitchen kitchen;
  host.kitchen = &kitchen;
  host.generate = &center;
  host.settingsStore = &settings;
  const Json hook{{"recipe", "hook_intro"}, {"project", project.string()}};
  // Adds members to the basic call and lets an extra one replace a member of the same name, so
  // each case states just what differs.
  const auto with = [&](Json extra) {
    Json arguments = hook;
    for (auto& [key, value] : extra.items()) arguments[key] = value;
    return recipeCall("run_recipe", std::move(arguments));
  };
  const std::string nothingRan =
      "Nothing has run. Show the person the steps and the estimate (it uses their RunPod GPU); when they agree, call "
      "run_recipe again with the same options and confirm_spend: true.";
  // Leaving confirm_spend out, the text "true" and false all count as unconfirmed, and each gets
  // the plan. The call further down with the number 1 counts as confirmed.
  for (const Json& unconfirmed : {Json::object(), Json{{"confirm_spend", "true"}}, Json{{"confirm_spend", false}}}) {
    const ToolResult planned = with(unconfirmed);
    ASSERT_TRUE(planned.ok) << planned.text;
    EXPECT_EQ(planned.structured->at("next"), nothingRan) << unconfirmed.dump();
    EXPECT_FALSE(planned.structured->contains("started"));
    EXPECT_EQ(planned.structured->at("steps").size(), 1u);
    EXPECT_EQ(planned.structured->at("licences")[0]["licence"], "LTX-2 Community License");
    EXPECT_GT(planned.structured->at("estimate")["minutes"].get<double>(), 0);
  }
  // The three planned answers must not have started anything.
  EXPECT_EQ(kitchen.phase(), RecipeKitchen::Phase::idle());

  // With the spend confirmed but the licence not, the call is refused outright instead of answered
  // with the plan.
  const ToolResult unlicensed = with({{"confirm_spend", true}});
  EXPECT_FALSE(unlicensed.ok);
  EXPECT_TRUE(
      unlicensed.text.starts_with("This recipe uses opt-in licences: LTX-2 Community License (Shot with sound): "))
      << unlicensed.text;

  // Less room than the recipe's estimate. The licence is accepted in this call, which leaves the
  // budget as the reason to refuse it.
  spendingRoom = 0.01;
  const ToolResult tooDear = with({{"confirm_spend", 1}, {"accept_licence", true}});
  EXPECT_FALSE(tooDear.ok);
  EXPECT_EQ(tooDear.text, "Over the agents' budget.");
  EXPECT_EQ(kitchen.phase(), RecipeKitchen::Phase::idle());
  // Accepting is recorded only once the spending guard has let the call through. Recording it
  // earlier would leave the licence accepted for a run that did not happen.
  EXPECT_TRUE(FlowLicences{settings}.accepted().empty()) << "a refused call accepts nothing";

  spendingRoom = 1e9;
  const ToolResult started = with({{"confirm_spend", true}, {"accept_licence", true}});
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.structured->at("started"), true);
  EXPECT_EQ(started.structured->at("next"),
            "Running on the GPU pod; follow with recipe_status. The result lands on the timeline as one undo step.");
  EXPECT_GT(spent, 0) << "the estimate was reserved";
  EXPECT_EQ(FlowLicences{settings}.accepted(), std::vector<std::string>{"LTX-2 Community License"});

  // No pod is ready here, so the one job fails with the pod manager's sentence.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The job's failure arrives through the event loop, so events are processed until the kitchen is
  // idle again or ten seconds have passed.
  while (kitchen.phase().busy() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const ToolResult status = recipeCall("recipe_status", Json::object());
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_EQ(*status.structured, (Json{{"recipe", "hookIntro"},
                                      {"status", "failed"},
                                      {"error", "Opening shot with sound: No GPU pod is ready (No pod)."}}));
  // The grouped tool with an action has to reach the same status as recipe_status.
  const ToolResult grouped = recipeCall("recipe", {{"action", "status"}});
  ASSERT_TRUE(grouped.ok) << grouped.text;
  EXPECT_EQ(grouped.structured->at("status"), "failed");
}

TEST_F(RecipeToolsTest, DeletesOnlySavedRecipes) {
  ASSERT_TRUE(recipeCall("save_recipe", {{"name", "Mine"}, {"steps", Json::array({{{"tool", "clean_up"}}})}}).ok);
  // The cases run in this order on one store. Built-ins are refused with the same sentence as
  // unknown ids, and "Mine" fails because deleting goes by id and not by name. The first "mine"
  // deletes the recipe, so the second finds nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"youtube", "No saved recipe with that id."}, {"usual", "No saved recipe with that id."},
      {"Mine", "No saved recipe with that id."},    {"mine", "Deleted."},
      {"mine", "No saved recipe with that id."},
  };
  for (const auto& [id, answer] : cases) {
    const ToolResult deleted = recipeCall("delete_recipe", {{"recipe", id}});
    EXPECT_EQ(deleted.text, answer) << id;
    EXPECT_EQ(deleted.ok, std::string_view(answer) == "Deleted.") << id;
  }
  EXPECT_TRUE(host.recipes().saved().empty());
  // Stops the test here if the tool is not registered, since the next line follows the pointer.
  ASSERT_NE(registry().tool("delete_recipe"), nullptr);
  EXPECT_TRUE(registry().tool("delete_recipe")->confirm) << "an outside agent's delete waits for the person";
}

TEST_F(RecipeToolsTest, ASaveThatFailsIsTheToolsFailure) {
  // A folder the test knows, so that it can take it away after the first save.
  host.recipeFolder = dir / "support";
  ASSERT_TRUE(recipeCall("save_recipe", {{"name", "Kept"}, {"steps", Json::array({{{"tool", "clean_up"}}})}}).ok);
  fs::remove_all(host.recipeFolder);
  writeFileAtomically(host.recipeFolder, "in the way");

  const ToolResult saved =
      recipeCall("save_recipe", {{"name", "Lost"}, {"steps", Json::array({{{"tool", "clean_up"}}})}});
  EXPECT_FALSE(saved.ok);
  EXPECT_FALSE(saved.text.starts_with("Saved")) << saved.text;
  const ToolResult deleted = recipeCall("delete_recipe", {{"recipe", "kept"}});
  EXPECT_FALSE(deleted.ok);
  EXPECT_NE(deleted.text, "Deleted.");
  // The list is as it was before both failures: "Lost" was not added and "kept" was not removed.
  EXPECT_EQ(ids(host.recipes().saved()), std::vector<std::string>{"kept"});
  const ToolResult listed = recipeCall("list_recipes", Json::object());
  // The eleven entries that are always offered and the one recipe still saved.
  EXPECT_EQ(listed.structured->size(), 12u);
}

}  // namespace
}  // namespace brevanto
