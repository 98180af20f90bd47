/*
 * Exercises the storage settings view inside a running program, comparing what its rows show with
 * what the location store and the saved settings hold. A single test carries one state forward:
 * the built-in location alone, then a second folder added, made default, a plain file refused, and
 * the folder removed. Each stage depends on the one before it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "ProgramFixture.h"
#include "app/scenes/StorageSettingsView.h"
#include "storage/LocationStore.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using StorageSettings = testing::ProgramFixture;

// Only direct children count, so a widget nested inside a row is never taken for another row. The
// view must already contain the container, as its pointer is used at once.
QList<QWidget*> rows(StorageSettingsView& view) {
  return view.findChild<QWidget*>(QStringLiteral("locationRows"))
      ->findChildren<QWidget*>(QStringLiteral("locationRow"), Qt::FindDirectChildrenOnly);
}

// Matches on the identifier each row carries as a property, not on position; returns null when no
// row has it.
QWidget* rowOf(StorageSettingsView& view, const Uuid& id) {
  for (QWidget* row : rows(view))
    if (row->property("locationID").toString().toStdString() == id.text()) return row;
  return nullptr;
}

TEST_F(StorageSettings, AddMakeDefaultAndRemoveThroughTheRows) {
  start();
  QWidget* window = program->windows().open(SceneID::settings);
  ASSERT_NE(window, nullptr);
  auto* view = window->findChild<StorageSettingsView*>();
  ASSERT_NE(view, nullptr);
  LocationStore& store = app().storage();
  const Uuid builtIn = store.defaultLocationID();
  ASSERT_EQ(rows(*view).size(), 1u);
  QWidget* first = rowOf(*view, builtIn);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->findChild<QLabel*>(QStringLiteral("defaultBadge")), nullptr);
  EXPECT_EQ(first->findChild<QPushButton*>(QStringLiteral("makeDefault")), nullptr);
  EXPECT_EQ(first->findChild<QToolButton*>(QStringLiteral("locationMenu")), nullptr) << "the built-in stays";

  const auto shoot = dir / "shoot";
  std::filesystem::create_directories(shoot);
  view->addFolder(QString::fromStdString(shoot.string()));
  ASSERT_EQ(rows(*view).size(), 2u);
  EXPECT_EQ(store.defaultLocationID(), builtIn) << "adding from the settings keeps the default";
  // Relies on the store listing the newest location last.
  const Uuid added = store.locations().back().id;
  QWidget* second = rowOf(*view, added);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->findChild<QToolButton*>(QStringLiteral("locationMenu")), nullptr);
  EXPECT_FALSE(second->findChild<QLabel*>(QStringLiteral("facts"))->text().isEmpty());
  testing::saveScreenshot(*window, "storage-settings-two-locations");

  second->findChild<QPushButton*>(QStringLiteral("makeDefault"))->click();
  EXPECT_EQ(store.defaultLocationID(), added);
  EXPECT_EQ(program->settings().text("defaultLocationID", {}), added.text());
  // Rows are looked up afresh after the click, because a view that rebuilds its rows would leave
  // the earlier pointers dangling.
  EXPECT_NE(rowOf(*view, added)->findChild<QLabel*>(QStringLiteral("defaultBadge")), nullptr);
  EXPECT_EQ(rowOf(*view, builtIn)->findChild<QLabel*>(QStringLiteral("defaultBadge")), nullptr);

  // A file is no folder: the reason shows under the list and nothing is added.
  const auto file = dir / "notes.txt";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // view is given its path.
  std::ofstream(file) << "x";
  view->addFolder(QString::fromStdString(file.string()));
  EXPECT_EQ(rows(*view).size(), 2u);
  auto* refusal = view->findChild<QLabel*>(QStringLiteral("addRefusal"));
  // isHidden() reports the label's own state, whereas isVisible() would also depend on its parents
  // being shown.
  EXPECT_FALSE(refusal->isHidden());
  EXPECT_TRUE(refusal->text().contains(QStringLiteral("notes.txt")));
  testing::saveScreenshot(*window, "storage-settings-refused");

  // The refused file added nothing, so the last entry is still the added folder, which is also the
  // current default. Removing it must hand the default back to the built-in location.
  store.remove(store.locations().back());
  EXPECT_EQ(rows(*view).size(), 1u);
  EXPECT_EQ(store.defaultLocationID(), builtIn);
}

}  // namespace
}  // namespace brevanto
