/*
 * Checks what LocationRowFacts::of derives for one storage location's row: the facts line, the
 * button and menu, the icon, and the sentence about where a recording goes. added() and volume()
 * build the two records an Input starts with, each table row pairs an Input with what it must
 * yield, and a loop runs the rows with their name in the failure trace. The tests pass plain
 * values and set up no store, so a row's outcome depends on its own Input.
 */
#include <gtest/gtest.h>

#include "foundation/Formatting.h"
#include "storage/LocationRowFacts.h"

namespace brevanto {
namespace {

using Button = LocationRowFacts::Button;
using Kind = VolumeInfo::Kind;

// An added location with a bookmark. Called without arguments it has neither a remount address nor
// a measured speed, so a table row opts in to the parts it is about.
StorageLocation added(std::optional<std::string> remount = std::nullopt, std::optional<double> speed = std::nullopt) {
  StorageLocation l;
  l.name = "Shoot";
  l.path = "/media/shoot";
  l.bookmark = BookmarkData{"e30="};
  l.remountURL = std::move(remount);
  l.measuredBytesPerSecond = speed;
  return l;
}

VolumeInfo volume(Kind kind, std::optional<std::int64_t> free, std::string fileSystem = "ext4") {
  VolumeInfo v;
  v.kind = kind;
  v.freeBytes = free;
  v.fileSystem = std::move(fileSystem);
  return v;
}

TEST(LocationRowFacts, TheFactsLine) {
  // The sixth Input value is a rate in bytes per second, and the time part is the free bytes
  // divided by it. Passing free / 133'500.0 therefore makes the division come out at 133'500
  // seconds, which the expected text formats. In the Master row, 1000 bytes at 100 a second last
  // 10 seconds, hence "under a minute".
  const std::int64_t free = 412'000'000'000;
  const std::string freePart = formatByteCount(free) + " free";
  // A speed is cut to whole megabytes, not rounded: 118.9e6 reads 118 MB/s. A rate of 0 means no
  // estimate and drops the time part.
  const struct {
    const char* name;
    LocationRowFacts::Input in;
    std::string facts;
  } cases[] = {
      {"every part",
       {added({}, 118.9e6), volume(Kind::externalDrive, free, "msdos"), true, false, false, free / 133'500.0,
        RecordingPreset::high},
       freePart + " \u00b7 \u2248 " + formatRoughDuration(133'500) + " at High \u00b7 118 MB/s \u00b7 FAT32"},
      {"testing hides an earlier figure",
       {added({}, 50e6), volume(Kind::externalDrive, free), true, false, true, 0},
       freePart + " \u00b7 testing speed\u2026"},
      {"no free bytes: no free or time part",
       {added({}, 50e6), volume(Kind::internalDrive, std::nullopt), true, false, false, 1e6},
       "50 MB/s"},
      {"no estimate: the free part alone",
       {added(), volume(Kind::internalDrive, free), true, false, false, 0},
       freePart},
      {"under a minute at Master",
       {added(), volume(Kind::internalDrive, 1000), true, false, false, 100, RecordingPreset::master},
       formatByteCount(1000) + " free \u00b7 \u2248 under a minute at Master"},
      {"not connected", {added({}, 5e6), volume(Kind::externalDrive, free), false}, "Not connected"},
      {"no volume record", {added(), std::nullopt, true}, "Not connected"},
      {"nothing known", {added(), volume(Kind::internalDrive, std::nullopt), true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocationRowFacts::of(c.in).facts, c.facts);
  }
}

TEST(LocationRowFacts, ButtonsAndMenu) {
  StorageLocation builtIn;
  builtIn.name = "Videos on this computer";
  const auto internal = volume(Kind::internalDrive, 1);
  // The flags after the volume are connected, then default. A lost connection decides the icon
  // ahead of the volume's kind, and a remount address turns the button into Reconnect even for the
  // default location, which otherwise has none.
  const struct {
    const char* name;
    LocationRowFacts::Input in;
    Button button;
    bool enabled, menu, testSpeed;
    std::string icon;
  } cases[] = {
      {"built-in, not default",
       {builtIn, internal, true, false},
       Button::makeDefault,
       true,
       false,
       true,
       "internaldrive"},
      {"built-in default", {builtIn, internal, true, true}, Button::none, false, false, true, "internaldrive"},
      {"gone, no remount, not default",
       {added(), std::nullopt, false, false},
       Button::makeDefault,
       false,
       true,
       false,
       "externaldrive.badge.xmark"},
      {"gone default with a remount",
       {added("smb://nas/share"), std::nullopt, false, true},
       Button::reconnect,
       true,
       true,
       false,
       "externaldrive.badge.xmark"},
      {"a network share is never speed-tested",
       {added("smb://nas/share"), volume(Kind::network, 1), true, false},
       Button::makeDefault,
       true,
       true,
       false,
       "server.rack"},
      {"a stick",
       {added(), volume(Kind::removable, 1), true, false},
       Button::makeDefault,
       true,
       true,
       true,
       "mediastick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = LocationRowFacts::of(c.in);
    EXPECT_EQ(row.button, c.button);
    EXPECT_EQ(row.buttonEnabled, c.enabled);
    EXPECT_EQ(row.hasMenu, c.menu);
    EXPECT_EQ(row.canTestSpeed, c.testSpeed);
    EXPECT_EQ(row.icon, c.icon);
  }
}

TEST(LocationRowFacts, RouteSentences) {
  const struct {
    RecordingRoute route;
    const char* sentence;
  } cases[] = {
      {RecordingRoute::networkDrive, "Network drive: records to this computer first, then moves it there."},
      {RecordingRoute::fat32, "FAT32 can't hold files over 4 GB: records to this computer first, then moves it."},
      {RecordingRoute::syncedFolder,
       "Synced folder: records to this computer first, so half-written files never upload."},
      {RecordingRoute::tooSlow, "Too slow to record to directly: records to this computer first, then moves it."},
      {RecordingRoute::untested, "Records to this computer first until its speed is tested."},
      {RecordingRoute::alwaysMoves, "Records to this computer first, then moves it."},
      {RecordingRoute::notConnected, "Not connected: records to this computer and moves it when it's back."},
      {RecordingRoute::direct, "Records straight to this drive."},
  };
  // Location and volume stay the same in each round and only the route changes, so the sentence
  // must come from the route alone, even where it speaks of a network drive and the volume is
  // internal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    LocationRowFacts::Input in{added(), volume(Kind::internalDrive, 1), true};
    in.route = c.route;
    const auto row = LocationRowFacts::of(in);
    EXPECT_EQ(row.routeSentence, c.sentence);
    EXPECT_EQ(row.routeIsDirect, c.route == RecordingRoute::direct);
  }
}

}  // namespace
}  // namespace brevanto
