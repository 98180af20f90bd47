/*
 * Finds the mount that holds a folder and works out what kind of volume it is from the mount's
 * type, the sysfs device tree and udev's links. probeVolumeFacts picks the mount, classifyMount
 * turns it into flags, names and a remount URL, and VolumeInfo::kindFor reduces the flags to a
 * kind. Network and gvfs mounts are settled by their type and source text; other mounts are
 * followed down to their physical disks. Missing files and unreadable folders mostly count as "not
 * known" and lead to the next way of finding out, so a partial answer is normal.
 */
#include "storage/VolumeProbe.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <QString>
#include <QUrl>

#include <array>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "foundation/Text.h"
#include "storage/TimeLimit.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// substr stops at the end of the text, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A file that is missing or unreadable gives an empty string, so callers that compare with a value
// such as "1" read it as a no.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The links under dev/block and class/block lead into the real device tree. Resolving them matters
// to the callers: disksBeneath takes a partition's parent folder as its disk, and diskFacts reads
// the bus from the folders above, which works on the real path and not on the link.
std::optional<fs::path> canonicalIn(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  fs::path out = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return out;
}

// The sysfs folder of the block device a mount lives on.
std::optional<fs::path> deviceFolder(const MountEntry& mount, const SystemRoots& roots) {
  const fs::path byNumber = roots.sys / "dev" / "block";
  if (mount.major != 0)
    if (auto p = canonicalIn(byNumber / fmt::format("{}:{}", mount.major, mount.minor))) return p;
  // Anonymous device numbers (btrfs, some FUSE): go by the source device instead.
  if (!startsWith(mount.source, "/dev/")) return std::nullopt;
  // Drops the five characters of "/dev/", so "/dev/mapper/vg-home" becomes "mapper/vg-home".
  const std::string rel = mount.source.substr(5);
  // stat follows links, so a mapper link gives the number of the device node it points at.
  struct stat st {};
  if (::stat((roots.dev / rel).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
    if (auto p = canonicalIn(byNumber / fmt::format("{}:{}", major(st.st_rdev), minor(st.st_rdev)))) return p;
  const fs::path classBlock = roots.sys / "class" / "block";
  const std::string name = fs::path(rel).filename().string();
  if (auto p = canonicalIn(classBlock / name)) return p;
  // The kernel calls these devices dm-0, dm-1 and so on, so the mapper name is not found in
  // class/block; each device's dm/name file holds it instead.
  if (startsWith(rel, "mapper/")) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(classBlock, ec))
      if (firstLine(entry.path() / "dm" / "name") == name)
        if (auto p = canonicalIn(entry.path())) return p;
  }
  return std::nullopt;
}

// The whole disks beneath a device: a partition's disk, and the disks under
// device-mapper (LUKS, LVM) and md devices.
std::vector<fs::path> disksBeneath(const fs::path& device) {
  std::vector<fs::path> disks;
  std::vector<fs::path> work{device};
  std::set<fs::path> seen;
  // Walks down from the device with a work list. An encrypted volume dm-0 on partition sda2 goes
  // dm-0, then its slave sda2, then the parent folder sda, which has neither slaves nor a
  // partition file and is taken as a disk. `seen` keeps a disk that is reached through two
  // partitions from being listed twice, and the walk ends after 64 distinct devices.
  while (!work.empty() && seen.size() < 64) {
    const fs::path d = work.back();
    work.pop_back();
    if (!seen.insert(d).second) continue;
    std::error_code ec;
    std::vector<fs::path> slaves;
    // With the error code given, a missing slaves folder yields an empty loop and does not throw.
    for (const auto& s : fs::directory_iterator(d / "slaves", ec))
      if (auto p = canonicalIn(s.path())) slaves.push_back(*p);
    if (!slaves.empty()) {
      work.insert(work.end(), slaves.begin(), slaves.end());
    } else if (fs::exists(d / "partition", ec)) {
      // sysfs nests a partition's folder inside its disk's folder, as in block/sda/sda1.
      work.push_back(d.parent_path());
    } else {
      disks.push_back(d);
    }
  }
  return disks;
}

struct DiskFacts {
  bool removable = false;  // a medium that comes out (stick, card)
  bool external = false;   // on a bus that detaches (USB, FireWire, Thunderbolt), or a loop image
};

