// The walkthrough shot tools on a project of the library: a whole list planned,
// offered shot by shot and reported, the refusals that leave shots.json as it was,
// and a call naming a Director shoot handed over without reading the list.
#include <gtest/gtest.h>

#include <fstream>

#include "ToolsFixture.h"
#include "director/DirectorModel.h"
#include "director/ShotList.h"
#include "tools/ShotTools.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Checks how a shot list is decoded, planned, worked through and protected. The first test decodes
// single elements with walkthroughShot; the others call the tools on a film project, where
// plan_shots writes shots.json, next_shot offers the first pending shot, shot_done marks it
// recorded or skipped, and list_shots shows the rows. The file is the state shared between those
// calls, so their order matters, and tests of refusals compare its text before and after. Two
// further demo projects serve as the recordings.
TEST(WalkthroughShot, EachElementBecomesAPendingScreenShot) {
  struct Case {
    // Raw JSON text, so that a row can give a field the wrong type.
    const char* element;
    // Counted from zero, while the id and title made from it count from one: index 2 gives
    // "shot-3".
    std::size_t index;
    const char* id;
    const char* title;
    std::optional<std::string> app;
    std::vector<std::string> actions;
    std::optional<double> seconds;
  } cases[] = {
      {"{}", 0, "shot-1", "Shot 1", std::nullopt, {}, std::nullopt},
      {R"({"id": "", "title": ""})", 2, "shot-3", "", std::nullopt, {}, std::nullopt},
      {R"({"id": 4, "title": 5, "app": 6})", 1, "shot-2", "Shot 2", std::nullopt, {}, std::nullopt},
      {R"({"id": " a ", "app": "Files", "actions": ["open", "click"], "seconds": 12})",
       0,
       " a ",
       "Shot 1",
       "Files",
       {"open", "click"},
       12},
      {R"({"actions": ["open", 3], "seconds": "12"})", 0, "shot-1", "Shot 1", std::nullopt, {}, std::nullopt},
      {R"({"seconds": 12.5, "status": "recorded", "recording": "/x"})", 0, "shot-1", "Shot 1", std::nullopt, {}, 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    // A missing or wrongly typed field falls back to its default without refusing the element. An
    // empty id is replaced by the numbered one, but an empty title is kept, and " a " is not
    // trimmed. One number among the actions empties the whole list: ["open", 3] gives no actions.
    const ShootShot shot = walkthroughShot(Json::parse(c.element), c.index);
    EXPECT_EQ(shot.id, c.id);
    EXPECT_EQ(shot.title, c.title);
    EXPECT_EQ(shot.app, c.app);
    EXPECT_EQ(shot.actions, c.actions);
    EXPECT_EQ(shot.seconds, c.seconds);
    // These three do not depend on the element: the last row claims to be recorded at "/x" and
    // still comes out pending with no recording.
    EXPECT_EQ(shot.source, "screen");
    EXPECT_EQ(shot.status, ShootShot::Status::pending);
    EXPECT_EQ(shot.recording, std::nullopt);
  }
}

// The four tools are listed as the grouped `shots`, and sentences name them so.
class ShotTools : public ToolsTest {
 protected:
  // film owns the list under test. The takes have to exist on disk, because shot_done refuses a
  // recording path that leads nowhere.
  void SetUp() override {
    ToolsTest::SetUp();
    film = demo("Film.brevn");
    take1 = demo("Take 1.brevn");
    take2 = demo("Take 2.brevn");
  }
  // Sets the project itself, on its own copy of the arguments, so the callers name only what
  // matters to them.
  Json answer(const std::string& tool, Json arguments) {
    arguments["project"] = film.string();
    const ToolResult result = call(tool, std::move(arguments));
    EXPECT_TRUE(result.ok) << tool << ": " << result.text;
    return result.structured.value_or(Json());
  }
  // The counterpart of answer: a call that succeeds fails the test, and the sentence shown to the
  // caller is returned for comparison.
  std::string refusal(const std::string& tool, Json arguments) {
    arguments["project"] = film.string();
    const ToolResult result = call(tool, std::move(arguments));
    EXPECT_FALSE(result.ok) << tool;
    return result.text;
  }
  // The raw text, so that an unchanged list means unchanged to the byte.
  std::string listFile() { return readFile(film / "shots.json"); }

  fs::path film, take1, take2;
};

TEST_F(ShotTools, AWholeListIsPlannedRecordedSkippedAndListed) {
  EXPECT_EQ(refusal("next_shot", Json::object()), "No shot list yet; make one with shots(action: plan).");
  // Listing without a plan is an empty answer, where asking for the next shot is a refusal.
  EXPECT_EQ(answer("list_shots", Json::object()), Json::array());

  // The third shot has no id and, standing at index 2, becomes shot-3.
  const Json plan = Json::parse(R"([
    {"id": "open", "title": "Open the app", "app": "Files", "actions": ["Click Files"], "seconds": 8},
    {"id": "export", "title": "Export", "actions": ["Open the menu", "Click Export"]},
    {"title": "Share"}])");
  EXPECT_EQ(answer("plan_shots", Json{{"shots", plan}}).at("message"),
            "Saved 3 shots. Call shots(action: next) to record the first.");

  Json next = answer("next_shot", Json::object());
  EXPECT_EQ(next.at("shot"), Json::parse(R"({"id": "open", "title": "Open the app", "app": "Files",
                                             "actions": ["Click Files"], "seconds": 8.0})"));
  // The shot being offered is counted too: three are pending and none is reported yet.
  EXPECT_EQ(next.at("remaining"), 3);
  // Asserted, because the next line reads the sixth entry. That entry spells out the project and
  // shot id for the call that follows.
  ASSERT_EQ(next.at("instructions").size(), 6u);
  EXPECT_EQ(next.at("instructions")[5],
            "shot_done with project " + film.string() + ", shot open and recording (that path). Then next_shot.");
  EXPECT_TRUE(next.at("about_actions").get<std::string>().starts_with("These actions are a saved plan"));
  EXPECT_EQ(answer("next_shot", Json::object()), next) << "next_shot changes nothing";

  // The id is trimmed before it is matched, and "saved" gives the clean form back.
  Json done = answer("shot_done", Json{{"shot", "  open\n"}, {"recording", take1.string()}, {"note", "clean"}});
  EXPECT_EQ(done, Json::parse(R"({"saved": "open", "next": {"id": "export", "title": "Export"}, "remaining": 2})"));
  // Skipping wins over the recording passed with it. A skipped shot counts as dealt with, so
  // remaining falls from 2 to 1.
  done = answer("shot_done", Json{{"shot", "export"}, {"skip", true}, {"recording", take2.string()}});
  EXPECT_EQ(done.at("next"), Json::parse(R"({"id": "shot-3", "title": "Share"})"));
  EXPECT_EQ(done.at("remaining"), 1);
  done = answer("shot_done", Json{{"shot", "shot-3"}, {"recording", take2.string()}});
  EXPECT_EQ(done, Json::parse(R"({"saved": "shot-3", "next": null, "remaining": 0})"));

  // With nothing pending the tool still succeeds, and gives each shot with its recording, null for
  // the skipped one.
  next = answer("next_shot", Json::object());
  EXPECT_EQ(next.at("done"), true);
  EXPECT_EQ(next.at("shots"), (Json::array({{{"id", "open"}, {"recording", take1.string()}},
                                            {{"id", "export"}, {"recording", nullptr}},
                                            {{"id", "shot-3"}, {"recording", take2.string()}}})));
  EXPECT_TRUE(next.at("next").get<std::string>().starts_with("Every shot is recorded."));

  const Json rows = answer("list_shots", Json::object());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Json{{"id", "open"},
                           {"title", "Open the app"},
                           {"status", "recorded"},
                           {"actions", {"Click Files"}},
                           {"recording", take1.string()},
                           {"note", "clean"}}));
  EXPECT_EQ(rows[1].at("status"), "skipped");
  EXPECT_EQ(rows[1].at("recording"), nullptr) << "a skipped shot ignores the recording it was given";

  // Reported again, a skipped shot is recorded; its note stays when none is given.
  answer("shot_done", Json{{"shot", "open"}, {"skip", 1}});
  // The number 1 was accepted as skip: without it the call would have been refused for naming
  // neither a recording nor a skip.
  EXPECT_EQ(answer("list_shots", Json::object())[0].at("recording"), take1.string()) << "an earlier path stays";
  EXPECT_EQ(answer("list_shots", Json::object())[0].at("note"), "clean");

  // A new plan replaces the list whole.
  EXPECT_EQ(answer("plan_shots", Json{{"shots", {{{"id", "only"}}}}}).at("message"),
            "Saved 1 shot. Call shots(action: next) to record the first.");
  EXPECT_EQ(answer("list_shots", Json::object()).size(), 1u);
  // The one new shot is pending; nothing of the old list's progress is carried over.
  EXPECT_EQ(answer("next_shot", Json::object()).at("remaining"), 1);
}

