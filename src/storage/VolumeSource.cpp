#include "storage/VolumeSource.h"

#include "storage/TimeLimit.h"

namespace brevanto {

namespace fs = std::filesystem;

std::optional<VolumeFacts> VolumeSource::probe(const fs::path& folder) {
  return probeVolumeFacts(folder, kVolumeTimeLimit);
}

std::optional<FolderRef> VolumeSource::makeRef(const fs::path& folder) {
  auto ref = withTimeLimit(
      [folder]() -> std::optional<FolderRef> {
        std::error_code ec;
        const fs::path resolved = fs::canonical(folder, ec);
        if (ec || !fs::is_directory(resolved, ec)) return std::nullopt;
        const auto facts = probeVolumeFacts(resolved, MountTable::current(), SystemRoots{});
        if (!facts) return std::nullopt;
        return FolderRef::make(resolved, facts->mount, facts->info.uuid);
      },
      kVolumeTimeLimit);
  return ref ? *ref : std::nullopt;
}

std::optional<FolderRef::Resolved> VolumeSource::resolve(const FolderRef& ref) {
  auto resolved = withTimeLimit(
      [ref] {
        const SystemRoots roots;
        return ref.resolve(MountTable::current(),
                           [&](const MountEntry& m) { return classifyMount(m, m.mountPoint, roots).uuid; });
      },
      kVolumeTimeLimit);
  return resolved ? *resolved : std::nullopt;
}

}  // namespace brevanto
