/*
 * Drives the menu command for checking updates against two updaters and reads the state of the
 * QAction it hands out. The first test feeds reports to a hand-driven updater and counts the
 * checks that triggering the action starts. The second puts the action of a package-managed
 * updater in a real menu, expects it disabled, and saves a picture of that menu.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>

#include "app/Updater.h"

namespace brevanto {
namespace {

// The platform is set first because QApplication reads it while being constructed. Qt keeps
// references to argc and argv, hence the statics. The application is never deleted, so later tests
// in the process reuse it.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

// An update service that reports when told to and counts the checks asked of it.
class ReportingUpdater final : public Updater {
 public:
  using Updater::report;
  void checkForUpdates() override { ++checks; }
  int checks = 0;
};

TEST(CheckForUpdates, EnabledOnlyWhileTheUpdaterCanCheck) {
  ensureApplication();
  ReportingUpdater updater;
  CheckForUpdatesCommand command(updater);
  QAction* item = command.action();
  EXPECT_EQ(item->text().toStdString(), "Check for Updates…");
  EXPECT_FALSE(item->isEnabled()) << "disabled before the first report";

  // Counts changes, not reports: of false, true, true, false, only the second and fourth alter the
  // state, so the total below is 2.
  QSignalSpy changes(&updater, &Updater::canCheckChanged);
  updater.report(false);
  EXPECT_EQ(changes.count(), 0) << "no change, no notice";
  updater.report(true);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_EQ(updater.checks, 1);
  updater.report(true);
  updater.report(false);
  EXPECT_FALSE(item->isEnabled());
  // QAction ignores trigger() while disabled, so the counter stays at 1.
  item->trigger();
  EXPECT_EQ(updater.checks, 1) << "a disabled item starts nothing";
  EXPECT_EQ(changes.count(), 2);
}

TEST(CheckForUpdates, StaysDisabledWhenThePackageManagerUpdates) {
  ensureApplication();
  PackageManagedUpdater updater;
  CheckForUpdatesCommand command(updater);
  QMenu help("Help");
  help.addAction("Brevanto Help");
  help.addAction(command.action());
  EXPECT_FALSE(command.action()->isEnabled());

  const auto folder = std::filesystem::path(BV_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  const QPixmap shot = help.grab();
  EXPECT_GT(shot.width(), 0);
  EXPECT_TRUE(shot.save(QString::fromStdString((folder / "help-menu-check-for-updates.png").string())));
}

}  // namespace
}  // namespace brevanto
