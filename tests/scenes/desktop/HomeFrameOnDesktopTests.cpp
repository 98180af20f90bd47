// The start screen's frame on a desktop session of its own, driven with the real
// pointer: a take recorded with the toolbar's Record button shows in the sidebar's
// recent recordings once it is saved, and a click on its row opens its editor.
// Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTreeView>

#include "DesktopProgram.h"
#include "capture/QtTestSupport.h"
#include "design/BVButton.h"
#include "home/HomeSidebar.h"
#include "home/HomeView.h"
#include "home/RecordControls.h"
#include "library/LibraryModel.h"
#include "recorder/RecorderView.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = RecorderModel::Phase::Kind;

void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      name);
}

class HomeFrameOnDesktop : public DesktopProgramFixture {};

TEST_F(HomeFrameOnDesktop, ATakeRecordedWithTheToolbarsRecordShowsInTheSidebarAndOpensFromIt) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  auto o = options();
  o.cacheFolder = dir / "cache";
  o.showMenuBarItem = false;
  program = std::make_unique<BrevantoApp>(std::move(o));
  QWidget& window = *mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  testing::bringToFront(window);
  testing::shownAtRest(window);
  RecorderModel& recorder = app().recorder();
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  ASSERT_TRUE(testing::waitUntil([&] { return !recorder.displays().empty(); }, 10s));
  HomeView& home = *window.findChild<HomeView*>();
  HomeSidebar& sidebar = *home.sidebar();
  EXPECT_FALSE(sidebar.navigationButton(SidebarRow::Kind::editor)->isEnabled()) << "nothing recorded yet";

  testing::clickHandled(*home.recordControls()->recordButton());
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 2s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s))
      << recorder.errorMessage().value_or("");
  const fs::path take = recorder.lastRecording()->url;
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s)) << "the main window comes back";
  ASSERT_TRUE(testing::waitUntil([&] { return sidebar.recordingIndex(take).isValid(); }, 30s))
      << "the saved take is listed";
  EXPECT_TRUE(home.recorderPage()->isVisible()) << "the take on show beside the sidebar";
  EXPECT_TRUE(sidebar.navigationButton(SidebarRow::Kind::editor)->isEnabled());
  shoot(window, "desktop-home-sidebar-take");

  // Renamed from its menu: the name field takes the focus, Return renames once.
  QTreeView& list = *sidebar.list();
  testing::clickHandled(*list.viewport(), list.visualRect(sidebar.recordingIndex(take)).center(), 3);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "the row's menu";
  QAction* rename = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Rename…") rename = action;
  ASSERT_NE(rename, nullptr);
  testing::shownAtRest(*menu);
  testing::clickHandled(*menu, menu->actionGeometry(rename).center());
  ASSERT_TRUE(testing::waitUntil([&] { return sidebar.renameField() && sidebar.renameField()->hasFocus(); }, 10s))
      << "the field has the keyboard";
  sidebar.renameField()->selectAll();
  QTest::keyClicks(sidebar.renameField(), "Launch demo");
  shoot(window, "desktop-home-sidebar-rename");
  testing::keyHandled("Return");
  const fs::path renamed = take.parent_path() / "Launch demo.brevn";
  ASSERT_TRUE(testing::waitUntil([&] { return sidebar.recordingIndex(renamed).isValid(); }, 30s))
      << "listed under its new name";
  EXPECT_FALSE(fs::exists(take));
  EXPECT_EQ(sidebar.renameAlert(), nullptr) << "nothing went wrong";
  ASSERT_TRUE(recorder.lastRecording());
  EXPECT_EQ(recorder.lastRecording()->url, renamed) << "the recorder page shows the take under its new name";

  testing::clickHandled(*list.viewport(), list.visualRect(sidebar.recordingIndex(renamed)).center());
  QWidget* editor = nullptr;
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        editor = program->windows().window(SceneID::editor, renamed);
        return editor && editor->isVisible();
      },
      30s))
      << "its editor opened";
}

}  // namespace
}  // namespace brevanto
