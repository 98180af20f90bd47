// An outside agent running a take with the whole program on the desktop session,
// through the program's own agent server with the official MCP client
// (tests/support/mcp/delete-request.mjs, one session for a list of calls): it checks
// the setup on a synthetic camera that shows the tests' drawn face, configures the
// recorder, asks to start (the request waits in the floating panel until Allow is
// clicked), marks and stops the take and gets its project, which `brevanto tool`
// then reads from the running program too; it cuts the retakes of a
// take that says its first line twice, open in its editor window, where Ctrl+Z undoes
// the cut in one step, once the person allowed its choice of decision model in the
// panel; and it runs the creator brain's pass, allowed in the panel, on a stand-in
// model server on 127.0.0.1, whose insights land in brain.json. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>

#include "DesktopProgram.h"
#include "FacePicture.h"
#include "app/Folders.h"
#include "app/SingleInstance.h"
#include "app/X11GlobalShortcuts.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/decisions/DecisionClient.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/server/AgentServer.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "chatpanel/AgentApprovalView.h"
#include "compositor/ProjectFixtures.h"
#include "design/BVButton.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/CreatorBrain.h"
#include "model/project/Manifest.h"
#include "support/FakeDecisionService.h"
#include "support/SseStandIn.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SseFixture;

struct Answer {
  std::string tool;
  bool isError = true;
  std::string text;
  Json value() const { return Json::parse(text, nullptr, false); }
};

void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
                          name);
}

class AgentTakeOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
  }

  void launch() {
    startRecording(faceCameraSystem());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  }

  // The agent's calls, in one session, started; its answers are read by `answers`.
  void startAgent(QProcess& agent, const Json& calls) {
    agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                          QString::fromStdString(app().agentServer().localMCPAddress()), "-", "+",
                          QString::fromStdString(calls.dump())});
    ASSERT_TRUE(agent.waitForStarted(10000));
  }
  // What the agent was told, a call at a time, once it has ended.
  std::vector<Answer> answers(QProcess& agent, std::chrono::seconds limit = 60s) {
    EXPECT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, limit)) << "the agent got its answers";
    std::vector<Answer> out;
    for (const QByteArray& line : agent.readAllStandardOutput().split('\n')) {
      const Json said = Json::parse(line.toStdString(), nullptr, false);
      if (said.is_object())
        out.push_back({said.value("tool", std::string()), said.value("isError", true), said.value("text", "")});
    }
    return out;
  }
  std::vector<Answer> callAll(const Json& calls, std::chrono::seconds limit = 60s) {
    QProcess agent;
    startAgent(agent, calls);
    return answers(agent, limit);
  }
  // The same, the person clicking Allow on each of `cards` requests as the panel shows it.
  std::vector<Answer> callAllowing(const Json& calls, int cards) {
    QProcess agent;
    startAgent(agent, calls);
    AgentApprovals& approvals = app().tools().approvals();
    std::string last;
    for (int i = 0; i < cards; ++i) {
      const bool shown = waitFor(
          [&] {
            return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
                   approvals.queue()[0].id != last &&
                   static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() ==
                       approvals.queue()[0].id;
          },
          60s);
      EXPECT_TRUE(shown) << "request " << i + 1 << " is shown in the panel";
      if (!shown) break;
      last = approvals.queue()[0].id;
      allowOnceAtRest(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
    }
    return answers(agent);
  }
};

