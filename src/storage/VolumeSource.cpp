/*
 * Checks folders, makes references to them and finds them again, with each file system query held
 * to kVolumeTimeLimit. makeRef answers with either a reference or the reason for a refusal. The
 * workers take copies of their arguments, because one that hangs goes on after the caller has
 * left.
 */
#include "storage/VolumeSource.h"

#include <unistd.h>

#include <cerrno>

#include "storage/TimeLimit.h"

namespace brevanto {

namespace fs = std::filesystem;

std::optional<VolumeFacts> VolumeSource::probe(const fs::path& folder) {
  return probeVolumeFacts(folder, kVolumeTimeLimit);
}

MadeRef VolumeSource::makeRef(const fs::path& folder) {
  auto made = withTimeLimit(
      [folder]() -> MadeRef {
        std::error_code ec;
        const fs::path resolved = fs::canonical(folder, ec);
        if (ec) return {std::nullopt, std::string(ref_refusal::notFound)};
        if (!fs::is_directory(resolved, ec)) return {std::nullopt, std::string(ref_refusal::notAFolder)};
        // A folder no take can be written into is no place for recordings.
        if (::access(resolved.c_str(), W_OK) != 0) {
          // errno is read straight after access, before another call can change it.
          if (errno == EROFS) return {std::nullopt, std::string(ref_refusal::readOnly)};
          if (errno == EACCES) return {std::nullopt, std::string(ref_refusal::noPermission)};
        }
        // The overload without a limit is enough, as this already runs inside one.
        const auto facts = probeVolumeFacts(resolved, MountTable::current(), SystemRoots{});
        if (!facts) return {std::nullopt, std::string(ref_refusal::unknownVolume)};
        return {FolderRef::make(resolved, facts->mount, facts->info.uuid), {}};
      },
      kVolumeTimeLimit);
  if (!made) return {std::nullopt, std::string(ref_refusal::noAnswer)};
  return *made;
}

std::optional<FolderRef::Resolved> VolumeSource::resolve(const FolderRef& ref) {
  auto resolved = withTimeLimit(
      [ref] {
        const SystemRoots roots;
        // The mount point can stand in for the folder: classifyMount looks at the folder for gvfs
        // mounts alone, and those get no UUID.
        return ref.resolve(MountTable::current(),
                           [&](const MountEntry& m) { return classifyMount(m, m.mountPoint, roots).uuid; });
      },
      kVolumeTimeLimit);
  // A timeout and a reference that leads nowhere both come back as nothing.
  return resolved ? *resolved : std::nullopt;
}

}  // namespace brevanto
