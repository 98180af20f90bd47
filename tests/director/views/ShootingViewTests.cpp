// The shooting view on the offscreen platform, over a session on stand-in devices:
// its texts, the buttons of each stage, the key table, the shot list, the plan
// screen's Start shooting and the sheet switching to guided filming, with
// screenshots of each stage.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>

#include "design/BVButton.h"
#include "director/DirectorModel.h"
#include "director/views/DirectorSheet.h"
#include "director/views/ShootingView.h"
#include "foundation/Json.h"
#include "support/FakeShootPorts.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Every shot built here has a full spec and 8.4 seconds, so a test that needs a bare shot resets
// those fields itself. The source is copied into the shot before it is moved into the spec; in the
// other order the shot's own source would be read after the move. The title likewise reads s.id,
// since id has already been moved from.
ShootShot shot(std::string id, std::string source, std::optional<std::string> place, std::string lines) {
  ShootShot s;
  s.id = std::move(id);
  s.title = "Shot " + s.id;
  s.source = source;
  s.lines = std::move(lines);
  s.seconds = 8.4;
  s.spec = ShotSpec{.source = std::move(source),
                    .size = ShotSize::mcu,
                    .angle = "eye",
                    .movement = "push-in",
                    .camera = "A",
                    .locationRole = std::move(place)};
  return s;
}

// The tests lean on this mix: two camera shots with lines in the office, then a screen shot at the
// desk without any. That makes s02 the last shot in the office and s03 the one that shows the text
// for missing lines. The id "launch" is also what the sheet and the assembly requests are checked
// against.
Shoot shoot() {
  Shoot s;
  s.id = "launch";
  s.title = "Launch video";
  s.answers.devices = {"mac"};
  s.shots = {shot("s01", "camera", "office", "Hi, I'm Ada. We built the fastest way to file receipts."),
             shot("s02", "camera", "office", "It takes one photo."), shot("s03", "screen", "desk", "")};
  return s;
}

std::vector<std::string> texts(const std::vector<BVButton*>& buttons) {
  std::vector<std::string> out;
  for (auto* b : buttons) out.push_back(b->text().toStdString());
  return out;
}

TEST(ShootingViewTexts, StatusSubtitlesLinesRolesAndChips) {
  Shoot s = shoot();
  s.shots[0].status = ShootShot::Status::picked;
  s.shots[0].takes = {{.project = "/1", .number = 1}, {.project = "/2", .number = 2}, {.project = "/3", .number = 3}};
  // picked is an index into takes, not a take number: index 1 is the take numbered 2, which is why
  // the row below reads "kept 2".
  s.shots[0].picked = 1;
  s.shots[1].status = ShootShot::Status::picked;
  s.shots[1].takes = {{.project = "/4", .number = 1}};
  s.shots[1].picked = 0;
  // With s01 and s02 picked and s03 untouched, two shots are recorded, two kept and one is still
  // to go. The hint about leaving appears because s02 is the last office shot in story order.
  EXPECT_EQ(ShootingView::statusLine(s, "s02", Shoot::QueueOrder::story),
            "Shot 2 of 3 \u00B7 2 recorded \u00B7 2 kept \u00B7 1 to go \u00B7 you can leave the office");
  // The counts stay as they were, because the current shot still counts as one to go. The hint is
  // gone, as the desk has no later shot and the office is already behind.
  EXPECT_EQ(ShootingView::statusLine(s, "s03", Shoot::QueueOrder::story),
            "Shot 3 of 3 \u00B7 2 recorded \u00B7 2 kept \u00B7 1 to go");

  // The rows cover what a subtitle falls back on: takes come first, then the place when there are
  // none, then "no takes" when there is no place either. A single take stays "1 take" even when it
  // is the kept one, since there is nothing to tell it apart from.
  const struct {
    ShootShot shot;
    std::string subtitle;
  } rows[] = {
      {s.shots[0], "3 takes \u00B7 kept 2"},
      {s.shots[2], "at the desk"},
      {[] {
         ShootShot one = shot("x", "camera", std::nullopt, "");
         one.spec.reset();
         return one;
       }(),
       "no takes"},
      {[] {
         ShootShot one = shot("y", "camera", std::nullopt, "");
         one.takes = {{.project = "/y"}};
         one.picked = 0;
         return one;
       }(),
       "1 take"},
  };
  for (const auto& row : rows) EXPECT_EQ(ShootingView::rowSubtitle(row.shot), row.subtitle) << row.shot.id;

  // Empty lines read differently by source: for a camera shot they mean silence, for a screen shot
  // they are still to be written.
  EXPECT_EQ(ShootingView::linesText(shot("a", "camera", std::nullopt, "")), "No lines: a silent shot.");
  EXPECT_EQ(ShootingView::linesText(shot("a", "screen", std::nullopt, "")), "No lines yet.");
  // B is given first and A still comes out first, so the text follows the role letters rather than
  // the order of writing.
  EXPECT_EQ(ShootingView::rolesText({{"B", "Phone"}, {"A", "Built-in"}}), "A \u00B7 Built-in   B \u00B7 Phone");
  // The 8.4 seconds show as a whole "8 s". The movement's label is taken from shotCodeLabel, so
  // this line holds when its wording changes.
  EXPECT_EQ(ShootingView::framingChips(s.shots[0]),
            (std::vector<std::string>{"Medium close-up", "Eye level", shotCodeLabel("push-in"), "8 s"}));
  ShootShot bare = shot("b", "camera", std::nullopt, "");
  bare.spec.reset();
  bare.seconds.reset();
  // Without a spec or seconds there are no chips at all, not even empty ones.
  EXPECT_TRUE(ShootingView::framingChips(bare).empty());
  EXPECT_EQ(ShootingView::recordLabel(std::nullopt), "Record take 1");
  EXPECT_EQ(ShootingView::stageHint(ShootSession::Stage::review(2, "/p")),
            "Return keeps \u00B7 R retakes \u00B7 \u2192 next");
  EXPECT_EQ(ShootingView::stageHint(ShootSession::Stage::recording(2)), "\u2303\u2325R stops");
  EXPECT_EQ(ShootingView::stageHint(ShootSession::Stage::done()), "");
}