// Combines the disk's own removable file and name with the names of the folders above it, which
// spell out the path through the buses. A stick below a folder named "usb1" becomes external on
// the way up, whatever its own removable file says.
DiskFacts diskFacts(const fs::path& disk, const SystemRoots& roots) {
  DiskFacts f;
  const std::string name = disk.filename().string();
  if (firstLine(disk / "removable") == "1") f.removable = true;
  if (startsWith(name, "mmcblk")) f.removable = true;
  if (startsWith(name, "loop")) f.external = true;
  const fs::path devices = roots.sys / "devices";
  std::error_code ec;
  const fs::path top = fs::canonical(devices, ec);
  // Climbs from the disk towards the root and stops at the top of the device tree. If that top
  // could not be resolved, the climb ends at the root, which is its own parent.
  for (fs::path p = disk; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (!ec && p == top) break;
    const std::string part = p.filename().string();
    if (startsWith(part, "usb") || startsWith(part, "ieee1394") || startsWith(part, "fw") ||
        part.find("thunderbolt") != std::string::npos)
      f.external = true;
    if (startsWith(part, "mmc")) f.removable = true;
    // USB and hot-plug PCI (Thunderbolt) devices say so themselves.
    if (p != disk && firstLine(p / "removable") == "removable") f.external = true;
  }
  return f;
}

// udev writes "\x20" for characters it keeps out of link names.
std::string decodeUdevName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The size check makes sure both hex digits are there before they are read.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      unsigned value = 0;
      bool ok = true;
      for (std::size_t k = i + 2; k < i + 4; ++k) {
        const char c = name[k];
        // Each digit moves the value up four bits: for "\x20" it goes 2, then 2 * 16 + 0 = 32, a
        // space.
        value <<= 4;
        if (c >= '0' && c <= '9')
          value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
          value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
          value |= static_cast<unsigned>(c - 'A' + 10);
        else
          ok = false;
      }
      if (ok) {
        out += static_cast<char>(value);
        // Together with the loop's own step this passes all four characters. A sequence with a bad
        // digit is not skipped but copied as it stands.
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

// The name of a /dev/disk/by-<what> link that points at the device.
std::optional<std::string> diskLink(const SystemRoots& roots, std::string_view what, const std::string& deviceName) {
  // These links look like "../../sda1", so just the last component of the target is compared with
  // the device's kernel name. A missing folder gives no links and thus no name.
  std::error_code ec;
  for (const auto& link : fs::directory_iterator(roots.dev / "disk" / fmt::format("by-{}", what), ec)) {
    std::error_code readError;
    const fs::path target = fs::read_symlink(link.path(), readError);
    if (!readError && target.filename() == deviceName) return decodeUdevName(link.path().filename().string());
  }
  return std::nullopt;
}

// Reads the superblock for whichever of the two values is still empty; a value already found
// through udev is kept.
void blkidTags(const fs::path& node, std::optional<std::string>& label, std::optional<std::string>& uuid) {
  struct stat st {};
  // Goes on only with a real block device, so a plain file at that path is never probed.
  if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return;
  blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
  if (probe == nullptr) return;  // no right to read the device
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
  // Zero means one clear result; finding nothing, several conflicting signatures or an error all
  // leave both values as they were.
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    // The text belongs to the probe, so it is copied into the string before the probe is freed.
    if (!label && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value) label = value;
    if (!uuid && blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value) uuid = value;
  }
  blkid_free_probe(probe);
}

// "key=value,key=value" of a gvfs mount's folder name.
std::optional<std::string> gvfsValue(std::string_view spec, std::string_view key) {
  // With "server=nas,share=films" and the key "share", the first pair ends at 10 and does not
  // match; the next starts at 11 and gives "films". Splitting comes before decoding, so an encoded
  // comma inside a value does not cut it in two.
  std::size_t start = 0;
  while (start <= spec.size()) {
    std::size_t end = spec.find(',', start);
    if (end == std::string_view::npos) end = spec.size();
    const auto pair = spec.substr(start, end - start);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) {
      // gvfs percent-encodes what would break its names.
      return QUrl::fromPercentEncoding(QByteArray(pair.data() + eq + 1, static_cast<qsizetype>(pair.size() - eq - 1)))
          .toStdString();
    }
    // After the last pair this is one past the size, which ends the loop.
    start = end + 1;
  }
  return std::nullopt;
}

