// The version tools through the registry on copies of the example take: names of
// saved versions, lookups by id and name, combining stretches of two versions,
// deleting the file a version was read from, and restore and combine as one named
// undo step in an open editor whose Versions menu lists what the tools saved.
#include <gtest/gtest.h>

#include <fstream>

#include "ToolsFixture.h"
#include "editor/VersionsMenuModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Gives each test a project with no saved versions, and two helpers: `run` calls a tool on it,
// while `saved` writes a version directly, without going through the tools.
class VersionTools : public testing::ToolsTest {
 protected:
  // The base SetUp runs first because `demo()` belongs to it. The versions folder is emptied since
  // default names follow the number of versions: leftovers would turn "Version 1" into a higher
  // number.
  void SetUp() override {
    ToolsTest::SetUp();
    project = demo();
    // The example comes with versions of its own; these tests count their own.
    fs::remove_all(versions());
  }

  // Uses the default caller. A test that needs another one has to use `call` and add the project
  // itself.
  ToolResult run(const std::string& tool, Json arguments) {
    arguments["project"] = project.string();
    return call(tool, std::move(arguments));
  }

  // Saves the project's edit changed by `change` as a version under this name.
  EditVersion saved(const std::string& name, const std::function<void(EditDocument&)>& change = {},
                    EditVersion::Date at = std::chrono::system_clock::now()) {
    // Starts from the project's edit each time and never saves it back, so one version's change
    // doesn't carry over into the next. An empty `change` is skipped.
    EditDocument edit = savedEdit(project);
    if (change) change(edit);
    return EditVersion::save(edit, name, project, std::nullopt, at);
  }

  fs::path versions() const { return project / "versions"; }

  fs::path project;
};

// The cases share one project and their order matters, as an unnamed version is numbered by its
// place. The number 5 is not taken as a name: "Version 5" comes from being the fifth save.
TEST_F(VersionTools, SavedNamesFollowTheirRules) {
  const std::string hundred(100, 'n');
  const struct {
    Json name;  // null: left out
    std::string saved;
  } cases[] = {
      {nullptr, "Version 1"}, {"  Long cut \n", "Long cut"}, {"   ", "Version 3"}, {hundred, std::string(80, 'n')},
      {5, "Version 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.dump());
    Json arguments = Json::object();
    // Null leaves the key out altogether, which is a different request from sending blank text.
    if (!c.name.is_null()) arguments["name"] = c.name;
    const ToolResult result = run("version_save", arguments);
    ASSERT_TRUE(result.ok) << result.text;
    const Json& answer = *result.structured;
    EXPECT_EQ(answer.at("name"), c.saved);
    const std::string id = answer.at("id").get<std::string>();
    EXPECT_EQ(id.size(), 8U);
    // No character outside lowercase hex may be found. The id is also the file name, which the
    // next check relies on.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_TRUE(fs::is_regular_file(versions() / (id + ".json")));
    EXPECT_EQ(answer.at("summary"), "0:06 · 1 piece · 0 items");
  }
}

TEST_F(VersionTools, ListsNewestFirstWithTheirLengths) {
  const ToolResult none = run("version_list", Json::object());
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(*none.structured, (Json{{"versions", Json::array()}}));

  // One clock reading serves both versions, so "Old" is exactly an hour older and the order
  // doesn't depend on how fast the test runs.
  const auto now = std::chrono::system_clock::now();
  saved("Old", {}, now - std::chrono::hours(1));
  saved(
      "Short", [](EditDocument& e) { e.timeline.segments.front().sourceEndMs = 2049; }, now);
  std::ofstream(versions() / "broken.json") << "{ not a version";
  const ToolResult listed = run("version_list", Json::object());
  ASSERT_TRUE(listed.ok) << listed.text;
  const Json& rows = listed.structured->at("versions");
  ASSERT_EQ(rows.size(), 2U) << "an unreadable file is left out";
  EXPECT_EQ(rows[0].at("name"), "Short");
  EXPECT_EQ(rows[1].at("name"), "Old");
  const double start = savedEdit(project).timeline.segments.front().sourceStartMs;
  // Seconds are rounded to a tenth. With a start of 0, 2049 ms gives 20.49, rounded to 20, so 2.0
  // s.
  EXPECT_DOUBLE_EQ(rows[0].at("durationSeconds").get<double>(), std::round((2049 - start) / 100) / 10);
  EXPECT_TRUE(rows[0].at("saved").get<std::string>().ends_with("Z")) << rows[0].dump();
  EXPECT_EQ(rows[1].at("summary"), "0:06 · 1 piece · 0 items");
}

TEST_F(VersionTools, RestoreFindsTheNewerOfTwoNamesOrTheIdAsOneNamedStep) {
  const auto now = std::chrono::system_clock::now();
  // The two versions share a name and differ in speed, so the speed found in the editor later
  // tells which one was restored.
  const EditVersion older = saved(
      "Long cut", [](EditDocument& e) { e.timeline.segments.front().speed = 2; }, now - std::chrono::minutes(5));
  const EditVersion newer = saved(
      "Long cut", [](EditDocument& e) { e.timeline.segments.front().speed = 0.5; }, now);
  // Set before the restores, so that their signals are written to a file this test can read.
  host.brain = dir / "brain.json";
  // Declared before the editor, so it is destroyed after the editor that uses it.
  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  ASSERT_TRUE(editor->document());

  const struct {
    std::string version;
    // A name matches in any case and picks the newer version; only the id reaches the older one.
    // The third case repeats the first after the older was restored, so it has a change to show.
    double speed;
  } cases[] = {{"long cut", 0.5}, {older.id, 2}, {"LONG CUT", 0.5}};
  int steps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const ToolResult restored = run("version_restore", {{"version", c.version}});
    ASSERT_TRUE(restored.ok) << restored.text;
    const EditVersion& which = c.speed == 2 ? older : newer;
    EXPECT_EQ(restored.text, "Restored Long cut (" + which.summary() + ").");
    EXPECT_EQ(undo.count(), ++steps);
    EXPECT_EQ(undo.undoText(), "Restore Long cut");
    EXPECT_EQ(editor->document()->timeline.segments.front().speed, c.speed);
  }
  // Three successful restores give three signals, the latest at the end. This is read before the
  // refused calls below.
  const Json recorded = parseJson(readFile(*host.brain)).at("signals");
  ASSERT_EQ(recorded.size(), 3U);
  EXPECT_EQ(recorded.back().at("kind"), "versionRestored");
  EXPECT_EQ(recorded.back().at("value"), "Long cut");

  for (const Json& version : {Json("nothing"), Json(nullptr), Json(3)}) {
    Json arguments = Json::object();
    if (!version.is_null()) arguments["version"] = version;
    const ToolResult refused = run("version_restore", arguments);
    EXPECT_FALSE(refused.ok);
    // Only the unknown name has its sentence checked here; the missing and the numeric version
    // just have to be refused.
    if (version.is_string()) {
      EXPECT_EQ(refused.text, "No version by that id or name. See versions(action: list).");
    }
  }
  EXPECT_EQ(undo.count(), steps);
}

