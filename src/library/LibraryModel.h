#pragma once
// Thread: main. The projects on disk: which folders are scanned, rescanning them,
// and the project a folder the person picked holds. Made at start-up given the
// storage locations. The scan itself and the project list come with the library.

#include <filesystem>
#include <vector>

#include <QObject>

#include "library/ProjectSummary.h"

namespace brevanto {

class LocationStore;

class LibraryModel : public QObject {
  Q_OBJECT
 public:
  explicit LibraryModel(LocationStore& storage, QObject* parent = nullptr);

  // The folders scanned for projects: each storage location's folder that can be
  // reached now, the built-in one (in the videos folder) first, each once.
  std::vector<std::filesystem::path> scanFolders() const;
  // Rescans the library; returns at once.
  void refresh();
  // The project in `folder`, as the library lists it, on the storage location
  // whose folder holds it (the built-in one for any other place). Throws
  // NotAProject for a folder that holds none.
  ProjectSummary summary(const std::filesystem::path& folder) const;

 signals:
  void refreshed();

 private:
  LocationStore& storage_;
};

}  // namespace brevanto