// Builds the URL through QUrl so that special characters in its parts are encoded, a space in the
// path as %20. Returns an empty string when the URL is invalid or has no host; the callers turn
// that into no URL.
std::string urlText(const QString& scheme, const std::optional<std::string>& user, const std::string& host,
                    std::optional<std::string> port, const std::string& path) {
  QUrl url;
  url.setScheme(scheme);
  if (user) url.setUserName(QString::fromStdString(*user));
  url.setHost(QString::fromStdString(host));
  if (port) {
    bool ok = false;
    const int n = QString::fromStdString(*port).toInt(&ok);
    // A port that is no number or lies outside 1 to 65535 is left out, and the URL is built
    // without it.
    if (ok && n > 0 && n < 65536) url.setPort(n);
  }
  url.setPath(QString::fromStdString(path.empty() || path[0] != '/' ? "/" + path : path));
  if (!url.isValid() || url.host().isEmpty()) return {};
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// The kind of gvfs share a folder lies in: the first folder below the mount point,
// "smb-share:server=…,share=…".
std::string gvfsShare(const MountEntry& mount, const fs::path& folder) {
  // The mount point itself has nothing below it and gives an empty share, which classifyMount
  // treats as a network volume without a remount URL.
  auto below = pathBelow(folder, mount.mountPoint);
  if (!below || below->empty()) return {};
  return below->begin()->string();
}

std::optional<std::string> gvfsRemountURL(const std::string& share) {
  const auto colon = share.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string scheme = share.substr(0, colon);
  const std::string_view spec = std::string_view(share).substr(colon + 1);
  // SMB shares name their machine under "server", the other kinds handled here under "host".
  // Without it no URL can be made.
  const auto host = gvfsValue(spec, scheme == "smb-share" ? "server" : "host");
  if (!host) return std::nullopt;
  std::string url;
  if (scheme == "smb-share")
    url = urlText("smb", gvfsValue(spec, "user"), *host, std::nullopt, gvfsValue(spec, "share").value_or(""));
  else if (scheme == "sftp" || scheme == "ftp")
    url = urlText(QString::fromStdString(scheme), gvfsValue(spec, "user"), *host, gvfsValue(spec, "port"), "");
  else if (scheme == "dav")
    url = urlText(gvfsValue(spec, "ssl") == "true" ? "davs" : "dav", gvfsValue(spec, "user"), *host,
                  gvfsValue(spec, "port"), gvfsValue(spec, "prefix").value_or(""));
  else if (scheme == "afp-volume")
    url = urlText("afp", gvfsValue(spec, "user"), *host, std::nullopt, gvfsValue(spec, "volume").value_or(""));
  // Still empty when the scheme is none of those above, or when urlText refused the parts.
  if (url.empty()) return std::nullopt;
  return url;
}

std::optional<std::string> kernelShareRemountURL(const MountEntry& mount) {
  const std::string& s = mount.source;
  std::string url;
  if (mount.fsType == "cifs" || mount.fsType == "smb3" || mount.fsType == "smbfs") {
    // //server/share/sub
    if (!startsWith(s, "//")) return std::nullopt;
    // The search starts after the two leading slashes: in "//nas/films/sub" it finds 5, so the
    // host is "nas" and the path "/films/sub".
    const auto slash = s.find('/', 2);
    if (slash == std::string::npos) return std::nullopt;
    url = urlText("smb", std::nullopt, s.substr(2, slash - 2), std::nullopt, s.substr(slash));
  } else if (startsWith(mount.fsType, "nfs")) {
    // server:/export
    const auto colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    url = urlText("nfs", std::nullopt, s.substr(0, colon), std::nullopt, s.substr(colon + 1));
  } else if (mount.fsType == "fuse.sshfs") {
    // [user@]host:[path]
    const auto colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string host = s.substr(0, colon);
    std::optional<std::string> user;
    // Splits at the last "@", so a user name that contains one stays whole.
    if (const auto at = host.rfind('@'); at != std::string::npos) {
      user = host.substr(0, at);
      host = host.substr(at + 1);
    }
    url = urlText("sftp", user, host, std::nullopt, s.substr(colon + 1));
  }
  if (url.empty()) return std::nullopt;
  return url;
}

}  // namespace

// The prefix test takes in versioned names such as "nfs4"; the names in the table must match in
// full.
bool isNetworkFileSystem(std::string_view t) {
  static constexpr std::array<std::string_view, 17> kTypes{
      "cifs",      "smb3",        "smbfs",          "ncpfs",          "ncp",        "afs",
      "coda",      "glusterfs",   "fuse.glusterfs", "fuse.curlftpfs", "fuse.sshfs", "ceph",
      "fuse.ceph", "fuse.rclone", "fuse.s3fs",      "davfs",          "fuse.davfs2"};
  if (startsWith(t, "nfs")) return true;
  for (auto type : kTypes)
    if (t == type) return true;
  return false;
}

std::string fileSystemName(std::string_view fsType) {
  if (fsType == "vfat" || fsType == "fat" || fsType == "msdos") return "msdos";
  return std::string(fsType);
}

