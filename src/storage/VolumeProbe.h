#pragma once
// Thread: any. How a folder's volume is found and classified on Linux: the mount
// that holds it (mountinfo), the block devices beneath that mount (sysfs: a
// partition's disk, the disks under device-mapper and md), the bus they hang on,
// and the file system's label and UUID (udev's /dev/disk links, else blkid).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/MountTable.h"
#include "storage/VolumeInfo.h"

namespace brevanto {

// Where the system's device trees are; tests point them at fake trees.
struct SystemRoots {
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
};

// What the system says about one mount.
struct MountFacts {
  VolumeFlags flags;
  std::optional<std::string> label;
  std::optional<std::string> uuid;
  std::optional<std::string> remountURL;  // network shares only
  std::string fileSystem;                 // the type, FAT types as "msdos"
  bool operator==(const MountFacts&) const = default;
};

// A folder's volume facts together with the mount they came from.
struct VolumeFacts {
  VolumeInfo info;
  MountEntry mount;
  std::optional<std::string> remountURL;
};

// Network file systems by type name, FUSE ones included.
bool isNetworkFileSystem(std::string_view fsType);
// The file-system name reported for a type: FAT types become "msdos".
std::string fileSystemName(std::string_view fsType);

// A folder's own name, its last path component ("" for the root).
std::string folderName(const std::filesystem::path& folder);

// The volume's name: its label, else the mount point's name, else the folder's.
std::string volumeName(const std::optional<std::string>& label, const std::filesystem::path& mountPoint,
                       const std::filesystem::path& folder);

// Classifies one mount; `folder` is the folder asked about (gvfs mounts carry the
// kind of share in the first folder below the mount point).
MountFacts classifyMount(const MountEntry& mount, const std::filesystem::path& folder, const SystemRoots& roots);

// The facts of a folder's volume, from the given mounts; nothing when the folder
// is not there or no mount holds it. Blocks: file systems can hang.
std::optional<VolumeFacts> probeVolumeFacts(const std::filesystem::path& folder, const MountTable& mounts,
                                            const SystemRoots& roots);

// The same for this process's mounts and devices, given up after `limit` (then
// nothing): a dead network mount must not hang the caller.
std::optional<VolumeFacts> probeVolumeFacts(const std::filesystem::path& folder, std::chrono::milliseconds limit);

}  // namespace brevanto