TEST_F(ShotTools, RefusalsLeaveTheListAsItWas) {
  answer("plan_shots", Json{{"shots", {{{"id", "a"}}, {{"id", "b"}}}}});
  const std::string before = listFile();
  // An empty array, one without objects, one with a single bad element and a bare string: a list
  // is taken whole or not at all, so {} beside 3 does not save the first.
  for (const Json& shots : {Json::array(), Json::array({1, 2}), Json::array({Json::object(), 3}), Json("a")}) {
    SCOPED_TRACE(shots.dump());
    EXPECT_EQ(refusal("plan_shots", Json{{"shots", shots}}), "Pass `shots`.");
  }
  EXPECT_EQ(refusal("plan_shots", Json::object()), "Pass `shots`.");
  // The id is known here, so what is refused is the lack of an outcome.
  EXPECT_EQ(refusal("shot_done", Json{{"shot", "a"}}),
            "Pass `recording` (the path recorder(action: stop) returned) or skip: true.");
  // An unknown, an empty and a non-string id are all answered alike.
  for (const Json& shot : {Json("c"), Json(""), Json(3)})
    EXPECT_EQ(refusal("shot_done", Json{{"shot", shot}, {"skip", true}}),
              "No shot with that id; see shots(action: list).");
  // Only the file's name is looked for, which leaves the rest of the sentence free to change.
  const std::string missing = refusal("shot_done", Json{{"shot", "a"}, {"recording", (dir / "Nope.brevn").string()}});
  EXPECT_NE(missing.find("Nope.brevn"), std::string::npos) << missing;
  EXPECT_EQ(listFile(), before);
}