TEST_F(AgentTakeOnDesktop, AnAgentChecksTheSetupAndRecordsATakeOnceAllowedInThePanel) {
  ASSERT_NO_FATAL_FAILURE(launch());
  RecorderModel& recorder = app().recorder();
  ASSERT_TRUE(waitFor([&] { return !recorder.displays().empty() && !recorder.cameras().empty(); }, 10s));
  const bool countdown = recorder.countdownEnabled();

  QProcess agent;
  // The recorder as agents see it listed: one tool, its `action` naming what to do.
  const auto recorderCall = [](Json arguments) { return Json::array({"recorder", std::move(arguments)}); };
  startAgent(agent, Json::array({
                        recorderCall({{"action", "sources"}}),
                        recorderCall({{"action", "configure"},
                                      {"source", "display"},
                                      {"preset", "compact"},
                                      {"camera", "cam-face"},
                                      {"microphone", "default"},
                                      {"system_audio", false}}),
                        Json::array({"check_setup", {{"seconds", 1}}}),
                        recorderCall({{"action", "start"}, {"countdown", false}}),
                        recorderCall({{"action", "control"}, {"control", "marker"}}),
                        recorderCall({{"action", "stop"}, {"after_seconds", 1}}),
                        recorderCall({{"action", "status"}}),
                    }));

  // The start waits for the person in the floating panel.
  AgentApprovals& approvals = app().tools().approvals();
  ASSERT_TRUE(waitFor(
      [&] {
        return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
               static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
      },
      60s))
      << "the start is shown in the panel";
  AgentApprovalView& view = static_cast<AgentApprovalPanel*>(approvals.panel())->view();
  EXPECT_NE(view.titleText().toStdString().find("Start recording"), std::string::npos)
      << view.titleText().toStdString();
  EXPECT_TRUE(recorder.phase().isIdle()) << "nothing records while the person decides";
  testing::shownAtRest(view);
  QTest::qWait(int(AgentApprovalView::kClickGuard.count()));  // the guard is a span of time
  shoot(*view.window(), "desktop-agent-take-start-request");
  testing::clickHandled(*view.allowButton());

  const std::vector<Answer> said = answers(agent, 90s);
  ASSERT_EQ(said.size(), 7u) << "every call came back";
  for (const Answer& a : said) EXPECT_FALSE(a.isError) << a.tool << ": " << a.text;

  const Json sources = said[0].value();
  ASSERT_TRUE(sources.is_object()) << said[0].text;
  EXPECT_EQ(sources.at("cameras")[0].at("id"), "cam-face");
  EXPECT_EQ(sources.at("cameras")[0].at("kind"), "camera");
  EXPECT_EQ(said[1].value().at("camera"), "Face Camera");

  // The setup as the face camera sees it: the drawn face boxed in the middle.
  const Json setup = said[2].value();
  ASSERT_TRUE(setup.is_object()) << said[2].text;
  ASSERT_EQ(setup.at("cameras").size(), 1u) << setup.dump();
  const Json& seen = setup.at("cameras")[0];
  EXPECT_EQ(seen.at("name"), "Face Camera");
  EXPECT_EQ(seen.at("size"), "1280x720");
  ASSERT_TRUE(seen.contains("face")) << seen.dump();
  EXPECT_NEAR(seen.at("face").at("x").get<double>(), 0.5, 0.1);
  EXPECT_TRUE(setup.at("summary").is_string());
  for (const Json& check : setup.at("checks")) EXPECT_FALSE(check.at("title").get<std::string>().empty());

  EXPECT_EQ(said[3].value().at("phase"), "recording");
  EXPECT_EQ(said[4].value().at("markers"), 1);
  const Json stopped = said[5].value();
  ASSERT_TRUE(stopped.contains("project")) << said[5].text;
  const fs::path project = stopped.at("project").get<std::string>();
  EXPECT_TRUE(fs::is_regular_file(project / ProjectBundle::manifestFile)) << project;
  EXPECT_GT(Manifest::load(project).duration, 0.5);
  EXPECT_TRUE(fs::exists(project / ProjectBundle::cameraFileName(1))) << "the face camera recorded";
  EXPECT_EQ(said[6].value().at("phase"), "idle");
  EXPECT_EQ(said[6].value().at("lastProject"), project.string());
  EXPECT_EQ(recorder.countdownEnabled(), countdown) << "the countdown setting is put back";
  EXPECT_TRUE(waitFor([&] { return !approvals.panel()->isShown(); })) << "the panel hides";

  // `brevanto tool` hands the recorder's tools and the camera check to the running program.
  TerminalBesideProgram terminal(app(), dir / "cli-data");
  const auto fromTerminal = [&](const QString& tool, const QString& arguments) {
    return Json::parse(terminal.tool(tool, arguments), nullptr, false);
  };
  const Json status = fromTerminal("recorder_status", "{}");
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status.value("lastProject", ""), project.string());
  const Json looked = fromTerminal("check_setup", R"({"seconds": 1})");
  ASSERT_TRUE(looked.is_object());
  ASSERT_EQ(looked.at("cameras").size(), 1u) << looked.dump();
  EXPECT_TRUE(looked.at("cameras")[0].contains("face"));
}

