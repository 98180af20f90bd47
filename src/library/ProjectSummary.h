#pragma once
// Thread: any. One project as the library lists it, read from its bundle's
// manifest: where it is, its name, when it was recorded, how long it runs, its size
// on disk, whether it has a camera, the storage location that holds it and whether
// it still waits to be moved there.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Uuid.h"
#include "model/project/Manifest.h"

class QImage;

namespace brevanto {

// A folder that holds no project the program can open; what() names it.
class NotAProject : public Error {
 public:
  using Error::Error;
};

struct ProjectSummary {
  std::filesystem::path url;  // the bundle folder
  std::string name;           // the folder's name without ".brevn"
  Manifest::Date createdAt{};
  double duration = 0;         // seconds; a negative or non-finite one reads 0
  std::int64_t byteCount = 0;  // the files lying directly in the bundle
  bool hasCamera = false;
  Uuid locationID;
  bool isPendingMove = false;

  bool operator==(const ProjectSummary&) const = default;

  // The name people see: the stored name, except that a default-named recording
  // ("Recording 20...") shows its creation date as abbreviated month, day, hour and
  // minute in the person's locale.
  std::string displayName() const;
  // The day it was recorded as the person's locale writes it with an abbreviated
  // month ("Mar 5, 2026"); empty when the manifest gives no date.
  std::string dateText() const;

  // The summary of the bundle at `bundle`. Throws NotAProject for a folder whose
  // name does not end in ".brevn" and for one without a manifest that reads.
  static ProjectSummary read(const std::filesystem::path& bundle, const Uuid& locationID, bool isPendingMove);
  // The project bundles directly in a folder: folders named "*.brevn" (that very
  // case), hidden ones left out, in name order; none for a folder that can't be
  // listed.
  static std::vector<std::filesystem::path> bundles(const std::filesystem::path& folder);
  // Thread: any (blocks on the disk and the decoder). The project's poster: its
  // thumbs/poster.jpg when that decodes, else a frame of its recording, made into
  // that file as it is returned; null when no frame decodes.
  static QImage loadPoster(const ProjectSummary& project);

  // The longest length a summary holds, in seconds; longer ones are cut to it.
  static constexpr double kLongestDuration = 1e9;
  // Every project directly inside the folders, newest first (equal dates keep the
  // folders' order); folders that cannot be listed and bundles that do not read
  // give none.
  static std::vector<ProjectSummary> scan(const std::vector<std::filesystem::path>& folders);

  static constexpr std::string_view kNotAProjectText = "“{}” is not a Brevanto project.";
  static constexpr std::string_view kNoManifestText = "“{}” can't be opened: its manifest.json is missing or damaged.";
};

// The title a project is shown by: its folder's name without the extension, except
// that a folder still named "Recording 20..." is named by its manifest's creation
// time as displayName() writes it; the folder's name when the manifest is missing
// or does not read. Never fails.
std::string projectDisplayName(const std::filesystem::path& bundleFolder);

// The date in the locale's best pattern for an ICU skeleton: "MMMd" gives the
// abbreviated month and day ("Mar 5"), "jmm" the hour and minute ("2:30 PM");
// empty when ICU cannot format it.
std::string formattedDate(Manifest::Date date, const char16_t* skeleton);

}  // namespace brevanto
