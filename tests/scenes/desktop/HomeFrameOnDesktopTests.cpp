// The start screen's frame on a desktop session of its own, driven with the real
// pointer: a take recorded with the toolbar's Record button shows in the sidebar's
// recent recordings once it is saved, and a click on its row opens its editor; a
// video dropped on the start screen becomes a project that opens and that the
// Library finds by a search, and the chat typed there comes back after the program
// quits and starts again. Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTreeView>

#include "DesktopProgram.h"
#include "capture/QtTestSupport.h"
#include "chatpanel/ConversationView.h"
#include "design/BVButton.h"
#include "home/HomeModel.h"
#include "home/HomeSidebar.h"
#include "home/HomeView.h"
#include "home/RecordControls.h"
#include "library/LibraryModel.h"
#include "library/view/LibraryView.h"
#include "library/view/ProjectCards.h"
#include "recorder/RecorderView.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = RecorderModel::Phase::Kind;

class HomeFrameOnDesktop : public DesktopProgramFixture {
 protected:
  // The program as it starts for a person who has been through the welcome.
  QWidget& launch() {
    if (!settings) settings = openSettings();  // the last run took its own
    auto o = options();
    o.cacheFolder = dir / "cache";
    o.showMenuBarItem = false;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget& window = *mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    testing::bringToFront(window);
    testing::shownAtRest(window);
    return window;
  }
  static std::vector<std::string> userLines(const ChatModel& chat) {
    std::vector<std::string> lines;
    for (const auto& item : chat.items())
      if (const auto* user = std::get_if<ChatModel::Item::User>(&item.kind)) lines.push_back(user->text);
    return lines;
  }
};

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

TEST_F(HomeFrameOnDesktop, ADroppedVideoOpensAsAProjectTheLibraryFindsAndTheChatComesBackAfterARestart) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  QWidget& window = launch();
  HomeView& home = *window.findChild<HomeView*>();

  // A message typed into the start screen's box and sent (no model is set up, so
  // the chat answers with how to set one up).
  auto* box = home.findChild<ComposerBox*>();
  ASSERT_NE(box, nullptr);
  testing::clickHandled(*box);
  testing::hands::type("Plan a launch video", 5ms);
  ASSERT_TRUE(testing::waitUntil([&] { return box->toPlainText() == "Plan a launch video"; }, 10s));
  testing::keyHandled("Return");
  std::shared_ptr<HomeModel> model = HomeModel::of(app());
  ASSERT_TRUE(testing::waitUntil([&] { return !userLines(model->chat()).empty(); }, 10s)) << "the message was sent";

  // A phone clip dropped on the start screen, as a file manager hands it over.
  const fs::path clip = dir / "Névé trip.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                   "-shortest", clip.string()});
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip.string()))});
  const QPointF middle = QRectF(home.rect()).center();
  QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&home, &enter);
  QDropEvent drop(middle, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&home, &drop);
  const fs::path project = dir / "Videos" / "Brevanto" / "Névé trip.brevn";
  QWidget* editor = nullptr;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        editor = program->windows().window(SceneID::editor, project);
        return editor && editor->isVisible();
      },
      60s))
      << "the imported project did not open";
  EXPECT_TRUE(model->importing().empty()) << "a finished import leaves the list";
  EXPECT_TRUE(fs::exists(clip)) << "the dropped file stays where it was";

  // The Library finds it by a search that leaves out the accents.
  testing::bringToFront(window);
  testing::keyHandled("ctrl+shift+l");
  QWidget* library = nullptr;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        library = program->windows().window(SceneID::library);
        return library && library->isVisible();
      },
      20s));
  auto* view = library->findChild<LibraryView*>();
  ASSERT_NE(view, nullptr);
  testing::bringToFront(*library);
  testing::clickHandled(*view->searchField());
  testing::hands::type("neve", 5ms);
  ASSERT_TRUE(testing::waitUntil([&] { return view->searchField()->text() == "neve"; }, 10s));
  ASSERT_TRUE(testing::waitUntil([&] { return view->cards().rowCount() == 1; }, 10s))
      << view->cards().rowCount() << " cards";
  EXPECT_EQ(view->cards().project(0).url, project);
  shoot(*library, "desktop-library-search");
  const std::string listed = run({"jq", "-r", ".[].name", (dir / "support" / "library-index.json").string()});
  EXPECT_NE(listed.find("Névé trip"), std::string::npos) << listed;

  // Ctrl+Q, and the program again: the chat is back as it was left.
  testing::bringToFront(window);
  testing::keyHandled("ctrl+q");
  ASSERT_TRUE(testing::waitUntil([&] { return terminations == 1; }, 20s)) << "the program did not quit";
  model.reset();
  program.reset();
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(dir / "support" / "Conversations")) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u) << "one chat file";
  EXPECT_EQ(run({"jq", "-r", "[.items[] | .. | strings] | map(select(. == \"Plan a launch video\")) | length",
                 saved[0].string()}),
            "1")
      << run({"jq", "-c", ".", saved[0].string()});
  QWidget& again = launch();
  EXPECT_EQ(userLines(HomeModel::of(app())->chat()), std::vector<std::string>{"Plan a launch video"});
  shoot(again, "desktop-home-chat-restored");
}

}  // namespace
}  // namespace brevanto