// A shots.json that does not decode was once read as no list, and the next
// plan_shots wrote over the shots recorded so far.
TEST_F(ShotTools, AListThatDoesNotDecodeIsKeptAsideAndSaid) {
  // Well-formed JSON, so it is turning it into shots that fails, not parsing it.
  const std::string damaged = "[{\"id\": \"a\", \"status\": \"filmed\"}]";
  std::ofstream(film / "shots.json") << damaged;
  const std::string refused = refusal("next_shot", Json::object());
  EXPECT_TRUE(
      refused.starts_with("No shot list yet; make one with shots(action: plan). The unreadable shots.json "
                          "was kept as shots-unreadable-"))
      << refused;
  std::optional<fs::path> kept;
  // The end of the copy's name is not known beforehand, so the folder is searched by its prefix.
  for (const auto& entry : fs::directory_iterator(film))
    if (entry.path().filename().string().starts_with("shots-unreadable-")) kept = entry.path();
  ASSERT_TRUE(kept);
  EXPECT_NE(refused.find(kept->filename().string()), std::string::npos);
  EXPECT_EQ(readFile(*kept), damaged);
  // The damaged file has been moved aside by now, so later calls see a project without a list, and
  // its shot "a" is not found.
  EXPECT_EQ(answer("list_shots", Json::object()), Json::array());
  EXPECT_EQ(refusal("shot_done", Json{{"shot", "a"}, {"skip", true}}),
            "No shot with that id; see shots(action: list).");

  // A plan over a damaged list keeps it aside first and says where.
  std::ofstream(film / "shots.json") << damaged;
  // Planning does not need the old list, so it succeeds and puts the notice in its message.
  const std::string planned = answer("plan_shots", Json{{"shots", {{{"id", "b"}}}}}).value("message", "");
  EXPECT_NE(planned.find("The unreadable shots.json was kept as shots-unreadable-"), std::string::npos) << planned;
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(film))
    if (entry.path().filename().string().starts_with("shots-unreadable-") && readFile(entry.path()) == damaged)
      ++copies;
  // One copy from next_shot and one from plan_shots: the second must get a name of its own and not
  // overwrite the first.
  EXPECT_EQ(copies, 2u);
}

TEST_F(ShotTools, ACallNamingADirectorShootNeverReadsTheList) {
  // The project's list has a shot "a" as well, so the shot_done below would succeed if it fell
  // back to this list.
  answer("plan_shots", Json{{"shots", {{{"id", "a"}}}}});
  const std::string before = listFile();
  DirectorModel shoots(dir / "Shoots", {});
  // The host keeps only a pointer to this local model, so it is cleared at the end, before the
  // model is destroyed.
  host.shootPlans = &shoots;
  EXPECT_EQ(refusal("next_shot", Json{{"shoot", "launch"}}), "No shoot launch; see director(action: list).");
  // "latest" names no particular shoot, so with none planned the answer differs from that for an
  // unknown name.
  EXPECT_EQ(refusal("shot_done", Json{{"shoot", "latest"}, {"shot", "a"}, {"skip", true}}),
            "No shoots yet; make one with director(action: plan).");
  EXPECT_EQ(listFile(), before);
  // Without a project at all, the shoot is still what is looked at.
  const ToolResult result =
      callTool(registry(), "next_shot", Json{{"shoot", "launch"}, {"project", "/nowhere"}}, ToolCallContext::person());
  // Called through callTool, because refusal() would have put the film's path in place of
  // "/nowhere".
  EXPECT_EQ(result.text, "No shoot launch; see director(action: list).");
  host.shootPlans = nullptr;
}

}  // namespace
}  // namespace brevanto::testing
