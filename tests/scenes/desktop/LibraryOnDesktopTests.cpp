// The program in this process on a desktop session of its own, started with one
// recorded project (the example project) where takes are saved, driven with the real
// pointer and keyboard: the start screen lists it with a still cut from its
// recording and opens it with a click, and Window › Library lists it and opens it
// with a double-click. Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "DesktopProgram.h"
#include "capture/QtTestSupport.h"
#include "home/HomeView.h"
#include "library/LibraryModel.h"
#include "library/ProjectStills.h"
#include "library/view/LibraryView.h"
#include "library/view/ProjectCards.h"
#include "library/view/RecentProjects.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::clickHandled;
using testing::keyHandled;
using testing::waitUntil;

// What the screen shows inside a window's frame once it is at rest.
void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  const QPixmap shown =
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  testing::saveScreenshot(shown.toImage(), name);
}

class LibraryOnDesktop : public DesktopProgramFixture {
 protected:
  // The example project, as a take recorded into the built-in location.
  fs::path recordedProject() {
    const fs::path examples = BV_BINARY_DIR "/examples";
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    const fs::path copy = dir / "Videos" / "Brevanto" / "Product Tour.brevn";
    fs::create_directories(copy.parent_path());
    fs::copy(examples / "example.brevn", copy, fs::copy_options::recursive);
    fs::remove(copy / ".made");
    return copy;
  }
  // The program with its caches in the test's folder, onboarding done, its main
  // window in front.
  QWidget& startOnDesktop() {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    auto o = options();
    o.cacheFolder = dir / "cache";
    o.showMenuBarItem = false;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::bringToFront(*window);
    testing::shownAtRest(*window);
    return *window;
  }
  // Whether the cards list the project with its still read.
  bool listedWithStill(ProjectCards& cards, const fs::path& project) {
    return waitUntil(
        [&] {
          if (cards.rowCount() != 1 || cards.project(0).url != project) return false;
          return !cards.data(cards.index(0), ProjectCards::stillRole).value<QImage>().isNull();
        },
        60s);
  }
  QWidget* editorShown(const fs::path& project) {
    QWidget* editor = nullptr;
    waitUntil(
        [&] {
          editor = program->windows().window(SceneID::editor, project);
          return editor && editor->isVisible();
        },
        30s);
    return editor;
  }
};

TEST_F(LibraryOnDesktop, TheRecordedProjectIsListedOnTheStartScreenAndInTheLibraryAndOpensWithAClick) {
  const fs::path project = recordedProject();
  QWidget& window = startOnDesktop();
  HomeView& home = *window.findChild<HomeView*>();
  RecentProjects& recent = *home.recentProjects();
  ASSERT_TRUE(listedWithStill(recent.cards(), project)) << "listed on the start screen with a still";
  EXPECT_TRUE(recent.isVisible());
  EXPECT_EQ(recent.cards().data(recent.cards().index(0), Qt::DisplayRole).toString(), "Product Tour");
  EXPECT_TRUE(fs::is_regular_file(project / ProjectBundle::posterFile)) << "the poster is made once, into the bundle";
  shoot(window, "desktop-start-screen-recent");

  clickHandled(*recent.row()->viewport(), recent.row()->visualRect(recent.cards().index(0)).center());
  QWidget* editor = editorShown(project);
  ASSERT_NE(editor, nullptr) << "a click opens it in the editor";
  editor->close();
  ASSERT_TRUE(waitUntil([&] { return program->windows().window(SceneID::editor, project) == nullptr; }, 20s));

  // Window › Library, from the menu bar.
  testing::bringToFront(window);
  keyHandled("alt+w");
  ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10s))
      << "the Window menu did not open";
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  testing::shownAtRest(*menu);
  QAction* item = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Library") item = action;
  ASSERT_NE(item, nullptr);
  clickHandled(*menu, menu->actionGeometry(item).center());
  QWidget* library = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        library = program->windows().window(SceneID::library);
        return library && library->isVisible();
      },
      20s));
  auto* view = library->findChild<LibraryView*>();
  ASSERT_NE(view, nullptr) << "the Library window is not blank";
  ASSERT_TRUE(listedWithStill(view->cards(), project)) << "listed in the Library window with a still";
  EXPECT_FALSE(view->emptyNote()->isVisible());
  testing::bringToFront(*library);
  shoot(*library, "desktop-library-window");

  clickHandled(*view->grid()->viewport(), view->grid()->visualRect(view->cards().index(0)).center(), 1, 2);
  ASSERT_NE(editorShown(project), nullptr) << "a double-click opens it in the editor";
  EXPECT_EQ(program->windows().windows(SceneID::editor).size(), 1U);
}

}  // namespace
}  // namespace brevanto
