/*
 * Serves a snapshot of the library's projects as list rows. take() copies the projects and asks
 * once for each whether it is available, and data() answers from those copies, apart from the
 * still and the location's name, which it asks the library for on each call. A change of the list
 * takes a new snapshot inside a model reset, while a newly arrived still just refreshes its own
 * row. The library is held by reference and has to outlive the model.
 */
#include "library/view/ProjectCards.h"

#include <algorithm>

#include <fmt/format.h>
#include <QImage>

#include "foundation/Formatting.h"
#include "library/LibraryModel.h"
#include "library/ProjectStills.h"
#include "storage/StorageLocation.h"

namespace brevanto {

ProjectCards::ProjectCards(LibraryModel& library, int limit, QObject* parent)
    : QAbstractListModel(parent), library_(library), limit_(std::max(0, limit)) {
  // No reset is needed around this first take, since no view can be attached during construction.
  take();
  // A reset makes attached views drop their selection and current index, and persistent indexes
  // become invalid.
  const auto retake = [this] {
    beginResetModel();
    take();
    endResetModel();
  };
  connect(&library_, &LibraryModel::projectsChanged, this, retake);
  // A limited model takes its rows from projects(), not from the search, so it has nothing to
  // follow here.
  if (limit_ == 0) connect(&library_, &LibraryModel::searchTextChanged, this, retake);
  // Naming the role tells views that the texts are unchanged. A still for a project that is not
  // listed is ignored.
  connect(&library_.stills(), &ProjectStills::stillChanged, this, [this](const QString& url) {
    if (const auto at = row(url.toStdString())) emit dataChanged(index(*at), index(*at), {stillRole});
  });
}

void ProjectCards::take() {
  if (limit_ > 0) {
    const auto& all = library_.projects();
    const std::size_t shown = std::min(all.size(), static_cast<std::size_t>(limit_));
    rows_.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown));
  } else {
    rows_ = library_.visibleProjects();
  }
  // Rebuilt in the order of rows_, because available() looks up a project by the same row number.
  available_.clear();
  for (const auto& p : rows_) available_.push_back(library_.isAvailable(p));
}

int ProjectCards::rowCount(const QModelIndex& parent) const {
  // A list has no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const ProjectSummary& ProjectCards::project(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

std::optional<int> ProjectCards::row(const std::filesystem::path& url) const {
  for (int r = 0; r < rowCount(); ++r)
    if (project(r).url == url) return r;
  return std::nullopt;
}

QVariant ProjectCards::data(const QModelIndex& index, int role) const {
  // Past this check the at() calls in project() and available() stay in range; they throw
  // otherwise.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ProjectSummary& p = project(index.row());
  const bool there = available(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(p.displayName());
    case urlRole:
      return QString::fromStdString(p.url.string());
    case detailRole:
      return QString::fromStdString(detail(p));
    case subtitleRole:
      return QString::fromStdString(subtitle(p, there, library_.locationName(p)));
    case durationRole:
      return QString::fromStdString(formatElapsed(p.duration));
    case availableRole:
      return there;
    case stillRole:
      // A project that is away is not read: its drive may hang.
      return there ? library_.stills().still(p.url) : QImage();
    default:
      return {};
  }
}

std::string ProjectCards::detail(const ProjectSummary& project) {
  const std::string length = project.duration > 0 ? formatElapsed(project.duration) : std::string();
  const std::string day = project.dateText();
  // With one part empty the sum is just the other part, so no separator is left dangling; with
  // both empty the line is empty.
  if (length.empty() || day.empty()) return length + day;
  return length + " · " + day;
}

std::string ProjectCards::subtitle(const ProjectSummary& project, bool available,
                                   const std::optional<std::string>& locationName) {
  // An unavailable project gets this sentence alone, without size or camera. The format is a
  // constant passed through fmt::runtime, so its placeholder is checked when it runs, not when it
  // compiles.
  if (!available)
    return fmt::format(fmt::runtime(kConnectText), locationName ? *locationName : std::string(kItsDriveText));
  std::string line = formatByteCount(project.byteCount);
  const auto add = [&line](std::string_view part) { line.append(kSeparator).append(part); };
  if (project.hasCamera) add(kCameraText);
  // A pending move takes precedence over the location, so the two do not appear together.
  if (project.isPendingMove)
    add(kMovingText);
  else if (locationName && project.locationID != StorageLocation::builtInID())
    add(*locationName);
  return line;
}

}  // namespace brevanto
