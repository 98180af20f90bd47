/*
 * Checks how a recording's route is chosen and how a volume is classified, using tables of plain
 * values without touching a disk. Several rows satisfy more than one rule at once, and their
 * expected result fixes which rule comes first. Volumes are built by a small helper, and enum
 * results are compared as text so that a failure shows a name.
 */
#include <gtest/gtest.h>

#include "storage/RecordingRoute.h"

namespace brevanto {
namespace {

using Kind = VolumeInfo::Kind;
using Mode = StorageLocation::Mode;
using R = RecordingRoute;

// The defaults describe a volume with no special trait, so a row names only what matters to it.
VolumeInfo volume(Kind kind, std::string fileSystem = "ext4", bool synced = false) {
  VolumeInfo v;
  v.name = "v";
  v.kind = kind;
  v.fileSystem = std::move(fileSystem);
  v.isCloudSynced = synced;
  return v;
}

TEST(RecordingRoute, EveryRouteInTheRuleOrder) {
  // The speed limit is three times this rate: 30,000,000 bytes per second still records directly,
  // and 29,999,999 is too slow.
  constexpr double rate = 10'000'000;  // bytes per second the take writes
  // An empty volume means that it is not connected, and an empty measurement that it was never
  // tested. The rows fix this order: missing, network, FAT, the chosen mode, synced folder,
  // internal drive, then measured speed. A network volume with FAT is thus reported as a network
  // drive, and an internal drive is never judged by its speed.
  const struct {
    const char* what;
    Mode mode;
    std::optional<VolumeInfo> volume;
    std::optional<double> measured;
    R route;
  } cases[] = {
      {"gone, even when direct", Mode::direct, std::nullopt, 1e12, R::notConnected},
      {"network before everything else", Mode::direct, volume(Kind::network, "msdos"), 1e12, R::networkDrive},
      {"FAT under direct", Mode::direct, volume(Kind::externalDrive, "msdos"), 1e12, R::fat32},
      {"FAT under automatic on an internal drive", Mode::automatic, volume(Kind::internalDrive, "msdos"), {}, R::fat32},
      {"direct with no measurement", Mode::direct, volume(Kind::externalDrive), {}, R::direct},
      {"direct on a synced folder", Mode::direct, volume(Kind::internalDrive, "apfs", true), {}, R::direct},
      {"record then move, even internal", Mode::recordThenMove, volume(Kind::internalDrive), {}, R::alwaysMoves},
      {"synced folder on an internal drive",
       Mode::automatic,
       volume(Kind::internalDrive, "ext4", true),
       {},
       R::syncedFolder},
      {"internal never measured", Mode::automatic, volume(Kind::internalDrive), {}, R::direct},
      {"internal measured slow", Mode::automatic, volume(Kind::internalDrive), 1.0, R::direct},
      {"external never measured", Mode::automatic, volume(Kind::externalDrive), {}, R::untested},
      {"removable never measured", Mode::automatic, volume(Kind::removable), {}, R::untested},
      {"exactly three times the rate", Mode::automatic, volume(Kind::externalDrive), 3.0 * rate, R::direct},
      {"just under three times", Mode::automatic, volume(Kind::removable), 3.0 * rate - 1, R::tooSlow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StorageLocation location;
    location.mode = c.mode;
    location.measuredBytesPerSecond = c.measured;
    EXPECT_EQ(toText(decideRoute(location, c.volume, rate)), toText(c.route));
  }
  // Fixes the numeric values at two points, so a route inserted before either of them is noticed.
  EXPECT_EQ(static_cast<int>(R::networkDrive), 0);
  EXPECT_EQ(static_cast<int>(R::direct), 7);
}

TEST(VolumeInfo, KindFromTheSystemsFlags) {
  // The flags stand in the order local, internal, removable, ejectable, and each may be
  // unreported. Only an explicit "not local" makes a network volume. After that removable wins
  // over internal, internal wins over ejectable, and whatever is left is an external drive.
  const struct {
    const char* what;
    VolumeFlags flags;
    Kind kind;
  } cases[] = {
      {"nothing reported", {}, Kind::externalDrive},
      {"not local", {false, true, true, true}, Kind::network},
      {"local, internal", {true, true, false, false}, Kind::internalDrive},
      {"ejectable but internal", {true, true, false, true}, Kind::internalDrive},
      {"ejectable, internal not reported", {true, std::nullopt, std::nullopt, true}, Kind::externalDrive},
      {"removable medium", {true, false, true, true}, Kind::removable},
      {"removable though internal", {std::nullopt, true, true, false}, Kind::removable},
      {"local only", {true, std::nullopt, std::nullopt, std::nullopt}, Kind::externalDrive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toText(VolumeInfo::kindFor(c.flags)), toText(c.kind));
  }
}

TEST(VolumeInfo, FreeSpaceAndCloudSyncRules) {
  EXPECT_EQ(VolumeInfo::freeBytesFrom(5, 9), 5);
  // A zero in the first figure counts as no answer, so the second is used. With no second figure
  // the result is empty and not 0, which keeps "unknown" apart from "full".
  EXPECT_EQ(VolumeInfo::freeBytesFrom(0, 9), 9);
  EXPECT_EQ(VolumeInfo::freeBytesFrom(std::nullopt, 9), 9);
  EXPECT_EQ(VolumeInfo::freeBytesFrom(0, std::nullopt), std::nullopt);
  EXPECT_EQ(VolumeInfo::freeBytesFrom(std::nullopt, std::nullopt), std::nullopt);

  EXPECT_TRUE(VolumeInfo::isCloudSyncedPath("/Users/me/Library/Mobile Documents/com~apple~CloudDocs/Takes"));
  EXPECT_TRUE(VolumeInfo::isCloudSyncedPath("/Users/me/Library/CloudStorage/Dropbox/Takes"));
  // The match is case-sensitive, and the next line shows that the CloudStorage folder itself
  // doesn't count, only what lies below it.
  EXPECT_FALSE(VolumeInfo::isCloudSyncedPath("/Users/me/library/cloudstorage/Dropbox"));
  EXPECT_FALSE(VolumeInfo::isCloudSyncedPath("/Users/me/Library/CloudStorage"));
}

}  // namespace
}  // namespace brevanto
