#pragma once
// Thread: main. The library's projects as a list model for the views that show them
// as cards, newest first: every project, or the newest few. A row's text is the
// project's name; its detail line the length and the day it was recorded; its still
// comes from the library's stills when first asked for and updates the row when it
// arrives. The rows follow the library's list as it is rescanned.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "library/ProjectSummary.h"

namespace brevanto {

class LibraryModel;

class ProjectCards : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    urlRole = Qt::UserRole + 1,  // the bundle folder, as a QString
    detailRole,                  // QString
    stillRole,                   // QImage, null while there is none
  };

  // `limit`: at most that many rows, the newest projects; 0: every project.
  explicit ProjectCards(LibraryModel& library, int limit = 0, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const ProjectSummary& project(int row) const;
  // The row that shows the project in the folder; none when it is not listed.
  std::optional<int> row(const std::filesystem::path& url) const;

  // The line under a card's name: "1:05 · Mar 5, 2026", the length left out when
  // the manifest gives none and the day when it gives no date.
  static std::string detail(const ProjectSummary& project);

 private:
  void take();

  LibraryModel& library_;
  int limit_;
  std::vector<ProjectSummary> rows_;  // the library's list as the rows show it
};

}  // namespace brevanto