class ShootingViewTest : public ::testing::Test {
 protected:
  // Widgets need a QApplication, so it is ensured before a test builds a view. The shoot is saved
  // before the reload so that the director finds it in its folder.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    ports.cameras = {{"cam1", "Integrated Camera"}};
    shoot().save(director.folder());
    director.reload();
  }
  // Plays one whole take as the recorder would: the flags change first, then the session is told,
  // so it reads the new state. The bundle exists on disk before addTake gets its path. Each take
  // in a test needs its own name, or two takes would share one path.
  void record(const std::string& name) {
    ports.idle = false;
    ports.recording = true;
    session.recordingStarted();
    ports.idle = true;
    ports.recording = false;
    const auto bundle = std::filesystem::path(dir.path().toStdString()) / (name + ".brevn");
    std::filesystem::create_directories(bundle);
    session.addTake(bundle);
    session.recorderPhaseChanged();
  }
  // sendEvent delivers at once, so the effect of the key can be checked on the next line. A key
  // event starts out accepted and a widget that has no use for it ignores it; false therefore
  // means the view left the key alone.
  bool key(ShootingView& view, int code) {
    QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
  }

  QTemporaryDir dir;
  // The order of these members matters: the director's folder lies inside dir and the session is
  // given a pointer to the director, so each must be built before the one that uses it.
  DirectorModel director{std::filesystem::path(dir.path().toStdString()) / "Shoots", {}};
  ShootSession session{&director};
  testing::FakeShootPorts ports;
};

