// The Data window in the whole program on the desktop session, used as a new person
// would, every click and key through the X server: Data in the editor's toolbar
// opens it, a table copied from a spreadsheet is pasted into "Paste a table", its
// first chart is edited (its title typed, another type pressed) with the still and
// the moving previews drawn, saved, and put at the playhead of the open project with
// "Add to Timeline", one Ctrl+Z taking it off again; then "Make a Data Video…"
// writes the script and voices it with this computer's voice into the project, its
// charts on the timeline, and one Ctrl+Z takes off the last. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

#include "DesktopProgram.h"
#include "datawindow/DataView.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void shoot(QWidget* window, const std::string& name) {
  testing::shownAtRest(*window);
  const QRect frame = window->frameGeometry();
  testing::saveScreenshot(
      window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(), name);
}

// The editor's column scrolled to a control, as a person scrolls to it.
QWidget& reveal(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      scroll->ensureWidgetVisible(widget);
      break;
    }
  EXPECT_TRUE(waitFor([&] { return !widget->visibleRegion().isEmpty(); })) << "scrolled into view";
  return *widget;
}

int charts(const EditorModel& model) {
  int n = 0;
  for (const TrackItem& item : model.document()->allItems())
    if (item.kind == TrackItem::Kind::composition && item.title.starts_with("Chart: ")) ++n;
  return n;
}

class DataOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    settings->set("agentServer.enabled", false);
  }
};

