#pragma once
// Thread: main. The projects on disk: which folders are scanned, and rescanning
// them. Made at start-up given the storage locations. The scan itself and the
// project list come with the library.

#include <filesystem>
#include <vector>

#include <QObject>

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

 signals:
  void refreshed();

 private:
  LocationStore& storage_;
};

}  // namespace brevanto