// The first line said twice, then a last one: sentences 0 (from 1.0 s), 1 (from 3.0 s)
// and 2 (from 5.2 s), each word 200 ms.
const std::vector<std::string> kTwice{"so today we bake bread", "so today we bake bread properly",
                                      "that is all for now"};

TEST_F(AgentTakeOnDesktop, CutRetakesIsOneStepInTheOpenEditorThatCtrlZUndoes) {
  // A 10 s take in the library that says its first line twice.
  const fs::path project = dir / "Videos" / "Brevanto" / "Bread.brevn";
  const Manifest m = testing::takeManifest(320, 180, {ProjectBundle::Track::screen}, 10);
  testing::writeProject(project, m, testing::plainEdit(m, {testing::seg("s1", 0, 10000)}));
  testing::makeMovie(project / "screen.mov", testing::solidSource("305070", 320, 180), 300);
  Transcript spoken;
  spoken.locale = "en-US";
  spoken.words = testing::spokenSentences(kTwice, 1000);
  spoken.save(project);
  // A self-hosted decision model on 127.0.0.1, sure that the first reading can go and
  // that nothing is a false start.
  testing::FakeDecisionService judge;
  judge.script(testing::FakeDecisionService::answering([](const std::string& key, const nlohmann::json&) {
    return Json{{"type", "noul"}, {"noul", key == "r0-1" ? 0.9 : 0.0}};
  }));

  ASSERT_NO_FATAL_FAILURE(launch());
  app().openProject(project);
  QWidget* window = program->windows().window(SceneID::editor, project);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  EditorModel& model = editor->model();
  ASSERT_TRUE(waitFor([&] { return model.document() && model.transcript(); }));
  const auto before = model.document()->timeline.segments;
  const int stepsBefore = editor->undoStack().index();

  // The decision model is the person's setting: the agent's choice waits for their Allow.
  const std::vector<Answer> said = callAllowing(
      Json::array({Json::array({"decision_model", {{"provider", "teyo"}, {"teyo_endpoint", judge.address()}}}),
                   Json::array({"cut_retakes", {{"project", project.string()}}})}),
      1);
  ASSERT_EQ(said.size(), 2u);
  ASSERT_FALSE(said[0].isError) << said[0].text;
  EXPECT_EQ(said[0].value().at("ready"), true) << said[0].text;
  EXPECT_EQ(app().settings().text(decision_settings::endpoint, ""), judge.address())
      << "the agent's choice is the Settings window's";
  ASSERT_FALSE(said[1].isError) << said[1].text;
  const Json cut = said[1].value();
  ASSERT_TRUE(cut.is_object()) << said[1].text;
  ASSERT_EQ(cut.at("cut").size(), 1u) << cut.dump();
  EXPECT_EQ(cut.at("cut")[0].at("kind"), "retake");
  EXPECT_EQ(cut.at("cut")[0].at("fromSeconds"), 1.0) << "the first reading goes, the last stays";

  // One step in the window's own undo list, the edit without the first reading.
  QUndoStack& undo = editor->undoStack();
  ASSERT_TRUE(waitFor([&] { return undo.index() == stepsBefore + 1; }));
  EXPECT_EQ(undo.undoText(), "Cut Retakes");
  const auto after = model.document()->timeline.segments;
  EXPECT_NE(after, before);
  const bool firstReadingPlays = std::ranges::any_of(
      after, [](const Timeline::Segment& s) { return s.sourceStartMs < 2000 && s.sourceEndMs > 1200; });
  EXPECT_FALSE(firstReadingPlays) << "the first reading is cut";
  const bool lastReadingPlays = std::ranges::any_of(
      after, [](const Timeline::Segment& s) { return s.sourceStartMs <= 3000 && s.sourceEndMs >= 4400; });
  EXPECT_TRUE(lastReadingPlays) << "the last reading stays";
  testing::bringToFront(*window);
  shoot(*window, "desktop-agent-cut-retakes");

  // Ctrl+Z in the window brings the whole cut back at once.
  testing::clickHandled(*editor->playerSurface());
  testing::keyHandled("ctrl+z");
  ASSERT_TRUE(waitFor([&] { return undo.index() == stepsBefore; }));
  EXPECT_EQ(model.document()->timeline.segments, before);
  shoot(*window, "desktop-agent-cut-retakes-undone");
}