TEST_F(DataOnDesktop, APastedTableBecomesAChartAtThePlayheadAndANarratedDataVideo) {
  start();
  const fs::path take = dir / "Videos" / "Brevanto" / "Riders.brevn";
  fs::create_directories(take.parent_path());
  fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", take, fs::copy_options::recursive);
  app().openProject(take);
  QWidget* window = program->windows().window(SceneID::editor, take);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  testing::bringToFront(*window);
  testing::shownAtRest(*window);
  EditorView* editor = window->findChild<EditorView*>();
  ASSERT_TRUE(editor);
  EditorModel& model = editor->model();
  ASSERT_TRUE(waitFor([&] { return model.document().has_value(); }));
  QUndoStack& undo = editor->undoStack();
  model.seek(2000);

  // Data, in the editor's toolbar.
  QToolBar* toolbar = window->findChild<QToolBar*>();
  ASSERT_TRUE(toolbar);
  QAction* data = nullptr;
  for (QAction* action : toolbar->actions())
    if (action->objectName() == QStringLiteral("data")) data = action;
  ASSERT_TRUE(data);
  testing::clickHandled(*toolbar->widgetForAction(data));
  QWidget* dataWindow = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dataWindow = program->windows().window(SceneID::data)) != nullptr; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dataWindow));
  DataView* view = dataWindow->findChild<DataView*>();
  ASSERT_TRUE(view);
  testing::bringToFront(*dataWindow);
  shoot(dataWindow, "data-desktop-opened");

  // A table copied from a spreadsheet, pasted.
  std::string table = "Month\tCity\tRiders\n";
  const char* cities[] = {"Lisbon", "Porto", "Faro"};
  for (int m = 1; m <= 6; ++m)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 2; ++k)
        table += "2025-0" + std::to_string(m) + "-01\t" + cities[c] + "\t" + std::to_string(300 - 80 * c + 10 * m + k) +
                 "\n";
  QApplication::clipboard()->setText(QString::fromStdString(table));
  testing::clickHandled(*view->findChild<QPushButton*>("pasteTable"));
  QDialog* paste = nullptr;
  ASSERT_TRUE(waitFor([&] { return (paste = view->findChild<QDialog*>("pasteSheet")) && paste->isVisible(); }));
  testing::clickHandled(*paste->findChild<QPlainTextEdit*>("pastedText"));
  testing::keyHandled("ctrl+v");
  shoot(paste, "data-desktop-paste-sheet");
  testing::clickHandled(*paste->findChild<QPushButton*>("addPasted"));
  // The new table opens on its overview; its chart is a tab away.
  auto* columns = view->findChild<QTableWidget*>("columns");
  ASSERT_TRUE(waitFor([&] { return columns->isVisible() && columns->rowCount() == 3; }));
  shoot(dataWindow, "data-desktop-overview");
  QTabBar* tabs = view->findChild<QTabWidget*>("tabs")->tabBar();
  testing::clickHandled(*tabs, tabs->tabRect(3).center());
  auto* title = view->findChild<QLineEdit*>("title");
  ASSERT_TRUE(waitFor([&] { return title->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return view->stillShown(); }, 60s));

  // Its chart edited: a title typed, bars pressed, both previews.
  testing::clickHandled(reveal(title));
  testing::keyHandled("ctrl+a");
  for (const char* k : {"R", "i", "d", "e", "r", "s"}) testing::keyHandled(k);
  EXPECT_EQ(title->text(), QStringLiteral("Riders"));
  testing::clickHandled(reveal(view->findChild<QToolButton*>("type-bar")));
  ASSERT_TRUE(waitFor([&] { return view->stillShown(); }, 60s));
  shoot(dataWindow, "data-desktop-still");
  testing::clickHandled(reveal(view->findChild<QToolButton*>("moving")));
  ASSERT_TRUE(waitFor([&] { return view->movingShown() && view->movingAtMs() > 2500; }, 90s));
  shoot(dataWindow, "data-desktop-moving");
  testing::clickHandled(reveal(view->findChild<QPushButton*>("save")));
  EXPECT_EQ(view->findChild<QLabel*>("note")->text(), QStringLiteral("Saved to Pasted table."));

  // At the playhead of the open project, one Ctrl+Z taking it off.
  auto* add = view->findChild<QToolButton*>("addToTimeline");
  // A menu runs its own event loop from the press that opens it: its entry is
  // picked from within that loop.
  const auto pickFrom = [&](QToolButton* button, const QString& entry) {
    QMenu* menu = button->menu();
    bool picked = false;
    QTimer pick;
    pick.setInterval(100);
    QObject::connect(&pick, &QTimer::timeout, menu, [&] {
      if (!menu->isVisible() || picked) return;
      for (QAction* action : menu->actions())
        if (action->text() == entry) {
          picked = true;
          pick.stop();
          testing::clickHandled(*menu, menu->actionGeometry(action).center());
        }
    });
    pick.start();
    testing::clickHandled(reveal(button));
    return waitFor([&] { return picked; });
  };
  ASSERT_TRUE(pickFrom(add, QStringLiteral("Riders")));
  ASSERT_TRUE(waitFor([&] { return charts(model) == 1; }, 60s));
  EXPECT_EQ(view->findChild<QLabel*>("note")->text(), QStringLiteral("Added at the playhead of Riders."));
  const int stepsBefore = undo.count();
  testing::bringToFront(*window);
  shoot(window, "data-desktop-chart-placed");
  testing::keyHandled("ctrl+z");
  ASSERT_TRUE(waitFor([&] { return charts(model) == 0; }));
  EXPECT_EQ(undo.index(), stepsBefore - 1) << "one placement, one undo step";

  // A data video from the sheet, voiced into the project.
  testing::bringToFront(*dataWindow);
  testing::clickHandled(reveal(view->findChild<QPushButton*>("makeDataVideo")));
  QDialog* story = nullptr;
  ASSERT_TRUE(waitFor([&] { return (story = view->findChild<QDialog*>("storySheet")) && story->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(story));
  testing::clickHandled(*story->findChild<QPushButton*>("writeScript"));
  // The script comes as one line to edit a beat.
  ASSERT_TRUE(waitFor([&] { return !story->findChildren<QLineEdit*>("line").isEmpty(); }, 60s));
  auto* target = story->findChild<QComboBox*>("target");
  target->setCurrentIndex(target->findText(QStringLiteral("Riders")));
  shoot(story, "data-desktop-story-sheet");
  testing::clickHandled(*story->findChild<QPushButton*>("voiceAndLayOut"));
  auto* storyNote = story->findChild<QLabel*>("storyNote");
  ASSERT_TRUE(waitFor(
      [&] { return storyNote->text() == QStringLiteral("Added the narration and charts to the project."); }, 180s))
      << storyNote->text().toStdString();
  ASSERT_TRUE(waitFor([&] { return charts(model) >= 2; }, 30s));
  const int placed = charts(model);
  testing::bringToFront(*window);
  shoot(window, "data-desktop-data-video");
  testing::keyHandled("ctrl+z");
  ASSERT_TRUE(waitFor([&] { return charts(model) == placed - 1; })) << "each chart is one undo step";

  // A sample to try, opened on its overview.
  testing::bringToFront(*story);
  testing::clickHandled(*story->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close));
  ASSERT_TRUE(waitFor([&] { return view->findChild<QDialog*>("storySheet") == nullptr; }));
  ASSERT_TRUE(pickFrom(view->findChild<QToolButton*>("samples"), QStringLiteral("Coffee sales")));
  ASSERT_TRUE(waitFor([&] { return columns->isVisible() && columns->rowCount() == 4; }));
  EXPECT_EQ(columns->item(0, 0)->text(), QStringLiteral("Drink"));
  shoot(dataWindow, "data-desktop-sample");
}

}  // namespace
}  // namespace brevanto
