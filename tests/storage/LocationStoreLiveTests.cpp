// The location store on real volumes: a labelled ext4 image through a loop device,
// mounted, unmounted and mounted again while the store follows the system's mount
// events. Needs root; skipped with the reason otherwise.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "BundleFixtures.h"
#include "LiveMounts.h"
#include "StoreFixtures.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;

struct LiveStoreTest : ::testing::Test {
  testing::ScratchFolder scratch;
  testing::MemorySettings settings;

  void SetUp() override { testing::ensureApplication(); }

  std::unique_ptr<LocationStore> makeStore() {
    LocationStore::Environment env;
    env.supportFolder = scratch / "support";
    env.builtInFolder = scratch / "Videos/Brevanto";
    env.settings = settings.settings();
    return std::make_unique<LocationStore>(env);
  }

  static const StorageLocation& find(const LocationStore& store, const Uuid& id) {
    for (const auto& l : store.locations())
      if (l.id == id) return l;
    throw std::runtime_error("no such location");
  }
};

TEST_F(LiveStoreTest, ADriveIsNamedByItsLabelTestedAndFollowedThroughUnmounts) {
  auto image = testing::LiveMount::loopImage(scratch / "takes.img", scratch / "media/TakesDisk", 700, "Takes Disk");
  if (!image.ok()) GTEST_SKIP() << image.why();
  auto store = makeStore();

  const auto id = store->add(image.path());
  ASSERT_TRUE(id);
  EXPECT_EQ(find(*store, *id).name, "Takes Disk");
  ASSERT_TRUE(store->volumes().contains(*id));
  EXPECT_EQ(toText(store->volumes().at(*id).kind), "externalDrive");
  EXPECT_EQ(store->volumes().at(*id).fileSystem, "ext4");
  EXPECT_TRUE(find(*store, *id).volumeUUID);
  EXPECT_TRUE(store->testingSpeed().contains(*id));
  ASSERT_TRUE(waitUntil([&] { return store->testingSpeed().empty(); }, 120s));
  ASSERT_TRUE(find(*store, *id).measuredBytesPerSecond);
  EXPECT_GT(*find(*store, *id).measuredBytesPerSecond, 0);
  EXPECT_TRUE(fs::is_empty(image.path()) || fs::exists(image.path() / "lost+found"));

  // Pulled: not connected within a second, and a take for it waits.
  image.unmount();
  EXPECT_TRUE(waitUntil([&] { return !store->url(find(*store, *id)); }, 1s));
  fs::create_directories(store->stagingFolder());
  const fs::path take = testing::makeBundle(store->stagingFolder(), "Talk.brevn");
  store->queueMove(ProjectBundle{take}, find(*store, *id));
  ASSERT_TRUE(waitUntil([&] { return !store->isMovePassRunning(); }));
  EXPECT_TRUE(fs::exists(take / "offload.json"));

  // Back: connected within a second, and the take moves onto it.
  ASSERT_TRUE(image.remount());
  EXPECT_TRUE(waitUntil([&] { return store->url(find(*store, *id)).has_value(); }, 1s));
  EXPECT_TRUE(waitUntil([&] { return fs::exists(image.path() / "Talk.brevn/screen.mov") && !fs::exists(take); }));
  EXPECT_FALSE(store->lastMoveError());
}

TEST_F(LiveStoreTest, AnotherImageMountedAtTheSamePlaceIsNotTakenForIt) {
  const fs::path at = scratch / "media/Disk";
  auto first = testing::LiveMount::loopImage(scratch / "a.img", at, 32, "Alpha");
  if (!first.ok()) GTEST_SKIP() << first.why();
  auto store = makeStore();
  const auto id = store->add(at);
  ASSERT_TRUE(id);
  ASSERT_TRUE(store->url(find(*store, *id)));
  first.unmount();
  ASSERT_TRUE(waitUntil([&] { return !store->url(find(*store, *id)); }, 1s));

  auto second = testing::LiveMount::loopImage(scratch / "b.img", at, 32, "Beta");
  ASSERT_TRUE(second.ok()) << second.why();
  store->volumeEvent();
  ASSERT_TRUE(waitUntil([&] { return !store->isCheckingVolumes(); }));
  EXPECT_FALSE(store->url(find(*store, *id)));
  EXPECT_FALSE(store->volumes().contains(*id));

  // A tmpfs over the same place is not it either, and a tmpfs location is internal.
  auto tmpfs = testing::LiveMount::tmpfs(scratch / "ram", 16 << 20);
  ASSERT_TRUE(tmpfs.ok()) << tmpfs.why();
  const auto ram = store->add(tmpfs.path());
  ASSERT_TRUE(ram);
  EXPECT_EQ(toText(store->volumes().at(*ram).kind), "internalDrive");
  EXPECT_EQ(find(*store, *ram).name, "ram");

  // Made read-only, it can hold no recordings: a folder on it is refused, with why.
  fs::create_directories(tmpfs.path() / "Takes");
  ASSERT_EQ(::mount(nullptr, tmpfs.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const auto readOnly = store->add(tmpfs.path() / "Takes");
  EXPECT_FALSE(readOnly);
  EXPECT_EQ(readOnly.refusal, ref_refusal::readOnly);
}

}  // namespace
}  // namespace brevanto
