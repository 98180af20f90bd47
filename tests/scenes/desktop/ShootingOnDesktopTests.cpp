// Guided filming as a new person meets it on a desktop session of its own, with a
// synthetic face camera and PulseAudio's sine microphone: a saved shoot's row on the
// start screen opens its plan, Start shooting turns the sheet into the shooting
// view, Return records the first shot and Return keeps it, the second is recorded
// and retaken with R, then an outside agent with the official MCP client sets the
// shot up with next_shot, records it with the recorder tools (allowed in the
// floating panel), keeps it with shot_done and reads shoot_status and shoot_report,
// which agree with the view; the last shot is skipped, `brevanto tool` reads the
// status and ends the shoot, and the shoot's file (jq) and each take (ffprobe) are
// checked. Screenshots of each stage go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>

#include "DesktopProgram.h"
#include "FacePicture.h"
#include "app/Folders.h"
#include "app/SingleInstance.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "chatpanel/AgentApprovalView.h"
#include "design/BVButton.h"
#include "director/DirectorModel.h"
#include "director/ShootSession.h"
#include "director/views/DirectorSheet.h"
#include "director/views/ShootingView.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "editor/inspector/SessionCard.h"
#include "foundation/Json.h"
#include "home/DirectorShelf.h"
#include "home/HomeView.h"
#include "prompter/PrompterModel.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Stage = ShootSession::Stage;

ShootShot cameraShot(std::string id, std::string title, std::string lines) {
  ShootShot s;
  s.id = std::move(id);
  s.title = std::move(title);
  s.source = "camera";
  s.lines = std::move(lines);
  s.seconds = 4;
  s.spec =
      ShotSpec{.source = "camera", .size = ShotSize::mcu, .eyeline = "lens", .camera = "A", .locationRole = "desk"};
  return s;
}

class ShootingOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
  }

  void launch() {
    startRecording(faceCameraSystem());
    if (HasFatalFailure()) return;
    RecorderModel& recorder = app().recorder();
    recorder.setCountdownEnabled(false);
    recorder.setCaptureSystemAudio(false);
    ASSERT_TRUE(waitFor(
        [&] {
          return !recorder.displays().empty() && !recorder.cameras().empty() &&
                 std::ranges::any_of(recorder.microphones(), [](const auto& m) { return m.id == "sine"; });
        },
        30s));
    recorder.setMicrophoneID("sine");
    recorder.setCaptureMicrophone(true);
    ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }, 30s)) << "the agent server";
  }
  // One call as an outside agent; its answer as JSON (a failure is reported).
  Json agent(const std::string& tool, const Json& arguments,
             const std::function<void(AgentApprovalView&)>& respond = {}) {
    const AgentAnswer said = askAsAgent(app(), "-", tool, arguments, respond);
    EXPECT_FALSE(said.isError) << tool << ": " << said.text;
    return Json::parse(said.text, nullptr, false);
  }

  // A key pressed on the shooting view, once the person has clicked into it.
  void press(ShootingView& view, const std::string& key) {
    testing::clickHandled(*view.titleLabel());
    testing::hands::key(key);
  }

  // Records one take from the shooting view: Return, a moment, Stop, until it is in review.
  void recordTake(ShootingView& view, const std::string& name) {
    ShootSession& session = app().shooting();
    RecorderModel& recorder = app().recorder();
    press(view, "Return");
    ASSERT_TRUE(waitFor([&] { return session.stage().kind == Stage::Kind::recording; }, 30s))
        << recorder.errorMessage().value_or("the take did not start");
    ASSERT_TRUE(waitFor([&] { return recorder.stats().elapsed > 2s; }, 30s));
    shoot(*view.window(), name + "-recording");
    BVButton* stop = view.controls()->findChild<BVButton*>(QStringLiteral("stopTake"));
    ASSERT_TRUE(stop);
    testing::clickHandled(*stop);
    ASSERT_TRUE(waitFor([&] { return session.stage().kind == Stage::Kind::review; }, 60s))
        << recorder.errorMessage().value_or("the take was not filed");
    ASSERT_TRUE(waitFor([&] { return recorder.phase().isIdle(); }, 30s));
    shoot(*view.window(), name + "-review");
  }
};

