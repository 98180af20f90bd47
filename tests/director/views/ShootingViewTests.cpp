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
#include "support/FakeShootPorts.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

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
  s.shots[0].picked = 1;
  s.shots[1].status = ShootShot::Status::picked;
  s.shots[1].takes = {{.project = "/4", .number = 1}};
  s.shots[1].picked = 0;
  EXPECT_EQ(ShootingView::statusLine(s, "s02", Shoot::QueueOrder::story),
            "Shot 2 of 3 \u00B7 2 recorded \u00B7 2 kept \u00B7 1 to go \u00B7 you can leave the office");
  EXPECT_EQ(ShootingView::statusLine(s, "s03", Shoot::QueueOrder::story),
            "Shot 3 of 3 \u00B7 2 recorded \u00B7 2 kept \u00B7 1 to go");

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

  EXPECT_EQ(ShootingView::linesText(shot("a", "camera", std::nullopt, "")), "No lines: a silent shot.");
  EXPECT_EQ(ShootingView::linesText(shot("a", "screen", std::nullopt, "")), "No lines yet.");
  EXPECT_EQ(ShootingView::rolesText({{"B", "Phone"}, {"A", "Built-in"}}), "A \u00B7 Built-in   B \u00B7 Phone");
  EXPECT_EQ(ShootingView::framingChips(s.shots[0]),
            (std::vector<std::string>{"Medium close-up", "Eye level", shotCodeLabel("push-in"), "8 s"}));
  ShootShot bare = shot("b", "camera", std::nullopt, "");
  bare.spec.reset();
  bare.seconds.reset();
  EXPECT_TRUE(ShootingView::framingChips(bare).empty());
  EXPECT_EQ(ShootingView::recordLabel(std::nullopt), "Record take 1");
  EXPECT_EQ(ShootingView::stageHint(ShootSession::Stage::review(2, "/p")),
            "Return keeps \u00B7 R retakes \u00B7 \u2192 next");
  EXPECT_EQ(ShootingView::stageHint(ShootSession::Stage::recording(2)), "\u2303\u2325R stops");
  EXPECT_EQ(ShootingView::stageHint(ShootSession::Stage::done()), "");
}

class ShootingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    ports.cameras = {{"cam1", "Integrated Camera"}};
    shoot().save(director.folder());
    director.reload();
  }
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
  bool key(ShootingView& view, int code) {
    QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
  }

  QTemporaryDir dir;
  DirectorModel director{std::filesystem::path(dir.path().toStdString()) / "Shoots", {}};
  ShootSession session{&director};
  testing::FakeShootPorts ports;
};

TEST_F(ShootingViewTest, EachStageItsButtonsAndKeys) {
  session.start(shoot(), Shoot::QueueOrder::story, std::nullopt, ports);
  std::vector<std::filesystem::path> watched;
  ShootingView view(session, ports, [&](const std::filesystem::path& p) { watched.push_back(p); }, {});
  view.resize(1080, 720);
  EXPECT_EQ(view.titleLabel()->text(), "Launch video");
  EXPECT_EQ(texts(view.stageButtonWidgets()), (std::vector<std::string>{"Record take 1", "Skip shot"}));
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
  const auto take = std::filesystem::path(dir.path().toStdString()) / "one.brevn";
  std::filesystem::create_directories(take);
  session.addTake(take);
  EXPECT_EQ(texts(view.stageButtonWidgets()), (std::vector<std::string>{"Keep take 1", "Retake", "Next", "Watch"}));
  testing::saveScreenshot(view, "shooting-review");
  view.stageButtonWidgets()[3]->click();
  EXPECT_EQ(watched, (std::vector<std::filesystem::path>{take}));

  // R: a retake on the same shot.
  EXPECT_TRUE(key(view, Qt::Key_R));
  EXPECT_EQ(session.shotID(), "s01");
  EXPECT_EQ(session.stage(), ShootSession::Stage::ready());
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
  EXPECT_TRUE(key(view, Qt::Key_Right));
  EXPECT_EQ(session.shotID(), "s03");
  EXPECT_EQ(view.linesLabel()->text(), "No lines yet.");
  // Skip the last one: every shot is done, the end panel shows.
  view.stageButtonWidgets()[1]->click();
  EXPECT_EQ(session.stage(), ShootSession::Stage::done());
  EXPECT_TRUE(view.stageButtonWidgets().empty());
  EXPECT_FALSE(key(view, Qt::Key_Return));
  testing::saveScreenshot(view, "shooting-done");
  view.endButton()->click();
  EXPECT_EQ(session.shootID(), std::nullopt);
}

TEST_F(ShootingViewTest, StartShootingOnThePlanTurnsTheSheetToGuidedFilming) {
  ShootPlanView::Services services{&director, nullptr, {}, [] { return false; }};
  services.shooting = &session;
  services.shootPorts = &ports;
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
  sheet.shootingView()->endButton()->click();
  EXPECT_EQ(sheet.screen(), DirectorSheet::Screen::plan);
}

}  // namespace
}  // namespace brevanto
