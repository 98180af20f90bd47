// The Director on the start screen of the whole program: Window › Director… brings
// the welcome page back from a chat in progress and scrolls to the shelf, whose
// rows are the shoots saved in the Shoots folder, also one saved while it was in
// view; a row opens the Director sheet. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QScrollArea>
#include <QSignalSpy>

#include "ProgramFixture.h"
#include "assistant/chat/ChatModel.h"
#include "director/DirectorModel.h"
#include "director/views/DirectorSheet.h"
#include "director/views/ShootPlanView.h"
#include "foundation/Json.h"
#include "home/DirectorShelf.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "scenes/RootView.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

class DirectorScenes : public testing::ProgramFixture {};

TEST_F(DirectorScenes, WindowDirectorBringsTheShelfWithTheSavedShootsIntoView) {
  testing::SseStandIn server;
  chatThrough(server.address("/v1"));
  testing::SseFixture reply;
  reply.body = "data: {\"choices\":[{\"delta\":{\"content\":\"Sure.\"}}]}\n\ndata: [DONE]\n\n";
  server.script({reply});
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  start();
  QWidget* window = program->windows().window(SceneID::main);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto& home = *qobject_cast<HomeView*>(window->findChild<RootView*>()->content());
  Shoot::fromJson(parseJson(R"({"id":"launch1","title":"Launch on the couch","formatID":"yc-launch",
    "answers":{},"seconds":60,"aspect":"16:9","beats":[],"shots":[{"id":"s01"},{"id":"s02"}],
    "created":"2026-03-05T13:07:09Z","updated":"2026-03-05T13:07:09Z"})"))
      .save(app().director().folder());

  home.model().setDraft("A launch video for my app");
  home.model().sendDraft();
  ChatModel& chat = home.model().chat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isWorking(); }, 20000));
  DirectorShelf& shelf = *home.directorShelf();
  EXPECT_FALSE(shelf.isVisible()) << "the conversation takes the room";

  QAction* director = program->command("openWindow.director");
  ASSERT_NE(director, nullptr);
  bool listed = false;
  for (QMenu* menu : window->findChildren<QMenu*>())
    if (menu->title() == "&Window") listed = menu->actions().contains(director);
  EXPECT_TRUE(listed) << "in the Window menu";
  director->trigger();
  auto* welcome = window->findChild<QScrollArea*>("homeWelcome");
  ASSERT_NE(welcome, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!shelf.isVisible() || shelf.rows().empty()) return false;
        const int top = shelf.mapTo(welcome->viewport(), QPoint(0, 0)).y();
        return top >= 0 && top < welcome->viewport()->height();
      },
      5000))
      << "the shelf is scrolled into view: shown " << shelf.isVisible() << ", rows " << shelf.rows().size() << ", at "
      << shelf.mapTo(welcome->viewport(), QPoint(0, 0)).y() << " of " << welcome->viewport()->height();
  EXPECT_TRUE(home.model().chat().items().empty()) << "a new chat, the old one kept in the sidebar";
  EXPECT_EQ(shelf.rows().front()->shoot().title, "Launch on the couch");
  testing::saveScreenshot(*window, "main-window-director-shelf");
}

// A plan made while the shelf is in view (by the assistant, an agent or the command
// line, straight into the Shoots folder) is on it once Window › Director… is chosen,
// and opens in the Director sheet, whose header's buttons all fit at its first size.
TEST_F(DirectorScenes, WindowDirectorShowsAPlanMadeWhileTheShelfWasShownAndItsSheetFits) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  start();
  QWidget* window = program->windows().window(SceneID::main);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto& home = *qobject_cast<HomeView*>(window->findChild<RootView*>()->content());
  DirectorShelf& shelf = *home.directorShelf();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible(); }, 5000)) << "the welcome page shows the shelf";
  EXPECT_TRUE(shelf.rows().empty());
  Shoot::fromJson(parseJson(R"({"id":"fresh","title":"Made by an agent","formatID":"yc-launch",
    "answers":{"product":"Loop"},"seconds":60,"aspect":"16:9","beats":[],"shots":[{"id":"s01"}],
    "created":"2026-03-05T13:07:09Z","updated":"2026-03-05T13:07:09Z"})"))
      .save(app().director().folder());

  program->command("openWindow.director")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shelf.rows().empty(); }, 5000)) << "the new plan is on the shelf";
  EXPECT_EQ(shelf.rows().front()->shoot().title, "Made by an agent");
  testing::saveScreenshot(*window, "main-window-director-new-plan");

  shelf.rows().front()->click();
  DirectorSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<DirectorSheet*>()) != nullptr; }, 5000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  auto* plan = sheet->findChild<ShootPlanView*>();
  ASSERT_NE(plan, nullptr);
  QApplication::processEvents();
  testing::saveScreenshot(*sheet, "director-sheet-first-size");
  // Each button of the header shows whole, and none lies over another.
  std::vector<QWidget*> shown;
  for (const char* name :
       {"linesButton", "coachButton", "prompterButton", "startShooting", "planMenuButton", "doneButton"})
    if (auto* b = plan->findChild<QWidget*>(name); b && b->isVisible()) shown.push_back(b);
  ASSERT_GE(shown.size(), 5u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]->objectName().toStdString());
    const QRect at(shown[i]->mapTo(sheet, QPoint(0, 0)), shown[i]->size());
    EXPECT_GE(shown[i]->width(), shown[i]->sizeHint().width()) << "squeezed below its size";
    EXPECT_TRUE(sheet->rect().contains(at)) << "outside the sheet";
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(at.intersects(QRect(shown[j]->mapTo(sheet, QPoint(0, 0)), shown[j]->size())))
          << "over " << shown[j]->objectName().toStdString();
  }
}

}  // namespace
}  // namespace brevanto
