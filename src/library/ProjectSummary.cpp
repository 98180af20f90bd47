#include "library/ProjectSummary.h"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/Text.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace fs = std::filesystem;

ProjectSummary ProjectSummary::read(const fs::path& bundle, const Uuid& locationID, bool isPendingMove) {
  const fs::path folder = bundle.has_filename() ? bundle : bundle.parent_path();
  const std::string shown = printable(folder.filename().string());
  std::error_code error;
  if (folder.extension() != "." + std::string(ProjectBundle::extension) || !fs::is_directory(folder, error))
    throw NotAProject(fmt::format(fmt::runtime(kNotAProjectText), shown));
  Manifest manifest;
  try {
    manifest = Manifest::load(folder);
  } catch (const Error&) {
    throw NotAProject(fmt::format(fmt::runtime(kNoManifestText), shown));
  }
  ProjectSummary summary;
  summary.url = folder;
  summary.name = folder.stem().string();
  summary.createdAt = manifest.createdAt;
  summary.duration = manifest.duration;
  summary.byteCount = ProjectBundle::byteSize(folder);
  summary.hasCamera = std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) != manifest.tracks.end();
  summary.locationID = locationID;
  summary.isPendingMove = isPendingMove;
  return summary;
}

}  // namespace brevanto
