#include "library/LibraryModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>

#include <fmt/format.h>
#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>
#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

#include "compactor/ProjectCompactor.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/OwnFiles.h"
#include "foundation/Text.h"
#include "library/ProjectStills.h"
#include "model/project/ProjectBundle.h"
#include "storage/LocationStore.h"
#include "storage/StorageLog.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Index writers (the end of every rescan, the removals after a rename or a move
// to the Trash) read, change and replace the whole file, one at a time.
std::mutex& indexLock() {
  static std::mutex lock;
  return lock;
}

// Seconds between 1970-01-01 and 2001-01-01, the index's epoch.
constexpr double kIndexEpoch = 978'307'200;
// The latest moment the index may name, about the year 5000; later ones are refused.
constexpr double kLatestIndexSeconds = 94'000'000'000;

std::string fileURL(const fs::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString();
}

std::optional<fs::path> pathOfURL(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QStringLiteral("file") || !url.isLocalFile()) return std::nullopt;
  fs::path path = url.toLocalFile().toStdString();
  if (!path.is_absolute()) return std::nullopt;
  path = path.lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return path;
}

// A project folder the library may rename or trash: a real folder (not a link)
// named "*.brevn" holding manifest.json as a regular file.
bool isProjectFolder(const fs::path& folder) {
  if (folder.extension() != "." + std::string(ProjectBundle::extension)) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  struct stat manifest {};
  return ::lstat((folder / "manifest.json").c_str(), &manifest) == 0 && S_ISREG(manifest.st_mode);
}

fs::path plainFolder(const fs::path& url) {
  fs::path p = url.lexically_normal();
  return p.has_filename() || p == p.root_path() ? p : p.parent_path();
}

bool sameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string trimmedHorizontally(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

void sortNewestFirst(std::vector<ProjectSummary>& projects) {
  std::ranges::stable_sort(projects, std::greater<>{}, &ProjectSummary::createdAt);
}

// Moves the folder to the person's Trash; the reason when it did not go. Qt 6.4
// calls a move done when it could not set up the home Trash, after moving the
// folder into "files" of the current folder: the Trash is made first, and a
// folder that went anywhere but a Trash is put back.
std::optional<std::string> moveToTrash(const fs::path& folder) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!data.isEmpty()) {
    const fs::path trash = fs::path(data.toStdString()) / "Trash";
    std::error_code ec;
    for (const char* part : {"files", "info"}) fs::create_directories(trash / part, ec);
    fs::permissions(trash, fs::perms::owner_all, ec);
  }
  QFile file(QString::fromStdString(folder.string()));
  if (!file.moveToTrash()) return file.errorString().toStdString();
  const fs::path went = file.fileName().toStdString();
  const std::string bin = went.parent_path().parent_path().filename().string();
  const bool inTrash =
      went.is_absolute() && went.parent_path().filename() == "files" &&
      (bin == "Trash" || bin.starts_with(".Trash") || went.string().find("/.Trash/") != std::string::npos);
  if (inTrash) return std::nullopt;
  std::error_code ec;
  fs::remove(went.parent_path().parent_path() / "info" / (went.filename().string() + ".trashinfo"), ec);
  if (::renameat2(AT_FDCWD, went.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0)
    return "the Trash can't be reached, and " + printable(folder.filename().string()) + " was left at " +
           printable(went.string());
  return std::string("the Trash can't be reached");
}

}  // namespace

LibraryModel::LibraryModel(LocationStore& storage, fs::path stillsFolder, QObject* parent)
    : QObject(parent), storage_(storage), stills_(std::make_unique<ProjectStills>(std::move(stillsFolder))) {
  connect(&storage_, &LocationStore::volumesChanged, this, [this] {
    if (scanned_ && scanRoots() != *scanned_) refresh();
  });
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive && scanned_) refresh();
    });
}

LibraryModel::~LibraryModel() {
  if (cancel_) cancel_->store(true);
}

fs::path LibraryModel::indexURL() const { return storage_.supportFolder() / kIndexFileName; }

