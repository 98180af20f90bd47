#pragma once
// Thread: main. The projects on disk: which folders are scanned, the projects they
// hold, rescanning them, and the project a folder the person picked holds. Made at
// start-up given the storage locations. A rescan runs on a worker; the list is
// replaced when it ends, and a rescan that a newer one overtook is dropped. Once it
// has scanned, it scans again by itself when the reachable folders change (a
// location's volume answering after start-up, a drive plugged in or pulled). It
// keeps the stills the projects are shown by.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QObject>

#include "library/ProjectSummary.h"

namespace brevanto {

class LocationStore;
class ProjectStills;

class LibraryModel : public QObject {
  Q_OBJECT
 public:
  // `stillsFolder` keeps the stills cut from recordings (ProjectStills); empty: each
  // becomes its bundle's poster.
  explicit LibraryModel(LocationStore& storage, std::filesystem::path stillsFolder = {}, QObject* parent = nullptr);
  ~LibraryModel() override;

  // The folders scanned for projects: each storage location's folder that can be
  // reached now, the built-in one (in the videos folder) first, each once.
  std::vector<std::filesystem::path> scanFolders() const;
  // The projects of the last scan, newest first; empty before the first one ends.
  const std::vector<ProjectSummary>& projects() const { return projects_; }
  // Rescans the library; returns at once.
  void refresh();
  // The project in `folder`, as the library lists it, on the storage location
  // whose folder holds it (the built-in one for any other place); a folder inside a
  // project's bundle (its "thumbs", say) names that project. Throws NotAProject for
  // a folder that holds none.
  ProjectSummary summary(const std::filesystem::path& folder) const;

  // Renames the project's folder to the name (trimmed, "/" and ":" made "-") with
  // ".brevn", beside where it is, and returns its new place; the same name changes
  // nothing. Throws Error: "Give it a name." (empty, or beginning with "."), "Close
  // it in the editor first.", "It isn't available to rename right now." (waiting
  // to be moved, or its folder gone), "There's already a recording called NAME."
  // (letter case aside), or the file system's refusal. Never replaces a folder.
  static std::filesystem::path renameFolder(const ProjectSummary& project, std::string_view name, bool openInEditor);
  // The same, and the list then holds the project under its new name.
  std::filesystem::path rename(const ProjectSummary& project, std::string_view name, bool openInEditor);

  ProjectStills& stills() { return *stills_; }

 signals:
  // A rescan has started.
  void refreshed();
  // A rescan ended and replaced the projects.
  void projectsChanged();

 private:
  LocationStore& storage_;
  std::vector<ProjectSummary> projects_;
  std::uint64_t generation_ = 0;
  std::optional<std::vector<std::filesystem::path>> scanned_;  // the folders of the last scan
  std::unique_ptr<ProjectStills> stills_;
};

}  // namespace brevanto
