#pragma once
// Thread: any. Facts about the volume that holds a folder, made by probing and kept
// in memory only. The probe and the speed test block: callers keep them off the
// thread that draws.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"
#include "foundation/Error.h"

namespace brevanto {

// What the system tells about a volume, each flag possibly unknown.
struct VolumeFlags {
  std::optional<bool> isLocal;
  std::optional<bool> isInternal;
  std::optional<bool> isRemovable;
  std::optional<bool> isEjectable;
  bool operator==(const VolumeFlags&) const = default;
};

struct VolumeInfo {
  enum class Kind { internalDrive, externalDrive, removable, network };

  std::string name;
  Kind kind = Kind::internalDrive;
  std::string fileSystem;  // "msdos" for FAT volumes; empty when unknown
  std::optional<std::string> uuid;
  std::optional<std::int64_t> freeBytes;
  bool isCloudSynced = false;

  bool operator==(const VolumeInfo&) const = default;

  // The facts of the folder's volume; nothing when the folder or its volume is not
  // there, or when the volume does not answer within two seconds (a dead network
  // mount must not hang the caller).
  static std::optional<VolumeInfo> probe(const std::filesystem::path& folder);

  // Whether the folder, links resolved, lies inside a cloud-synced tree.
  static bool isCloudSyncedFolder(const std::filesystem::path& folder);
  // The same test on a path already resolved: a plain, case-sensitive substring test.
  static bool isCloudSyncedPath(std::string_view resolvedPath);

  // Writes a hidden test file of whole 8 MiB blocks, at least `bytes` long, into the
  // folder, bypassing the page cache where the file system allows it, and returns
  // the bytes written per second, the final flush included. The file is removed on
  // every path. Throws FileError (the real cause, never a guess), or
  // SpeedTestCancelled before a write once `stop` is requested.
  static double measureWriteSpeed(const std::filesystem::path& folder, std::int64_t bytes, std::stop_token stop = {});

  // The kind from the flags: not local is network; detachable volumes (removable,
  // or ejectable and not internal) are removable or external; the rest internal when
  // it says so, else external.
  static Kind kindFor(const VolumeFlags& flags);
  // The capacity for important use when reported and above 0, else the plain
  // available capacity when reported.
  static std::optional<std::int64_t> freeBytesFrom(std::optional<std::int64_t> importantUse,
                                                   std::optional<std::int64_t> available);
};

template <>
struct EnumTable<VolumeInfo::Kind> {
  using K = VolumeInfo::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 4> entries{{
      {K::internalDrive, "internalDrive"},
      {K::externalDrive, "externalDrive"},
      {K::removable, "removable"},
      {K::network, "network"},
  }};
};

class SpeedTestCancelled : public Error {
 public:
  SpeedTestCancelled() : Error("The speed test was stopped.") {}
};

}  // namespace brevanto
