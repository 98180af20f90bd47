#include <gtest/gtest.h>

#include <cstdlib>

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

std::string resolved(const testing::FakeToolHost& host, Json arguments) {
  try {
    return resolveProject(host, arguments).url.string();
  } catch (const ToolError& e) {
    return std::string("error: ") + e.what();
  }
}

TEST_F(ToolsTest, TheProjectArgumentNamesABundle) {
  const fs::path launch = demo("Launch video.brevn");
  const fs::path launchTwo = demo("Launch video 2.brevn");
  const fs::path talk = demo("Recording 2025-03-05 at 14.07.09.brevn");
  const fs::path outside = dir / "Elsewhere" / "Loose.brevn";
  fs::create_directories(outside.parent_path());
  fs::copy(testing::kDemoProject, outside, fs::copy_options::recursive);
  // Talk was made on 5 March 2025 at 14:07 UTC; the launch videos later, the second one last.
  host.listed = {summary(launch, 1'741'500'000), summary(talk, 1'741'183'620), summary(launchTwo, 1'741'600'000)};
  icu::Locale previous = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  setenv("TZ", "UTC", 1);

  const std::string home = QDir::homePath().toStdString();
  struct Case {
    Json arguments;
    std::string bundle;
  };
  const Case cases[] = {
      {Json::object(), launchTwo.string()},
      {Json{{"project", "  latest "}}, launchTwo.string()},
      {Json{{"project", "LAUNCH"}}, launchTwo.string()},
      {Json{{"project", "Latest"}}, "error: No project matches \"Latest\". See list_projects."},
      {Json{{"project", "Mar 5"}}, talk.string()},
      {Json{{"project", "2025"}}, talk.string()},
      {Json{{"project", launch.string() + "/./"}}, launch.string()},
      {Json{{"project", outside.string()}}, outside.string()},
      {Json{{"project", (dir / "None.brevn").string()}},
       "error: No Brevanto project at " + (dir / "None.brevn").string() + "."},
      {Json{{"project", "~/None.brevn"}}, "error: No Brevanto project at ~/None.brevn."},
      {Json{{"project", launch.string()}, {"__brevanto_remote", false}}, launch.string()},
      {Json{{"project", outside.string()}, {"__brevanto_remote", true}},
       "error: Remote callers can only open projects in the library."},
      {Json{{"project", (dir / "Videos" / "Brevanto" / ".." / ".." / "Elsewhere" / "Loose.brevn").string()},
            {"__brevanto_remote", true}},
       "error: Remote callers can only open projects in the library."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(resolved(host, c.arguments), c.bundle);
  }
  // A link in the library that leads out of it is out of it.
  fs::create_directory_symlink(outside, dir / "Videos" / "Brevanto" / "Link.brevn");
  EXPECT_EQ(resolved(host, Json{{"project", (dir / "Videos" / "Brevanto" / "Link.brevn").string()},
                                {"__brevanto_remote", true}}),
            "error: Remote callers can only open projects in the library.");
  EXPECT_EQ(resolved(host, Json{{"project", (dir / "Videos" / "Brevanto" / "Link.brevn").string()}}),
            (dir / "Videos" / "Brevanto" / "Link.brevn").string());

  host.last = ProjectBundle{talk};
  EXPECT_EQ(resolved(host, Json::object()), talk.string()) << "the last take, listed or not";
  host.last.reset();
  host.listed.clear();
  EXPECT_EQ(resolved(host, Json::object()), "error: There are no projects yet. Record one with recorder_start.");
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