std::vector<LibraryModel::ScanRoot> LibraryModel::scanRoots() const {
  std::vector<ScanRoot> roots;
  for (const auto& location : storage_.locations()) {
    const auto folder = storage_.url(location);  // only while its volume answers
    if (!folder) continue;
    if (std::ranges::any_of(roots, [&](const ScanRoot& r) { return r.folder == *folder; })) continue;
    ScanRoot root{*folder, location.id, false};
    if (location.id == StorageLocation::builtInID())
      roots.insert(roots.begin(), root);
    else
      roots.push_back(root);
  }
  roots.push_back({storage_.stagingFolder(), StorageLocation::builtInID(), true});
  return roots;
}

std::vector<fs::path> LibraryModel::scanFolders() const {
  std::vector<fs::path> folders;
  for (const auto& root : scanRoots()) folders.push_back(root.folder);
  return folders;
}

void LibraryModel::setSearchText(const std::string& text) {
  if (text == searchText_) return;
  searchText_ = text;
  emit searchTextChanged();
}

namespace {

// One search text matched against many names: the collator is made once.
class NameSearch {
 public:
  explicit NameSearch(std::string_view query)
      : pattern_(icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), query.size()))) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The C locale's collation tells every code point apart, case and accents too.
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !dynamic_cast<icu::RuleBasedCollator*>(collator.get())) return;
    // Primary strength: letters alone count, not their case or accents.
    collator->setStrength(icu::Collator::PRIMARY);
    collator_.reset(static_cast<icu::RuleBasedCollator*>(collator.release()));
  }

  bool matches(std::string_view name) const {
    if (pattern_.isEmpty()) return true;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
    if (text.isEmpty()) return false;
    if (collator_) {
      UErrorCode status = U_ZERO_ERROR;
      icu::StringSearch search(pattern_, text, collator_.get(), nullptr, status);
      if (U_SUCCESS(status)) {
        const int32_t at = search.first(status);
        if (U_SUCCESS(status)) return at != USEARCH_DONE;
      }
    }
    icu::UnicodeString a(text), b(pattern_);
    return a.foldCase().indexOf(b.foldCase()) >= 0;
  }

 private:
  icu::UnicodeString pattern_;
  std::unique_ptr<icu::RuleBasedCollator> collator_;
};

}  // namespace

bool LibraryModel::nameMatches(std::string_view name, std::string_view query) {
  return NameSearch(query).matches(name);
}

std::vector<ProjectSummary> LibraryModel::visibleProjects() const {
  const std::string query = trimmedHorizontally(searchText_);
  std::vector<ProjectSummary> out;
  if (query.empty()) {
    out = projects_;
  } else {
    const NameSearch search(query);
    for (const auto& project : projects_)
      if (search.matches(project.name)) out.push_back(project);
  }
  sortNewestFirst(out);
  return out;
}

std::optional<std::string> LibraryModel::locationName(const ProjectSummary& project) const {
  if (project.isPendingMove) return std::string(kThisComputerText);
  for (const auto& location : storage_.locations())
    if (location.id == project.locationID) return location.name;
  return std::nullopt;
}

bool LibraryModel::isAvailable(const ProjectSummary& project) const {
  // Projects of a location the last scan did not reach are not looked for: their
  // drive may hang.
  if (!scanned_ ||
      std::ranges::none_of(*scanned_, [&](const ScanRoot& r) { return r.locationID == project.locationID; }))
    return false;
  std::error_code ec;
  return fs::is_directory(project.url, ec);
}

void LibraryModel::setLoading(bool loading) {
  if (loading == isLoading_) return;
  isLoading_ = loading;
  emit isLoadingChanged();
}

void LibraryModel::refresh() {
  if (cancel_) cancel_->store(true);
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t generation = ++generation_;
  scanned_ = scanRoots();
  scanning_ = true;
  awaited_ = true;
  setLoading(projects_.empty());
  auto* watcher = new QFutureWatcher<std::optional<std::vector<ProjectSummary>>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != generation_) return;  // a newer scan is on its way
    auto result = watcher->result();
    scanning_ = false;
    awaited_ = false;
    lastEnded_ = std::chrono::steady_clock::now();
    if (!result) return;
    listed_ = true;
    applyScan(std::move(*result));
  });
  watcher->setFuture(QtConcurrent::run(
      [roots = *scanned_, index = indexURL(), cancel = cancel_] { return scan(roots, index, *cancel); }));
  emit refreshed();
}

