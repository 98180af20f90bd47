#pragma once
// Thread: any; each call blocks for two seconds at most. What the location store
// asks of the system about folders and their volumes. Tests put volumes of every
// kind behind it.

#include <filesystem>
#include <optional>

#include "storage/FolderRef.h"
#include "storage/VolumeProbe.h"

namespace brevanto {

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // The facts of an existing folder's volume; nothing when it is not there or does
  // not answer in time.
  virtual std::optional<VolumeFacts> probe(const std::filesystem::path& folder);
  // A reference that finds an existing folder again; nothing when the folder or
  // its mount cannot be found.
  virtual std::optional<FolderRef> makeRef(const std::filesystem::path& folder);
  virtual std::optional<FolderRef::Resolved> resolve(const FolderRef& ref);
};

}  // namespace brevanto