// The gvfs test must come first: one such mount can hold network shares and attached devices side
// by side, so its type alone does not settle the kind. Network types are answered next, without
// looking for a block device. Whatever is left counts as local and is traced to its disks.
MountFacts classifyMount(const MountEntry& mount, const fs::path& folder, const SystemRoots& roots) {
  MountFacts facts;
  facts.fileSystem = fileSystemName(mount.fsType);
  if (mount.fsType == "fuse.gvfsd-fuse") {
    // The desktop's own mounts: shares, and devices reached over USB protocols.
    const std::string share = gvfsShare(mount, folder);
    const std::string scheme = share.substr(0, share.find(':'));
    if (scheme == "mtp" || scheme == "gphoto2" || scheme == "afc") {
      // In the order of VolumeFlags: local, not internal, removable, ejectable, which kindFor
      // turns into removable.
      facts.flags = {true, false, true, true};
    } else {
      facts.flags.isLocal = false;
      facts.remountURL = gvfsRemountURL(share);
    }
    return facts;
  }
  if (isNetworkFileSystem(mount.fsType)) {
    facts.flags.isLocal = false;
    facts.remountURL = kernelShareRemountURL(mount);
    return facts;
  }
  facts.flags.isLocal = true;
  const auto device = deviceFolder(mount, roots);
  if (!device) {
    // No block device beneath it (tmpfs, overlay, zfs datasets): part of this computer.
    facts.flags.isInternal = true;
    facts.flags.isRemovable = false;
    facts.flags.isEjectable = false;
    return facts;
  }
  // One detachable disk is enough to mark a volume that spans several. A USB hard disk with just
  // `external` set gets ejectable and not internal, so kindFor answers externalDrive; a card with
  // `removable` set answers removable.
  bool removable = false, external = false;
  for (const auto& disk : disksBeneath(*device)) {
    const DiskFacts d = diskFacts(disk, roots);
    removable = removable || d.removable;
    external = external || d.external;
  }
  facts.flags.isRemovable = removable;
  facts.flags.isEjectable = removable || external;
  facts.flags.isInternal = !(removable || external);

  // The device path is resolved, so this is the kernel name that udev's links point at.
  const std::string name = device->filename().string();
  facts.label = diskLink(roots, "label", name);
  facts.uuid = diskLink(roots, "uuid", name);
  // Asked second because it opens the device, which often needs rights that an ordinary user
  // lacks.
  if (!facts.label || !facts.uuid) blkidTags(roots.dev / name, facts.label, facts.uuid);
  if (facts.label) {
    facts.label = printable(*facts.label);
    // A label with nothing left to show is dropped, so that volumeName goes on to the mount
    // point's name.
    if (facts.label->empty()) facts.label.reset();
  }
  return facts;
}

std::string folderName(const fs::path& folder) {
  fs::path p = folder.lexically_normal();
  // A path with a closing slash has an empty last component: "/media/disk/" steps back to
  // "/media/disk" and gives "disk". The root stays empty.
  if (p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

std::string volumeName(const std::optional<std::string>& label, const fs::path& mountPoint, const fs::path& folder) {
  if (label) return *label;
  // The root mount has no name of its own, so an unlabelled volume there is called after the
  // folder.
  if (auto base = folderName(mountPoint); !base.empty()) return printable(std::move(base));
  return folderName(folder);
}

std::optional<VolumeFacts> probeVolumeFacts(const fs::path& folder, const MountTable& mounts,
                                            const SystemRoots& roots) {
  struct stat st {};
  // A folder that is not there would still lie below some mount, so its existence is checked
  // before the lookup.
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  auto mount = mounts.mountFor(folder);
  if (!mount) return std::nullopt;
  const MountFacts facts = classifyMount(*mount, folder, roots);

  VolumeFacts out;
  out.mount = *mount;
  out.remountURL = facts.remountURL;
  VolumeInfo& info = out.info;
  info.kind = VolumeInfo::kindFor(facts.flags);
  info.fileSystem = facts.fileSystem;
  info.uuid = facts.uuid;
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0) {
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4,096,000 bytes. The product is formed in floating point because it could overflow 64
    // bits, and is capped before the conversion back.
    const long double bytes = static_cast<long double>(vfs.f_bavail) * static_cast<long double>(vfs.f_frsize);
    const auto limit = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
    // There is no separate figure for important use here, so the available space is taken as it
    // is, 0 included.
    info.freeBytes = VolumeInfo::freeBytesFrom(std::nullopt, static_cast<std::int64_t>(bytes < limit ? bytes : limit));
  }
  info.name = volumeName(facts.label, mount->mountPoint, folder);
  info.isCloudSynced = VolumeInfo::isCloudSyncedFolder(folder);
  return out;
}

// The folder is captured by value, since the worker may outlive this call once the limit has
// passed.
std::optional<VolumeFacts> probeVolumeFacts(const fs::path& folder, std::chrono::milliseconds limit) {
  auto facts =
      withTimeLimit([folder] { return probeVolumeFacts(folder, MountTable::current(), SystemRoots{}); }, limit);
  // The outer optional is empty on a timeout or an exception, the inner one when the folder or its
  // mount was not found.
  if (!facts) return std::nullopt;
  return std::move(*facts);
}

}  // namespace brevanto