TEST_F(VersionTools, CombiningClampsTheStretchesAndNamesTheResult) {
  // A 0 to 6.4 s take: two versions with their own speeds and colours.
  saved("A", [](EditDocument& e) { e.canvas.padding = 0.01; });
  saved("B", [](EditDocument& e) { e.canvas.padding = 0.07; });
  // A missing `from_s` means the start and a missing `to_s` the end; values beyond the take are
  // pulled in, so -5 to 1e300 becomes 0 to 6 s. What is left may still be too short: 3 to 3.05 is
  // refused like an empty stretch.
  const struct {
    Json parts;
    Json look;
    std::string answer;  // a refusal, or what the combination answers
    bool ok;
  } cases[] = {
      {Json::array({{{"version", "A"}, {"to_s", 3}}, {{"version", "B"}, {"from_s", 3}}}), nullptr,
       "Combined A 0–3 s, then B 3–6 s into one edit (0:06 · 2 pieces · 0 items), saved as Combined · A 0–3 s + B 3–6 "
       "s. One undo step.",
       true},
      {Json::array({{{"version", "a"}, {"from_s", -5}, {"to_s", 1e300}}}), nullptr,
       "Combined A 0–6 s into one edit (0:06 · 1 piece · 0 items), saved as Combined · A 0–6 s. One undo step.", true},
      {Json::array({{{"version", "A"}, {"from_s", 3}, {"to_s", 3.05}}}), nullptr,
       "A: from_s must be before to_s and inside its 6 s.", false},
      {Json::array({{{"version", "A"}, {"from_s", 1e300}}}), nullptr,
       "A: from_s must be before to_s and inside its 6 s.", false},
      {Json::array({{{"version", "Z"}}}), nullptr, "No version \"Z\". See versions(action: list).", false},
      {Json::array({{{"from_s", 1}}}), nullptr, "No version \"\". See versions(action: list).", false},
      {Json::array({{{"version", "A"}}}), "Q", "No version \"Q\" for the look.", false},
      {Json::array(), nullptr, "Pass `parts`: [{version, from_s, to_s}, …].", false},
      {Json::array({"A"}), nullptr, "Pass `parts`: [{version, from_s, to_s}, …].", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts.dump());
    Json arguments{{"parts", c.parts}};
    if (!c.look.is_null()) arguments["look"] = c.look;
    // Counted anew for each case, because a combination that succeeds adds a version and a refused
    // one must add none.
    const std::size_t before = EditVersion::list(project).size();
    const ToolResult result = run("version_combine", arguments);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.text, c.answer);
    EXPECT_EQ(EditVersion::list(project).size(), before + (c.ok ? 1 : 0));
  }
  // The later cases are all refused, so the newest version is the one from the second case.
  const auto newest = EditVersion::list(project).front();
  EXPECT_EQ(newest.name, "Combined · A 0–6 s");
  // One piece, from that second case; the refused calls after it left the project's edit alone.
  EXPECT_EQ(savedEdit(project).timeline.segments.size(), 1U);
}