TEST_F(AgentTakeOnDesktop, RunBrainAsksTheStandInModelAndFillsBrainJson) {
  // The example take in the library, not yet in the brain.
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  copyExampleProject(project);

  // The assistant's model (and so the brain's) is a server on this computer.
  testing::SseStandIn server;
  LLMProviderSettings chosen;
  chosen.preset = LLMProviderPreset::thisMac;
  chosen.baseURL = server.address("/v1");
  chosen.modelId = "local-brain";
  chosen.save(*settings);
  // The take's digest, five insights, then a reply that is not the insights' JSON.
  server.script({SseFixture::chatAnswer(R"({"summary":"A tour of the editor.","kind":"demo","topics":["editing"]})"),
                 SseFixture::chatAnswer(
                     R"({"insights":["Tours run short.","","Demos open on the editor.","Words drive the cut.",)"
                     R"("Endings thank the viewer.","Five is too many."]})"),
                 SseFixture::chatAnswer("Some thoughts: keep going.")});

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(waitFor([&] { return !app().library().projects().empty(); }));
  // A pass replaces the insights every assistant reads: each waits for the person's Allow.
  const std::vector<Answer> said = callAllowing(Json::array({
                                                    Json::array({"brain", {{"action", "run"}, {"runtime", "builtin"}}}),
                                                    Json::array({"brain", {{"action", "run"}, {"runtime", "builtin"}}}),
                                                }),
                                                2);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_FALSE(said[0].isError) << said[0].text;
  EXPECT_EQ(said[0].text, "Indexed 1 new take. Saved 3 insights.");
  EXPECT_TRUE(said[1].isError);
  EXPECT_EQ(said[1].text, "The brain's model sent insights Brevanto couldn't read.");

  const fs::path brainFile = dir / "support" / "brain.json";
  ASSERT_TRUE(fs::exists(brainFile));
  const auto jq = [&](const std::string& filter) { return brevanto::run({"jq", "-r", filter, brainFile.string()}); };
  EXPECT_EQ(jq(".takes | length"), "1");
  EXPECT_EQ(jq(".takes[0].id"), project.string());
  EXPECT_EQ(jq(".takes[0].summary"), "A tour of the editor.");
  EXPECT_EQ(jq(".insights | join(\"|\")"), "Tours run short.|Demos open on the editor.|Words drive the cut.")
      << "three kept, the malformed reply stores nothing";
  EXPECT_NE(jq(".runLog[-1]").find(" builtin: failed, "), std::string::npos) << jq(".runLog[-1]");
  EXPECT_NE(jq(".runLog[-2]").find(" builtin: indexed 1; "), std::string::npos) << jq(".runLog[-2]");
  EXPECT_NE(jq(".lastRun"), "null");

  // The pass asked the stand-in for the take's digest, then for insights twice.
  std::vector<Json> insightQuestions;
  for (const auto& request : server.requests()) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains("response_format") &&
        body["response_format"]["json_schema"].value("name", "") == "brain_insights")
      insightQuestions.push_back(body);
  }
  ASSERT_EQ(insightQuestions.size(), 2u);
  EXPECT_EQ(insightQuestions[0].at("model"), "local-brain");
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace brevanto
