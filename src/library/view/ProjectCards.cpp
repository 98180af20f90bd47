#include "library/view/ProjectCards.h"

#include <algorithm>

#include <QImage>

#include "foundation/Formatting.h"
#include "library/LibraryModel.h"
#include "library/ProjectStills.h"

namespace brevanto {

ProjectCards::ProjectCards(LibraryModel& library, int limit, QObject* parent)
    : QAbstractListModel(parent), library_(library), limit_(std::max(0, limit)) {
  take();
  connect(&library_, &LibraryModel::projectsChanged, this, [this] {
    beginResetModel();
    take();
    endResetModel();
  });
  connect(&library_.stills(), &ProjectStills::stillChanged, this, [this](const QString& url) {
    if (const auto at = row(url.toStdString())) emit dataChanged(index(*at), index(*at), {stillRole});
  });
}

void ProjectCards::take() {
  const auto& all = library_.projects();
  const std::size_t shown = limit_ > 0 ? std::min(all.size(), static_cast<std::size_t>(limit_)) : all.size();
  rows_.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown));
}

int ProjectCards::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const ProjectSummary& ProjectCards::project(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

std::optional<int> ProjectCards::row(const std::filesystem::path& url) const {
  for (int r = 0; r < rowCount(); ++r)
    if (project(r).url == url) return r;
  return std::nullopt;
}

QVariant ProjectCards::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ProjectSummary& p = project(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(p.displayName());
    case urlRole:
      return QString::fromStdString(p.url.string());
    case detailRole:
      return QString::fromStdString(detail(p));
    case stillRole:
      return library_.stills().still(p.url);
    default:
      return {};
  }
}

std::string ProjectCards::detail(const ProjectSummary& project) {
  const std::string length = project.duration > 0 ? formatElapsed(project.duration) : std::string();
  const std::string day = project.dateText();
  if (length.empty() || day.empty()) return length + day;
  return length + " · " + day;
}

}  // namespace brevanto