TEST_F(ShootingOnDesktop, AShootIsFilmedShotByShotFromTheViewAndByAnAgent) {
  launch();
  if (HasFatalFailure()) return;
  Shoot planned;
  planned.id = "launch";
  planned.title = "Brightly launch";
  planned.seconds = 12;
  planned.answers.devices = {"mac"};
  planned.shots = {cameraShot("s01", "Hook", "Hi, I'm Ada. Brightly writes your meeting notes."),
                   cameraShot("s02", "Proof", "It saved our team an hour a day."),
                   cameraShot("s03", "Call", "Try it free at brightly.app.")};
  planned.save(app().director().folder());
  app().director().reload();

  QWidget& window = *mainWindow();
  testing::bringToFront(window);
  HomeView& home = *window.findChild<HomeView*>();
  DirectorShelf& shelf = *home.directorShelf();
  ASSERT_TRUE(waitFor([&] { return !shelf.rows().empty(); }, 10s)) << "the shoot is on the shelf";
  testing::shownAtRest(window);  // the rows laid out where they will stay
  ShootRow& row = *shelf.rows().front();
  for (QWidget* up = row.parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(&row, 0, 40);
  testing::shownAtRest(window);
  testing::clickHandled(row);
  ASSERT_TRUE(waitFor([&] { return home.directorSheet() && home.directorSheet()->isVisible(); }, 10s));
  DirectorSheet& sheet = *home.directorSheet();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, 10000));
  ASSERT_EQ(sheet.screen(), DirectorSheet::Screen::plan);
  shoot(sheet, "desktop-shooting-plan");

  // Start shooting: the sheet films the plan in the order shown.
  ASSERT_TRUE(sheet.planView()->shootButton()->isEnabled());
  testing::clickHandled(*sheet.planView()->shootButton());
  ASSERT_TRUE(waitFor([&] { return sheet.screen() == DirectorSheet::Screen::shooting; }, 10s));
  ShootingView& view = *sheet.shootingView();
  ShootSession& session = app().shooting();
  EXPECT_EQ(session.shotID(), "s01");
  EXPECT_EQ(app().recorder().cameraID(), "cam-face") << "the shot's camera is on the recorder";
  EXPECT_EQ(app().prompter().script(), app().director().folder() / "launch" / "s01.md");
  shoot(sheet, "desktop-shooting-ready");

  // Record with Return, keep with Return.
  recordTake(view, "desktop-shooting-s01");
  if (HasFatalFailure()) return;
  press(view, "Return");
  ASSERT_TRUE(waitFor([&] { return session.shotID() == std::optional<std::string>("s02"); }, 10s));

  // The second shot, retaken with R.
  recordTake(view, "desktop-shooting-s02");
  if (HasFatalFailure()) return;
  press(view, "r");
  ASSERT_TRUE(waitFor([&] { return session.stage() == Stage::ready(); }, 10s));
  EXPECT_EQ(session.shotID(), "s02");
  EXPECT_EQ(session.takeLabel(), "s02 \u00B7 take 2");
  shoot(sheet, "desktop-shooting-retake");

  // An agent sets the shot up, records it with the recorder tools and keeps it.
  const Json next = agent("shots", {{"action", "next"}, {"shoot", "launch"}, {"shot", "s02"}});
  EXPECT_EQ(next.value("slate", ""), "s02 \u00B7 take 2");
  EXPECT_EQ(next.value("position", ""), "Shot 2 of 3");
  EXPECT_EQ(next["cameras"], (Json{{"A", "Face Camera"}}));
  const Json started = agent("recorder", {{"action", "start"}, {"countdown", false}},
                             [](AgentApprovalView& panel) { allowOnceAtRest(panel); });
  EXPECT_EQ(started.value("phase", ""), "recording");
  const Json stopped = agent("recorder", {{"action", "stop"}, {"after_seconds", 2}});
  const std::string agentTake = stopped.value("project", "");
  ASSERT_FALSE(agentTake.empty()) << stopped.dump();
  ASSERT_TRUE(waitFor([&] { return session.stage().kind == Stage::Kind::review; }, 60s));
  EXPECT_EQ(session.stage(), Stage::review(2, agentTake)) << "the agent's take is the shot's second";
  shoot(sheet, "desktop-shooting-agent-take");

  const Json done = agent(
      "shots", {{"action", "done"}, {"shoot", "launch"}, {"shot", "s02"}, {"recording", agentTake}, {"good", true}});
  EXPECT_EQ(done.value("take", 0), 2) << "the take the session filed, judged, not added again";
  EXPECT_EQ(done.value("kept", false), true);
  ASSERT_TRUE(waitFor([&] { return session.shotID() == std::optional<std::string>("s03"); }, 10s));
  const Json status = agent("director", {{"action", "status"}});
  EXPECT_EQ(status.value("shooting", false), true);
  EXPECT_EQ(status["shot"].value("id", ""), "s03");
  EXPECT_EQ(status.value("slate", ""), session.takeLabel().value_or("")) << "as the view's slate shows it";
  EXPECT_EQ(status.value("position", ""), "Shot 3 of 3");
  EXPECT_EQ(status.value("kept", 0), 2);
  EXPECT_EQ(view.statusLabel()->text().toStdString(), "Shot 3 of 3 \u00B7 2 recorded \u00B7 2 kept \u00B7 1 to go");
  const Json report = agent("director", {{"action", "report"}, {"shoot", "launch"}});
  EXPECT_EQ(report["recorded"], (Json{"s01", "s02"}));
  EXPECT_EQ(report["missing"], (Json{"s03"}));
  EXPECT_EQ(report.value("ready", true), false);

  // The last shot is skipped: every shot is done.
  BVButton* skip = view.controls()->findChild<BVButton*>(QStringLiteral("skipShot"));
  ASSERT_TRUE(skip);
  testing::clickHandled(*skip);
  ASSERT_TRUE(waitFor([&] { return session.stage() == Stage::done(); }, 10s));
  shoot(sheet, "desktop-shooting-done");

  // `brevanto tool` asks the running program.
  TerminalBesideProgram terminal(app(), dir / "cli-data");
  const Json terminalStatus = Json::parse(terminal.tool("shoot_status", "{}"), nullptr, false);
  EXPECT_EQ(terminalStatus["stage"], (Json{{"stage", "done"}}));
  EXPECT_EQ(terminalStatus.value("skipped", 0), 1);
  EXPECT_NE(terminal.tool("end_shooting", "{}").find("Shooting ended."), std::string::npos);
  ASSERT_TRUE(waitFor([&] { return sheet.screen() == DirectorSheet::Screen::plan; }, 10s))
      << "the sheet shows the plan again";
  EXPECT_EQ(session.shootID(), std::nullopt);

  // The shoot's file, as jq reads it, and each take's recording, as ffprobe reads it.
  const fs::path file = Shoot::fileURL("launch", app().director().folder());
  const auto jq = [&](const std::string& filter) {
    return testing::runCommand({"jq", "-c", filter, file.string()}, 20s).out;
  };
  EXPECT_EQ(jq("[.shots[].status]"), "[\"picked\",\"picked\",\"skipped\"]\n");
  EXPECT_EQ(jq("[.shots[] | [.takes[].number]]"), "[[1],[1,2],[]]\n");
  EXPECT_EQ(jq("[.shots[] | [.takes[].good]]"), "[[true],[false,true],[]]\n");
  EXPECT_EQ(jq("[.shots[].picked]"), "[0,1,null]\n");
  EXPECT_EQ(jq(".shots[0].takes[0].roles"), "{\"A\":\"Face Camera\"}\n");
  // Each take was slated as it began; the slate's time was read back from its events.
  EXPECT_EQ(jq("[.shots[] | .takes[] | .slateMs != null]"), "[true,true,true]\n");
  const Shoot filmed = *Shoot::load(file);
  for (const auto& shot : filmed.shots)
    for (const auto& take : shot.takes) {
      const auto probe = testing::runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                              "csv=p=0", (fs::path(take.project) / "screen.mov").string()},
                                             30s);
      EXPECT_EQ(probe.status, 0) << take.project;
      EXPECT_GT(std::atof(probe.out.c_str()), 1.0) << take.project << " records";
    }
}