void LibraryModel::refreshInBackground(std::chrono::milliseconds quiet) {
  if (scanning_ || (listed_ && std::chrono::steady_clock::now() - lastEnded_ < quiet)) return;
  refresh();
  awaited_ = false;
}

void LibraryModel::applyScan(std::vector<ProjectSummary> projects) {
  sortNewestFirst(projects);
  const bool changed = projects != projects_;
  if (changed) projects_ = std::move(projects);
  setLoading(false);
  if (changed) emit projectsChanged();
  emit refreshEnded();
}

std::vector<fs::path> LibraryModel::bundles(const fs::path& folder) { return ProjectSummary::bundles(folder); }

std::optional<std::vector<ProjectSummary>> LibraryModel::scan(const std::vector<ScanRoot>& roots,
                                                              const fs::path& indexFile,
                                                              const std::atomic<bool>& cancelled) {
  std::vector<ProjectSummary> scanned;
  std::set<Uuid> scannedIDs;
  for (const auto& root : roots) {
    scannedIDs.insert(root.locationID);
    for (const auto& bundle : bundles(root.folder)) {
      if (cancelled.load()) return std::nullopt;
      try {
        scanned.push_back(ProjectSummary::read(bundle, root.locationID, root.isPendingMove));
      } catch (const NotAProject&) {
        // a take still being recorded has no manifest yet
      }
    }
  }
  if (cancelled.load()) return std::nullopt;
  std::vector<ProjectSummary> kept;
  for (auto& cached : readIndex(indexFile))
    if (!scannedIDs.contains(cached.locationID)) kept.push_back(std::move(cached));
  saveIndex(indexFile, scanned, scannedIDs);
  scanned.insert(scanned.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return scanned;
}

// ---- the index ----

std::optional<std::vector<ProjectSummary>> LibraryModel::decodeIndex(std::string_view text) {
  const std::optional<Json> parsed = tryParseJson(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const Json& j = *parsed;
  std::vector<ProjectSummary> out;
  out.reserve(j.size());
  for (const auto& entry : j) {
    if (!entry.is_object()) return std::nullopt;
    const auto get = [&entry](const char* key) -> const nlohmann::json* {
      const auto it = entry.find(key);
      return it == entry.end() ? nullptr : &*it;
    };
    const auto* url = get("url");
    const auto* name = get("name");
    const auto* createdAt = get("createdAt");
    const auto* duration = get("duration");
    const auto* byteCount = get("byteCount");
    const auto* hasCamera = get("hasCamera");
    const auto* locationID = get("locationID");
    const auto* pending = get("isPendingMove");
    if (!url || !url->is_string() || !name || !name->is_string() || !createdAt || !createdAt->is_number() ||
        !duration || !duration->is_number() || !byteCount || !byteCount->is_number_integer() || !hasCamera ||
        !hasCamera->is_boolean() || !locationID || !locationID->is_string() || !pending || !pending->is_boolean())
      return std::nullopt;
    ProjectSummary summary;
    const auto path = pathOfURL(url->get<std::string>());
    const auto id = Uuid::parse(locationID->get<std::string>());
    if (!path || !id) return std::nullopt;
    const double seconds = createdAt->get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > kLatestIndexSeconds) return std::nullopt;
    // A count above the signed range saturates; so does a length past the largest.
    if (byteCount->is_number_unsigned() &&
        byteCount->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      summary.byteCount = std::numeric_limits<std::int64_t>::max();
    else
      summary.byteCount = std::max<std::int64_t>(0, byteCount->get<std::int64_t>());
    summary.url = *path;
    summary.name = name->get<std::string>();
    summary.createdAt = Manifest::Date(
        std::chrono::duration_cast<Manifest::Date::duration>(std::chrono::duration<double>(seconds + kIndexEpoch)));
    const double length = duration->get<double>();
    summary.duration = std::isfinite(length) ? std::clamp(length, 0.0, ProjectSummary::kLongestDuration) : 0.0;
    summary.hasCamera = hasCamera->get<bool>();
    summary.locationID = *id;
    summary.isPendingMove = pending->get<bool>();
    out.push_back(std::move(summary));
  }
  return out;
}

std::string LibraryModel::encodeIndex(const std::vector<ProjectSummary>& projects) {
  // Keys in the order of the record, written compact.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& p : projects) {
    const double seconds = std::chrono::duration<double>(p.createdAt.time_since_epoch()).count() - kIndexEpoch;
    nlohmann::ordered_json entry;
    entry["url"] = fileURL(p.url);
    entry["name"] = p.name;
    entry["createdAt"] = seconds;
    entry["duration"] = std::isfinite(p.duration) ? p.duration : 0.0;
    entry["byteCount"] = p.byteCount;
    entry["hasCamera"] = p.hasCamera;
    entry["locationID"] = p.locationID.text();
    entry["isPendingMove"] = p.isPendingMove;
    array.push_back(std::move(entry));
  }
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

constexpr OwnFileKind kOwnIndexFile{"library-index-unreadable-", LibraryModel::kLargestIndexBytes};

std::vector<ProjectSummary> decodeWholeIndex(const std::string& bytes) {
  auto entries = LibraryModel::decodeIndex(bytes);
  if (!entries) throw DecodingError::described("library-index.json is not a list of projects");
  return std::move(*entries);
}

// The index as it is now (a damaged one set aside, which is logged); none when it
// cannot be read at all.
std::optional<std::vector<ProjectSummary>> indexNow(const fs::path& indexFile, bool lockHeld) {
  try {
    OwnFileReading how;
    how.lockHeld = lockHeld;
    auto read = readOwnFile<std::vector<ProjectSummary>>(indexFile, kOwnIndexFile, decodeWholeIndex, how);
    if (read.wasSetAside()) qCWarning(storageLogCategory).noquote() << QString::fromStdString(read.note());
    return read.content.value_or(std::vector<ProjectSummary>{});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Index writers (the end of every rescan, the removals after a rename or a move
// to the Trash, in this program or another) read, change and replace the whole
// file one at a time, under the file's lock.
template <class Change>
void changeIndex(const fs::path& indexFile, Change change) {
  const std::scoped_lock writes(indexLock());
  try {
    std::error_code ec;
    fs::create_directories(indexFile.parent_path(), ec);
    const FileLock lock(ownFileLock(indexFile), ownFileLockPatience);
    auto entries = indexNow(indexFile, true);
    if (!entries) return;  // there but unreadable: never written over
    if (!change(*entries)) return;
    writeFileAtomically(indexFile, LibraryModel::encodeIndex(*entries));
  } catch (const std::exception&) {
    // the list shown does not depend on it; the next rescan writes it again
  }
}

}  // namespace

std::vector<ProjectSummary> LibraryModel::readIndex(const fs::path& indexFile) {
  return indexNow(indexFile, false).value_or(std::vector<ProjectSummary>{});
}

void LibraryModel::saveIndex(const fs::path& indexFile, const std::vector<ProjectSummary>& scanned,
                             const std::set<Uuid>& scannedIDs) {
  changeIndex(indexFile, [&](std::vector<ProjectSummary>& cached) {
    std::vector<ProjectSummary> entries;
    for (const auto& p : scanned)
      if (!p.isPendingMove) entries.push_back(p);
    for (auto& entry : cached)
      if (!scannedIDs.contains(entry.locationID)) entries.push_back(std::move(entry));
    cached = std::move(entries);
    return true;
  });
}

void LibraryModel::removeFromIndex(const fs::path& indexFile, const fs::path& url) {
  const fs::path gone = plainFolder(url);
  changeIndex(indexFile, [&](std::vector<ProjectSummary>& entries) {
    return std::erase_if(entries, [&](const ProjectSummary& p) { return plainFolder(p.url) == gone; }) > 0;
  });
}

// ---- one project ----

ProjectSummary LibraryModel::summary(const fs::path& folder) const {
  fs::path bundle = plainFolder(folder);
  // A folder picked inside a bundle (the open panel went into it) names the bundle.
  const std::string extension = "." + std::string(ProjectBundle::extension);
  for (fs::path up = bundle; up.has_relative_path(); up = up.parent_path())
    if (up.extension() == extension) {
      bundle = up;
      break;
    }
  Uuid location = StorageLocation::builtInID();
  for (const auto& l : storage_.locations())
    if (const auto url = storage_.url(l); url && plainFolder(*url) == bundle.parent_path()) location = l.id;
  return ProjectSummary::read(bundle, location, bundle.parent_path() == plainFolder(storage_.stagingFolder()));
}

fs::path LibraryModel::renameFolder(const ProjectSummary& project, std::string_view name, bool openInEditor) {
  std::string clean(trimWhitespace(name));
  std::ranges::replace(clean, '/', '-');
  std::ranges::replace(clean, ':', '-');
  if (clean.empty() || clean.starts_with(".")) throw RenameError(std::string(kGiveItANameText));
  if (clean == project.name) return project.url;
  if (openInEditor) throw RenameError(std::string(kCloseInEditorText));
  const fs::path from = plainFolder(project.url);
  if (ProjectCompactor::Activity::shared().contains(from))
    throw RenameError(std::string(ProjectCompactor::kAlreadyRunning));
  // Only a project folder itself, never whatever a stale index entry points at.
  if (project.isPendingMove || !isProjectFolder(from)) throw RenameError(std::string(kUnavailableText));
  const fs::path to = from.parent_path() / (clean + ".brevn");
  if (to == from) return project.url;
  const std::string taken = fmt::format(fmt::runtime(kAlreadyCalledText), clean);
  // Names that differ in letter case alone are one name here too, unless the one
  // found is this very folder (a file system that ignores case).
  const std::string wanted = lowercased(to.filename().string());
  std::error_code ec;
  for (fs::directory_iterator it(from.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (lowercased(it->path().filename().string()) == wanted && !sameFile(it->path(), from)) throw RenameError(taken);
  // Never onto a folder that appeared meanwhile.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error == EEXIST && sameFile(to, from) && ::rename(from.c_str(), to.c_str()) == 0) return to;
    if (error == EEXIST) throw RenameError(taken);
    throw Error("Couldn't rename " + printable(from.stem().string()) + ": " + std::strerror(error) + ".");
  }
  return to;
}

fs::path LibraryModel::rename(const ProjectSummary& given, std::string_view name, bool openInEditor) {
  const ProjectSummary project = given;  // `given` may be an entry of the list changed below
  const fs::path to = renameFolder(project, name, openInEditor);
  if (to == project.url) return to;
  for (auto& listed : projects_)
    if (listed.url == project.url) {
      listed.url = to;
      listed.name = to.stem().string();
      break;
    }
  emit projectsChanged();
  QThreadPool::globalInstance()->start([index = indexURL(), old = project.url] { removeFromIndex(index, old); });
  refresh();
  return to;
}

bool LibraryModel::trash(const ProjectSummary& given) {
  const ProjectSummary project = given;  // `given` may be an entry of the list changed below
  const fs::path folder = plainFolder(project.url);
  if (project.isPendingMove || !isProjectFolder(folder)) return false;
  if (ProjectCompactor::Activity::shared().contains(folder)) return false;
  // The editor saves as it closes; a project whose editor stays open stays put.
  if (closeEditor && !closeEditor(folder)) return false;
  if (const auto failure = moveToTrash(folder)) {
    logStorageError(kTrashFailedText, *failure);
    return false;
  }
  const auto removed = std::erase_if(projects_, [&](const ProjectSummary& p) { return p.url == project.url; });
  if (removed > 0) emit projectsChanged();
  QThreadPool::globalInstance()->start([index = indexURL(), url = project.url] { removeFromIndex(index, url); });
  return true;
}

}  // namespace brevanto
