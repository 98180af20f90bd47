/*
 * Runs the tool calls and the context functions beneath them against real project folders in a
 * test directory, with `host` standing for the app's state: its library listing, last take, open
 * editors, edit drafts and projects being rewritten. The tests follow one path: an argument is
 * resolved to a project, its edit is taken from a draft session, an open editor or the saved file,
 * and a change lands in that same place or is refused. Many expectations are exact error texts, so
 * rewording a message in the tools breaks them. Several tests change `host` or the disk step by
 * step, and their later expectations rest on the earlier steps.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QByteArray>
#include <QDir>

#include <unicode/locid.h>

#include "ToolsFixture.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Makes one row of the library listing. The name is derived from the bundle path and not given
// separately, so a test chooses what a name search can match by choosing the file name; the time
// is in seconds since the Unix epoch.
ProjectSummary summary(const fs::path& url, int createdSeconds) {
  ProjectSummary s;
  s.url = url;
  s.name = ProjectBundle{url}.name();
  s.createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(createdSeconds));
  return s;
}

// Where a call lands, by the path get_project reports, or the error it gives.
std::string landed(const ToolResult& result) {
  // The prefix keeps a refusal from being mistaken for a path, so one string comparison checks
  // both whether the call succeeded and what it gave. On success `at` throws if the result has no
  // `path`, which fails the test instead of yielding an empty string.
  if (!result.ok) return "error: " + result.text;
  return result.structured->at("path").get<std::string>();
}

// Gets the expected text by running the loader itself, so the test asks that the tool pass on the
// loader's own message and need not repeat its wording. "decoded" carries no "error: " prefix and
// so can't be confused with a failure.
std::string manifestError(const fs::path& project) {
  try {
    Manifest::load(project);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
  return "decoded";
}

// HOME for the length of a test.
struct HomeFolder {
  // The old value is read in the initializer list, which runs before the body overwrites the
  // variable. Restoring in the destructor also covers a test that leaves early through a failed
  // ASSERT.
  explicit HomeFolder(const fs::path& folder) : previous(qgetenv("HOME")) { qputenv("HOME", folder.c_str()); }
  ~HomeFolder() { qputenv("HOME", previous); }
  QByteArray previous;
};

// Each row is one spelling of the `project` argument with the outcome expected for the person, a
// local assistant or agent, and a remote agent. The folders made first cover the ways a bundle can
// lie: in the library, in a second storage location, outside both, outside but open in an editor,
// and with a manifest that won't load.
TEST_F(ToolsTest, TheProjectArgumentNamesABundleForEachCaller) {
  const HomeFolder home(dir);
  const fs::path launch = demo("Launch video.brevn");
  const fs::path launchTwo = demo("Launch video 2.brevn");
  const fs::path talk = demo("Recording 2025-03-05 at 14.07.09.brevn");
  const fs::path outside = dir / "Elsewhere" / "Loose.brevn";
  const fs::path opened = dir / "Elsewhere" / "Opened.brevn";
  const fs::path broken = dir / "Videos" / "Brevanto" / "Broken.brevn";
  const fs::path stored = dir / "Store" / "Stored.brevn";
  for (const auto& copy : {outside, opened, broken, stored}) {
    fs::create_directories(copy.parent_path());
    fs::copy(testing::kDemoProject, copy, fs::copy_options::recursive);
  }
  // Valid JSON, but an array where the manifest is expected, so the file parses and the load still
  // fails. The bundle lies in the library, so the location check lets it through and the manifest
  // error is what the caller sees.
  writeFileAtomically(broken / "manifest.json", "[]");
  // A storage location reached through a link, and a link in the library that leads out of it.
  fs::create_directory_symlink(dir / "Store", dir / "Linked");
  // The root is registered by its link, yet the cases below accept `Stored.brevn` through the link
  // and through the real folder, so the check has to resolve links on both sides. The answer keeps
  // the spelling the caller gave.
  host.roots.push_back(dir / "Linked");
  fs::create_directory_symlink(outside, dir / "Videos" / "Brevanto" / "Link.brevn");
  // Talk was made on 5 March 2025 at 14:07 UTC; the launch videos later, the second one last.
  host.listed = {summary(launch, 1'741'500'000), summary(talk, 1'741'183'620), summary(launchTwo, 1'741'600'000)};
  // This project lies outside the library, and its open editor is what makes it reachable for
  // local callers. A remote caller is still refused. The key in `host.editors` is the bundle path.
  EditorModel editor(ProjectBundle{opened});
  editor.setDocument(savedEdit(opened));
  host.editors[opened] = &editor;
  // The "Mar 5" case matches a formatted creation date, so the result depends on language and time
  // zone. Both are pinned: in a zone ten hours ahead, 14:07 UTC would already be 6 March and the
  // case would find nothing.
  icu::Locale previous = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  setenv("TZ", "UTC", 1);

  const std::string remoteRefusal = "error: Remote callers can only open projects in the library.";
  struct Case {
    std::string project;  // empty: no argument
    std::string local;    // the assistant and agents on this computer
    std::string remote;
    // Rows that list three strings expect the person to get what a local assistant gets. The
    // initializer reads `local`, so that member must stay declared before this one.
    std::string person = local;
  };
  // With no argument the newest `createdAt` wins, here the second launch video. "LAUNCH" matches
  // two names and again the newer is taken. "latest" is a keyword once trimmed, but only in lower
  // case: "Latest" is searched as a name and finds none. "2025" gives the talk although the launch
  // videos are newer and from the same year, because a match in the name goes before one in the
  // date. A relative path with slashes is treated as a name, while "~Videos" without the slash is
  // refused as neither path nor name.
  const Case cases[] = {
      {"", launchTwo.string(), launchTwo.string()},
      {"  latest ", launchTwo.string(), launchTwo.string()},
      {"LAUNCH", launchTwo.string(), launchTwo.string()},
      {"Latest", "error: No project matches \"Latest\". See list_projects.",
       "error: No project matches \"Latest\". See list_projects."},
      {"Mar 5", talk.string(), talk.string()},
      {"2025", talk.string(), talk.string()},
      {"Videos/Brevanto/Launch video.brevn",
       "error: No project matches \"Videos/Brevanto/Launch video.brevn\". "
       "See list_projects.",
       "error: No project matches \"Videos/Brevanto/Launch video.brevn\". See list_projects."},
      {launch.string() + "/./", launch.string(), launch.string()},
      {"~/Videos/Brevanto/Launch video.brevn", launch.string(), launch.string()},
      {"~Videos/Brevanto/Launch video.brevn",
       "error: Name the project by its absolute path (starting with / or ~/) or by its name.",
       "error: Name the project by its absolute path (starting with / or ~/) or by its name."},
      {(dir / "Linked" / "Stored.brevn").string(), (dir / "Linked" / "Stored.brevn").string(),
       (dir / "Linked" / "Stored.brevn").string()},
      {stored.string(), stored.string(), stored.string()},
      {outside.string(),
       "error: The project at " + outside.string() +
           " is outside the library. Open it in Brevanto first, or move it into the library.",
       remoteRefusal, outside.string()},
      {(dir / "Videos" / "Brevanto" / "Link.brevn").string(),
       "error: The project at " + (dir / "Videos" / "Brevanto" / "Link.brevn").string() +
           " is outside the library. Open it in Brevanto first, or move it into the library.",
       remoteRefusal, (dir / "Videos" / "Brevanto" / "Link.brevn").string()},
      {(dir / "Videos" / "Brevanto" / ".." / ".." / "Elsewhere" / "Loose.brevn").string(),
       "error: The project at " + (dir / "Videos" / "Brevanto" / ".." / ".." / "Elsewhere" / "Loose.brevn").string() +
           " is outside the library. Open it in Brevanto first, or move it into the library.",
       remoteRefusal, outside.string()},
      {opened.string(), opened.string(), remoteRefusal},
      {(dir / "None.brevn").string(), "error: No Brevanto project at " + (dir / "None.brevn").string() + ".",
       remoteRefusal},
      {"~/None.brevn", "error: No Brevanto project at ~/None.brevn.", remoteRefusal},
      {(dir / "Videos" / "Brevanto" / "None.brevn").string(),
       "error: No Brevanto project at " + (dir / "Videos" / "Brevanto" / "None.brevn").string() + ".",
       "error: No Brevanto project at " + (dir / "Videos" / "Brevanto" / "None.brevn").string() + "."},
      {broken.string(), manifestError(broken), manifestError(broken)},
  };
  // Makes sure the `broken` row really tests a failing load. Were "[]" ever accepted as a
  // manifest, the test stops here with a clear cause instead of a confusing mismatch further down.
  ASSERT_NE(manifestError(broken), "decoded");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    // An empty string in the table stands for a missing key, so the tool gets `{}` and not
    // `{"project": ""}`.
    const Json arguments = c.project.empty() ? Json::object() : Json{{"project", c.project}};
    // `call` without a context is expected to act as the person, who may open projects outside the
    // library.
    EXPECT_EQ(landed(call("get_project", arguments)), c.person) << "the person";
    EXPECT_EQ(landed(call("get_project", arguments, ToolCallContext::assistant())), c.local) << "the assistant";
    EXPECT_EQ(landed(call("get_project", arguments, ToolCallContext::agent("Claude", false))), c.local)
        << "an agent on this computer";
    EXPECT_EQ(landed(call("get_project", arguments, ToolCallContext::agent("Claude", true))), c.remote)
        << "a remote agent";
  }
  // Who is calling comes from the context, not from the arguments. With the extra key the
  // assistant gets the same refusal as in the table, so a caller can't change its standing by what
  // it sends.
  EXPECT_EQ(landed(call("get_project", Json{{"project", outside.string()}, {"__brevanto_remote", false}},
                        ToolCallContext::assistant())),
            "error: The project at " + outside.string() +
                " is outside the library. Open it in Brevanto first, or move it into the library.")
      << "a caller's own remote key is no way around the library";

  // The talk is the oldest of the three listed projects, so getting it back shows that the last
  // take goes before the newest.
  host.last = ProjectBundle{talk};
  EXPECT_EQ(landed(call("get_project", Json::object())), talk.string()) << "the last take, listed or not";
  // No folder was made at this path, so the remembered take is passed over and the choice falls
  // back to the newest listed project instead of failing.
  host.last = ProjectBundle{dir / "Videos" / "Brevanto" / "Since renamed.brevn"};
  EXPECT_EQ(landed(call("get_project", Json::object())), launchTwo.string()) << "a last take gone: the newest";
  // Both sources have to be empty to reach this message. The launch bundles are still on disk, so
  // a call without an argument goes by the listing and does not look through the folder.
  host.last.reset();
  host.listed.clear();
  EXPECT_EQ(landed(call("get_project", Json::object())),
            "error: There are no projects yet. Record one with recorder(action: start).")
      << "with the tool named as the registry names it";
  icu::Locale::setDefault(previous, status);
}

// The library lists what its last scan found: a project folder put into the library
// since (by hand, or by another program) is found by its name all the same.
TEST_F(ToolsTest, AProjectAddedSinceTheLibraryWasListedIsFoundByName) {
  const fs::path listed = demo("Listed.brevn");
  host.listed = {summary(listed, 1'741'500'000)};
  EXPECT_EQ(landed(call("get_project", Json{{"project", "listed"}})), listed.string());
  // Made after `host.listed` was set and not added to it, so the name can be found only by looking
  // at the disk. The call below also differs in case from the folder name.
  const fs::path added = demo("Added meanwhile.brevn");
  EXPECT_EQ(landed(call("get_project", Json{{"project", "added MEANWHILE"}}, ToolCallContext::assistant())),
            added.string());
  // Looking beyond the listing must not loosen the match: a name found in neither place still gets
  // the ordinary refusal.
  EXPECT_EQ(landed(call("get_project", Json{{"project", "nowhere"}})),
            "error: No project matches \"nowhere\". See list_projects.");
}

// swap_layout through the agent server once found an edit.json it could not
// decode, set it aside, saved a new edit in its place and answered "Swapped.".
TEST_F(ToolsTest, AnEditThatCannotBeReadIsRefusedByEveryToolAndLeftAsItIs) {
  const fs::path project = demo();
  // 1e308 is well-formed JSON and a finite double, so the parser takes it and the range check from
  // 0.25 to 4 is what refuses it. The message can then name the exact key.
  const std::string broken = R"({"timeline": {"sourceDurationMs": 6400,
      "segments": [{"id": "s1", "sourceStartMs": 0, "sourceEndMs": 6400, "speed": 1e308}]}})";
  writeFileAtomically(project / "edit.json", broken);
  const std::string sentence =
      (project / "edit.json").string() +
      ": Key \"timeline.segments[0].speed\" should be from 0.25 to 4. It was left as it is; open the project "
      "in Brevanto to keep it aside and start a new edit.";
  // The first three change the edit and the last two only read. Readers have to refuse as well, or
  // a caller would be shown a project state that the file does not hold.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"swap_layout", Json::object()},
      {"set_layout", {{"layout", "split"}, {"all", true}}},
      {"apply_edit", {{"ops", Json::array({{{"op", "cut_range"}, {"sourceFromMs", 0}, {"sourceToMs", 500}}})}}},
      {"get_project", Json::object()},
      {"get_transcript", Json::object()},
  };
  for (const auto& caller :
       {ToolCallContext::person(), ToolCallContext::assistant(), ToolCallContext::agent("claude", false)}) {
    for (const auto& [name, arguments] : calls) {
      SCOPED_TRACE(name + " by " + caller.caller);
      // A copy, because the table is shared by the three callers and holds no project path of its
      // own.
      Json given = arguments;
      given["project"] = project.string();
      const ToolResult refused = call(name, given, caller);
      EXPECT_FALSE(refused.ok);
      EXPECT_EQ(refused.text, sentence);
    }
  }
  // Compares the whole text after fifteen refused calls, five tools by three callers. The loop
  // after it looks for a file set aside under another name, which an unchanged `edit.json` alone
  // would not rule out.
  EXPECT_EQ(readFile(project / "edit.json"), broken);
  for (const auto& e : fs::directory_iterator(project))
    EXPECT_FALSE(e.path().filename().string().starts_with("edit-unreadable-")) << e.path();
}

// The same call on an edit whose design gives only its identifier.
TEST_F(ToolsTest, AnEditWithAPartialDesignIsReadAndChanged) {
  const fs::path project = demo();
  // A demo project starts without an `edit.json`, so one is saved first to have a complete file to
  // alter. The design is then put in as raw JSON, which leaves `id` as its one key.
  savedEdit(project).save(project);
  Json edit = parseJsonFile(project / "edit.json");
  edit["timeline"]["segments"][0]["design"] = {{"id", "card"}};
  writeFileAtomically(project / "edit.json", edit.dump());
  const ToolResult swapped =
      call("swap_layout", {{"project", project.string()}}, ToolCallContext::agent("claude", false));
  ASSERT_TRUE(swapped.ok) << swapped.text;
  EXPECT_EQ(swapped.text, "Swapped.");
  // Read back from disk, so this checks what was saved. The name "Card" was never in the file and
  // must have been filled in from the built-in design of that id, while `tall` has to differ from
  // the built-in one because the swap changed it.
  const auto design = savedEdit(project).timeline.segments.at(0).design;
  ASSERT_TRUE(design);
  EXPECT_EQ(design->name, "Card");
  EXPECT_NE(design->tall, LayoutDesign::builtin("card")->tall) << "screen and camera traded places";
  for (const auto& e : fs::directory_iterator(project))
    EXPECT_FALSE(e.path().filename().string().starts_with("edit-unreadable-")) << e.path();
}

TEST_F(ToolsTest, TheContextTakesTheOpenEditorsEditElseTheSavedOne) {
  const fs::path project = demo();
  // A transcript that can't be parsed leaves the context without one and does not fail the call,
  // unlike the damaged manifest at the end of this test.
  writeFileAtomically(project / "transcript.json", "{ damaged");
  ProjectContext saved = projectContext(host, Json{{"project", project.string()}}, ToolCallContext::person());
  EXPECT_EQ(saved.document.timeline.segments.size(), 1U) << "a new edit from the manifest";
  EXPECT_FALSE(saved.transcript) << "a damaged transcript is none";
  EXPECT_FALSE(saved.projectSession);
  EXPECT_EQ(saved.caller, "you");

  // Registering an editor is not enough to have a session: until `setDocument` gives it an edit,
  // the context still uses the saved one.
  EditorModel editor(ProjectBundle{project});
  host.editors[project] = &editor;
  EXPECT_FALSE(projectContext(host, Json{{"project", project.string()}}, ToolCallContext::assistant()).projectSession)
      << "no edit loaded yet: no session";
  EditDocument open = saved.document;
  // The open edit must differ from the saved one, or the comparison below would pass whichever of
  // the two the context took.
  open.timeline.segments[0].sourceEndMs = 3000;
  editor.setDocument(open);
  const ProjectContext context =
      projectContext(host, Json{{"project", project.string()}}, ToolCallContext::assistant());
  EXPECT_EQ(context.projectSession.data(), &editor.session());
  EXPECT_EQ(context.document, open);

  // The editor still holds a good edit at this point, so the throw shows that the manifest is read
  // from disk even when the edit comes from an open session.
  writeFileAtomically(project / "manifest.json", "[]");
  EXPECT_THROW(projectContext(host, Json{{"project", project.string()}}, ToolCallContext::assistant()), Error)
      << "a damaged manifest fails";
}

TEST_F(ToolsTest, TheSummaryCountsWordsByTheirMiddles) {
  // Segments give start and end in milliseconds of the source. Before: 12345 ms, shown as 12.3.
  // After: 1000 + (12350 - 2000) = 11350 ms, shown as 11.4. The gap from 1000 to 2000 is what was
  // cut.
  Timeline before;
  before.segments = {testing::seg("a", 0, 12'345)};
  ApplyResult after;
  after.timeline.segments = {testing::seg("a", 0, 1000), testing::seg("b", 2000, 12'350)};
  after.applied = 1;
  after.skipped = {{1, "set_speed", "speed must be 0.25\u00D7 to 4\u00D7"}};
  // The middles are 250, 1100, 1500 and 2025. "half" starts inside the first segment and "late"
  // starts inside the gap, so testing for the start or for overlap would sort them differently
  // from the middle.
  const std::vector<Word> words{testing::word("kept", 100, 400), testing::word("half", 900, 1300),
                                testing::word("cut", 1200, 1800), testing::word("late", 1950, 2100)};
  // "half" has its middle at 1100: cut; "late" at 2025: kept.
  EXPECT_EQ(
      applySummary(before.segments, after, words),
      Json::parse(R"({"applied": 1, "skipped": [{"index": 1, "op": "set_speed", "reason": "speed must be 0.25× to 4×"}],
                            "secondsBefore": 12.3, "secondsAfter": 11.4, "wordsCut": "half cut", "wordsRestored": ""})"));
  // The same two timelines the other way round: words whose middles lie in the gap are now covered
  // again, so they count as restored.
  EXPECT_EQ(applySummary(after.timeline.segments, ApplyResult{before, 1, {}}, words).at("wordsRestored"), "half cut");
  EXPECT_EQ(roundedSeconds(12'350), 12.4) << "halves away from zero";
}

// Covers which file an export is given: the default folder or the caller's path, the numbering
// when a name is taken, who may overwrite, and the refusal to write inside a project.
TEST_F(ToolsTest, ExportsGoToAFreshReservedNameOrWhereTheCallerSays) {
  const HomeFolder home(dir);
  const fs::path exports = ProjectBundle::defaultFolder(host.videos) / "Exports";
  const fs::path project = demo();
  // Two links that lead into a project without showing it plainly: one is the project under
  // another name, the other stands for a folder above it. The cases that use them are refused only
  // if the path is resolved before it is checked.
  fs::create_directory_symlink(project, dir / "Linked.brevn");
  fs::create_directory_symlink(dir / "Videos", dir / "Movies");
  writeFileAtomically(dir / "taken.mp4", "a file of the person's");
  const std::string insideProject = "error: Exports can't go inside a project (.brevn); choose a folder outside it.";
  enum class Caller { assistant, person, remote };
  struct Case {
    Json arguments;
    std::string file;  // or "error: " and the refusal
    Caller caller = Caller::assistant;
  };
  // The order matters, since each name handed out stays taken for the rows after it: the same
  // title gives the plain name, then " 2", then " 3". In the title "Intro: part 1/2" the colon
  // becomes a dot and the slash a hyphen. A path without an extension gets the requested one, so
  // "cut" becomes "cut.mov", while "cut.mp4" keeps its own although "mov" was asked for.
  const Case cases[] = {
      {Json::object(), (exports / "Intro. part 1-2.mov").string()},
      {Json::object(), (exports / "Intro. part 1-2 2.mov").string()},
      // An agent's `overwrite` is not the person's choice; the person's own is.
      {{{"overwrite", true}}, (exports / "Intro. part 1-2 3.mov").string()},
      {{{"overwrite", true}}, (exports / "Intro. part 1-2.mov").string(), Caller::person},
      {{{"path", (dir / "out" / "cut").string()}}, (dir / "out" / "cut.mov").string()},
      {{{"path", "~/out/cut.mp4"}}, (dir / "out" / "cut.mp4").string()},
      {{{"path", (dir / "taken.mp4").string()}}, (dir / "taken 2.mp4").string()},
      {{{"path", (dir / "taken.mp4").string()}, {"overwrite", true}}, (dir / "taken 3.mp4").string()},
      {{{"path", (dir / "taken.mp4").string()}, {"overwrite", true}}, (dir / "taken.mp4").string(), Caller::person},
      {{{"path", "out/cut.mov"}}, "error: Give `path` as an absolute path (starting with / or ~/)."},
      {{{"path", (project / "cut.mov").string()}}, insideProject},
      {{{"path", (project / ".." / "Demo.brevn" / "media" / "x").string()}}, insideProject},
      {{{"path", (dir / "Linked.brevn" / "cut.mov").string()}}, insideProject},
      {{{"path", (dir / "Movies" / "Brevanto" / "Demo.brevn" / "cut").string()}}, insideProject},
      {{{"path", (dir / "cut.mov").string()}},
       "error: Remote callers can't choose where exports go; leave out `path`.",
       Caller::remote},
  };
  // Keeps each `OutputName` alive through the loop. Letting one go frees its reserved name, and
  // the second row would then get "Intro. part 1-2.mov" again.
  std::vector<OutputName> held;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    std::string got;
    try {
      const ToolCallContext caller = c.caller == Caller::remote   ? ToolCallContext::agent("Claude", true)
                                     : c.caller == Caller::person ? ToolCallContext::person()
                                                                  : ToolCallContext::assistant();
      // `push_back` runs only if a destination was granted, so after a refusal `held` is unchanged
      // and `got` is set by the handler.
      held.push_back(exportDestination(host, c.arguments, caller, "Intro: part 1/2", "mov"));
      got = held.back().path().string();
    } catch (const ToolError& e) {
      got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, c.file);
  }
  EXPECT_TRUE(fs::is_regular_file(exports / "Intro. part 1-2 2.mov")) << "a fresh name is held by an empty file";
  EXPECT_EQ(readFile(dir / "taken.mp4"), "a file of the person's");
  EXPECT_FALSE(fs::exists(project / "cut.mov"));
  // Tab and line break are turned into spaces, which keeps the title on one line as a file name.
  EXPECT_EQ(exportDestination(host, Json::object(), ToolCallContext::assistant(), "Tab\tand\nline", "mp4").path(),
            exports / "Tab and line.mp4");
  // Destroys the reservations and with them the empty placeholder files. `taken.mp4` was also
  // handed out, to the person with `overwrite`, but it has content and so must survive.
  held.clear();
  EXPECT_FALSE(fs::exists(exports / "Intro. part 1-2 2.mov")) << "a name nothing was written at is let go";
  EXPECT_EQ(readFile(dir / "taken.mp4"), "a file of the person's");
}

// A project's own edit session, as the edit-session tools open it.
EditSession sessionOn(const EditDocument& document) {
  // Base and draft start out equal and there are no steps yet, so a step seen later in a test
  // comes from a call made there.
  EditSession session;
  session.id = "own";
  session.base = document;
  session.draft = document;
  return session;
}

// Three versions of one edit are told apart by where the first segment ends: the saved one, 5000
// in the editor and 4000 in the draft. Each comparison below therefore shows which source was
// used.
TEST_F(ToolsTest, AnEditSessionComesBeforeTheEditorAndTheEditorBeforeTheFile) {
  const fs::path project = demo();
  const Json arguments{{"project", project.string()}};
  const EditDocument saved = savedEdit(project);
  EditDocument open = saved;
  open.timeline.segments[0].sourceEndMs = 5000;
  EditDocument draft = saved;
  draft.timeline.segments[0].sourceEndMs = 4000;
  // Declared before the editor that is given its address, so it is destroyed after the editor.
  QUndoStack undo;
  EditorModel editor(ProjectBundle{project});
  editor.setUndoStack(&undo);
  editor.setDocument(open);
  Transcript heard = *EditDocument::transcript(ProjectBundle::transcriptFile, project);
  // Altered in memory and not on disk, so finding "Hello," in a context proves that the transcript
  // came from the editor and not from the project's file.
  heard.words[0].text = "Hello,";
  editor.setTranscript(heard);
  host.editors[project] = &editor;

  ProjectContext context = projectContext(host, arguments, ToolCallContext::assistant());
  EXPECT_FALSE(context.inSession);
  EXPECT_EQ(context.document, open);

  // Drafts are keyed by the project's path as a string. From here on the draft goes before the
  // open editor, though the editor's transcript is still used.
  host.editDrafts.begin(project.string(), sessionOn(draft));
  context = projectContext(host, arguments, ToolCallContext::assistant());
  EXPECT_TRUE(context.inSession);
  EXPECT_EQ(context.sessionKey, project.string());
  EXPECT_EQ(context.document, draft);
  EXPECT_FALSE(context.projectSession) << "the edit session's draft holds the edit";
  ASSERT_TRUE(context.transcript);
  EXPECT_EQ(context.transcript->words[0].text, "Hello,") << "the editor's transcript all the same";

  // In the session an edit is one more step, titled by what it does, also while
  // the camera files are rewritten; nothing reaches the editor or the file.
  host.rewriting.insert(project);
  // Two cuts in one call make one step whose title joins both descriptions. They split the single
  // segment in three: up to 400, 700 to 1000, and 1200 to the end.
  const ToolResult cut = call("apply_edit",
                              Json{{"project", project.string()},
                                   {"ops", Json::parse(R"([{"op": "cut_range", "sourceFromMs": 400, "sourceToMs": 700},
                                    {"op": "cut_range", "sourceFromMs": 1000, "sourceToMs": 1200}])")}},
                              ToolCallContext::assistant());
  ASSERT_TRUE(cut.ok) << cut.text;
  const EditSession& session = host.draftAt(project.string());
  ASSERT_EQ(session.steps.size(), 1U);
  EXPECT_EQ(session.steps[0], "Cut recording 0.4 s\u20130.7 s; Cut recording 1.0 s\u20131.2 s");
  EXPECT_EQ(session.draft.timeline.segments.size(), 3U);
  EXPECT_EQ(undo.count(), 0);
  EXPECT_EQ(*editor.document(), open);
  EXPECT_FALSE(fs::exists(project / "edit.json"));

  // Closed: the editor again, and the rewriting refuses the saved edit's change.
  host.editDrafts.clear();
  // The project is still marked as being rewritten, yet the change goes through because it lands
  // in the open editor as one undo step and not in the file.
  EXPECT_TRUE(
      call("apply_edit", Json{{"project", project.string()},
                              {"ops", Json::parse(R"([{"op": "cut_range", "sourceFromMs": 400, "sourceToMs": 700}])")}})
          .ok);
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), "Agent Edit");
  // Without an editor the saved edit is the one place left for the change, and that is where the
  // rewriting mark blocks it. The missing `edit.json` confirms that the refusal came before the
  // save.
  host.editors.clear();
  EXPECT_EQ(
      call("apply_edit", Json{{"project", project.string()},
                              {"ops", Json::parse(R"([{"op": "cut_range", "sourceFromMs": 400, "sourceToMs": 700}])")}})
          .text,
      "Zure Vavar is rewriting this project's camera files. Try again when it finishes.");
  EXPECT_FALSE(fs::exists(project / "edit.json"));
}

TEST_F(ToolsTest, AScratchSessionWorksOnACopyOnlyForTheCallsMadeInIt) {
  const fs::path project = demo();
  const fs::path other = demo("Other.brevn");
  const EditDocument saved = savedEdit(project);
  EditDocument draft = saved;
  draft.timeline.segments[0].sourceEndMs = 4000;
  host.editDrafts.begin(project.string(), sessionOn(draft));

  // The key is the project's path, then "#", then an id of eight lower-case hex digits. The path
  // in front ties the session to one project. A second call gives another key, so several trials
  // on one project can run side by side.
  const std::string key = beginScratchSession(host, project.string(), "Style trial", "Assistant");
  ASSERT_TRUE(key.starts_with(project.string() + "#")) << key;
  const std::string id = key.substr(project.string().size() + 1);
  EXPECT_EQ(id.size(), 8U);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(host.draftAt(key).draft, draft) << "it starts from the project's own session";
  EXPECT_NE(beginScratchSession(host, project.string(), "Another", "Assistant"), key);

  ToolCallContext inScratch = ToolCallContext::assistant();
  // The session is chosen through the context. The same edit sent without this field would go to
  // the project's own session, as the forged call below does.
  inScratch.scratchSession = key;
  const Json cut{{"project", project.string()},
                 {"ops", Json::parse(R"([{"op": "cut_range", "sourceFromMs": 400, "sourceToMs": 700}])")}};
  ASSERT_TRUE(call("apply_edit", cut, inScratch).ok);
  EXPECT_EQ(host.draftAt(key).steps.size(), 1U);
  EXPECT_EQ(host.draftAt(project.string()).draft, draft) << "the project's own session is untouched";

  // A key for another project, or one a caller sends itself, routes nothing.
  Json forged = cut;
  forged["__brevanto_scratch"] = key;
  ASSERT_TRUE(call("apply_edit", forged).ok);
  EXPECT_EQ(host.draftAt(project.string()).steps.size(), 1U) << "the caller's own key routes nothing";
  EXPECT_EQ(host.draftAt(key).steps.size(), 1U);
  // The context still carries the scratch key, but the call names another project. The key is
  // ignored, and the cut is saved to that project's file, splitting its single segment in two.
  Json elsewhere = cut;
  elsewhere["project"] = other.string();
  ASSERT_TRUE(call("apply_edit", elsewhere, inScratch).ok);
  EXPECT_EQ(savedEdit(other).timeline.segments.size(), 2U);
  EXPECT_EQ(host.draftAt(key).steps.size(), 1U);

  // Returns the draft and ends the session, so a second call for the same key returns nothing. The
  // draft is handed back to the caller: the project still has no `edit.json` afterwards.
  const auto kept = storeSessionDraft(host, key);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->timeline.segments.size(), 2U);
  EXPECT_FALSE(storeSessionDraft(host, key)) << "ended once";
  EXPECT_FALSE(fs::exists(project / "edit.json"));
  EXPECT_THROW(beginScratchSession(host, (dir / "None.brevn").string(), "x", "y"), ToolError);
}

// The context is read first and grows stale when the captions are saved. Both changes survive only
// if `applyOps` works on the file as it is at the time of saving and not on the document kept in
// the context.
TEST_F(ToolsTest, AnEditMadeWhileSomeoneElseSavedKeepsBoth) {
  const fs::path project = demo();
  const ProjectContext context =
      projectContext(host, Json{{"project", project.string()}}, ToolCallContext::assistant());
  // Meanwhile the person gives the video captions.
  EditDocument theirs = savedEdit(project);
  theirs.captions = CaptionStyle{};
  theirs.save(project);

  std::vector<EditOp> ops{EditOp::CutRange{400, 700}};
  const Json summary = testing::awaitTask(applyOps(ops, context, QString::fromLatin1("Agent Edit")));
  EXPECT_EQ(summary.at("applied"), 1);
  const EditDocument now = savedEdit(project);
  EXPECT_EQ(now.timeline.segments.size(), 2U) << "the cut";
  EXPECT_TRUE(now.captions) << "and the captions saved meanwhile";

  // Nothing applied: nothing saved.
  const std::string before = readFile(project / "edit.json");
  // No segment has the id "nope", so the operation is skipped and the summary reports no change in
  // length. The file is compared as text, since even saving an equal edit could rewrite it.
  const Json none = testing::awaitTask(
      applyOps({EditOp::SetSpeed{"nope", 9}},
               projectContext(host, Json{{"project", project.string()}}, ToolCallContext::assistant()),
               QString::fromLatin1("Agent Edit")));
  EXPECT_EQ(none.at("applied"), 0);
  EXPECT_EQ(none.at("secondsBefore"), none.at("secondsAfter"));
  EXPECT_EQ(readFile(project / "edit.json"), before);
}

// What a tool's change was refused with; "" when it landed.
std::string refusalOf(std::vector<DocumentChange> changes, const ProjectContext& context) {
  // Waits for the task to finish inside the `try`, so that a refusal thrown while it runs is
  // caught here too.
  try {
    testing::awaitTask(changeProject(std::move(changes), context, QStringLiteral("Cursor")));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Named changes land on the edit as it is when they arrive: in the open session as
// one step beside what the person did meanwhile, else in the saved edit; a change
// the edit no longer takes refuses them all.
TEST_F(ToolsTest, NamedChangesLandOnTheEditAsItIsNow) {
  const fs::path project = demo();
  const Json arguments{{"project", project.string()}};
  CursorStyle hidden;
  hidden.isVisible = false;
  const std::vector<DocumentChange> hide{DocumentChange::SetCursor{hidden}};
  const std::string refused = "The edit changed meanwhile (no such item); read the project again and retry.";

  {
    SCOPED_TRACE("a closed project");
    EXPECT_EQ(refusalOf(hide, projectContext(host, arguments, ToolCallContext::assistant())), "");
    EXPECT_FALSE(savedEdit(project).cursor.isVisible);
    const std::string before = readFile(project / "edit.json");
    // The impossible change comes first here, and in the open project below it comes last. Between
    // them they show that a good change is dropped whether it stands after or before the one that
    // fails.
    EXPECT_EQ(refusalOf({DocumentChange::RemoveItem{"gone"}, DocumentChange::SetCursor{CursorStyle{}}},
                        projectContext(host, arguments, ToolCallContext::assistant())),
              refused);
    EXPECT_EQ(readFile(project / "edit.json"), before) << "nothing of it saved";
  }

  SCOPED_TRACE("an open project");
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  ASSERT_TRUE(editor->document());
  // Replaces the hidden cursor saved in the closed half with a default style before the tool reads
  // the project. It also makes the first of the three undo steps counted below.
  editor->edit(QStringLiteral("Cursor"), &undo, {DocumentChange::SetCursor{CursorStyle{}}});
  const ProjectContext context = projectContext(host, arguments, ToolCallContext::assistant());
  // The person gives the video captions after the tool read the project.
  CaptionStyle captions;
  captions.preset = "bold";
  editor->edit(QStringLiteral("Captions"), &undo, {DocumentChange::SetCaptions{captions}});
  // The context was read before the captions were added. The change names just the cursor, so it
  // can be applied to the session's present edit without putting back the older captions.
  testing::awaitTask(changeProject(hide, context, QStringLiteral("Hide Cursor")));
  EXPECT_FALSE(editor->document()->cursor.isVisible);
  EXPECT_EQ(editor->document()->captions, captions) << "the person's change stays";
  ASSERT_EQ(undo.count(), 3);
  EXPECT_EQ(undo.undoText(), "Hide Cursor");

  const EditDocument now = *editor->document();
  // The cursor change alone would be accepted, so the unchanged document and step count show that
  // the list is checked as a whole before the session keeps it.
  EXPECT_EQ(refusalOf({DocumentChange::SetCursor{CursorStyle{}}, DocumentChange::RemoveItem{"gone"}}, context),
            refused);
  EXPECT_TRUE(*editor->document() == now);
  EXPECT_EQ(undo.count(), 3) << "no step";
}

// A tool's change to a project open in an editor lands once, on the edit as the
// session holds it when the change arrives: a lock the person set after the tool
// read the project still holds, and a change the person made meanwhile stays.
TEST_F(ToolsTest, TheOpenSessionChecksAToolsChangeAgainstTheEditItLandsOn) {
  const fs::path project = demo();
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  ASSERT_TRUE(editor->document());
  const Json arguments{{"project", project.string()}};
  const std::vector<EditOp> cut{EditOp::CutRange{400, 700}};
  // The cut from 400 to 700 falls in this first segment, so the lock covers exactly what the
  // operations try to change.
  const auto lockFirst = [](EditDocument& d) { d.timeline.segments[0].locked = true; };

  struct Case {
    const char* name;
    ToolCallContext caller;
    // The two routes carry different things: operations are worked out again on the current edit,
    // while a changed copy brings along everything the tool read, including a first segment not
    // yet locked.
    bool throughOps;  // applyOps, else changeProject with a changed copy of the whole edit
    bool refused;
  };
  const Case cases[] = {
      {"the assistant's operations", ToolCallContext::assistant(), true, true},
      {"the assistant's changed copy", ToolCallContext::assistant(), false, true},
      {"an agent's operations", ToolCallContext::agent("Claude", false), true, true},
      {"the person's operations", ToolCallContext::person(), true, false},
      {"the person's changed copy", ToolCallContext::person(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock is never saved, so loading the saved edit and clearing the stack gives each case an
    // unlocked edit and a step count from zero.
    editor->setDocument(savedEdit(project));
    undo.clear();
    const ProjectContext context = projectContext(host, arguments, c.caller);
    ASSERT_EQ(context.projectSession.data(), &editor->session());
    // The person locks the first stretch after the tool read the project.
    editor->edit(QStringLiteral("Lock"), &undo, lockFirst);
    // A copy and not a reference, because the session goes on changing and this state is compared
    // with it after the tool's change and after the undo.
    const EditDocument locked = *editor->document();
    std::string refusal;
    try {
      if (c.throughOps) {
        testing::awaitTask(applyOps(cut, context, QStringLiteral("Agent Edit")));
      } else {
        // Built from the context, so this copy lacks the lock. The person's case still expects the
        // lock to hold afterwards, so what lands has to be the difference from what was read and
        // not the copy as it stands.
        EditDocument changed = context.document;
        // Into the locked stretch, or (for the person) beside it.
        if (c.refused)
          changed.timeline.segments[0].sourceEndMs -= 100;
        else
          changed.captions = CaptionStyle{};
        testing::awaitTask(
            changeProject({DocumentChange::ReplaceEdit{std::move(changed)}}, context, QStringLiteral("Agent Edit")));
      }
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    // The lock binds the assistant and agents but not the person, whose cut goes through the
    // locked segment and leaves its first part locked.
    if (c.refused) {
      EXPECT_TRUE(refusal.starts_with("That would change what the person locked: ")) << refusal;
      EXPECT_EQ(*editor->document(), locked) << "nothing of the change landed";
      EXPECT_EQ(undo.count(), 1) << "no step beside the person's";
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_NE(*editor->document(), locked);
      EXPECT_TRUE(editor->document()->timeline.segments[0].isLocked()) << "the person's lock stays";
      ASSERT_EQ(undo.count(), 2) << "one step for the tool's change";
      EXPECT_EQ(undo.undoText(), "Agent Edit");
      // Undoing one step must give back the edit with the lock still on. If the tool's change were
      // merged with the person's step, or split in two, this comparison would fail.
      undo.undo();
      EXPECT_EQ(*editor->document(), locked) << "its undo takes exactly the tool's change back";
    }
  }
}

}  // namespace
}  // namespace brevanto