// One session is walked from the first shot to the end, and each block starts from the stage the
// previous one left. Moving a block changes the shot, the take number and the buttons that the
// later ones expect.
TEST_F(ShootingViewTest, EachStageItsButtonsAndKeys) {
  session.start(shoot(), Shoot::QueueOrder::story, std::nullopt, ports);
  std::vector<std::filesystem::path> watched;
  ShootingView view(session, ports, [&](const std::filesystem::path& p) { watched.push_back(p); }, {});
  view.resize(1080, 720);
  EXPECT_EQ(view.titleLabel()->text(), "Launch video");
  EXPECT_EQ(texts(view.stageButtonWidgets()), (std::vector<std::string>{"Record take 1", "Skip shot"}));
  // The cameras' roles after their symbol, the roles' own text alone.
  ASSERT_FALSE(session.assignment().roles.empty());
  const auto* roles = view.findChild<QLabel*>(QStringLiteral("cameraRoles"));
  ASSERT_TRUE(roles);
  EXPECT_EQ(roles->text().toStdString(), ShootingView::rolesText(session.assignment().roles));
  EXPECT_TRUE(roles->parentWidget()->findChild<QLabel*>(QStringLiteral("symbol:video")));
  testing::saveScreenshot(view, "shooting-ready");

  // Counting down: Return is not taken, the record button and the way out are off.
  ports.idle = false;
  session.recorderPhaseChanged();
  EXPECT_FALSE(view.stageButtonWidgets()[0]->isEnabled());
  EXPECT_FALSE(view.endButton()->isEnabled());
  EXPECT_FALSE(key(view, Qt::Key_Return));
  EXPECT_EQ(ports.toggles, 0);
  ports.idle = true;
  session.recorderPhaseChanged();
  EXPECT_TRUE(key(view, Qt::Key_Return));
  EXPECT_EQ(ports.toggles, 1) << "Return records";

  ports.recording = true;
  ports.idle = false;
  session.recordingStarted();
  EXPECT_EQ(texts(view.stageButtonWidgets()), (std::vector<std::string>{"Stop"}));
  EXPECT_FALSE(key(view, Qt::Key_Return)) << "not taken while recording";
  testing::saveScreenshot(view, "shooting-recording");
  ports.recording = false;
  ports.idle = true;
  // The first take is played step by step instead of through record(), so that the buttons and
  // keys can be checked while the recording is still running.
  const auto take = std::filesystem::path(dir.path().toStdString()) / "one.brevn";
  std::filesystem::create_directories(take);
  session.addTake(take);
  EXPECT_EQ(texts(view.stageButtonWidgets()), (std::vector<std::string>{"Keep take 1", "Retake", "Next", "Watch"}));
  testing::saveScreenshot(view, "shooting-review");
  // The fourth button is Watch, and it must hand over the path of the take under review.
  view.stageButtonWidgets()[3]->click();
  EXPECT_EQ(watched, (std::vector<std::filesystem::path>{take}));

  // R: a retake on the same shot.
  EXPECT_TRUE(key(view, Qt::Key_R));
  EXPECT_EQ(session.shotID(), "s01");
  EXPECT_EQ(session.stage(), ShootSession::Stage::ready());
  // The first take stays on the shot after a retake, so the next one is number 2.
  EXPECT_EQ(texts(view.stageButtonWidgets())[0], "Record take 2");
  EXPECT_FALSE(key(view, Qt::Key_R)) << "R does nothing while ready";
  EXPECT_FALSE(key(view, Qt::Key_Right));

  // Return keeps and moves on; the list shows the kept take.
  record("two");
  EXPECT_TRUE(key(view, Qt::Key_Return));
  EXPECT_EQ(session.shotID(), "s02");
  const auto subtitles = view.shotList()->findChildren<QLabel*>(QStringLiteral("rowSubtitle"));
  ASSERT_FALSE(subtitles.empty());
  EXPECT_EQ(subtitles[0]->text().toStdString(), "2 takes \u00B7 kept 2");
  // → moves on leaving the take unjudged.
  record("three");
  // s02 now has a take but no kept one, and filming still moves on to s03.
  EXPECT_TRUE(key(view, Qt::Key_Right));
  EXPECT_EQ(session.shotID(), "s03");
  EXPECT_EQ(view.linesLabel()->text(), "No lines yet.");
  // Skip the last one: every shot is done, the end panel shows.
  view.stageButtonWidgets()[1]->click();
  EXPECT_EQ(session.stage(), ShootSession::Stage::done());
  EXPECT_TRUE(view.stageButtonWidgets().empty());
  EXPECT_FALSE(key(view, Qt::Key_Return));
  testing::saveScreenshot(view, "shooting-done");
  // The close callback was left empty for this view, so the click is checked through the session,
  // which must no longer hold a shoot.
  view.endButton()->click();
  EXPECT_EQ(session.shootID(), std::nullopt);
}

