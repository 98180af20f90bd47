#pragma once
// Thread: any. The mounts of this process, read from /proc/self/mountinfo.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct MountEntry {
  std::uint64_t id = 0;
  std::uint64_t parentId = 0;
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;        // the folder of the file system that is mounted here
  std::string mountPoint;  // escapes (\040 ...) undone
  std::string fsType;      // "ext4", "fuse.sshfs" ...
  std::string source;      // "/dev/sdb1", "server:/export", "tmpfs" ...
  bool operator==(const MountEntry&) const = default;
};

class MountTable {
 public:
  MountTable() = default;
  explicit MountTable(std::vector<MountEntry> entries) : entries_(std::move(entries)) {}

  // Lines in the mountinfo format; lines that do not parse are left out.
  static MountTable parse(std::string_view text);
  // This process's table; empty when it cannot be read.
  static MountTable current();

  const std::vector<MountEntry>& entries() const { return entries_; }

  // The mount that holds an existing path: matched by the path's mount id where
  // the kernel reports it, else the mount with the longest mount point that
  // contains the resolved path (the last one listed when several are stacked).
  std::optional<MountEntry> mountFor(const std::filesystem::path& path) const;
  // The same by a resolved absolute path alone.
  std::optional<MountEntry> mountContaining(const std::filesystem::path& resolvedPath) const;
  std::optional<MountEntry> byId(std::uint64_t id) const;

 private:
  std::vector<MountEntry> entries_;
};

// Undoes the octal escapes the kernel writes for space, tab, newline and backslash.
std::string unescapeMountField(std::string_view field);

// The folder below a mount point that a path lies in ("" for the mount point
// itself); nothing when the path is not inside it.
std::optional<std::filesystem::path> pathBelow(const std::filesystem::path& path, const std::filesystem::path& top);

}  // namespace brevanto
