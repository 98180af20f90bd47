/*
 * Drives a LocationStore through its public calls against fake volumes, in-memory settings and a
 * scratch folder, and checks what it keeps in memory, on disk and in the log. StoreTest::start()
 * builds the store over the fixture's members, and calling it again acts as a restart on the same
 * files. Tests change the fake volumes, announce that with volumeEvent(), and call settle() before
 * they look, because checks, speed tests and moves finish later. MoveTest adds a mounted drive and
 * staged takes, whose tickets tie them to a location until a move pass takes them there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "BundleFixtures.h"
#include "StoreFixtures.h"
#include "foundation/Files.h"
#include "storage/FolderRef.h"
#include "storage/OffloadTicket.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;
using Kind = VolumeInfo::Kind;

// The default of 500 << 30 is 536,870,912,000 bytes, ample for a speed test's file, so only a test
// that passes less sees one skipped. The file system is exfat rather than FAT32, which has a route
// of its own and would hide the routes chosen by speed.
VolumeInfo volume(const std::string& name, Kind kind, std::optional<std::string> uuid,
                  std::int64_t freeBytes = std::int64_t{500} << 30) {
  VolumeInfo v;
  v.name = name;
  v.kind = kind;
  v.fileSystem = kind == Kind::network ? "cifs" : "exfat";
  v.uuid = std::move(uuid);
  v.freeBytes = freeBytes;
  return v;
}

// Member order matters: the paths are built from `scratch`, so it comes first, and `store` comes
// last so that it is destroyed first, while the members its callbacks use still exist.
struct StoreTest : ::testing::Test {
  testing::ScratchFolder scratch;
  fs::path home = scratch / "home";
  fs::path support = home / ".local/share/Brevanto";
  fs::path builtIn = home / "Videos/Brevanto";
  std::shared_ptr<testing::FakeVolumes> volumes = std::make_shared<testing::FakeVolumes>(scratch.path());
  testing::MemorySettings settings;
  // Atomic because measurements run outside the test's thread: a test can block one and still go
  // on calling the store.
  std::atomic<int> measurements = 0;
  std::function<double(const fs::path&, std::int64_t, std::stop_token)> measure = [](const fs::path&, std::int64_t,
                                                                                     std::stop_token) { return 200e6; };
  std::vector<std::string> remounts;
  std::vector<ProjectBundle> moved;
  std::unique_ptr<LocationStore> store;

  void SetUp() override { testing::ensureApplication(); }

  // Builds a store over whatever the support folder and settings hold now, and waits until it is
  // idle. A reference from an earlier call is dangling afterwards, so tests that restart go on
  // with the new result or with `store`.
  LocationStore& start() {
    // The old store goes before the new one is made, so two never work on the same files at once.
    store.reset();
    LocationStore::Environment env;
    env.supportFolder = support;
    env.builtInFolder = builtIn;
    env.settings = settings.settings();
    env.volumes = volumes;
    // Looks up `measure` at the time of each test, so a test can replace it after the store has
    // started.
    env.measureWriteSpeed = [this](const fs::path& f, std::int64_t b, std::stop_token s) {
      ++measurements;
      return measure(f, b, s);
    };
    env.openRemountURL = [this](const std::string& url) { remounts.push_back(url); };
    // No mount events come from the system; a test reports each change itself with volumeEvent()
    // or refreshVolumes(), which keeps the order of events in its hands.
    env.followMounts = false;
    // Short, so that a take held open is tried again within a test's patience.
    env.openProjectRetry = std::chrono::milliseconds(100);
    store = std::make_unique<LocationStore>(env);
    store->onProjectMoved = [this](const ProjectBundle& b) { moved.push_back(b); };
    settle();
    return *store;
  }

  // Lets volume checks, speed tests and move passes finish.
  void settle() {
    // All three must be idle at the same look, since one kind of work leads to another: a volume
    // check that finds a drive back starts a move pass.
    EXPECT_TRUE(waitUntil(
        [&] { return !store->isCheckingVolumes() && !store->isMovePassRunning() && store->testingSpeed().empty(); }));
  }

  // Returns a reference to the entry in the store's list, so tests look it up again after each
  // change instead of keeping it. An unknown id throws and ends the test rather than letting it go
  // on with a wrong entry.
  const StorageLocation& location(const Uuid& id) {
    for (const auto& l : store->locations())
      if (l.id == id) return l;
    throw std::runtime_error("no such location");
  }

  // Reads the file anew on each call, so a test sees what was saved and not what the store
  // remembers.
  Json fileEntries() { return parseJson(readFile(store->locationsFile())); }
};

TEST_F(StoreTest, AFirstStartListsOnlyTheBuiltInLocationAsDefault) {
  auto& s = start();
  ASSERT_EQ(s.locations().size(), 1u);
  const auto& builtInLocation = s.locations()[0];
  EXPECT_EQ(builtInLocation.name, "Videos on this computer");
  EXPECT_EQ(builtInLocation.id, StorageLocation::builtInID());
  EXPECT_FALSE(builtInLocation.bookmark);
  EXPECT_EQ(builtInLocation.path, builtIn.string());
  EXPECT_EQ(s.defaultLocation().id, StorageLocation::builtInID());
  EXPECT_EQ(s.defaultLocationID(), StorageLocation::builtInID());
  // Its folder is made, so takes go straight to it.
  EXPECT_TRUE(fs::is_directory(builtIn));
  EXPECT_EQ(s.url(builtInLocation), builtIn);
  EXPECT_EQ(toText(s.route(builtInLocation, 1e6)), "direct");
  // Starting up is read-only for the user's choices: neither the settings nor the locations file
  // is written until something changes.
  EXPECT_EQ(settings.writes, 0);
  EXPECT_FALSE(fs::exists(s.locationsFile()));

  // The built-in location yields its folder even when that is gone; it then has
  // no volume facts and takes are staged.
  fs::remove(builtIn);
  s.refreshVolumes();
  settle();
  EXPECT_EQ(s.url(builtInLocation), builtIn);
  EXPECT_FALSE(s.volumes().contains(StorageLocation::builtInID()));
  EXPECT_EQ(toText(s.route(builtInLocation, 1e6)), "notConnected");
}

TEST_F(StoreTest, AddedFoldersAreNamedTestedAndStored) {
  volumes->mount(scratch / "media/T7", volume("T7", Kind::externalDrive, "aaaa-1111"), "/dev/sdc1");
  // 100 << 20 is 104,857,600 bytes, less than the 268,435,456 a speed test writes, so this volume
  // is added but not measured and its route stays untested.
  volumes->mount(scratch / "media/FULL", volume("FULL", Kind::removable, "bbbb", 100 << 20), "/dev/sdd1");
  volumes->mount(scratch / "net", volume("media", Kind::network, std::nullopt), "//nas/media", "cifs",
                 "smb://nas/media");
  fs::create_directories(scratch / "media/T7/Takes");
  fs::create_directories(home / "Takes");
  auto& s = start();

  const auto internal = s.add(home / "Takes");
  const auto external = s.add(scratch / "media/T7/Takes");
  const auto full = s.add(scratch / "media/FULL");
  const auto share = s.add(scratch / "net");
  // The same folder may be added twice; each time it becomes a location with its own id and its
  // own speed test.
  const auto again = s.add(home / "Takes");
  settle();
  ASSERT_TRUE(internal && external && full && share && again);
  EXPECT_NE(*internal, *again);

  EXPECT_EQ(location(*internal).name, "Takes");  // an internal drive: the folder's name
  EXPECT_EQ(location(*external).name, "T7");     // otherwise the volume's
  EXPECT_EQ(location(*external).volumeUUID, "aaaa-1111");
  EXPECT_EQ(location(*share).remountURL, "smb://nas/media");
  EXPECT_EQ(location(*external).mode, StorageLocation::Mode::automatic);
  // Tested: not the network share, not the volume too full for the test file.
  EXPECT_EQ(measurements, 3);
  EXPECT_EQ(location(*internal).measuredBytesPerSecond, 200e6);
  EXPECT_EQ(location(*external).measuredBytesPerSecond, 200e6);
  EXPECT_FALSE(location(*share).measuredBytesPerSecond);
  EXPECT_FALSE(location(*full).measuredBytesPerSecond);
  EXPECT_EQ(toText(s.route(location(*share), 1e6)), "networkDrive");
  EXPECT_EQ(toText(s.route(location(*full), 1e6)), "untested");
  EXPECT_EQ(toText(s.route(location(*external), 1e6)), "direct");
  // The second argument is the rate a recording needs. At 200e6 measured, 1e6 goes direct but
  // 100e6 is too slow although the drive is twice as fast, so the store asks for headroom.
  EXPECT_EQ(toText(s.route(location(*external), 100e6)), "tooSlow");

  // The file holds the added locations in order, never the built-in one, and a
  // new start reads them back.
  const Json entries = fileEntries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].at("name"), "T7");
  // A copy, because start() destroys the store that owns the list. From here on `s` must not be
  // used.
  const auto before = s.locations();
  start();
  EXPECT_EQ(store->locations(), before);
  EXPECT_EQ(store->url(location(*external)), scratch / "media/T7/Takes");

  // A folder the store refuses adds nothing and says why.
  testing::writeText(scratch / "notes.txt", "x");
  const struct {
    fs::path folder;
    std::string_view refusal;
  } refused[] = {
      {scratch / "missing", ref_refusal::notFound},
      {scratch / "notes.txt", ref_refusal::notAFolder},
      {scratch.path().parent_path(), ref_refusal::unknownVolume},  // outside every volume
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.folder.string());
    testing::LogCapture log;
    const auto added = store->add(c.folder);
    EXPECT_FALSE(added);
    EXPECT_EQ(added.refusal, c.refusal);
    EXPECT_EQ(store->locations().size(), 6u);
    EXPECT_TRUE(log.contains("Couldn't add location: " + c.folder.string() + ": " + std::string(c.refusal)));
  }
}

TEST_F(StoreTest, OneBadEntryCostsOnlyItselfAndTheFileIsKeptAside) {
  fs::create_directories(home / "A");
  fs::create_directories(home / "B");
  start();
  store->add(home / "A");
  store->add(home / "B");
  settle();
  Json entries = fileEntries();
  Json noBookmark = entries[0];
  noBookmark.erase("bookmark");
  noBookmark["name"] = "Plain";
  Json badMode = entries[1];
  badMode["mode"] = "sometimes";
  // Both bad entries are copies of good ones, and the one with the unknown mode stands before its
  // good twin, so dropping it must not take B along.
  const Json stored = Json::array({entries[0], noBookmark, badMode, entries[1]});
  const std::string original = dumpCompact(stored);
  writeFileAtomically(store->locationsFile(), original);

  auto& s = start();
  ASSERT_EQ(s.locations().size(), 3u);
  EXPECT_EQ(s.locations()[1].name, "A");
  EXPECT_EQ(s.locations()[2].name, "B");
  EXPECT_EQ(readFile(s.locationsFile()), original);  // untouched until a change is saved

  // The first save after a partly read file. It sets the original bytes aside before writing only
  // the two entries that were understood; index 1 is A, which is entry 0 in the file because the
  // built-in location is not stored.
  s.setMode(StorageLocation::Mode::direct, s.locations()[1]);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(support))
    if (e.path().filename().string().starts_with("locations-unreadable-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside[0]), original);
  EXPECT_EQ(fileEntries().size(), 2u);
  EXPECT_EQ(fileEntries()[0].at("mode"), "direct");

  // Not JSON at all: only the built-in location.
  writeFileAtomically(store->locationsFile(), "{not json");
  EXPECT_EQ(start().locations().size(), 1u);
}

TEST_F(StoreTest, TheDefaultLocation) {
  settings.defaultLocationID = "not a uuid";
  EXPECT_EQ(start().defaultLocationID(), StorageLocation::builtInID());

  // A well-formed id that matches no location is kept as the choice, while defaultLocation() falls
  // back to the built-in one. Text that is no id at all falls back in both.
  settings.defaultLocationID = "6F1C2A3E-0B1D-4C5E-9F00-123456789ABC";
  auto& s = start();
  EXPECT_EQ(s.defaultLocationID().text(), "6F1C2A3E-0B1D-4C5E-9F00-123456789ABC");  // kept
  EXPECT_EQ(s.defaultLocation().id, StorageLocation::builtInID());
  EXPECT_EQ(settings.writes, 0);

  fs::create_directories(home / "A");
  const auto a = *s.add(home / "A");
  s.setDefaultLocationID(a);
  s.setDefaultLocationID(a);  // written on every assignment
  EXPECT_EQ(settings.writes, 2);
  EXPECT_EQ(s.defaultLocation().id, a);

  s.remove(s.locations()[0]);  // the built-in location stays
  EXPECT_EQ(s.locations().size(), 2u);
  // Removing the default location also resets the stored choice, and the file stays behind as an
  // empty list.
  s.remove(location(a));
  EXPECT_EQ(s.locations().size(), 1u);
  EXPECT_EQ(s.defaultLocationID(), StorageLocation::builtInID());
  EXPECT_EQ(settings.defaultLocationID, StorageLocation::builtInID().text());
  EXPECT_EQ(fileEntries().size(), 0u);
}

TEST_F(StoreTest, SpeedTestsRunOnceAtATimeAndAreLogged) {
  std::mutex mutex;
  std::condition_variable release;
  bool released = false;
  // Blocks each measurement until the test sets `released`, which holds the store in the testing
  // state for as long as the test needs. The size is 256 << 20 bytes.
  measure = [&](const fs::path&, std::int64_t bytes, std::stop_token) {
    EXPECT_EQ(bytes, 268'435'456);
    std::unique_lock lock(mutex);
    release.wait(lock, [&] { return released; });
    return 123'456'789.0;
  };
  volumes->mount(scratch / "media/T7", volume("T7", Kind::externalDrive, "aaaa"), "/dev/sdc1");
  auto& s = start();
  testing::LogCapture log;
  const auto id = *s.add(scratch / "media/T7");
  EXPECT_TRUE(s.testingSpeed().contains(id));
  s.testSpeed(location(id));  // already running: nothing
  {
    // Set under the mutex the waiting measurement checks it with, so the wake-up cannot fall
    // between its check and its wait.
    std::lock_guard lock(mutex);
    released = true;
  }
  release.notify_all();
  settle();
  EXPECT_EQ(measurements, 1);
  EXPECT_EQ(location(id).measuredBytesPerSecond, 123'456'789.0);
  EXPECT_TRUE(log.contains("Speed test T7: 123 MB/s"));

  // A result that arrives after the location was removed is only logged.
  released = false;
  s.testSpeed(location(id));
  // Removed while its measurement is still blocked: the late result must neither bring the
  // location back nor write it to the file.
  s.remove(location(id));
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  release.notify_all();
  settle();
  EXPECT_EQ(s.locations().size(), 1u);
  EXPECT_EQ(fileEntries().size(), 0u);

  // A failure keeps the earlier measurement.
  measure = [](const fs::path&, std::int64_t, std::stop_token) -> double { throw FileError("Could not write.", EIO); };
  // Added anew, so it starts without a figure, and the failed test leaves it that way.
  const auto again = *s.add(scratch / "media/T7");
  settle();
  EXPECT_FALSE(location(again).measuredBytesPerSecond);
  EXPECT_TRUE(log.contains("Speed test failed: Could not write."));
}

TEST_F(StoreTest, AnotherVolumeAtTheSamePlaceIsNotTakenForIt) {
  const fs::path t7 = scratch / "media/T7";
  const fs::path share = scratch / "net";
  volumes->mount(t7, volume("T7", Kind::externalDrive, "aaaa"), "/dev/sdc1");
  volumes->mount(share, volume("media", Kind::network, std::nullopt), "//nas/media", "cifs", "smb://nas/media");
  auto& s = start();
  const auto drive = *s.add(t7);
  const auto net = *s.add(share);
  settle();
  EXPECT_TRUE(s.url(location(drive)) && s.url(location(net)));

  volumes->unmount(t7);
  volumes->unmount(share);
  // Same place, name and device, but another UUID, which is what tells the drives apart. The share
  // has no UUID and is told apart without one.
  volumes->mount(t7, volume("T7", Kind::externalDrive, "cccc"), "/dev/sdc1");
  volumes->mount(share, volume("other", Kind::network, std::nullopt), "//nas/other", "cifs");
  s.volumeEvent();
  settle();
  EXPECT_FALSE(s.url(location(drive)));
  EXPECT_FALSE(s.url(location(net)));
  EXPECT_FALSE(s.volumes().contains(drive));
  EXPECT_EQ(toText(s.route(location(drive), 1e6)), "notConnected");
  // Even when the caller passes the direct route, an unreachable location yields the staging
  // folder.
  EXPECT_EQ(s.destinationFolder(location(drive), RecordingRoute::direct), s.stagingFolder());

  // "Reconnect" asks the system to mount the share again, and only that.
  s.reconnect(location(net));
  // The drive has no remount address, so this call opens nothing. The share's address is the one
  // saved when it was added, as the mount now in its place has none.
  s.reconnect(location(drive));
  EXPECT_EQ(remounts, std::vector<std::string>{"smb://nas/media"});
}

TEST_F(StoreTest, AVolumeMountedElsewhereIsFoundAndItsBookmarkRenewed) {
  volumes->mount(scratch / "media/T7", volume("T7", Kind::externalDrive, "aaaa"), "/dev/sdc1");
  fs::create_directories(scratch / "media/T7/Takes");
  auto& s = start();
  const auto id = *s.add(scratch / "media/T7/Takes");
  settle();
  const auto bookmark = location(id).bookmark;

  volumes->unmount(scratch / "media/T7");
  // Takes its Takes folder along, so the path below the mount point stays the same and only the
  // mount point has to be replaced.
  fs::rename(scratch / "media/T7", scratch / "media/T7_1");
  s.volumeEvent();
  settle();
  EXPECT_FALSE(s.url(location(id)));

  volumes->mount(scratch / "media/T7_1", volume("T7", Kind::externalDrive, "aaaa"), "/dev/sdc1");
  s.volumeEvent();
  settle();
  EXPECT_EQ(s.url(location(id)), scratch / "media/T7_1/Takes");
  EXPECT_EQ(location(id).path, (scratch / "media/T7_1/Takes").string());
  EXPECT_NE(location(id).bookmark, bookmark);
  EXPECT_EQ(FolderRef::fromBookmark(*location(id).bookmark)->mountPoint, (scratch / "media/T7_1").string());
  EXPECT_EQ(FolderRef::fromBookmark(BookmarkData::fromJson(fileEntries()[0].at("bookmark")))->mountPoint,
            (scratch / "media/T7_1").string());
}

TEST_F(StoreTest, AVolumeThatHangsHoldsUpOnlyItsOwnAnswer) {
  const fs::path t7 = scratch / "media/T7";
  const fs::path share = scratch / "net";
  volumes->mount(t7, volume("T7", Kind::externalDrive, "aaaa"), "/dev/sdc1");
  volumes->mount(share, volume("media", Kind::network, std::nullopt), "//nas/media", "cifs");
  auto& s = start();
  const auto drive = *s.add(t7);
  const auto net = *s.add(share);
  settle();
  int checked = 0;
  // Counts finished rounds of checks, not single answers: it stays 0 while the share is out, and
  // the two overlapping events end in one signal.
  QObject::connect(&s, &LocationStore::volumesChecked, [&] { ++checked; });

  // The share stops answering and the drive is pulled: the event returns at once
  // (the share's probe is still waiting), and the drive's answer comes without it.
  volumes->hold(share);
  volumes->unmount(t7);
  s.volumeEvent();
  EXPECT_TRUE(s.isCheckingVolumes());
  ASSERT_TRUE(waitUntil([&] { return !s.volumes().contains(drive); }));
  EXPECT_TRUE(s.isCheckingVolumes());
  EXPECT_TRUE(s.volumes().contains(net)) << "kept until its own answer";
  EXPECT_EQ(checked, 0);

  // Another event while the share's check is out asks it once more afterwards,
  // not alongside.
  s.volumeEvent();
  ASSERT_TRUE(waitUntil([&] { return volumes->heldProbes() == 1; }));
  volumes->unmount(share);
  volumes->release();
  settle();
  EXPECT_EQ(checked, 1);
  EXPECT_FALSE(s.volumes().contains(net));
  // The count of held probes only grows, so 1 here shows that the repeated question came after the
  // release and did not wait.
  EXPECT_EQ(volumes->heldProbes(), 1);

  // A store that goes while a check waits is not told of its answer.
  volumes->mount(share, volume("media", Kind::network, std::nullopt), "//nas/media", "cifs");
  volumes->hold(share);
  s.volumeEvent();
  ASSERT_TRUE(waitUntil([&] { return volumes->heldProbes() == 2; }));
  // Must return while the probe is still held, since the release comes after it. Processing events
  // then gives a late answer the chance to reach the destroyed store.
  store.reset();
  volumes->release();
  QCoreApplication::processEvents();
}

// ---- the recording side ----------------------------------------------------------

struct MoveTest : StoreTest {
  fs::path t7 = scratch / "media/T7";
  Uuid drive;
  void SetUp() override {
    StoreTest::SetUp();
    volumes->mount(t7, volume("T7", Kind::externalDrive, "aaaa"), "/dev/sdc1");
    start();
    drive = *store->add(t7);
    settle();
  }
  // Makes a take in the staging folder without a ticket, so a ticket found later was written by
  // the store or by the test itself.
  fs::path stage(const std::string& name) {
    fs::create_directories(store->stagingFolder());
    const fs::path b = testing::makeBundle(store->stagingFolder(), name);
    fs::remove(b / "offload.json");
    return b;
  }
};

TEST_F(MoveTest, TheNextTakesFolderFollowsTheRoute) {
  const auto& l = location(drive);
  EXPECT_EQ(store->destinationFolder(l, RecordingRoute::direct), t7);
  EXPECT_EQ(store->destinationFolder(l, RecordingRoute::alwaysMoves), store->stagingFolder());
  EXPECT_EQ(store->destinationFolder(l, RecordingRoute::untested), store->stagingFolder());
}

TEST_F(MoveTest, StagedTakesAreTicketedAndMovedInOnePass) {
  const fs::path first = stage("Talk.brevn");
  const fs::path second = stage("Demo.brevn");
  store->queueMove(ProjectBundle{first}, location(drive));
  EXPECT_EQ(OffloadTicket::read(first).locationID, drive);
  EXPECT_EQ(OffloadTicket::read(first).destinationFolder, t7.string());
  // Queued before the test waits, so both takes share one pass. The ticket is already on disk when
  // queueMove returns, as the reads above show.
  store->queueMove(ProjectBundle{second}, location(drive));
  int passes = 0;
  QObject::connect(store.get(), &LocationStore::movePassFinished, [&] { ++passes; });
  settle();
  EXPECT_EQ(passes, 1);
  EXPECT_TRUE(fs::exists(t7 / "Talk.brevn/screen.mov"));
  EXPECT_TRUE(fs::exists(t7 / "Demo.brevn/screen.mov"));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].url.parent_path(), t7);
  EXPECT_FALSE(store->activeMove());
  EXPECT_FALSE(store->lastMoveError());
}

TEST_F(MoveTest, TakesWaitForTheirDriveAndStayWhenTheirLocationIsGone) {
  // A take still being written has its marker, and a take of a removed location
  // has nowhere to go: both stay.
  const fs::path recording = stage("Live.brevn");
  // Written straight to the take, past queueMove, so the store can only learn of it by looking
  // through the staging folder.
  OffloadTicket{drive, t7.string(), 0, {}}.write(recording);
  testing::writeText(recording / "recording.json", "{}");
  const fs::path orphan = stage("Orphan.brevn");
  OffloadTicket{Uuid::random(), "/gone", 0, {}}.write(orphan);

  volumes->unmount(t7);
  store->volumeEvent();
  settle();
  const fs::path take = stage("Talk.brevn");
  store->queueMove(ProjectBundle{take}, location(drive));
  settle();
  EXPECT_TRUE(fs::exists(take / "offload.json"));

  volumes->mount(t7, volume("T7", Kind::externalDrive, "aaaa"), "/dev/sdc1");
  store->volumeEvent();  // the drive is back
  settle();
  EXPECT_FALSE(fs::exists(take));
  EXPECT_TRUE(fs::exists(t7 / "Talk.brevn"));
  EXPECT_TRUE(fs::exists(recording / "offload.json"));
  EXPECT_TRUE(fs::exists(orphan / "offload.json"));
  EXPECT_EQ(moved.size(), 1u);
}

TEST_F(MoveTest, TakesWaitingForALocationAreCountedByTheirTickets) {
  const Uuid other = Uuid::random();
  // Counted are takes whose ticket names the location, written to or not; another id, no ticket,
  // an unreadable ticket or a folder without the take's extension does not count. That leaves two.
  const struct {
    const char* name;
    std::optional<Uuid> ticket;  // none: handed back without one
    bool waits;
  } staged[] = {
      {"Talk.brevn", drive, true},  {"Live.brevn", drive, true},  // still being written, already bound there
      {"Demo.brevn", other, false}, {"Plain.brevn", std::nullopt, false}, {"Notes", drive, false},  // not a take
  };
  int expected = 0;
  for (const auto& c : staged) {
    SCOPED_TRACE(c.name);
    const fs::path b = stage(c.name);
    if (c.ticket) OffloadTicket{*c.ticket, t7.string(), 0, {}}.write(b);
    if (std::string_view(c.name) == "Live.brevn") testing::writeText(b / "recording.json", "{}");
    expected += c.waits ? 1 : 0;
  }
  testing::writeText(stage("Broken.brevn") / "offload.json", "{");
  volumes->unmount(t7);  // nothing moves meanwhile
  store->volumeEvent();
  settle();
  EXPECT_EQ(store->waitingTakes(location(drive)), expected);
  EXPECT_EQ(store->waitingTakes(store->locations()[0]), 0);
}

TEST_F(MoveTest, ATakeOpenInAnEditorStaysUntilItIsClosed) {
  const fs::path take = stage("Talk.brevn");
  auto editor = FileLock::tryLock(take / ProjectBundle::openLockFile, FileLock::Kind::shared);
  ASSERT_TRUE(editor);
  int passes = 0;
  QObject::connect(store.get(), &LocationStore::movePassFinished, [&] { ++passes; });
  store->queueMove(ProjectBundle{take}, location(drive));
  // The first pass finds the lock and leaves the take; the second shows that the store tries again
  // by itself, with no new call.
  ASSERT_TRUE(waitUntil([&] { return passes >= 2; }, std::chrono::seconds(30))) << "tried again";
  EXPECT_TRUE(fs::exists(take / "screen.mov"));
  EXPECT_FALSE(fs::exists(t7 / "Talk.brevn"));
  EXPECT_FALSE(store->lastMoveError()) << "waiting is no failure";
  EXPECT_TRUE(moved.empty());

  editor.reset();  // the editor closes
  ASSERT_TRUE(waitUntil([&] { return !moved.empty(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(fs::exists(take));
  EXPECT_TRUE(fs::exists(t7 / "Talk.brevn/screen.mov"));
  EXPECT_FALSE(store->lastMoveError());
}

TEST_F(MoveTest, TheLastMoveErrorFollowsTheMoves) {
  std::vector<std::optional<std::string>> seen;
  QObject::connect(store.get(), &LocationStore::lastMoveErrorChanged, [&] { seen.push_back(store->lastMoveError()); });
  const fs::path take = stage("Talk.brevn");
  // The folder goes while the store still counts the drive as reachable.
  fs::rename(t7, scratch / "t7-away");
  store->queueMove(ProjectBundle{take}, location(drive));
  settle();
  EXPECT_EQ(store->lastMoveError(), "The destination isn't available.");
  EXPECT_FALSE(store->url(location(drive)));  // refreshed after the move

  // Back, but the take now holds a link that leads out of it: the next move
  // clears the error as it starts, then fails with its own.
  fs::rename(scratch / "t7-away", t7);
  fs::create_symlink("/etc/hostname", take / "outside");
  store->volumeEvent();
  settle();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "The destination isn't available.");
  EXPECT_EQ(seen[1], std::nullopt);
  EXPECT_EQ(store->lastMoveError(), "The project's outside links to a place outside the project, so it wasn't moved.");

  // A ticket that cannot be written is shown too, or the take would silently
  // never move.
  testing::LogCapture log;
  // This take was never created, so its ticket has no folder to go into. The error is there as
  // soon as queueMove returns, without a pass.
  store->queueMove(ProjectBundle{store->stagingFolder() / "Gone.brevn"}, location(drive));
  EXPECT_TRUE(store->lastMoveError() && store->lastMoveError()->starts_with("Could not write"));
  EXPECT_TRUE(log.contains("Couldn't write move ticket: "));

  fs::remove(take / "outside");
  // The failed take kept its ticket, so resuming is enough to try it again, and its success clears
  // the error.
  store->resumeMoves();
  settle();
  EXPECT_FALSE(store->lastMoveError());
  EXPECT_TRUE(fs::exists(t7 / "Talk.brevn"));
}

}  // namespace
}  // namespace brevanto
