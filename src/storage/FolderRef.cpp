/*
 * Turns a folder and the mount it lies on into a reference stored as compact JSON, and later finds
 * that folder among the current mounts. Making a reference swaps the mount point for the mount's
 * root; resolving does the reverse on a mount that passes the identity test. The mount table and
 * UUID lookup come from the caller, so no state is kept between calls.
 */
#include "storage/FolderRef.h"

#include <tuple>

#include <fmt/format.h>

#include "foundation/JsonFields.h"
#include "storage/VolumeProbe.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Encoding and decoding share this table, so a changed key would no longer match bookmarks already
// stored.
const auto kRefFields = std::tuple{
    field("fsUUID", &FolderRef::fsUUID),
    field("source", &FolderRef::source),
    field("fsType", &FolderRef::fsType),
    field("device", &FolderRef::device),
    field("pathInVolume", &FolderRef::pathInVolume),
    field("mountPoint", &FolderRef::mountPoint),
};

std::string deviceOf(const MountEntry& m) { return fmt::format("{}:{}", m.major, m.minor); }

}  // namespace

FolderRef FolderRef::fromJson(const Json& j) { return decodeFields<FolderRef>(j, kRefFields); }

Json FolderRef::toJson() const { return encodeFields(*this, kRefFields); }

BookmarkData FolderRef::bookmark() const { return {dumpCompact(toJson())}; }

std::optional<FolderRef> FolderRef::fromBookmark(const BookmarkData& data) {
  try {
    return fromJson(parseJson(data.bytes));
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

FolderRef FolderRef::make(const fs::path& resolvedFolder, const MountEntry& mount,
                          const std::optional<std::string>& fsUUID) {
  FolderRef ref;
  ref.fsUUID = fsUUID;
  ref.source = mount.source;
  ref.fsType = mount.fsType;
  ref.device = deviceOf(mount);
  const fs::path below = pathBelow(resolvedFolder, mount.mountPoint).value_or(fs::path());
  // With root /@home mounted at /home, the folder /home/ann/Videos is stored as /@home/ann/Videos.
  ref.pathInVolume = (fs::path(mount.root.empty() ? "/" : mount.root) / below).lexically_normal().string();
  ref.mountPoint = mount.mountPoint;
  return ref;
}

bool FolderRef::identifies(const MountEntry& mount, const std::optional<std::string>& uuid) const {
  if (mount.fsType != fsType) return false;
  // A stored UUID settles it without source or device; a mount whose UUID is unknown fails here,
  // since nullopt never equals a value.
  if (fsUUID) return uuid == fsUUID;
  // Shares have no UUID: their source names them. Other volumes without one
  // (tmpfs, some FUSE) are only the same while their device number is.
  if (isNetworkFileSystem(fsType)) return mount.source == source;
  return mount.source == source && deviceOf(mount) == device;
}

std::optional<FolderRef::Resolved> FolderRef::resolve(
    const MountTable& mounts, const std::function<std::optional<std::string>(const MountEntry&)>& uuidOf) const {
  // A reference read from a file never leads out of its volume.
  for (const auto& part : fs::path(pathInVolume))
    if (part == "..") return std::nullopt;
  auto tryMount = [&](const MountEntry& m) -> std::optional<Resolved> {
    // Tested ahead of identifies() so that uuidOf is not called for mounts of another type.
    if (m.fsType != fsType) return std::nullopt;
    if (!identifies(m, fsUUID ? uuidOf(m) : std::nullopt)) return std::nullopt;
    const auto below = pathBelow(pathInVolume, m.root.empty() ? "/" : m.root);
    if (!below) return std::nullopt;  // a bind mount of another part of the volume
    // The stored /@home/ann/Videos, with root /@home now mounted at /mnt/b, becomes
    // /mnt/b/ann/Videos.
    const fs::path folder =
        below->empty() ? fs::path(m.mountPoint) : (fs::path(m.mountPoint) / *below).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return Resolved{folder, m.mountPoint != mountPoint};
  };
  // The mount now on top at the old mount point first.
  const auto& all = mounts.entries();
  // Walked backwards because a later mount covers an earlier one at the same point. The break
  // leaves covered mounts untried, and the loop below skips them too.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->mountPoint == mountPoint) {
      if (auto r = tryMount(*it)) return r;
      break;
    }
  for (const auto& m : all)
    if (m.mountPoint != mountPoint)
      if (auto r = tryMount(m)) return r;
  return std::nullopt;
}

}  // namespace brevanto
