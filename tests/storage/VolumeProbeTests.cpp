/*
 * Checks how a path becomes facts about the volume that holds it, from mountinfo text up to the
 * live system. Parsed lines give a MountTable, which picks the mount for a path; classifyMount
 * then reads that mount against FakeMachine's scratch /sys and /dev trees, so its answers do not
 * depend on the machine running the tests. The FolderRef test resolves one reference against
 * several tables. The last tests call VolumeInfo::probe on real mounts, and the one that needs a
 * loop image skips itself when the image cannot be mounted.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "LiveMounts.h"
#include "storage/FolderRef.h"
#include "storage/MountTable.h"
#include "storage/VolumeProbe.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Kind = VolumeInfo::Kind;

TEST(MountTable, ParsesMountinfoLines) {
  const auto table = MountTable::parse(
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "46 28 7:0 / /media/me/My\\040Disk rw,relatime shared:1 master:2 - ext4 /dev/loop0 rw\n"
      "47 28 0:50 /export /mnt/back\\134slash rw - nfs4 nas:/export rw,vers=4.2\n"
      "garbage line\n"
      "48 28 0:51 / /mnt/x rw - tmpfs\n");
  // Five lines go in and four entries come out: "garbage line" is dropped, while the tmpfs line
  // that ends after its type is kept with an empty source. The fields before the lone dash vary in
  // number (none, or shared:1 and master:2), so the type has to be found from the dash and not by
  // counting from the left.
  ASSERT_EQ(table.entries().size(), 4u);
  const auto& loop = table.entries()[1];
  EXPECT_EQ(loop.id, 46u);
  EXPECT_EQ(loop.parentId, 28u);
  EXPECT_EQ(loop.major, 7u);
  EXPECT_EQ(loop.minor, 0u);
  // Mountinfo writes a space as the octal escape \040 and a backslash as \134; the parser must
  // turn both back.
  EXPECT_EQ(loop.mountPoint, "/media/me/My Disk");
  EXPECT_EQ(loop.fsType, "ext4");
  EXPECT_EQ(loop.source, "/dev/loop0");
  EXPECT_EQ(table.entries()[2].root, "/export");
  EXPECT_EQ(table.entries()[2].mountPoint, "/mnt/back\\slash");
  EXPECT_EQ(table.entries()[3].source, "");
}

TEST(MountTable, TheDeepestMountHoldsAPathAndTheLastOfAStack) {
  const auto table = MountTable::parse(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:17 / /media/me/Disk rw - ext4 /dev/sdb1 rw\n"
      "3 1 0:40 / /media/me/Disk rw - tmpfs tmpfs rw\n"
      "4 1 8:33 / /media/me/Dis rw - ext4 /dev/sdc1 rw\n");
  // Mounts 2 and 3 share a mount point, and the later one covers the earlier, so 3 answers for the
  // folder and for what is below it.
  EXPECT_EQ(table.mountContaining("/media/me/Disk/Takes")->id, 3u);
  EXPECT_EQ(table.mountContaining("/media/me/Disk")->id, 3u);
  // "/media/me/Diskette" begins with the text of both "/media/me/Disk" and "/media/me/Dis" but
  // lies below neither. Matching has to go by whole path components, which leaves the root mount.
  EXPECT_EQ(table.mountContaining("/media/me/Diskette")->id, 1u);
  EXPECT_EQ(table.mountContaining("/home/me")->id, 1u);
  EXPECT_EQ(pathBelow("/media/me/Disk/a/b", "/media/me/Disk"), fs::path("a/b"));
  // An empty path means the folder is the mount point itself, here with a trailing slash on the
  // base. No value at all, as on the next line, means it lies outside.
  EXPECT_EQ(pathBelow("/media/me/Disk", "/media/me/Disk/"), fs::path());
  EXPECT_FALSE(pathBelow("/media/me/Diskette", "/media/me/Disk"));
}

// A fake /sys and /dev for one machine with every kind of volume.
class FakeMachine {
 public:
  FakeMachine() {
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block/";
    // Each disk must be made before its partitions, because partition looks the disk up by name.
    // The numbers given here are the ones the mount lines in the classifier's table refer to.
    disk("devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "259:0", "0");
    partition("nvme0n1", "nvme0n1p2", "259:2");
    partition("nvme0n1", "nvme0n1p3", "259:3");
    disk("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "8:0", "0");
    partition("sda", "sda1", "8:1");
    // The stick says removable 1, while the USB SSD sdc says 0, just like the internal sda. What
    // sets sdc apart is the usb2 part of its device path.
    disk(usb + "sdb", "8:16", "1");  // a stick
    partition("sdb", "sdb1", "8:17");
    disk("devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host5/target5:0:0/5:0:0:0/block/sdc", "8:32",
         "0");  // an SSD
    partition("sdc", "sdc1", "8:33");
    disk("devices/pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/host6/target6:0:0/6:0:0:0/block/sdd", "8:48", "0");
    partition("sdd", "sdd1", "8:49");
    disk("devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "179:0", "0");
    partition("mmcblk0", "mmcblk0p1", "179:1");
    disk("devices/virtual/block/loop0", "7:0", "0");
    // An NVMe drive in a Thunderbolt enclosure: its PCI device says it is removable.
    disk("devices/pci0000:00/0000:00:07.0/0000:05:00.0/nvme/nvme1/nvme1n1", "259:4", "0");
    // The flag sits on the PCI device above the drive. The block device itself says 0, as the
    // internal nvme0n1 does, so the classifier has to look further up the path to call this one
    // external.
    write("sys/devices/pci0000:00/0000:00:07.0/0000:05:00.0/removable", "removable");
    partition("nvme1n1", "nvme1n1p1", "259:5");
    // LUKS on the USB disk sdd.
    disk("devices/virtual/block/dm-0", "254:0", "0");
    // The name is the last part of /dev/mapper/luks-0f3a, which lets a mount be tied to dm-0 by
    // its source alone when its device number leads nowhere.
    write("sys/devices/virtual/block/dm-0/dm/name", "luks-0f3a");
    // The path of dm-0 is virtual and shows no bus. This slave link leads on to sdd1, whose path
    // runs through USB, and that makes the encrypted volume external.
    link("sys/devices/virtual/block/dm-0/slaves/sdd1", root_ / "sys/class/block/sdd1");
    // The link name holds the four characters \x20 in place of a space, the way udev escapes
    // labels; the table expects "STICK ONE".
    diskLink("by-label", "STICK\\x20ONE", "sdb1");
    diskLink("by-label", "T7", "sdc1");
    diskLink("by-label", "Vault", "dm-0");
    diskLink("by-uuid", "4e1f-aa01", "sdb1");
    // The btrfs case needs this link: its device number 0:35 has no entry under sys/dev/block, so
    // the uuid can only be reached through the source, /dev/nvme0n1p3.
    diskLink("by-uuid", "b0a1c2d3-0000-4000-8000-000000000003", "nvme0n1p3");
  }

  SystemRoots roots() const { return {root_ / "sys", root_ / "dev"}; }

 private:
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    // The newline matches real sysfs files, so a reader that does not trim it would fail here.
    std::ofstream(root_ / rel) << text << "\n";
  }
  void link(const fs::path& rel, const fs::path& target) {
    fs::create_directories((root_ / rel).parent_path());
    // The link is written relative to its own folder, as in the real /sys. fs::relative resolves
    // symlinks first, so a target that is itself a link, such as sys/class/block/sdd1, ends up as
    // the real device folder.
    fs::create_symlink(fs::relative(target, (root_ / rel).parent_path()), root_ / rel);
  }
  void disk(const std::string& sysPath, const std::string& number, const std::string& removable) {
    const fs::path dir = root_ / "sys" / sysPath;
    write(fs::path("sys") / sysPath / "removable", removable);
    write(fs::path("sys") / sysPath / "dev", number);
    link(fs::path("sys/dev/block") / number, dir);
    link(fs::path("sys/class/block") / dir.filename(), dir);
    disks_[dir.filename().string()] = dir;
  }
  void partition(const std::string& diskName, const std::string& name, const std::string& number) {
    // A partition's folder lies inside its disk's folder, so the removable flag is found one level
    // up. An unknown disk name makes at() throw.
    const fs::path dir = disks_.at(diskName) / name;
    const fs::path rel = fs::relative(dir, root_);
    write(rel / "partition", "1");
    write(rel / "dev", number);
    link(fs::path("sys/dev/block") / number, dir);
    link(fs::path("sys/class/block") / name, dir);
  }
  void diskLink(const std::string& kind, const std::string& name, const std::string& device) {
    fs::create_directories(root_ / "dev/disk" / kind);
    // From dev/disk/by-label, "../../sdb1" means dev/sdb1. No such node is made, so these links
    // dangle, and only their target text names the device.
    fs::create_symlink("../../" + device, root_ / "dev/disk" / kind / name);
  }

  testing::ScratchFolder scratch_;
  // Initialized from scratch_, so it must stay declared after it.
  fs::path root_ = scratch_.path();
  std::map<std::string, fs::path> disks_;
};

TEST(VolumeClassifier, EveryKindOfVolume) {
  FakeMachine machine;
  // An empty optional is an expectation too: the classifier must then give no value. The two gvfs
  // cases share one mount line and differ only in their folder, because a single gvfs mount
  // carries shares and phones alike.
  const struct {
    const char* what;
    const char* line;
    const char* folder;
    Kind kind;
    // The reported name is not always the mount's type: vfat is expected as "msdos" in the three
    // cases that use it.
    const char* fileSystem;
    std::optional<std::string> label;
    std::optional<std::string> uuid;
    std::optional<std::string> remountURL;
  } cases[] = {
      {"nvme", "1 0 259:2 / / rw - ext4 /dev/nvme0n1p2 rw", "/home/me", Kind::internalDrive, "ext4", {}, {}, {}},
      {"USB stick",
       "2 1 8:17 / /media/me/STICK rw - vfat /dev/sdb1 rw",
       "/media/me/STICK",
       Kind::removable,
       "msdos",
       "STICK ONE",
       "4e1f-aa01",
       {}},
      {"USB SSD",
       "3 1 8:33 / /media/me/T7 rw - exfat /dev/sdc1 rw",
       "/media/me/T7/Takes",
       Kind::externalDrive,
       "exfat",
       "T7",
       {},
       {}},
      {"SD card",
       "4 1 179:1 / /media/me/SD rw - vfat /dev/mmcblk0p1 rw",
       "/media/me/SD",
       Kind::removable,
       "msdos",
       {},
       {},
       {}},
      {"LUKS on USB",
       "5 1 254:0 / /media/me/Vault rw - ext4 /dev/mapper/luks-0f3a rw",
       "/media/me/Vault",
       Kind::externalDrive,
       "ext4",
       "Vault",
       {},
       {}},
      {"LUKS by name alone",
       "5 1 0:99 / /media/me/Vault rw - ext4 /dev/mapper/luks-0f3a rw",
       "/media/me/Vault",
       Kind::externalDrive,
       "ext4",
       "Vault",
       {},
       {}},
      {"btrfs, anonymous device number",
       "6 1 0:35 /@home /home rw - btrfs /dev/nvme0n1p3 rw",
       "/home/me",
       Kind::internalDrive,
       "btrfs",
       {},
       "b0a1c2d3-0000-4000-8000-000000000003",
       {}},
      {"loop image",
       "7 1 7:0 / /mnt/image rw - ext4 /dev/loop0 rw",
       "/mnt/image",
       Kind::externalDrive,
       "ext4",
       {},
       {},
       {}},
      {"Thunderbolt NVMe",
       "8 1 259:5 / /media/me/TB rw - apfs /dev/nvme1n1p1 rw",
       "/media/me/TB",
       Kind::externalDrive,
       "apfs",
       {},
       {},
       {}},
      {"vfat on an internal disk",
       "9 1 8:1 / /boot/efi rw - vfat /dev/sda1 rw",
       "/boot/efi",
       Kind::internalDrive,
       "msdos",
       {},
       {},
       {}},
      {"nfs4",
       "10 1 0:50 / /mnt/nas rw - nfs4 nas.local:/export/video rw",
       "/mnt/nas/Takes",
       Kind::network,
       "nfs4",
       {},
       {},
       "nfs://nas.local/export/video"},
      {"cifs",
       "11 1 0:51 / /mnt/share rw - cifs //server/media rw",
       "/mnt/share",
       Kind::network,
       "cifs",
       {},
       {},
       "smb://server/media"},
      {"sshfs",
       "12 1 0:52 / /mnt/ssh rw - fuse.sshfs me@host.lan:/srv/media rw",
       "/mnt/ssh",
       Kind::network,
       "fuse.sshfs",
       {},
       {},
       "sftp://me@host.lan/srv/media"},
      {"gvfs SMB share",
       "13 1 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw",
       "/run/user/1000/gvfs/smb-share:server=nas,share=my%20media/Takes",
       Kind::network,
       "fuse.gvfsd-fuse",
       {},
       {},
       "smb://nas/my%20media"},
      {"gvfs phone",
       "13 1 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw",
       "/run/user/1000/gvfs/mtp:host=Phone/Internal",
       Kind::removable,
       "fuse.gvfsd-fuse",
       {},
       {},
       {}},
      {"zfs dataset", "14 1 0:60 / /tank rw - zfs tank/media rw", "/tank", Kind::internalDrive, "zfs", {}, {}, {}},
      {"tmpfs", "15 1 0:61 / /tmp rw - tmpfs tmpfs rw", "/tmp", Kind::internalDrive, "tmpfs", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto table = MountTable::parse(c.line);
    // Guards the index on the next line. It ends the whole test, so later cases do not run after a
    // line that fails to parse.
    ASSERT_EQ(table.entries().size(), 1u);
    const MountFacts facts = classifyMount(table.entries()[0], c.folder, machine.roots());
    // Kinds are compared as text so that a failure prints a word.
    EXPECT_EQ(toText(VolumeInfo::kindFor(facts.flags)), toText(c.kind));
    EXPECT_EQ(facts.fileSystem, c.fileSystem);
    EXPECT_EQ(facts.label, c.label);
    EXPECT_EQ(facts.uuid, c.uuid);
    EXPECT_EQ(facts.remountURL, c.remountURL);
  }
}

TEST(VolumeClassifier, NameIsTheLabelThenTheMountPointThenTheFolder) {
  EXPECT_EQ(volumeName("T7", "/media/me/T7", "/media/me/T7/Takes"), "T7");
  EXPECT_EQ(volumeName(std::nullopt, "/media/me/Backup", "/media/me/Backup/Takes"), "Backup");
  // The root has no last component to use as a name, so the folder's is taken. Its trailing slash
  // must be ignored, since the file name of "/home/me/Takes/" is empty.
  EXPECT_EQ(volumeName(std::nullopt, "/", "/home/me/Takes/"), "Takes");
}

TEST(FolderRef, FindsItsFolderWhereverItsVolumeIsMounted) {
  testing::ScratchFolder scratch;
  fs::create_directories(scratch / "a/Takes");
  fs::create_directories(scratch / "b/Takes");
  const std::string a = (scratch / "a").string(), b = (scratch / "b").string();
  auto table = [](const std::string& lines) { return MountTable::parse(lines); };
  // Ties the uuid to the source /dev/sdb1, so each table below decides where the volume is just by
  // where it puts that source.
  auto uuidOf = [](const MountEntry& m) -> std::optional<std::string> {
    return m.source == "/dev/sdb1" ? std::optional<std::string>("u-1") : std::nullopt;
  };
  const auto mounts = table("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / " + a + " rw - ext4 /dev/sdb1 rw\n");
  // Entry 1 is the mount at a. Its root is "/" and the folder lies at "Takes" below the mount
  // point, hence "/Takes" inside the volume.
  const FolderRef ref = FolderRef::make(scratch / "a/Takes", mounts.entries()[1], "u-1");
  EXPECT_EQ(ref.pathInVolume, "/Takes");
  EXPECT_EQ(FolderRef::fromBookmark(ref.bookmark()), ref);

  auto found = ref.resolve(mounts, uuidOf);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->folder, scratch / "a/Takes");
  EXPECT_FALSE(found->stale);
  // Mounted elsewhere: found there, and the reference is to be made anew.
  found =
      ref.resolve(table("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n3 1 8:33 / " + b + " rw - ext4 /dev/sdb1 rw\n"), uuidOf);
  // Mount id, device number and mount point have all changed, from 2, 8:17 and a to 3, 8:33 and b.
  // The uuid still matches, so "/Takes" is looked up below b.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->folder, scratch / "b/Takes");
  EXPECT_TRUE(found->stale);
  // Another file system at its old place is not it; nor is a bind mount of
  // another part of the volume.
  EXPECT_FALSE(
      ref.resolve(table("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n4 1 8:49 / " + a + " rw - ext4 /dev/sdc1 rw\n"), uuidOf));
  // The uuid matches, but this mount shows only /Other of the volume, and "/Takes" is not below
  // that.
  EXPECT_FALSE(ref.resolve(table("5 0 8:17 /Other " + a + " rw - ext4 /dev/sdb1 rw\n"), uuidOf));
  FolderRef outside = ref;
  // The volume is mounted and its uuid matches, yet a path that climbs out of the volume must
  // still be refused.
  outside.pathInVolume = "/../../etc";
  EXPECT_FALSE(outside.resolve(mounts, uuidOf));
  EXPECT_FALSE(FolderRef::fromBookmark(BookmarkData{"not json"}));
}

TEST(VolumeProbe, TheRootFolderIsInternalAndAMissingFolderHasNoFacts) {
  // Runs against the real root, so it expects a machine whose root counts as internal and has free
  // space.
  const auto root = VolumeInfo::probe("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(toText(root->kind), toText(Kind::internalDrive));
  EXPECT_FALSE(root->fileSystem.empty());
  EXPECT_TRUE(root->freeBytes && *root->freeBytes > 0);
  testing::ScratchFolder scratch;
  EXPECT_FALSE(VolumeInfo::probe(scratch / "not-there"));
}

TEST(VolumeProbe, ALoopImageIsExternalWithItsLabelAndATmpfsInternal) {
  testing::ScratchFolder scratch;
  auto image = testing::LiveMount::loopImage(scratch / "disk.img", scratch / "mnt", 32, "Takes Disk");
  // Without a mounted image there is nothing to probe, so the test skips and does not fail.
  if (!image.ok()) GTEST_SKIP() << image.why();
  const auto disk = VolumeInfo::probe(image.path());
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->name, "Takes Disk");
  EXPECT_EQ(toText(disk->kind), toText(Kind::externalDrive));
  EXPECT_EQ(disk->fileSystem, "ext4");
  EXPECT_TRUE(disk->uuid);
  EXPECT_TRUE(disk->freeBytes && *disk->freeBytes > 0);

  auto tmpfs = testing::LiveMount::tmpfs(scratch / "ram", 8 << 20);
  // The image has been mounted by now, so a tmpfs that cannot be mounted is a failure and not a
  // reason to skip.
  ASSERT_TRUE(tmpfs.ok()) << tmpfs.why();
  const auto ram = VolumeInfo::probe(tmpfs.path());
  ASSERT_TRUE(ram);
  // A tmpfs has no label, so the name falls back to that of its mount folder.
  EXPECT_EQ(ram->name, "ram");
  EXPECT_EQ(toText(ram->kind), toText(Kind::internalDrive));
  EXPECT_EQ(ram->fileSystem, "tmpfs");
  // 8 << 20 is 8,388,608 bytes, the full size: nothing has been written to it yet.
  EXPECT_EQ(ram->freeBytes, 8 << 20);
}

}  // namespace
}  // namespace brevanto