// The person's way from the last take to the cut: the end panel's "Assemble the cut"
// asks assemble_shoot, filming ends, the sheet closes and the new project opens in
// the editor with its session card; the card's Apply lands the cut, Space plays it,
// and `brevanto versions` lists the shapes saved beside it.
TEST_F(ShootingOnDesktop, TheEndPanelAssemblesTheCutAndOpensItInTheEditor) {
  launch();
  if (HasFatalFailure()) return;
  Shoot planned;
  planned.id = "teaser";
  planned.title = "Brightly teaser";
  planned.seconds = 4;
  planned.answers.devices = {"mac"};
  planned.shots = {cameraShot("s01", "Hook", "Brightly writes your meeting notes.")};
  planned.save(app().director().folder());
  app().director().reload();

  QWidget& window = *mainWindow();
  testing::bringToFront(window);
  HomeView& home = *window.findChild<HomeView*>();
  DirectorShelf& shelf = *home.directorShelf();
  ASSERT_TRUE(waitFor([&] { return !shelf.rows().empty(); }, 10s)) << "the shoot is on the shelf";
  testing::shownAtRest(window);
  ShootRow& row = *shelf.rows().front();
  for (QWidget* up = row.parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(&row, 0, 40);
  testing::shownAtRest(window);
  testing::clickHandled(row);
  ASSERT_TRUE(waitFor([&] { return home.directorSheet() && home.directorSheet()->isVisible(); }, 10s));
  QPointer<DirectorSheet> sheet = home.directorSheet();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.data(), 10000));
  testing::clickHandled(*sheet->planView()->shootButton());
  ASSERT_TRUE(waitFor([&] { return sheet->screen() == DirectorSheet::Screen::shooting; }, 10s));
  ShootingView& view = *sheet->shootingView();
  ShootSession& session = app().shooting();
  ASSERT_TRUE(waitFor([&] { return app().recorder().cameraID() == "cam-face"; }, 10s)) << "the shot's camera";
  shoot(*sheet, "desktop-assemble-ready");

  // The one shot recorded and kept: the end panel offers the cut.
  recordTake(view, "desktop-assemble-s01");
  if (HasFatalFailure()) return;
  press(view, "Return");
  ASSERT_TRUE(waitFor([&] { return session.stage() == Stage::done(); }, 10s));
  ASSERT_TRUE(waitFor([&] { return view.endPanel()->isVisible(); }, 10s));
  EXPECT_EQ(view.assembleButton()->text(), "Assemble the cut");
  shoot(*sheet, "desktop-assemble-end-panel");

  testing::clickHandled(*view.assembleButton());
  const fs::path file = Shoot::fileURL("teaser", app().director().folder());
  std::optional<std::string> cut;
  QWidget* editor = nullptr;
  ASSERT_TRUE(waitFor(
      [&] {
        if (!sheet || !sheet->isVisible()) {
          if (!cut)
            if (const auto saved = Shoot::load(file)) cut = saved->project;
          if (cut) editor = program->windows().window(SceneID::editor, fs::path(*cut));
        }
        return editor && editor->isVisible();
      },
      120s))
      << (sheet && sheet->shootingView() && sheet->shootingView()->assembleNote()
              ? *sheet->shootingView()->assembleNote()
              : std::string("the cut did not open"));
  EXPECT_EQ(session.shootID(), std::nullopt) << "filming ended";
  EXPECT_TRUE(fs::exists(fs::path(*cut) / "manifest.json")) << *cut;
  EXPECT_NE(*cut, Shoot::load(file)->shots[0].takes[0].project) << "a new project, not the take";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
  EditorView* cutView = editor->findChild<EditorView*>();
  ASSERT_NE(cutView, nullptr);
  SessionCard* review = cutView->sessionCard();
  ASSERT_TRUE(waitFor([&] { return review->shows(); }, 20s)) << "the cut waits in its session for review";
  EXPECT_EQ(review->title()->text().toStdString(), "Director: Brightly teaser");
  testing::shownAtRest(*editor);
  shoot(*editor, "desktop-assemble-editor");

  // Applied from the card: the session closes and the editor holds the cut.
  const fs::path cutFolder = *cut;
  testing::clickHandled(*review->applyButton());
  ASSERT_TRUE(waitFor([&] { return !app().drafts().find(cutFolder.string()) && !review->shows(); }, 20s))
      << "the session is applied";
  EditorModel& model = cutView->model();
  ASSERT_TRUE(model.document());
  EXPECT_FALSE(model.document()->timeline.segments.empty());
  testing::shownAtRest(*editor);
  shoot(*editor, "desktop-assemble-applied");

  // The cut plays from its start.
  testing::clickHandled(*cutView->playerSurface());
  testing::keyHandled("space");
  ASSERT_TRUE(waitFor([&] { return model.isPlaying(); }, 10s)) << "Space plays the cut";
  const double from = model.currentTimeMs();
  waitFor([&] { return !model.isPlaying() || model.currentTimeMs() > from + 1500; }, 20s);
  EXPECT_GT(model.currentTimeMs(), from + 500) << "the playhead moves";
  shoot(*editor, "desktop-assemble-playing");
  if (model.isPlaying()) testing::keyHandled("space");
  ASSERT_TRUE(waitFor([&] { return !model.isPlaying(); }, 10s));

  // The other shapes were saved beside it, as `brevanto versions` lists them.
  const auto versions = testing::runCommand({BV_PROGRAM, "versions", cutFolder.string()}, 60s);
  EXPECT_EQ(versions.status, 0) << versions.err;
  EXPECT_NE(versions.out.find("Versions: 2"), std::string::npos) << versions.out;
  EXPECT_NE(versions.out.find("\"9:16\""), std::string::npos) << versions.out;
  EXPECT_NE(versions.out.find("\"4:5\""), std::string::npos) << versions.out;
}

}  // namespace
}  // namespace brevanto
