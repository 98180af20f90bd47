/*
 * Calls the project tools by name on copies of the demo project and checks their answers, the
 * files on disk and what the host was told. The host is the shared state: tests fill its list of
 * projects, its open editors and its transcription statuses before calling, then read back its
 * refresh count and the projects it opened. Listing and details only read, while renaming and
 * trashing move folders, so that test points the environment into its own folder first. The last
 * test needs no project and checks how the registry describes each tool.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

TEST_F(ToolsTest, TheLibraryNewestFirstAfterARescan) {
  const fs::path a = demo("Alpha.brevn");
  const fs::path b = demo("Beta.brevn");
  // Seconds since 1970: 1,741,000,000 is 11:06:40 on 3 March 2025 UTC, and the 100,000 more given
  // to Beta make it 14:53:20 the next day.
  const auto at = [](int seconds) { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
  const auto summary = [](fs::path url, std::string name, Manifest::Date created, double seconds, bool camera) {
    ProjectSummary p;
    p.url = std::move(url);
    p.name = std::move(name);
    p.createdAt = created;
    p.duration = seconds;
    p.hasCamera = camera;
    return p;
  };
  // Alpha stands before the newer Beta, so an unsorted answer would fail. Gone shares Alpha's
  // date, to test ties, and has no folder on disk, which makes it unavailable.
  host.listed = {summary(a, "Alpha", at(1'741'000'000), 6.44, true),
                 summary(b, "Beta", at(1'741'100'000), 12.35, false),
                 summary(dir / "Gone.brevn", "Gone", at(1'741'000'000), 3, false)};
  const ToolResult all = call("list_projects", Json::object());
  ASSERT_TRUE(all.ok) << all.text;
  EXPECT_EQ(host.refreshes, 1);
  // Seconds are given to one decimal: 6.44 becomes 6.4 and 12.35 becomes 12.4.
  EXPECT_EQ(*all.structured,
            Json::parse(R"([
    {"name": "Beta", "path": ")" +
                        b.string() +
                        R"(", "created": "2025-03-04T14:53:20Z", "seconds": 12.4, "camera": false, "available": true},
    {"name": "Alpha", "path": ")" +
                        a.string() +
                        R"(", "created": "2025-03-03T11:06:40Z", "seconds": 6.4, "camera": true, "available": true},
    {"name": "Gone", "path": ")" +
                        (dir / "Gone.brevn").string() +
                        R"(", "created": "2025-03-03T11:06:40Z", "seconds": 3, "camera": false, "available": false}])"))
      << "equal dates keep the library's order";
  // An answer without structured data gives an empty list here instead of a crash, so a refused
  // call can look like an empty result.
  const auto names = [&](Json arguments) {
    const ToolResult listed = call("list_projects", std::move(arguments));
    std::vector<std::string> out;
    for (const auto& p : listed.structured.value_or(Json::array())) out.push_back(p.at("name"));
    return out;
  };
  // Zero is a real limit and lists nothing; it doesn't mean unlimited.
  EXPECT_EQ(names({{"limit", 0}}), std::vector<std::string>{});
  EXPECT_EQ(names({{"limit", 1}}), std::vector<std::string>{"Beta"});
  EXPECT_EQ(names({{"limit", "1"}}).size(), 3U) << "a text is no limit";
  // The query is trimmed and matches part of a name whatever its case.
  EXPECT_EQ(names({{"query", " alp "}}), std::vector<std::string>{"Alpha"});
}

TEST_F(ToolsTest, EverythingAboutOneProject) {
  const fs::path project = demo();
  host.listed = {ProjectSummary::read(project, Uuid(), false)};
  // No project is named, and the call still finds the only one listed. The caller is a remote
  // agent, so this also shows that details are open to those.
  const ToolResult details = call("get_project", Json::object(), ToolCallContext::agent("Claude", true));
  ASSERT_TRUE(details.ok) << details.text;
  const Json& d = *details.structured;
  EXPECT_EQ(d.size(), 17U);
  EXPECT_EQ(d.at("name"), "Demo");
  EXPECT_EQ(d.at("path"), project.string());
  EXPECT_EQ(d.at("recordedSeconds"), 6.4);
  EXPECT_EQ(d.at("editedSeconds"), 6.4);
  EXPECT_EQ(d.at("transcript"), "ready (14 words)");
  EXPECT_EQ(d.at("script"), nullptr);
  EXPECT_FALSE(d.at("openInEditor"));
  EXPECT_EQ(d.at("segments").size(), 1U);
  EXPECT_EQ(d.at("segments")[0].at("layout"), "pip");
  EXPECT_TRUE(d.at("cleanup").contains("pauses"));
  EXPECT_FALSE(d.at("cleanup").contains("earlierTakes")) << "no script";
  EXPECT_EQ(d.at("look").at("captions"), nullptr);
  EXPECT_EQ(d.at("credits"), Json::array());
  // Reading the details must leave no decision log behind in the project.
  EXPECT_FALSE(fs::exists(project / "decisions.jsonl"));

  // Without a transcript file the answer falls back on the host's transcription status, and the
  // clean-up counts are left out as an empty object. The project is now found by its name, in
  // another case than `Demo`.
  fs::remove(project / "transcript.json");
  host.statuses[project] = TranscriptionService::Status::working("Transcribing 40 %");
  EXPECT_EQ(call("get_project", Json{{"project", "demo"}}).structured->at("transcript"), "working: Transcribing 40 %");
  EXPECT_EQ(call("get_project", Json{{"project", "demo"}}).structured->at("cleanup"), Json::object());
}

TEST_F(ToolsTest, ProjectDetailsCarryTheScriptAndItsEarlierTakes) {
  const fs::path project = demo();
  host.listed = {ProjectSummary::read(project, Uuid(), false)};
  // The first-level heading becomes the script's title and the second-level ones its beats; the
  // text below them isn't part of this answer.
  writeFileAtomically(project / ProjectBundle::scriptFile,
                      "# Demo script\n\n## Opening\n\nHi, this is a short demo.\n\n## Words\n\n"
                      "Editing a recording by editing its words.\n");
  const ToolResult details = call("get_project", Json{{"project", "demo"}});
  ASSERT_TRUE(details.ok) << details.text;
  const Json& d = *details.structured;
  EXPECT_EQ(d.at("script"), Json::parse(R"({"title": "Demo script", "beats": ["Opening", "Words"]})"));
  // Zero is a result here: with a script the count is present even when no earlier take is found,
  // while without one the member is missing.
  EXPECT_EQ(d.at("cleanup").at("earlierTakes"), 0);
  EXPECT_EQ(d.at("transcript"), "ready (14 words)");
}

// An environment variable for the length of a test.
struct Variable {
  // The old value and whether there was one are read by the initialisers, before the body
  // overwrites the variable. The key is kept as a pointer, so it must outlive this object, as a
  // string literal does.
  Variable(const char* key, const std::string& value)
      : name(key), previous(qgetenv(key)), had(qEnvironmentVariableIsSet(key)) {
    qputenv(key, QByteArray::fromStdString(value));
  }
  // An unset variable is removed again rather than set to an empty text. `previous` can't tell the
  // two apart, since `qgetenv` gives an empty array for both, hence `had`.
  ~Variable() {
    if (had)
      qputenv(name, previous);
    else
      qunsetenv(name);
  }
  const char* name;
  QByteArray previous;
  bool had;
};

TEST_F(ToolsTest, RenamingAndTrashingChangeOnlyLibraryProjectsThatNoEditorHolds) {
  // Both variables stay set until the test ends, so the library and the Trash are looked for below
  // the test's folder and not in the home of whoever runs it.
  const Variable home("HOME", dir.string());
  const Variable data("XDG_DATA_HOME", (dir / "data").string());
  const fs::path library = dir / "Videos" / "Brevanto";
  const fs::path take = demo("Take.brevn");
  const fs::path other = demo("Other.brevn");
  const fs::path opened = demo("Opened.brevn");
  // A complete project, so the refusals it meets are about where it lies and not about missing
  // files. It isn't added to the host's list either.
  const fs::path outside = dir / "Elsewhere" / "Loose.brevn";
  fs::create_directories(outside.parent_path());
  fs::copy(testing::kDemoProject, outside, fs::copy_options::recursive);
  for (const auto& p : {take, other, opened}) host.listed.push_back(ProjectSummary::read(p, Uuid(), false));
  EditorModel editor(ProjectBundle{opened});
  host.editors[opened] = &editor;  // its edit not loaded yet: open all the same

  struct Case {
    std::string tool;
    Json arguments;
    std::string answer;
  };
  // The order matters. The refused renames of Take come before the one that moves it, since its
  // old path is gone afterwards, and Other must still be there for the name clash, which ignores
  // case. In the final name the outer spaces are trimmed and `:` and `/` each become `-`, so `
  // Launch: part 1/2 ` gives `Launch- part 1-2`.
  const Case cases[] = {
      {"rename_project", {{"project", take.string()}, {"name", "  "}}, "Give the new name."},
      {"rename_project", {{"project", take.string()}, {"name", ".hidden"}}, "Give it a name."},
      {"rename_project", {{"project", take.string()}, {"name", "other"}}, "There's already a recording called other."},
      {"rename_project", {{"project", opened.string()}, {"name", "New"}}, "Close it in the editor first."},
      {"rename_project", {{"project", outside.string()}, {"name", "New"}}, "Loose isn't in the library."},
      {"rename_project", {{"project", take.string()}, {"name", "Take"}}, "Renamed Take to Take."},
      {"rename_project",
       {{"project", take.string()}, {"name", " Launch: part 1/2 "}},
       "Renamed Take to Launch- part 1-2."},
      {"delete_project", {{"project", opened.string()}}, "Close Opened in the editor first."},
      {"delete_project", {{"project", outside.string()}}, "Loose isn't in the library."},
      {"delete_project", {{"project", other.string()}}, "Moved Other to the Trash."},
      {"open_project", {{"project", "opened"}}, "Opened Opened in the editor."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    EXPECT_EQ(call(c.tool, c.arguments).text, c.answer);
  }
  EXPECT_FALSE(fs::exists(take));
  EXPECT_TRUE(fs::is_regular_file(library / "Launch- part 1-2.brevn" / "manifest.json"));
  // The host's own entry has to follow the rename, not just the folder.
  EXPECT_EQ(host.listed[0].name, "Launch- part 1-2");
  EXPECT_TRUE(fs::exists(outside / "manifest.json")) << "a project outside the library is left alone";
  EXPECT_TRUE(fs::exists(opened / "manifest.json"));
  EXPECT_FALSE(fs::exists(other));
  // The desktop Trash layout: the folder goes under `files`, and a record of the same name under
  // `info` says where it came from.
  EXPECT_TRUE(fs::is_regular_file(dir / "data" / "Trash" / "files" / "Other.brevn" / "manifest.json"));
  const std::string info = readFile(dir / "data" / "Trash" / "info" / "Other.brevn.trashinfo");
  // Only the start of the date is compared, as the rest depends on when the test runs.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + other.string() + "\nDeletionDate=20")) << info;
  EXPECT_EQ(host.opened, std::vector<fs::path>{opened});

  // Opened is still held by the editor, which gave another refusal above, so this answer shows
  // that the caller is checked first.
  EXPECT_EQ(call("delete_project", {{"project", opened.string()}}, ToolCallContext::agent("Claude", true)).text,
            "delete_project is only available on this computer, not through a tunnel.")
      << "a remote caller can't trash anything";
}

TEST_F(ToolsTest, ANegativeOrHugeLimit) {
  const fs::path a = demo("Alpha.brevn");
  const fs::path b = demo("Beta.brevn");
  host.listed = {ProjectSummary::read(a, Uuid(), false), ProjectSummary::read(b, Uuid(), false)};
  // None of these is usable as a count: 1e300 and 2^64 - 1 don't fit a signed 64-bit integer, and
  // a negative number must not cut the list. Both projects are listed for each.
  for (const Json& limit : {Json(-1), Json(1e300), Json(-1e300), Json(18446744073709551615ULL)}) {
    SCOPED_TRACE(limit.dump());
    const ToolResult listed = call("list_projects", Json{{"limit", limit}});
    ASSERT_TRUE(listed.ok) << listed.text;
    EXPECT_EQ(listed.structured->size(), 2U);
  }
}

TEST_F(ToolsTest, TheProjectToolsAreListedOnceForEveryCaller) {
  const std::vector<std::string> names{"list_projects",  "get_project",     "open_project",       "rename_project",
                                       "delete_project", "get_transcript",  "correct_transcript", "propose_edit",
                                       "apply_edit",     "keep_last_takes", "set_project_style"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto listed = std::ranges::count_if(registry().tools(), [&](const AgentTool& t) { return t.name == name; });
    // Stops the test on a missing name, because the next line dereferences the lookup.
    ASSERT_EQ(listed, 1) << "the list the assistant and agents see";
    const AgentTool& tool = *registry().tool(name);
    EXPECT_EQ(tool.toolset, "core");
    // Deleting is the one tool here kept from remote callers, and the one that asks for
    // confirmation.
    EXPECT_EQ(tool.remote, name != "delete_project");
    EXPECT_EQ(tool.confirm, name == "delete_project");
    // Proposing an edit counts as reading; applying it doesn't.
    EXPECT_EQ(tool.readOnly,
              name == "list_projects" || name == "get_project" || name == "get_transcript" || name == "propose_edit");
    EXPECT_EQ(tool.properties.contains("project"), name != "list_projects");
  }
}

}  // namespace
}  // namespace brevanto
