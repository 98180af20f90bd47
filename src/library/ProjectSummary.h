#pragma once
// Thread: any (plain values). One project as the library lists it, read from its
// folder and manifest.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto {

struct ProjectSummary {
  std::filesystem::path url;  // the bundle folder
  std::string name;           // the stored name: the folder's name less its extension
  std::chrono::system_clock::time_point createdAt{};
  double duration = 0;  // seconds
  bool hasCamera = false;

  bool operator==(const ProjectSummary&) const = default;

  // The name people see: the stored name, except that a default-named recording
  // ("Recording 20...") shows its creation date as abbreviated month, day, hour and
  // minute in the person's locale.
  std::string displayName() const;

  // The project in a bundle folder; nothing when its manifest cannot be read.
  static std::optional<ProjectSummary> read(const std::filesystem::path& bundleFolder);
  // Every project directly inside the folders, newest first (equal dates keep the
  // folders' order); folders that cannot be listed give none.
  static std::vector<ProjectSummary> scan(const std::vector<std::filesystem::path>& folders);
};

}  // namespace brevanto
