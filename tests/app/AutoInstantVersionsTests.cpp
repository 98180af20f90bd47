// The instant versions the application makes after a take: which takes qualify,
// the project marked as being made while the tool runs (observers told of each
// change) and unmarked on every outcome, and the versions it leaves.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include "app/AppModel.h"
#include "app/InstantVersions.h"
#include "assistant/ToolRegistry.h"
#include "capture/QtTestSupport.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditVersion.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// make_instant_versions through the registry as the application calls it.
QCoro::Task<> callAsTheApp(ToolRegistry& tools, std::string path, std::optional<ToolResult>& out) {
  // The path is taken by value because the coroutine can outlive the call that started it. The
  // registry and the result are references, so the caller must keep both alive until the result is
  // set.
  ToolCallContext context;
  context.caller = "app";
  Json arguments = Json::object();
  arguments["project"] = std::move(path);
  // The result is filled once the tool is done, so an empty one means that the call is still
  // running.
  out = co_await tools.call("make_instant_versions", std::move(arguments), std::move(context));
}

class AutoInstantVersions : public testing::AppFixture {
 protected:
  // A copy of the example project in the library.
  fs::path take(const AppModel& model, const std::string& name) {
    const fs::path folder = model.videosFolder() / "Brevanto" / name;
    // Only the parent is made here; the recursive copy creates the project folder itself.
    fs::create_directories(folder.parent_path());
    fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", folder, fs::copy_options::recursive);
    return folder;
  }
  static std::size_t instantCount(const fs::path& project) {
    std::size_t n = 0;
    // Each comparison adds 0 or 1. The prefix includes the middle dot and its spaces, so a version
    // a person merely named "Instant" is not counted.
    for (const auto& v : EditVersion::list(project)) n += v.name.starts_with("Instant \u00b7 ");
    return n;
  }
};

TEST_F(AutoInstantVersions, MakesTheThreeVersionsAndUnmarksTheTake) {
  auto model = std::make_unique<AppModel>(environment());
  const fs::path project = take(*model, "Take.brevn");
  {
    // A mark held by hand stands in for a run under way. It goes at the end of the block, which is
    // what lets the real start below succeed.
    const auto running = InstantVersionsMark::take(*model, project.string());
    EXPECT_FALSE(startInstantVersions(ProjectBundle{project}, *model)) << "one run at a time";
  }
  // Attached after that mark has gone, so the two changes counted further down are the run's own:
  // one for marking the take, one for unmarking it.
  QSignalSpy changes(model.get(), &AppModel::instantVersionsBuildingChanged);
  // A true result says that a run began, not that it is done; the emptied set of marked projects
  // tells the end.
  ASSERT_TRUE(startInstantVersions(ProjectBundle{project}, *model));
  ASSERT_TRUE(testing::waitUntil([&] { return model->instantVersionsBuilding().empty(); }, 30s));
  EXPECT_EQ(instantCount(project), 3u);
  EXPECT_EQ(changes.count(), 2);
  // The run leaves no draft open behind it.
  EXPECT_TRUE(model->drafts().all().empty());
  EXPECT_FALSE(startInstantVersions(ProjectBundle{project}, *model)) << "it has instant versions already";
}

// The application's own tool families: every step of every kind has its tool, so
// none is listed under "skipped".
TEST_F(AutoInstantVersions, TheAppsToolsLeaveNoStepSkipped) {
  auto model = std::make_unique<AppModel>(environment());
  const fs::path project = take(*model, "Every step.brevn");
  std::optional<ToolResult> made;
  // The returned task is dropped: a QCoro task starts at once and goes on without it. The result
  // variable lives in this test, which therefore waits for it before leaving.
  callAsTheApp(model->tools(), project.string(), made);
  ASSERT_TRUE(testing::waitUntil([&] { return made.has_value(); }, 30s));
  ASSERT_TRUE(made->ok) << made->text;
  // Both parts are checked before they are read, so a tool that answers with text alone fails here
  // with that text.
  ASSERT_TRUE(made->structured && made->structured->contains("versions")) << made->text;
  ASSERT_EQ(made->structured->at("versions").size(), 3u);
  for (const Json& version : made->structured->at("versions"))
    EXPECT_FALSE(version.contains("skipped")) << version.dump();
  EXPECT_EQ(instantCount(project), 3u);
}

TEST_F(AutoInstantVersions, LeavesTakesThatDoNotQualify) {
  auto model = std::make_unique<AppModel>(environment());
  const fs::path screenOnly = take(*model, "Screen.brevn");
  // The copy is a full example project; listing just the screen and microphone tracks is what
  // disqualifies it.
  Json manifest = parseJsonFile(screenOnly / "manifest.json");
  manifest["tracks"] = Json::array({"screen", "microphone"});
  writeFileAtomically(screenOnly / "manifest.json", dumpPretty(manifest));
  EXPECT_FALSE(startInstantVersions(ProjectBundle{screenOnly}, *model));

  const fs::path open = take(*model, "Open.brevn");
  // An editing session on the project blocks the run. It is cleared afterwards so that the
  // remaining cases are refused for their own reasons.
  model->drafts().begin(open.string(), EditSession{});
  EXPECT_FALSE(startInstantVersions(ProjectBundle{open}, *model));
  model->drafts().clear();

  // A folder that does not exist is refused with a plain false, not an exception.
  EXPECT_FALSE(startInstantVersions(ProjectBundle{dir / "Missing.brevn"}, *model));

  // The setting: only a stored false turns them off.
  const fs::path off = take(*model, "Off.brevn");
  model->settings().set(kInstantVersionsAutoKey, false);
  EXPECT_FALSE(startInstantVersions(ProjectBundle{off}, *model));
  // The same take now qualifies, so the refusal just before came from the setting and from nothing
  // in the project.
  model->settings().set(kInstantVersionsAutoKey, QString("sometimes"));
  EXPECT_TRUE(startInstantVersions(ProjectBundle{off}, *model));
  ASSERT_TRUE(testing::waitUntil([&] { return model->instantVersionsBuilding().empty(); }, 30s));
  EXPECT_TRUE(model->instantVersionsBuilding().empty());
}

TEST_F(AutoInstantVersions, AMarkGoesWithItsOwner) {
  auto model = std::make_unique<AppModel>(environment());
  {
    auto mark = InstantVersionsMark::take(*model, "/a.brevn");
    ASSERT_TRUE(mark);
    EXPECT_FALSE(InstantVersionsMark::take(*model, "/a.brevn"));
    auto moved = std::move(*mark);
    // This destroys the mark that was moved from. It must not unmark the project, because the
    // ownership has passed to the other one, whose end at the close of the block does.
    mark.reset();
    EXPECT_TRUE(model->instantVersionsBuilding().contains("/a.brevn")) << "the moved mark still holds it";
  }
  EXPECT_TRUE(model->instantVersionsBuilding().empty());
}

}  // namespace
}  // namespace brevanto
