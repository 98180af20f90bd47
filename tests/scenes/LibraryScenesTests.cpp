// The program's ways to a recorded project on the offscreen platform: the start
// screen's row of the newest projects (hidden while there are none and while a
// conversation takes the room), Window › Library's grid, and File › Open with a
// folder inside a project or a project gone into in the panel. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>

#include "ProgramFixture.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "library/LibraryModel.h"
#include "library/ProjectStills.h"
#include "library/view/LibraryView.h"
#include "library/view/ProjectCards.h"
#include "library/view/RecentProjects.h"
#include "model/project/Manifest.h"
#include "scenes/RootView.h"
#include "support/MediaFiles.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Writes small but complete projects to disk and starts the program on them, so the lists under
// test are filled by the program's own scan of the folder. A project made after the start needs a
// refresh() to be seen.
class LibraryScenes : public testing::ProgramFixture {
 protected:
  // A project where new takes are saved, recorded `day` days after a fixed one,
  // shown by a poster of the colour.
  fs::path project(const std::string& name, int day, const std::string& colour) {
    const fs::path bundle = dir / "Videos" / "Brevanto" / (name + ".brevn");
    // Makes the bundle folder as well, which the manifest and the poster are then written into.
    fs::create_directories(bundle / "thumbs");
    Manifest manifest;
    // One day is 86'400 seconds, so a higher `day` is a newer project: day 5 lies 432'000 seconds
    // after day 0. The lists are sorted by this, which is why the tests can name the project in a
    // given row.
    manifest.createdAt = Manifest::Date(std::chrono::seconds(1'772'000'000 + day * 86'400));
    // The lengths differ from card to card: 60 for day 0, 145 for day 5.
    manifest.duration = 60 + 17 * day;
    manifest.tracks = {ProjectBundle::Track::screen};
    manifest.write(bundle);
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=640x360", "-frames:v", "1",
                     (bundle / ProjectBundle::posterFile).string()});
    return bundle;
  }
  // The checks here are EXPECT and not ASSERT, because a fatal assertion returns without a value
  // and this function has to return one. The view belongs to the main window, so the reference is
  // good only as long as that window.
  HomeView& startOnHome() {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    start();
    QWidget* window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return *qobject_cast<HomeView*>(window->findChild<RootView*>()->content());
  }
  // Once the cards list `rows` projects and every still has been read.
  bool listed(const ProjectCards& cards, int rows) {
    return QTest::qWaitFor(
        [&] {
          // Checked first, so that the loop below asks only for rows the model has.
          if (cards.rowCount() != rows) return false;
          for (int row = 0; row < rows; ++row) {
            // The value is dropped: asking is what matters, and the next line then tells whether
            // the still is being read. The first one pending ends this poll, and the rows after it
            // are looked at in a later one.
            cards.data(cards.index(row), ProjectCards::stillRole);
            if (app().library().stills().pending(cards.project(row).url)) return false;
          }
          return true;
        },
        20000);
  }
  // The tests compare this with null to learn whether the project has an editor open.
  QWidget* editorOf(const fs::path& project) { return program->windows().window(SceneID::editor, project); }
};

TEST_F(LibraryScenes, TheStartScreenListsTheNewestProjectsUnderTheBoxAndOpensOneWithAClick) {
  const std::vector<std::string> colours{"steelblue", "darkorange", "seagreen", "plum", "teal", "indianred"};
  for (int day = 0; day < 6; ++day) project("Take " + std::to_string(day + 1), day, colours[day]);
  // Day 7 makes this the newest of the seven, so from row 0 on come this one, Take 6, Take 5 and
  // Take 4.
  project("Quarterly product walkthrough for the sales team", 7, "goldenrod");
  HomeView& home = startOnHome();
  RecentProjects& recent = *home.recentProjects();
  ASSERT_TRUE(listed(recent.cards(), RecentProjects::kCount));
  QApplication::processEvents();
  EXPECT_TRUE(recent.isVisible());
  EXPECT_EQ(recent.cards().project(0).name, "Quarterly product walkthrough for the sales team") << "the newest first";
  EXPECT_EQ(recent.cards().project(3).name, "Take 4");
  // The box and the row are both mapped to the home view, since positions within different parents
  // can't be compared.
  const int boxBottom = home.draftBox()->mapTo(&home, QPoint(0, home.draftBox()->height())).y();
  EXPECT_GT(recent.mapTo(&home, QPoint(0, 0)).y(), boxBottom) << "under the box";
  // visualRect() is in the viewport's coordinates, so a card cut off at an edge or scrolled out of
  // view fails here.
  for (int row = 0; row < recent.cards().rowCount(); ++row)
    EXPECT_TRUE(recent.row()->viewport()->rect().contains(recent.row()->visualRect(recent.cards().index(row))))
        << "card " << row << " shows whole";
  testing::saveScreenshot(*mainWindow(), "main-window-home-recent");

  const fs::path take = recent.cards().project(2).url;
  // Item views take mouse events on their viewport, so the click goes there; row 2 is Take 5.
  QTest::mouseClick(recent.row()->viewport(), Qt::LeftButton, {},
                    recent.row()->visualRect(recent.cards().index(2)).center());
  ASSERT_NE(editorOf(take), nullptr) << "its editor opened";
  EXPECT_EQ(program->windows().windows(SceneID::editor).size(), 1U);
}

