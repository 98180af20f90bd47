#include "library/LibraryModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/Error.h"
#include "foundation/Text.h"
#include "library/ProjectStills.h"
#include "model/project/ProjectBundle.h"
#include "storage/LocationStore.h"

namespace brevanto {

LibraryModel::LibraryModel(LocationStore& storage, std::filesystem::path stillsFolder, QObject* parent)
    : QObject(parent), storage_(storage), stills_(std::make_unique<ProjectStills>(std::move(stillsFolder))) {
  connect(&storage_, &LocationStore::volumesChanged, this, [this] {
    if (scanned_ && scanFolders() != *scanned_) refresh();
  });
}

LibraryModel::~LibraryModel() = default;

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
  scanned_ = scanFolders();
  watcher->setFuture(QtConcurrent::run([folders = *scanned_] { return ProjectSummary::scan(folders); }));
  emit refreshed();
}

ProjectSummary LibraryModel::summary(const std::filesystem::path& folder) const {
  // Without a trailing separator, so that the parent is the folder holding it.
  const auto plain = [](std::filesystem::path p) {
    p = p.lexically_normal();
    return p.has_filename() || p == p.root_path() ? p : p.parent_path();
  };
  std::filesystem::path bundle = plain(folder);
  // A folder picked inside a bundle (the open panel went into it) names the bundle.
  const std::string extension = "." + std::string(ProjectBundle::extension);
  for (std::filesystem::path up = bundle; up.has_relative_path(); up = up.parent_path())
    if (up.extension() == extension) {
      bundle = up;
      break;
    }
  Uuid location = StorageLocation::builtInID();
  for (const auto& l : storage_.locations())
    if (const auto url = storage_.url(l); url && plain(*url) == bundle.parent_path()) location = l.id;
  return ProjectSummary::read(bundle, location, false);
}

std::filesystem::path LibraryModel::renameFolder(const ProjectSummary& project, std::string_view name,
                                                 bool openInEditor) {
  namespace fs = std::filesystem;
  std::string clean(trimWhitespace(name));
  std::ranges::replace(clean, '/', '-');
  std::ranges::replace(clean, ':', '-');
  if (clean.empty() || clean.starts_with(".")) throw Error("Give it a name.");
  if (openInEditor) throw Error("Close it in the editor first.");
  std::error_code ec;
  fs::path from = project.url.lexically_normal();
  if (!from.has_filename()) from = from.parent_path();
  if (project.isPendingMove || !fs::is_directory(from, ec)) throw Error("It isn't available to rename right now.");
  const fs::path to = from.parent_path() / (clean + ".brevn");
  if (to == from) return project.url;
  const std::string wanted = lowercased(to.filename().string());
  for (const auto& entry : fs::directory_iterator(from.parent_path(), ec))
    if (entry.path().filename() != from.filename() && lowercased(entry.path().filename().string()) == wanted)
      throw Error("There's already a recording called " + clean + ".");
  // Never onto a folder that appeared meanwhile.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) throw Error("There's already a recording called " + clean + ".");
    throw Error("Couldn't rename " + printable(from.stem().string()) + ": " + std::strerror(errno) + ".");
  }
  return to;
}

std::filesystem::path LibraryModel::rename(const ProjectSummary& project, std::string_view name, bool openInEditor) {
  const std::filesystem::path to = renameFolder(project, name, openInEditor);
  if (to != project.url) {
    for (auto& listed : projects_)
      if (listed.url == project.url) {
        listed.url = to;
        listed.name = to.stem().string();
      }
    emit projectsChanged();
  }
  return to;
}

}  // namespace brevanto
