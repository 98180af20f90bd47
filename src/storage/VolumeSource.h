#pragma once
// Thread: any; each call blocks for two seconds at most. What the location store
// asks of the system about folders and their volumes. Tests put volumes of every
// kind behind it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/FolderRef.h"
#include "storage/VolumeProbe.h"

namespace brevanto {

// A reference to a folder, or, when there is none, one sentence for the person that
// says why.
struct MadeRef {
  std::optional<FolderRef> ref;
  std::string refusal;
};

// The reasons a folder cannot be referenced.
namespace ref_refusal {
inline constexpr std::string_view notFound = "The folder could not be found.";
inline constexpr std::string_view notAFolder = "It is a file, not a folder.";
inline constexpr std::string_view noPermission = "You don't have permission to write into it.";
inline constexpr std::string_view readOnly = "Its volume is read-only, so recordings can't be written there.";
inline constexpr std::string_view unknownVolume = "The volume that holds it could not be identified.";
inline constexpr std::string_view noAnswer = "Its volume did not answer within two seconds.";
}  // namespace ref_refusal

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // The facts of an existing folder's volume; nothing when it is not there or does
  // not answer in time.
  virtual std::optional<VolumeFacts> probe(const std::filesystem::path& folder);
  // A reference that finds an existing folder again; the reason instead when the
  // folder, its mount or the right to write into it is missing.
  virtual MadeRef makeRef(const std::filesystem::path& folder);
  virtual std::optional<FolderRef::Resolved> resolve(const FolderRef& ref);
};

}  // namespace brevanto