TEST(ShootingViewAssembly, OnlyASuccessfulObjectWithAProjectTextOpensSomething) {
  struct Case {
    bool ok;
    std::string text;
    std::optional<std::filesystem::path> project;
  };
  // A path comes back only when the call succeeded and the text is a JSON object whose "project"
  // is a string that isn't empty. Other keys are ignored, as "status" in the first row. The second
  // row has a valid path and fails on the flag alone.
  const std::vector<Case> cases{
      {true, R"({"project": "/films/Launch cut.brevn", "status": "ready"})", "/films/Launch cut.brevn"},
      {false, R"({"project": "/films/Launch cut.brevn"})", std::nullopt},
      {true, "Assembled the cut.", std::nullopt},
      {true, R"(["/films/Launch cut.brevn"])", std::nullopt},
      {true, R"({"project": 3})", std::nullopt},
      {true, R"({"path": "/films/Launch cut.brevn"})", std::nullopt},
      {true, R"({"project": ""})", std::nullopt},
      {true, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ShootingView::assembledProject(c.ok, c.text), c.project) << c.text;
}

class ShootingViewAssemblyTest : public ShootingViewTest {
 protected:
  // Every shot skipped: the session has no current shot and the end panel shows.
  void filmToTheEnd(ShootingView& view) {
    // While a shot is ready its last button is the skip. The limit of 3 matches the shots in
    // shoot() and keeps a click that changes nothing from looping forever.
    for (int i = 0; i < 3 && session.currentShot(); ++i) view.stageButtonWidgets().back()->click();
    ASSERT_EQ(session.currentShot(), std::nullopt);
  }
  // The request is stored rather than answered, so a test can look at the view while it waits and
  // choose when the answer comes. Only the latest callback is held.
  ShootingView::Assemble fakeAssembly() {
    return [this](const std::string& shootID, ShootingView::Answer answer) {
      asked.push_back(shootID);
      pending = std::move(answer);
    };
  }
  void answer(bool ok, const std::string& text) {
    ASSERT_TRUE(pending);
    // The callback is taken out and the member cleared before the call, so a request made from
    // inside it would not be wiped, and a second answer without a new request fails the assertion
    // above.
    auto done = std::move(pending);
    pending = {};
    done(ok, text);
  }

  std::vector<std::string> asked;
  ShootingView::Answer pending;
  std::vector<std::string> events;
};

TEST_F(ShootingViewAssemblyTest, TheEndPanelAssemblesShowsRefusalsAndOpensTheCut) {
  session.start(shoot(), Shoot::QueueOrder::story, std::nullopt, ports);
  const std::filesystem::path cut = std::filesystem::path(dir.path().toStdString()) / "Launch video cut.brevn";
  ShootingView view(
      session, ports, {},
      [&] { events.push_back(std::string("close, filming ") + (session.shootID() ? "on" : "over")); }, fakeAssembly(),
      [&](const std::filesystem::path& p) { events.push_back("open " + p.string()); });
  view.resize(1080, 720);
  // isVisible is false for children of a window that isn't shown, so the visibility checks below
  // depend on this.
  view.show();
  filmToTheEnd(view);
  ASSERT_TRUE(view.endPanel()->isVisible());
  EXPECT_FALSE(view.assembleNoteLabel()->isVisible());
  EXPECT_EQ(view.endMessageLabel()->text().toStdString(), session.message().value_or(ShootingView::kEndNote));
  EXPECT_EQ(view.assembleButton()->text(), "Assemble the cut");
  EXPECT_EQ(view.assembleButton()->symbol(), "film.stack");

  // Pressed: one request for this shoot, the spinner in a disabled button.
  view.assembleButton()->click();
  view.assembleButton()->click();
  // The second click is stopped by the disabled button, but this direct call goes around it. The
  // single entry in asked shows that the view itself refuses a second request while one is
  // waiting.
  view.assemble();
  EXPECT_EQ(asked, (std::vector<std::string>{"launch"})) << "a second press finds the button disabled";
  EXPECT_TRUE(view.assembling());
  EXPECT_FALSE(view.assembleButton()->isEnabled());
  EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("assembleSpinner"))->isVisible());
  EXPECT_TRUE(view.assembleButton()->text().isEmpty());
  testing::saveScreenshot(view, "shooting-assembling");

  // A refusal: its text under the button; the session goes on filming the shoot.
  answer(false, "s01 has no take yet. Record it and pass `recording`, or skip: true.");
  EXPECT_FALSE(view.assembling());
  EXPECT_TRUE(view.assembleButton()->isEnabled());
  EXPECT_EQ(view.assembleButton()->text(), "Assemble the cut");
  EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("assembleSpinner"))->isVisible());
  EXPECT_TRUE(view.assembleNoteLabel()->isVisible());
  EXPECT_EQ(view.assembleNoteLabel()->text().toStdString(),
            "s01 has no take yet. Record it and pass `recording`, or skip: true.");
  EXPECT_EQ(session.shootID(), "launch");
  EXPECT_TRUE(events.empty());
  testing::saveScreenshot(view, "shooting-assemble-refused");

  // Another attempt clears the note at once; a success without a project is a note too.
  view.assembleButton()->click();
  // The old refusal is gone before the new answer arrives, so it can't be taken for the result of
  // this attempt.
  EXPECT_EQ(view.assembleNote(), std::nullopt);
  EXPECT_FALSE(view.assembleNoteLabel()->isVisible());
  answer(true, "Assembled, somewhere.");
  EXPECT_EQ(view.assembleNote(), "Assembled, somewhere.");
  EXPECT_EQ(session.shootID(), "launch");
  // The refusal carries text that would open the cut if the call had succeeded, so the whole JSON
  // must end up as the note.
  const std::string refusedCut = Json{{"project", cut.string()}}.dump();
  view.assembleButton()->click();
  answer(false, refusedCut);
  EXPECT_EQ(view.assembleNote(), refusedCut) << "only a successful answer opens";
  EXPECT_TRUE(events.empty());

  // The cut: filming ends, the sheet closes, then the new project opens.
  view.assembleButton()->click();
  answer(true, Json{{"project", cut.string()}, {"status", "ready"}}.dump());
  EXPECT_EQ(session.shootID(), std::nullopt);
  EXPECT_EQ(events, (std::vector<std::string>{"close, filming over", "open " + cut.string()}));
  EXPECT_EQ(view.assembleNote(), std::nullopt);
  // Four requests in all: the refusal, the success without a project, the refused cut and the cut
  // that opened. The blocked presses added none.
  EXPECT_EQ(asked.size(), 4u);
}

