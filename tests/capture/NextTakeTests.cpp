#include <gtest/gtest.h>

#include <QCoreApplication>

#include "capture/NextTake.h"
#include "storage/OffloadTicket.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

TEST(NextTake, DirectIntoTheLocationOrStagedAndHandedBack) {
  static int argc = 1;
  static char name[] = "test_capture";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  testing::ScratchFolder scratch;
  LocationStore::Environment env;
  env.supportFolder = scratch / "support";
  env.builtInFolder = scratch / "Videos/Brevanto";
  env.followMounts = false;
  LocationStore store(env);
  // The store checks volumes off the main thread; the answers come through the loop.
  const auto checked = [&] {
    while (store.isCheckingVolumes()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  };
  checked();

  // The built-in folder sits on this computer's own drive: takes go straight in.
  const NextTake direct = planNextTake(store, 80e6);
  EXPECT_EQ(toText(direct.route), "direct");
  EXPECT_EQ(direct.folder, env.builtInFolder);
  EXPECT_FALSE(direct.movesLater());
  fs::create_directories(direct.folder / "Talk.brevn");
  takeSaved(store, direct, ProjectBundle{direct.folder / "Talk.brevn"});
  EXPECT_FALSE(fs::exists(direct.folder / "Talk.brevn/offload.json"));

  // Its folder gone: staged, the staging folder made for the free-space figure,
  // and the saved take handed back with its ticket.
  fs::remove_all(env.builtInFolder);
  store.refreshVolumes();
  checked();
  const NextTake staged = planNextTake(store, 80e6);
  EXPECT_EQ(toText(staged.route), "notConnected");
  EXPECT_EQ(staged.folder, store.stagingFolder());
  const auto free = freeSpaceForNextTake(store, 80e6);
  EXPECT_TRUE(fs::is_directory(store.stagingFolder()));
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0);
  fs::create_directories(staged.folder / "Talk.brevn");
  takeSaved(store, staged, ProjectBundle{staged.folder / "Talk.brevn"});
  EXPECT_EQ(OffloadTicket::read(staged.folder / "Talk.brevn").locationID, StorageLocation::builtInID());
}

}  // namespace
}  // namespace brevanto