TEST_F(LibraryScenes, TheStartScreenShowsNoRowWithoutProjectsNorOnceAConversationStarts) {
  testing::SseStandIn server;
  chatThrough(server.address("/v1"));
  testing::SseFixture reply;
  reply.body = "data: [DONE]\n\n";
  server.script({reply});
  HomeView& home = startOnHome();
  RecentProjects& recent = *home.recentProjects();
  // The card count is 0 before the scan as well as after it, so it can't show that the scan is
  // over; the signal does. The spy is set up before refresh() so that the signal isn't missed.
  QSignalSpy scanned(&app().library(), &LibraryModel::refreshEnded);
  app().library().refresh();
  ASSERT_TRUE(scanned.wait(10000));
  EXPECT_FALSE(recent.isVisible()) << "no projects";

  project("First take", 0, "steelblue");
  app().library().refresh();
  ASSERT_TRUE(listed(recent.cards(), 1));
  EXPECT_TRUE(recent.isVisible());

  home.model().setDraft("A launch video for my app");
  home.model().sendDraft();
  // No events are handled between sending and this check, so the row must be hidden by the time
  // sendDraft() returns.
  EXPECT_FALSE(recent.isVisible()) << "the conversation takes the room";
  ChatModel& chat = home.model().chat();
  // The server is local to this test and is gone before the fixture's program is, so the chat has
  // to be finished with it first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isWorking(); }, 20000));
}

TEST_F(LibraryScenes, WindowLibraryListsEveryProjectAndOpensOneInItsEditor) {
  for (int day = 0; day < 6; ++day) project("Take " + std::to_string(day + 1), day, day % 2 ? "plum" : "teal");
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  start();
  program->command("openWindow.library")->trigger();
  QWidget* window = program->windows().window(SceneID::library);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* view = window->findChild<LibraryView*>();
  ASSERT_NE(view, nullptr) << "the window is not blank";
  ASSERT_TRUE(listed(view->cards(), 6));
  QApplication::processEvents();
  EXPECT_EQ(view->cards().project(0).name, "Take 6");
  testing::saveScreenshot(*window, "library-window");

  view->grid()->setFocus();
  // Newest first, row 4 of the six is Take 2: 6, 5, 4, 3, 2.
  view->grid()->setCurrentIndex(view->cards().index(4));
  QTest::keyClick(view->grid(), Qt::Key_Return);
  ASSERT_NE(editorOf(view->cards().project(4).url), nullptr) << "Return opens it";
  EXPECT_EQ(view->cards().project(4).name, "Take 2");
}

TEST_F(LibraryScenes, OpenTakesAFolderInsideAProjectForTheProject) {
  const fs::path talk = project("Talk", 0, "teal");
  std::optional<fs::path> chosen = talk / "thumbs";
  auto o = options();
  // Answers in place of the folder panel, which would otherwise wait for a person.
  o.chooseProject = [&](const fs::path&) { return chosen; };
  // Built here and not by start(), since the options carry this test's own chooseProject.
  program = std::make_unique<BrevantoApp>(std::move(o));
  program->command("openProject")->trigger();
  EXPECT_NE(editorOf(talk), nullptr);
  // Just the one editor: none was opened for the thumbs folder itself.
  EXPECT_EQ(program->windows().windows(SceneID::editor).size(), 1U);
}

TEST_F(LibraryScenes, ThePanelPicksTheProjectThePersonGoesInto) {
  const fs::path talk = project("Talk", 0, "teal");
  std::optional<fs::path> picked;
  bool seen = false;
  // Once the panel lists the project, a double-click on it, as a person would.
  QTimer look;
  // chooseProjectFolder() does not return until its panel closes, so the panel can only be worked
  // from a timer, which goes on firing in the panel's own event loop.
  look.setInterval(50);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!panel) return;
    seen = true;
    EXPECT_EQ(panel->windowTitle(), "Open Project");
    auto* list = panel->findChild<QListView*>("listView");
    auto* files = panel->findChild<QFileSystemModel*>();
    if (!list || !files) return;
    // The file model reads folders in the background, so at first there may be no entry; such a
    // tick just leaves it to the next one.
    const QModelIndex entry = list->model()->index(0, 0, list->rootIndex());
    if (!entry.isValid() || entry.data().toString() != "Talk.brevn") return;
    // Stopped before the clicks, so that no later tick clicks again once the panel is on its way
    // out.
    look.stop();
    const QPoint at = list->visualRect(entry).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  });
  look.start();
  // If the entry never turns up, this closes the panel after 20 seconds, and the test fails on an
  // empty `picked` instead of hanging.
  QTimer::singleShot(20000, [] {
    if (QWidget* panel = QApplication::activeModalWidget()) panel->close();
  });
  picked = chooseProjectFolder(talk.parent_path());
  EXPECT_TRUE(seen);
  ASSERT_TRUE(picked) << "the panel closed on going into the project";
  EXPECT_EQ(*picked, talk);
}

}  // namespace
}  // namespace brevanto
