/*
 * Checks that the id of the default storage location is kept in the settings, and that the
 * environment built on that access uses the application's own folders.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>

#include "app/Folders.h"
#include "app/StorageSetup.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

TEST(StorageSetup, TheDefaultLocationIdLivesInTheSettings) {
  testing::ScratchFolder scratch;
  QSettings settings(QString::fromStdString((scratch / "settings.ini").string()), QSettings::IniFormat);
  const auto access = locationSettings(settings);
  EXPECT_FALSE(access.readDefaultLocationID());
  access.writeDefaultLocationID("6F1C2A3E-0B1D-4C5E-9F00-123456789ABC");
  settings.sync();
  // A second object on the same file finds the id after the sync above.
  QSettings reread(QString::fromStdString((scratch / "settings.ini").string()), QSettings::IniFormat);
  EXPECT_EQ(locationSettings(reread).readDefaultLocationID(), "6F1C2A3E-0B1D-4C5E-9F00-123456789ABC");
  // Only text is an id.
  reread.setValue("defaultLocationID", QStringList{"a", "b"});
  EXPECT_FALSE(locationSettings(reread).readDefaultLocationID());

  const auto env = locationStoreEnvironment(access);
  EXPECT_EQ(env.supportFolder, applicationSupportFolder());
  // Only the last part is compared, since the folder above it differs between systems.
  EXPECT_EQ(env.builtInFolder.filename(), "Brevanto");
}

}  // namespace
}  // namespace brevanto
