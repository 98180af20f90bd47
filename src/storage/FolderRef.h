#pragma once
// Thread: any. What a location's bookmark holds on Linux: the identity of the file
// system the folder lives on (its UUID, or for volumes without one the mount's
// source and device), the folder's path inside that file system, and where it was
// mounted. Resolving it finds the folder again after the volume was mounted
// somewhere else, and never takes another volume mounted at the same place for it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Json.h"
#include "storage/MountTable.h"
#include "storage/StorageLocation.h"

namespace brevanto {

struct FolderRef {
  std::optional<std::string> fsUUID;
  std::string source;
  std::string fsType;
  std::string device;        // "major:minor" of the mount
  std::string pathInVolume;  // from the file system's own root
  std::string mountPoint;

  bool operator==(const FolderRef&) const = default;

  static FolderRef fromJson(const Json& j);
  Json toJson() const;

  // The bookmark bytes (compact JSON), and back; nothing for bytes that are not one.
  BookmarkData bookmark() const;
  static std::optional<FolderRef> fromBookmark(const BookmarkData& data);

  // The reference of an existing folder on the given mount.
  static FolderRef make(const std::filesystem::path& resolvedFolder, const MountEntry& mount,
                        const std::optional<std::string>& fsUUID);

  // Whether a mount (with its file system's UUID, when known) is this folder's
  // file system.
  bool identifies(const MountEntry& mount, const std::optional<std::string>& uuid) const;

  struct Resolved {
    std::filesystem::path folder;
    bool stale = false;  // found at another mount point: the reference should be made anew
  };
  // Finds the folder among the mounts: first at the mount point it had, then
  // wherever its file system is mounted now. Nothing when the file system is not
  // mounted or the folder is gone. `uuidOf` gives a mount's file-system UUID.
  std::optional<Resolved> resolve(const MountTable& mounts,
                                  const std::function<std::optional<std::string>(const MountEntry&)>& uuidOf) const;
};

}  // namespace brevanto
