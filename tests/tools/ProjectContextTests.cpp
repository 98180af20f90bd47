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

ProjectSummary summary(const fs::path& url, int createdSeconds) {
  ProjectSummary s;
  s.url = url;
  s.name = ProjectBundle{url}.name();
  s.createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(createdSeconds));
  return s;
}

// Where a call lands, by the path get_project reports, or the error it gives.
std::string landed(const ToolResult& result) {
  if (!result.ok) return "error: " + result.text;
  return result.structured->at("path").get<std::string>();
}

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
  explicit HomeFolder(const fs::path& folder) : previous(qgetenv("HOME")) { qputenv("HOME", folder.c_str()); }
  ~HomeFolder() { qputenv("HOME", previous); }
  QByteArray previous;
};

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
  writeFileAtomically(broken / "manifest.json", "[]");
  // A storage location reached through a link, and a link in the library that leads out of it.
  fs::create_directory_symlink(dir / "Store", dir / "Linked");
  host.roots.push_back(dir / "Linked");
  fs::create_directory_symlink(outside, dir / "Videos" / "Brevanto" / "Link.brevn");
  // Talk was made on 5 March 2025 at 14:07 UTC; the launch videos later, the second one last.
  host.listed = {summary(launch, 1'741'500'000), summary(talk, 1'741'183'620), summary(launchTwo, 1'741'600'000)};
  EditorModel editor(ProjectBundle{opened});
  editor.setDocument(savedEdit(opened));
  host.editors[opened] = &editor;
  icu::Locale previous = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  setenv("TZ", "UTC", 1);

  const std::string remoteRefusal = "error: Remote callers can only open projects in the library.";
  struct Case {
    std::string project;  // empty: no argument
    std::string local;    // the assistant and agents on this computer
    std::string remote;
    std::string person = local;
  };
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
  ASSERT_NE(manifestError(broken), "decoded");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    const Json arguments = c.project.empty() ? Json::object() : Json{{"project", c.project}};
    EXPECT_EQ(landed(call("get_project", arguments)), c.person) << "the person";
    EXPECT_EQ(landed(call("get_project", arguments, ToolCallContext::assistant())), c.local) << "the assistant";
    EXPECT_EQ(landed(call("get_project", arguments, ToolCallContext::agent("Claude", false))), c.local)
        << "an agent on this computer";
    EXPECT_EQ(landed(call("get_project", arguments, ToolCallContext::agent("Claude", true))), c.remote)
        << "a remote agent";
  }
  EXPECT_EQ(landed(call("get_project", Json{{"project", outside.string()}, {"__brevanto_remote", false}},
                        ToolCallContext::assistant())),
            "error: The project at " + outside.string() +
                " is outside the library. Open it in Brevanto first, or move it into the library.")
      << "a caller's own remote key is no way around the library";

  host.last = ProjectBundle{talk};
  EXPECT_EQ(landed(call("get_project", Json::object())), talk.string()) << "the last take, listed or not";
  host.last = ProjectBundle{dir / "Videos" / "Brevanto" / "Since renamed.brevn"};
  EXPECT_EQ(landed(call("get_project", Json::object())), launchTwo.string()) << "a last take gone: the newest";
  host.last.reset();
  host.listed.clear();
  EXPECT_EQ(landed(call("get_project", Json::object())),
            "error: There are no projects yet. Record one with recorder(action: start).")
      << "with the tool named as the registry names it";
  icu::Locale::setDefault(previous, status);
}