TEST_F(ShootingViewAssemblyTest, ALateAnswerEndsOnlyTheShootItWasAskedFor) {
  Shoot teaser = shoot();
  teaser.id = "teaser";
  teaser.save(director.folder());
  director.reload();
  const std::filesystem::path cut = std::filesystem::path(dir.path().toStdString()) / "Launch video cut.brevn";
  const std::string answerText = Json{{"project", cut.string()}}.dump();

  // The sheet closed while the tool ran: the shoot still ends and the cut still opens.
  session.start(shoot(), Shoot::QueueOrder::story, std::nullopt, ports);
  {
    // The view lives in this inner block so that it is destroyed while the request is still
    // waiting. The answer must then do its work through the session and the open callback without
    // touching the view, and no close event is expected.
    auto view = std::make_unique<ShootingView>(
        session, ports, nullptr, [&] { events.push_back("close"); }, fakeAssembly(),
        [&](const std::filesystem::path& p) { events.push_back("open " + p.string()); });
    filmToTheEnd(*view);
    view->assemble();
  }
  answer(true, answerText);
  EXPECT_EQ(session.shootID(), std::nullopt);
  EXPECT_EQ(events, (std::vector<std::string>{"open " + cut.string()}));

  // The person went on to film another shoot meanwhile: that one goes on.
  events.clear();
  session.start(shoot(), Shoot::QueueOrder::story, std::nullopt, ports);
  ShootingView view(
      session, ports, nullptr, [&] { events.push_back("close"); }, fakeAssembly(),
      [&](const std::filesystem::path& p) { events.push_back("open " + p.string()); });
  filmToTheEnd(view);
  view.assemble();
  // The same view stays open while the session changes from "launch" to "teaser". The answer
  // belongs to "launch", so it must compare ids before ending anything: "teaser" goes on, yet the
  // sheet closes and the cut opens.
  session.end();
  session.start(teaser, Shoot::QueueOrder::story, std::nullopt, ports);
  answer(true, answerText);
  EXPECT_EQ(session.shootID(), "teaser");
  EXPECT_EQ(events, (std::vector<std::string>{"close", "open " + cut.string()}));

  // Without a shoot the button does nothing.
  session.end();
  view.assemble();
  // asked was not cleared between the parts, so 2 is one request from each of them and none from
  // this last call.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(view.assembling());
}

TEST_F(ShootingViewTest, StartShootingOnThePlanTurnsTheSheetToGuidedFilming) {
  ShootPlanView::Services services{&director, nullptr, {}, [] { return false; }};
  services.shooting = &session;
  services.shootPorts = &ports;
  // The sheet is opened by id and starts on the plan, which works because SetUp saved "launch"
  // into the director's folder.
  DirectorSheet sheet({DirectorSheet::Start::Kind::shoot, "launch"}, services, {}, {});
  ASSERT_EQ(sheet.screen(), DirectorSheet::Screen::plan);
  ports.idle = false;
  session.recorderPhaseChanged();
  EXPECT_FALSE(sheet.planView()->shootButton()->isEnabled()) << "only while the recorder is idle";
  ports.idle = true;
  session.recorderPhaseChanged();
  ASSERT_TRUE(sheet.planView()->shootButton()->isEnabled());
  sheet.planView()->shootButton()->click();
  EXPECT_EQ(sheet.screen(), DirectorSheet::Screen::shooting);
  ASSERT_TRUE(sheet.shootingView());
  EXPECT_EQ(session.shootID(), "launch");
  // Ending the filming from inside the sheet leads back to the plan it was started from.
  sheet.shootingView()->endButton()->click();
  EXPECT_EQ(sheet.screen(), DirectorSheet::Screen::plan);
}

}  // namespace
}  // namespace brevanto
