/*
 * Runs timeline_check on a copy of the example project whose transcript has one long silence, and
 * checks what it reports, what it fixes and what it leaves alone. Tests that need judged answers
 * first start a fake decision service and rebuild the registry around its address, so a call
 * passes from the registry through the check's own environment to the fake and back. Some tests
 * fix an editor registered with the host, others the edit saved on disk. The last test needs no
 * project and covers the order in which fixes are applied.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "assistant/review/TimelineCheck.h"
#include "support/FakeDecisionService.h"
#include "tools/TimelineCheckTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto::testing {
namespace {

// A direction as the pace check reads it: its id, title and cuts a minute.
Direction pacedDirection(std::string id, std::string title, double cutDensity) {
  Direction d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.cutDensity = cutDensity;
  return d;
}

namespace fs = std::filesystem;

class TimelineCheckToolTest : public ToolsTest {
 protected:
  // The example project with its words spread so that 3.3 s of silence follow "Hi,".
  fs::path pausedProject() {
    // The gap runs from 655 to 4000 ms, 3345 ms in all, while the other words follow each other
    // within 60 ms, so one pause stands out.
    const fs::path project = demo();
    const Json transcript = {{"version", 1},
                             {"locale", "en-US"},
                             {"engine", "apple"},
                             {"source", "microphone"},
                             {"words",
                              {{{"text", "Hi,"}, {"startMs", 400}, {"endMs", 655}},
                               {{"text", "this"}, {"startMs", 4000}, {"endMs", 4300}},
                               {{"text", "is"}, {"startMs", 4360}, {"endMs", 4570}},
                               {{"text", "short."}, {"startMs", 4630}, {"endMs", 5000}}}}};
    std::ofstream(project / "transcript.json") << transcript.dump();
    return project;
  }

  // Arguments in more are merged over the project, so a test can add fix or direction without
  // repeating the path.
  ToolResult check(const fs::path& project, Json more = Json::object()) {
    Json arguments = {{"project", project.string()}};
    arguments.update(more);
    return call("timeline_check", arguments, ToolCallContext::assistant());
  }

  // Replaces the fixture's registry with one whose check asks the given fake. The service has to
  // stay alive for as long as calls are made, because the registry keeps its address and not the
  // object.
  void useDecisionService(const FakeDecisionService& service) {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    const std::string address = service.address();
    // Swaps this one family and keeps the rest as toolFamilies built them, so the other tools
    // behave as usual.
    e.families["timelineCheckTools"] = [this, address](ToolRegistry&) {
      TimelineCheckEnvironment environment;
      environment.decisionClient = [address] {
        DecisionClient client;
        client.apiKey = "k";
        client.model = "m";
        client.endpoint = QUrl(QString::fromStdString(address));
        return std::optional(client);
      };
      // One known direction, at 30 cuts a minute, which is one cut every two seconds. Another id
      // finds nothing here.
      environment.directions = [] { return std::vector<Direction>{pacedDirection("snappy", "Snappy", 30)}; };
      return timelineCheckTools(host, environment);
    };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // Keeps the order of the findings, so comparisons with it also check which finding comes first.
  static std::vector<std::string> codes(const ToolResult& result) {
    std::vector<std::string> out;
    for (const auto& f : result.structured->at("findings")) out.push_back(f.at("code").get<std::string>());
    return out;
  }
};

// Answers pause questions with dead air at 0.9 and gives null for others, such as the hook
// question.
nlohmann::json deadAir(const std::string& key, const nlohmann::json&) {
  if (key.starts_with("pause"))
    return {{"type", "choice"}, {"choice", "dead_air"}, {"probabilities", {{"dead_air", 0.9}}}};
  return nullptr;
}

TEST_F(TimelineCheckToolTest, IsListedInTheCoreToolset) {
  const AgentTool* tool = registry().tool("timeline_check");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->toolset, "core");
  EXPECT_TRUE(tool->remote);
  // The fix argument takes both true and an array, as the next test shows, so its schema names no
  // single type.
  EXPECT_FALSE(tool->properties.at("fix").contains("type"));
}

TEST_F(TimelineCheckToolTest, FixingLongPausesIsOneUndoStepInTheOpenEditor) {
  const fs::path project = pausedProject();
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  // The editor is registered under the project's path before the call, so the fix lands in its
  // document and on its undo stack rather than only on disk.
  host.editors[project] = &editor;

  // An empty list chooses no fix: the pause is reported, but there is no fixed entry and no undo
  // step.
  const ToolResult review = check(project, {{"fix", Json::array()}});
  ASSERT_TRUE(review.ok) << review.text;
  EXPECT_EQ(codes(review), std::vector<std::string>{"long_pause"});
  EXPECT_FALSE(review.structured->contains("fixed"));
  EXPECT_EQ(undo.count(), 0);

  const ToolResult fixed = check(project, {{"fix", true}});
  ASSERT_TRUE(fixed.ok) << fixed.text;
  EXPECT_EQ(fixed.structured->at("applied"), 1);
  // The findings of a fixing call are those it started from, so the repaired pause is still listed
  // here.
  EXPECT_EQ(codes(fixed), std::vector<std::string>{"long_pause"});
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText().toStdString(), kFixEditStep);
  // Places the transcript's words in the edited timeline. All four must survive the cut, and the
  // silence shrinks from 3345 to 600 ms.
  const auto words = TimelineCheck::spokenWords(editor.transcript()->words, editor.document()->timeline);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].text, "Hi,");
  EXPECT_EQ(words[3].text, "short.");
  EXPECT_NEAR(words[1].startMs - words[0].endMs, 600, 0.01);

  // The 600 ms left over no longer count as a long pause, so a second fix has nothing to do and
  // adds no step.
  const ToolResult again = check(project, {{"fix", true}});
  EXPECT_TRUE(codes(again).empty());
  EXPECT_EQ(undo.count(), 1);
}

TEST_F(TimelineCheckToolTest, JudgedDeadAirStaysAndAFailingServiceKeepsTheRules) {
  const fs::path project = pausedProject();
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(deadAir));
  useDecisionService(service);
  const ToolResult judged = check(project);
  ASSERT_TRUE(judged.ok) << judged.text;
  ASSERT_EQ(codes(judged), std::vector<std::string>{"long_pause"});
  EXPECT_EQ(judged.structured->at("findings")[0].at("probability"), 0.9);
  // The first request carries both questions together; pause0 is the project's single pause.
  const auto keys = service.requests().at(0).questionKeys();
  EXPECT_EQ(keys, (std::vector<std::string>{"hook", "pause0"}));

  FakeDecisionService refusing;
  // Status 401 stands for a refused key. The rule's own finding must survive it, with the failure
  // added after it as a finding of its own.
  refusing.script([](const DecisionRequest&, int) { return DecisionReply{401, {}, "no", {}}; });
  useDecisionService(refusing);
  const ToolResult failed = check(project);
  EXPECT_EQ(codes(failed), (std::vector<std::string>{"long_pause", "judged_review_failed"}));
  EXPECT_EQ(failed.structured->at("findings")[1].at("message"),
            "The judged checks (hook, on-screen text, pauses) didn't run: " + std::string(kDecisionKeyRefused));
}

TEST_F(TimelineCheckToolTest, AnEditChangedDuringTheJudgedWaitIsNotFixed) {
  const fs::path project = pausedProject();
  FakeDecisionService service;
  // The person cuts the end while the model thinks.
  service.script([project](const DecisionRequest& request, int index) {
    // Runs inside the service's reply, so the saved edit changes after the check has read it and
    // before any fix could be applied.
    EditDocument edit = EditDocument::load(project, Manifest::load(project));
    edit.timeline.segments.back().sourceEndMs -= 500;
    edit.save(project);
    return FakeDecisionService::answering(deadAir)(request, index);
  });
  useDecisionService(service);
  const EditDocument before = savedEdit(project);
  const ToolResult result = check(project, {{"fix", true}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("fixed"), 0);
  EXPECT_EQ(result.structured->at("message"), kEditChangedDuringReview);
  // Exactly the 500 ms cut by the script are gone. Removing the pause as well would have shortened
  // the edit further.
  EXPECT_EQ(savedEdit(project).timeline.durationMs(), before.timeline.durationMs() - 500);
}

TEST_F(TimelineCheckToolTest, ADirectionAddsItsPaceAndAnUnknownOneNothing) {
  const fs::path project = pausedProject();
  FakeDecisionService service;
  // Null for each question leaves the judged part without a verdict, so what remains comes from
  // the rules.
  service.script(FakeDecisionService::answering([](const std::string&, const nlohmann::json&) { return nullptr; }));
  useDecisionService(service);
  EXPECT_EQ(codes(check(project, {{"direction", "nobody"}})), std::vector<std::string>{"long_pause"});
  // 6.4 s is too short for pacing.
  EXPECT_EQ(codes(check(project, {{"direction", "snappy"}})), std::vector<std::string>{"long_pause"});
}

TEST(TimelineFixOrder, MomentlessFixesFirstThenLatestToEarliest) {
  // Builds findings that differ only in their moment and their operation, the two things this test
  // varies.
  const auto at = [](std::optional<double> ms, EditOp op) {
    return TimelineFinding{"c", TimelineFinding::Severity::info, ms, "m", op, std::nullopt};
  };
  const std::vector<TimelineFinding> chosen{
      at(1000, EditOp::DeleteRange{1300, 4000}), at(std::nullopt, EditOp::Delete{{"i1"}}),
      at(9000, EditOp::DeleteRange{9300, 12000}), at(std::nullopt, EditOp::RemoveZoom{"z1"})};
  // Fixes without a moment keep their given order. The others run from the end backwards: deleting
  // 1300 to 4000 first would move the later range 2700 ms earlier, and 9300 to 12000 would then
  // hit the wrong material.
  EXPECT_EQ(fixOrder(chosen), (std::vector<EditOp>{EditOp::Delete{{"i1"}}, EditOp::RemoveZoom{"z1"},
                                                   EditOp::DeleteRange{9300, 12000}, EditOp::DeleteRange{1300, 4000}}));
}

}  // namespace
}  // namespace brevanto::testing