TEST_F(ToolsTest, TheContextTakesTheOpenEditorsEditElseTheSavedOne) {
  const fs::path project = demo();
  writeFileAtomically(project / "transcript.json", "{ damaged");
  ProjectContext saved = callerContext(host, Json{{"project", project.string()}, {"__brevanto_caller", "editor"}});
  EXPECT_EQ(saved.document.timeline.segments.size(), 1U) << "a new edit from the manifest";
  EXPECT_FALSE(saved.transcript) << "a damaged transcript is none";
  EXPECT_FALSE(saved.editor);
  EXPECT_EQ(saved.caller, "editor");
  EXPECT_EQ(projectContext(host, Json{{"project", project.string()}, {"__brevanto_caller", "you"}}).caller,
            "assistant");

  EditorModel editor(ProjectBundle{project});
  host.editors[project] = &editor;
  EXPECT_FALSE(projectContext(host, Json{{"project", project.string()}}).editor) << "no edit loaded yet: no editor";
  EditDocument open = saved.document;
  open.timeline.segments[0].sourceEndMs = 3000;
  editor.setDocument(open);
  const ProjectContext context = projectContext(host, Json{{"project", project.string()}});
  EXPECT_EQ(context.editor.data(), &editor);
  EXPECT_EQ(context.document, open);

  writeFileAtomically(project / "manifest.json", "[]");
  EXPECT_THROW(projectContext(host, Json{{"project", project.string()}}), Error) << "a damaged manifest fails";
}

TEST_F(ToolsTest, TheSummaryCountsWordsByTheirMiddles) {
  Timeline before;
  before.segments = {testing::seg("a", 0, 12'345)};
  ApplyResult after;
  after.timeline.segments = {testing::seg("a", 0, 1000), testing::seg("b", 2000, 12'350)};
  after.applied = 1;
  after.skipped = {{1, "set_speed", "speed must be 0.25\u00D7 to 4\u00D7"}};
  const std::vector<Word> words{testing::word("kept", 100, 400), testing::word("half", 900, 1300),
                                testing::word("cut", 1200, 1800), testing::word("late", 1950, 2100)};
  // "half" has its middle at 1100: cut; "late" at 2025: kept.
  EXPECT_EQ(
      applySummary(before.segments, after, words),
      Json::parse(R"({"applied": 1, "skipped": [{"index": 1, "op": "set_speed", "reason": "speed must be 0.25× to 4×"}],
                            "secondsBefore": 12.3, "secondsAfter": 11.4, "wordsCut": "half cut", "wordsRestored": ""})"));
  EXPECT_EQ(applySummary(after.timeline.segments, ApplyResult{before, 1, {}}, words).at("wordsRestored"), "half cut");
  EXPECT_EQ(roundedSeconds(12'350), 12.4) << "halves away from zero";
}

TEST_F(ToolsTest, ExportsGoToAFreshNameOrWhereTheCallerSays) {
  const fs::path exports = ProjectBundle::defaultFolder(host.videos) / "Exports";
  EXPECT_EQ(exportDestination(host, Json::object(), "Intro: part 1/2", "mov"), exports / "Intro. part 1-2.mov");
  writeFileAtomically(exports / "Intro. part 1-2.mov", "");
  EXPECT_EQ(exportDestination(host, Json::object(), "Intro: part 1/2", "mov"), exports / "Intro. part 1-2 2.mov");
  EXPECT_EQ(exportDestination(host, Json::object(), "Tab\tand\nline", "mp4"), exports / "Tab and line.mp4");
  EXPECT_EQ(exportDestination(host, Json{{"path", (dir / "out" / "cut").string()}}, "x", "mp4"),
            dir / "out" / "cut.mp4");
  EXPECT_TRUE(fs::is_directory(dir / "out")) << "missing folders are made";
  EXPECT_EQ(exportDestination(host, Json{{"path", (dir / "cut.mov").string()}}, "x", "mp4"), dir / "cut.mov");
  try {
    exportDestination(host, Json{{"path", (dir / "cut.mov").string()}, {"__brevanto_remote", true}}, "x", "mp4");
    ADD_FAILURE() << "a remote caller chose a path";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(), "Remote callers can't choose where exports go; leave out `path`.");
  }
}

}  // namespace
}  // namespace brevanto
