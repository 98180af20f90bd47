#pragma once
// Thread: main. The library's projects as a list model for the views that show them
// as cards: every project that matches the library's search (the Library window's
// grid), or the newest few whatever the search (the start screen's row). A row's
// text is the project's shown name; its subtitle the size, "Camera" and where it
// lives ("Connect ... to open" for one whose drive is away); its detail line the
// length and the day it was recorded; its still comes from the library's stills
// when first asked for (never for a project that is away) and updates the row when
// it arrives. The rows follow the library's list and search. Whether a project is
// there is asked once per row as the rows are taken, not as they are drawn.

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
    subtitleRole,                // QString
    durationRole,                // QString, the length as a clock
    availableRole,               // bool
  };

  static constexpr std::string_view kSeparator = " · ";
  static constexpr std::string_view kCameraText = "Camera";
  static constexpr std::string_view kMovingText = "moving…";
  static constexpr std::string_view kConnectText = "Connect {} to open";
  static constexpr std::string_view kItsDriveText = "its drive";

  // `limit`: at most that many rows, the newest projects, not searched; 0: every
  // project the search matches.
  explicit ProjectCards(LibraryModel& library, int limit = 0, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const ProjectSummary& project(int row) const;
  bool available(int row) const { return available_.at(static_cast<std::size_t>(row)); }
  // The row that shows the project in the folder; none when it is not listed.
  std::optional<int> row(const std::filesystem::path& url) const;

  // The line under a card's name: "1:05 · Mar 5, 2026", the length left out when
  // the manifest gives none and the day when it gives no date.
  static std::string detail(const ProjectSummary& project);
  // The Library's line under a card's name: "12 MB · Camera · Studio drive"; the
  // location is named only when it is not the built-in one, and a take waiting to
  // be moved says "moving…" in its place. A project that is away: "Connect Studio
  // drive to open" ("its drive" when the location is not known).
  static std::string subtitle(const ProjectSummary& project, bool available,
                              const std::optional<std::string>& locationName);

 private:
  void take();

  LibraryModel& library_;
  int limit_;
  std::vector<ProjectSummary> rows_;  // the library's list as the rows show it
  std::vector<bool> available_;       // of each row, when taken
};

}  // namespace brevanto
