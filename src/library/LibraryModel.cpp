#include "library/LibraryModel.h"

#include <algorithm>

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "storage/LocationStore.h"

namespace brevanto {

LibraryModel::LibraryModel(LocationStore& storage, QObject* parent) : QObject(parent), storage_(storage) {}

std::vector<std::filesystem::path> LibraryModel::scanFolders() const {
  std::vector<std::filesystem::path> folders;
  const auto add = [&folders](const std::optional<std::filesystem::path>& folder) {
    if (folder && std::ranges::find(folders, *folder) == folders.end()) folders.push_back(*folder);
  };
  for (const auto& location : storage_.locations())
    if (location.id == StorageLocation::builtInID()) add(storage_.url(location));
  for (const auto& location : storage_.locations()) add(storage_.url(location));
  return folders;
}

void LibraryModel::refresh() {
  const std::uint64_t generation = ++generation_;
  auto* watcher = new QFutureWatcher<std::vector<ProjectSummary>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != generation_) return;  // a newer scan is on its way
    projects_ = watcher->result();
    emit projectsChanged();
  });
  watcher->setFuture(QtConcurrent::run([folders = scanFolders()] { return ProjectSummary::scan(folders); }));
  emit refreshed();
}

ProjectSummary LibraryModel::summary(const std::filesystem::path& folder) const {
  // Without a trailing separator, so that the parent is the folder holding it.
  const auto plain = [](std::filesystem::path p) {
    p = p.lexically_normal();
    return p.has_filename() || p == p.root_path() ? p : p.parent_path();
  };
  const std::filesystem::path bundle = plain(folder);
  Uuid location = StorageLocation::builtInID();
  for (const auto& l : storage_.locations())
    if (const auto url = storage_.url(l); url && plain(*url) == bundle.parent_path()) location = l.id;
  return ProjectSummary::read(bundle, location, false);
}

}  // namespace brevanto
