/*
 * Drives the storage page of the settings window through its widgets and checks the LocationStore
 * behind it after each step. The helpers find rows and their parts by object name and by the
 * `locationID` property, so those strings must match what the view sets. Volume answers arrive
 * through the event loop, so a test has to wait for them before it reads a symbol or the facts
 * text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "ProgramFixture.h"
#include "settings/StorageSettingsView.h"
#include "storage/LocationRowFacts.h"
#include "storage/LocationStore.h"
#include "storage/OffloadTicket.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using StorageSettings = testing::ProgramFixture;

// Only direct children count, so a widget of the same name nested deeper can't inflate the number
// of rows. The view must already hold `locationRows`.
QList<QWidget*> rows(StorageSettingsView& view) {
  return view.findChild<QWidget*>(QStringLiteral("locationRows"))
      ->findChildren<QWidget*>(QStringLiteral("locationRow"), Qt::FindDirectChildrenOnly);
}

// Searches afresh on each call and gives nullptr when no row carries the id, which is how a test
// sees that a location has left the list.
QWidget* rowOf(StorageSettingsView& view, const Uuid& id) {
  for (QWidget* row : rows(view))
    if (row->property("locationID").toString().toStdString() == id.text()) return row;
  return nullptr;
}

// The store checks volumes off the main thread; their answers come through the loop.
void waitForVolumes(const LocationStore& store) {
  // Running out of time is not reported here: the loop just ends after ten seconds, and the
  // caller's next expectations have to catch it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (store.isCheckingVolumes() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::string symbolOf(StorageSettingsView& view, const Uuid& id) {
  const auto* icon = rowOf(view, id)->findChild<QLabel*>(QStringLiteral("volumeIcon"));
  // An icon without a picture counts as none, so a `symbol` property alone can't satisfy a test.
  if (icon == nullptr || icon->pixmap().isNull()) return "(none)";
  return icon->property("symbol").toString().toStdString();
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
  // Its volume's symbol once the volume has answered.
  waitForVolumes(store);
  // Stops the test here if the volume never answered, since `at` below throws for an id that is
  // missing.
  ASSERT_TRUE(store.volumes().contains(builtIn));
  EXPECT_EQ(symbolOf(*view, builtIn), volumeSymbol(store.volumes().at(builtIn), "-"));

  const auto shoot = dir / "shoot";
  std::filesystem::create_directories(shoot);
  view->addFolder(QString::fromStdString(shoot.string()));
  ASSERT_EQ(rows(*view).size(), 2u);
  EXPECT_EQ(store.defaultLocationID(), builtIn) << "adding from the settings keeps the default";
  // Relies on the store putting a new location last.
  const Uuid added = store.locations().back().id;
  QWidget* second = rowOf(*view, added);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->findChild<QToolButton*>(QStringLiteral("locationMenu")), nullptr);
  EXPECT_FALSE(second->findChild<QLabel*>(QStringLiteral("facts"))->text().isEmpty());
  testing::saveScreenshot(*window, "storage-settings-two-locations");

  // `click()` runs the connected slots before it returns, so the store can be checked at once. The
  // badges are then read from rows looked up again, not through `second`, which holds even if the
  // view rebuilds its rows.
  second->findChild<QPushButton*>(QStringLiteral("makeDefault"))->click();
  EXPECT_EQ(store.defaultLocationID(), added);
  EXPECT_EQ(program->settings().text("defaultLocationID", {}), added.text());
  EXPECT_NE(rowOf(*view, added)->findChild<QLabel*>(QStringLiteral("defaultBadge")), nullptr);
  EXPECT_EQ(rowOf(*view, builtIn)->findChild<QLabel*>(QStringLiteral("defaultBadge")), nullptr);

  // A file is no folder: the reason shows under the list and nothing is added.
  const auto file = dir / "notes.txt";
  // The temporary stream closes at the end of the statement, so the file is on disk before
  // `addFolder` looks at it.
  std::ofstream(file) << "x";
  view->addFolder(QString::fromStdString(file.string()));
  EXPECT_EQ(rows(*view).size(), 2u);
  auto* refusal = view->findChild<QLabel*>(QStringLiteral("addRefusal"));
  EXPECT_FALSE(refusal->isHidden());
  EXPECT_TRUE(refusal->text().contains(QStringLiteral("notes.txt")));
  EXPECT_TRUE(refusal->text().contains(QStringLiteral("It is a file, not a folder."))) << refusal->text().toStdString();
  testing::saveScreenshot(*window, "storage-settings-refused");

  // Its folder gone: the row says so with the crossed-out drive.
  std::filesystem::rename(shoot, dir / "shoot-away");
  // Must come before the wait, which returns at once when no check is running.
  store.refreshVolumes();
  waitForVolumes(store);
  EXPECT_FALSE(store.url(store.locations().back()));
  EXPECT_EQ(symbolOf(*view, added), "externaldrive.badge.xmark");
  EXPECT_EQ(rowOf(*view, added)->findChild<QLabel*>(QStringLiteral("facts"))->text(), QStringLiteral("Not connected"));
  testing::saveScreenshot(*window, "storage-settings-not-connected");

  // The location removed is the current default, so the default has to fall back to the built-in
  // one.
  store.remove(store.locations().back());
  EXPECT_EQ(rows(*view).size(), 1u);
  EXPECT_EQ(store.defaultLocationID(), builtIn);
}

TEST_F(StorageSettings, RemovingALocationThatTakesWaitForSaysHowManyWait) {
  start();
  QWidget* window = program->windows().open(SceneID::settings);
  ASSERT_NE(window, nullptr);
  auto* view = window->findChild<StorageSettingsView*>();
  ASSERT_NE(view, nullptr);
  LocationStore& store = app().storage();
  const struct {
    // Names the folder, starts the names of its takes and appears in the question, so it must
    // differ between cases that share the one store.
    const char* name;
    int waiting;
    bool confirm;
    const char* says;  // empty: removed without a question
  } cases[] = {
      {"none", 0, false, ""},
      {"one", 1, true, "1 recording is waiting to be moved to \u201Cone\u201D."},
      {"two", 2, true, "2 recordings are waiting to be moved to \u201Ctwo\u201D."},
      {"kept", 3, false, "3 recordings are waiting to be moved to \u201Ckept\u201D."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir / c.name;
    std::filesystem::create_directories(folder);
    const auto id = store.add(folder);
    ASSERT_TRUE(id);
    for (int i = 0; i < c.waiting; ++i) {
      const auto take = store.stagingFolder() / (std::string(c.name) + "-" + std::to_string(i) + ".brevn");
      std::filesystem::create_directories(take);
      // The ticket carries the location's id, which ties the take to it. For "two" the loop leaves
      // two-0.brevn and two-1.brevn in the staging folder before removal is asked for.
      OffloadTicket{*id, folder.string(), 0, {}}.write(take);
    }
    // Counted anew for each case, after the add: "two" goes from 2 rows to 1, while "kept" stays
    // at 2.
    const auto rowsBefore = rows(*view).size();
    view->removeLocation(store.locations().back());
    // The box is looked up while still open, so `removeLocation` must return without waiting for
    // the answer.
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("removeConfirmation"));
    if (*c.says == 0) {
      EXPECT_EQ(box, nullptr);
      EXPECT_EQ(rows(*view).size(), rowsBefore - 1);
      continue;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8(c.says));
    if (c.waiting == 2) testing::saveScreenshot(*box, "storage-remove-waiting");
    QAbstractButton* answer = nullptr;
    // With `confirm` true this picks the destructive button, otherwise one of another role; the
    // last match wins.
    for (QAbstractButton* b : box->buttons())
      if ((box->buttonRole(b) == QMessageBox::DestructiveRole) == c.confirm) answer = b;
    ASSERT_NE(answer, nullptr);
    answer->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(*view).size(), c.confirm ? rowsBefore - 1 : rowsBefore);
    EXPECT_EQ(rowOf(*view, *id) != nullptr, !c.confirm);
    // Left alive, this box could be found by the next case under the same name. Deleting nullptr
    // is harmless if it has already gone.
    delete window->findChild<QMessageBox*>(QStringLiteral("removeConfirmation"));  // closed boxes go later
  }
}

}  // namespace
}  // namespace brevanto