TEST_F(VersionTools, TheLookComesFromTheFirstPartOrTheNamedVersion) {
  // The padding marks whose look was used, as the parts are the same in both calls below.
  saved("A", [](EditDocument& e) { e.canvas.padding = 0.01; });
  saved("B", [](EditDocument& e) { e.canvas.padding = 0.07; });
  const Json parts = Json::array({{{"version", "A"}, {"to_s", 3}}, {{"version", "B"}, {"from_s", 3}}});
  ASSERT_TRUE(run("version_combine", {{"parts", parts}, {"name", "Mine"}}).ok);
  EXPECT_DOUBLE_EQ(savedEdit(project).canvas.padding, 0.01);
  EXPECT_EQ(EditVersion::list(project).front().name, "Mine");
  ASSERT_TRUE(run("version_combine", {{"parts", parts}, {"look", "B"}}).ok);
  EXPECT_DOUBLE_EQ(savedEdit(project).canvas.padding, 0.07);
  // The look must reach the saved version too, not just the project's edit.
  EXPECT_DOUBLE_EQ(EditVersion::list(project).front().document.canvas.padding, 0.07);
}

TEST_F(VersionTools, CombineIsOneStepAndTheVersionsMenuListsWhatTheToolsSaved) {
  saved("A");
  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  ASSERT_TRUE(editor->document());
  const double whole = editor->document()->timeline.durationMs();
  // The stretch from 1 to 2 s should leave 1000 ms; the check below allows 1 ms of difference.
  const ToolResult combined =
      run("version_combine", {{"parts", Json::array({{{"version", "A"}, {"from_s", 1}, {"to_s", 2}}})}});
  ASSERT_TRUE(combined.ok) << combined.text;
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Combine Versions");
  EXPECT_NEAR(editor->document()->timeline.durationMs(), 1000, 1);
  ASSERT_TRUE(run("version_save", {{"name", "From the tool"}}).ok);

  VersionsMenuModel menu(*editor, &undo, {});
  menu.reload();
  // The list may not be filled when `reload()` returns, so this keeps processing events for up to
  // 10 seconds. The three are "A", the combination's own version and the one saved by name.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.versions().size() == 3; }, 10000));
  EXPECT_EQ(menu.versions().front().name, "From the tool");

  undo.undo();
  EXPECT_NEAR(editor->document()->timeline.durationMs(), whole, 1e-6);
}

TEST_F(VersionTools, DeleteRemovesTheFileTheVersionWasReadFrom) {
  const EditVersion kept = saved("Keep");
  const EditVersion gone = saved("Gone");
  // A file whose name is not its version's id: the one read is the one removed.
  fs::rename(versions() / (gone.id + ".json"), versions() / "copied.json");
  // Deleting by an id-based path would miss the renamed file. The name is also given in lower
  // case, so it has to match regardless of case.
  const ToolResult deleted = run("version_delete", {{"version", "gone"}});
  ASSERT_TRUE(deleted.ok) << deleted.text;
  EXPECT_EQ(deleted.text, "Deleted Gone.");
  EXPECT_FALSE(fs::exists(versions() / "copied.json"));
  EXPECT_TRUE(fs::exists(versions() / (kept.id + ".json")));

  // The deleted version's id must lead nowhere for both tools, each answering in its own words;
  // the restore tool adds where to look.
  for (const std::string tool : {"version_delete", "version_restore"}) {
    const ToolResult refused = run(tool, {{"version", gone.id}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, tool == "version_delete" ? "No version by that id or name."
                                                     : "No version by that id or name. See versions(action: list).");
  }
}

TEST_F(VersionTools, TheGroupedToolReachesEachActionAndRemoteCallersMayUseThem) {
  // Goes through `call` to pass an agent context with the remote flag set, which `run` has no
  // argument for.
  const ToolResult saved = call("versions", {{"action", "save"}, {"name", "Grouped"}, {"project", project.string()}},
                                ToolCallContext::agent("tester", true));
  ASSERT_TRUE(saved.ok) << saved.text;
  const ToolResult listed = call("versions", {{"action", "list"}, {"project", project.string()}});
  ASSERT_TRUE(listed.ok) << listed.text;
  ASSERT_EQ(listed.structured->at("versions").size(), 1U);
  EXPECT_EQ(listed.structured->at("versions")[0].at("name"), "Grouped");
  const AgentTool* remove = registry().tool("version_delete");
  // Stops on an unknown tool before the pointer is used.
  ASSERT_TRUE(remove);
  // Deleting is marked as needing confirmation, while listing is read-only.
  EXPECT_TRUE(remove->confirm);
  EXPECT_TRUE(registry().tool("version_list")->readOnly);
  EXPECT_EQ(registry().tool("version_list")->toolset, "edit");
}

}  // namespace
}  // namespace brevanto
