#include "storage/LocationStore.h"

#include <QMetaObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <system_error>

#include "foundation/Files.h"
#include "storage/FolderRef.h"
#include "storage/MountWatcher.h"
#include "storage/StorageLog.h"
#include "storage/StorageNames.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// A locations file is a short list; anything larger is not one.
constexpr std::uintmax_t kMostLocationsFileBytes = 16'000'000;

// Shares `gio mount` can mount again; anything else in a stored URL is not passed on.
bool isRemountScheme(const QString& scheme) {
  static const QStringList kSchemes{"smb", "nfs", "sftp", "ftp", "ftps", "dav", "davs", "afp"};
  return kSchemes.contains(scheme);
}

void openWithGio(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || !isRemountScheme(parsed.scheme())) return;
  // An argument vector, never a shell line; "--" keeps the URL from being read as an option.
  QProcess::startDetached("gio", {"mount", "--", parsed.toString(QUrl::FullyEncoded)});
}

}  // namespace

// ---- start-up ----------------------------------------------------------------------

LocationStore::LocationStore(Environment environment, QObject* parent) : QObject(parent), env_(std::move(environment)) {
  if (!env_.volumes) env_.volumes = std::make_shared<VolumeSource>();
  if (!env_.measureWriteSpeed) env_.measureWriteSpeed = &VolumeInfo::measureWriteSpeed;
  if (!env_.openRemountURL) env_.openRemountURL = &openWithGio;
  offloads_ = std::make_unique<OffloadQueue>(OffloadQueue::Environment{env_.waitWhileRecording, env_.files});
  retryTimer_ = new QTimer(this);
  retryTimer_->setSingleShot(true);
  retryTimer_->setInterval(env_.openProjectRetry);
  connect(retryTimer_, &QTimer::timeout, this, &LocationStore::resumeMoves);

  defaultLocationID_ = StorageLocation::builtInID();
  if (env_.settings.readDefaultLocationID)
    if (auto text = env_.settings.readDefaultLocationID())
      if (auto id = Uuid::parse(*text)) defaultLocationID_ = *id;

  load();
  // Without its folder the built-in location would count as not connected and
  // every take would be staged and then fail to move.
  ensureBuiltInFolder();
  resolveBookmarks();
  refreshVolumes();

  if (env_.followMounts) {
    mountWatcher_ = new MountWatcher(this);
    connect(mountWatcher_, &MountWatcher::mountsChanged, this, &LocationStore::volumeEvent);
  }
  resumeMoves();
}

LocationStore::~LocationStore() {
  speedStop_.request_stop();
  offloads_.reset();  // stops a running move and waits for the worker
}

void LocationStore::load() {
  locations_ = {builtInLocation()};
  std::string text;
  try {
    text = readFile(locationsFile(), {kMostLocationsFileBytes});
  } catch (const FileError& e) {
    if (!e.notFound()) setAsideBeforeSave_ = true;
    return;
  }
  auto stored = decodeLocations(text);
  std::move(stored.locations.begin(), stored.locations.end(), std::back_inserter(locations_));
  if (stored.damaged) setAsideBeforeSave_ = true;
}

LocationStore::StoredLocations LocationStore::decodeLocations(std::string_view text) {
  StoredLocations out;
  try {
    const Json list = parseJson(text);
    if (!list.is_array()) throw DecodingError::typeMismatch("an array");
    for (const auto& entry : list) {
      try {
        auto location = StorageLocation::fromJson(entry);
        if (location.bookmark) out.locations.push_back(std::move(location));
      } catch (const JsonError&) {
        out.damaged = true;
      }
    }
  } catch (const JsonError&) {
    out.damaged = true;
  }
  return out;
}

StorageLocation LocationStore::builtInLocation() const {
  StorageLocation l;
  l.id = StorageLocation::builtInID();
  l.name = std::string(kBuiltInLocationName);
  l.path = env_.builtInFolder.string();
  l.mode = StorageLocation::Mode::automatic;
  return l;
}

void LocationStore::ensureBuiltInFolder() const {
  std::error_code ec;
  fs::create_directories(env_.builtInFolder, ec);
}

fs::path LocationStore::locationsFile() const { return env_.supportFolder / kLocationsFileName; }

fs::path LocationStore::stagingFolder() const { return env_.supportFolder / kStagingFolderName; }

StorageLocation* LocationStore::find(const Uuid& id) {
  for (auto& l : locations_)
    if (l.id == id) return &l;
  return nullptr;
}

// ---- the default -------------------------------------------------------------------

void LocationStore::setDefaultLocationID(const Uuid& id) {
  const bool changed = id != defaultLocationID_;
  defaultLocationID_ = id;
  if (env_.settings.writeDefaultLocationID) env_.settings.writeDefaultLocationID(id.text());
  if (changed) emit defaultLocationIDChanged();
}

const StorageLocation& LocationStore::defaultLocation() const {
  for (const auto& l : locations_)
    if (l.id == defaultLocationID_) return l;
  return locations_.front();
}

std::optional<fs::path> LocationStore::url(const StorageLocation& location) const {
  if (!location.bookmark) return env_.builtInFolder;
  const auto accessed = accessedURLs_.find(location.id);
  if (accessed == accessedURLs_.end() || !volumes_.contains(location.id)) return std::nullopt;
  return accessed->second;
}

// ---- volumes -----------------------------------------------------------------------

void LocationStore::resolveBookmarks() {
  bool changed = false;
  for (auto& location : locations_) {
    if (!location.bookmark) continue;
    // Linux has no security scope to keep open, so an added folder that is not
    // reachable is looked for again: its volume may now be mounted elsewhere.
    if (accessedURLs_.contains(location.id) && volumes_.contains(location.id)) continue;
    const auto ref = FolderRef::fromBookmark(*location.bookmark);
    if (!ref) continue;
    const auto resolved = env_.volumes->resolve(*ref);
    if (!resolved) continue;  // stays not connected; tried again at the next volume event
    accessedURLs_[location.id] = resolved->folder;
    if (location.path != resolved->folder.string()) {
      location.path = resolved->folder.string();
      changed = true;
    }
    if (resolved->stale) {
      if (const auto fresh = env_.volumes->makeRef(resolved->folder).ref) {
        location.bookmark = fresh->bookmark();
        changed = true;
        save();
      }
    }
  }
  if (changed) emit locationsChanged();
}

void LocationStore::refreshVolumes() {
  std::map<Uuid, VolumeInfo> next;
  for (const auto& location : locations_) {
    fs::path folder;
    if (!location.bookmark) {
      folder = env_.builtInFolder;
    } else if (auto it = accessedURLs_.find(location.id); it != accessedURLs_.end()) {
      folder = it->second;
    } else {
      continue;
    }
    auto facts = env_.volumes->probe(folder);  // nothing when the folder is not there
    if (!facts) continue;
    if (location.volumeUUID && facts->info.uuid && *location.volumeUUID != *facts->info.uuid) continue;
    // Another volume mounted at the same place (a share, an image) is not this one.
    if (location.bookmark)
      if (auto ref = FolderRef::fromBookmark(*location.bookmark);
          ref && !ref->identifies(facts->mount, facts->info.uuid))
        continue;
    next.emplace(location.id, std::move(facts->info));
  }
  if (next != volumes_) {
    volumes_ = std::move(next);
    emit volumesChanged();
  }
}

void LocationStore::volumeEvent() {
  resolveBookmarks();
  refreshVolumes();
  resumeMoves();
}

// ---- the list ----------------------------------------------------------------------

LocationStore::Added LocationStore::add(const fs::path& folder) {
  const auto made = env_.volumes->makeRef(folder);
  const auto& ref = made.ref;
  if (!ref) {
    logStorageError(storage_log::couldNotAdd, folder.string() + ": " + made.refusal);
    return {std::nullopt, made.refusal};
  }
  const auto facts = env_.volumes->probe(folder);

  StorageLocation location;
  location.id = Uuid::random();
  location.name = facts && facts->info.kind != VolumeInfo::Kind::internalDrive ? facts->info.name : folderName(folder);
  location.bookmark = ref->bookmark();
  std::error_code ec;
  const fs::path resolved = fs::canonical(folder, ec);
  location.path = (ec ? folder : resolved).string();
  if (facts) {
    location.volumeUUID = facts->info.uuid;
    location.remountURL = facts->remountURL;
  }
  location.mode = StorageLocation::Mode::automatic;
  locations_.push_back(location);
  emit locationsChanged();
  save();
  resolveBookmarks();
  refreshVolumes();

  // Network volumes are never tested without being asked, and a volume too full
  // to take the test file is not filled up by one.
  const bool network = facts && facts->info.kind == VolumeInfo::Kind::network;
  const bool tooFull = facts && facts->info.freeBytes && *facts->info.freeBytes < kAutomaticTestMinimumFree;
  if (!network && !tooFull) testSpeed(location);
  return {location.id, {}};
}

void LocationStore::remove(const StorageLocation& location) {
  if (!location.bookmark) return;
  const Uuid id = location.id;  // `location` may be an entry of the list itself
  accessedURLs_.erase(id);
  if (std::erase_if(locations_, [&](const StorageLocation& l) { return l.id == id; }) > 0) emit locationsChanged();
  if (volumes_.erase(id) > 0) emit volumesChanged();
  if (defaultLocationID_ == id) setDefaultLocationID(StorageLocation::builtInID());
  save();
}

void LocationStore::setMode(StorageLocation::Mode mode, const StorageLocation& location) {
  StorageLocation* l = find(location.id);
  if (l == nullptr) return;
  l->mode = mode;
  emit locationsChanged();
  save();
}

void LocationStore::reconnect(const StorageLocation& location) {
  // The mount event that follows resolves, refreshes and resumes the moves.
  if (location.remountURL) env_.openRemountURL(*location.remountURL);
}

void LocationStore::save() {
  try {
    fs::create_directories(env_.supportFolder);
    Json list = Json::array();
    for (const auto& l : locations_)
      if (l.bookmark) list.push_back(l.toJson());
    const std::string text = dumpCompact(list);
    if (setAsideBeforeSave_) {
      // What could not be read is kept beside, never written over.
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      const fs::path aside =
          env_.supportFolder / (std::string(kUnreadableLocationsPrefix) + std::to_string(seconds) + ".json");
      std::error_code ec;
      if (fs::exists(locationsFile(), ec)) fs::rename(locationsFile(), aside);
      setAsideBeforeSave_ = false;
    }
    writeFileAtomically(locationsFile(), text);
  } catch (const std::exception& e) {
    logStorageError(storage_log::savingFailed, e.what());
  }
}

// ---- speed tests -------------------------------------------------------------------

void LocationStore::testSpeed(const StorageLocation& location) {
  const auto folder = url(location);
  if (!folder) return;
  if (!testingSpeed_.insert(location.id).second) return;
  emit testingSpeedChanged();
  // Off this thread: the test writes 256 MiB and flushes it. The result comes back
  // here through the event loop.
  speedTests_.erase(location.id);
  speedTests_.emplace(location.id, std::jthread([this, tested = location, folder = *folder,
                                                 measure = env_.measureWriteSpeed, stop = speedStop_.get_token()] {
                        std::optional<double> rate;
                        std::string error;
                        try {
                          rate = measure(folder, kSpeedTestBytes, stop);
                        } catch (const std::exception& e) {
                          error = e.what();
                        }
                        QMetaObject::invokeMethod(
                            this, [this, tested, rate, error] { speedTestFinished(tested, rate, error); },
                            Qt::QueuedConnection);
                      }));
}

void LocationStore::speedTestFinished(const StorageLocation& tested, std::optional<double> rate,
                                      const std::string& error) {
  if (rate) {
    if (StorageLocation* l = find(tested.id)) {
      l->measuredBytesPerSecond = *rate;
      emit locationsChanged();
      save();
    }
    logStorageInfo(storage_log::speedTest, tested.name, std::to_string(static_cast<long>(*rate / 1'000'000)));
  } else {
    logStorageError(storage_log::speedTestFailed, error);
  }
  if (auto it = speedTests_.find(tested.id); it != speedTests_.end()) {
    it->second.join();
    speedTests_.erase(it);
  }
  testingSpeed_.erase(tested.id);
  emit testingSpeedChanged();
}

}  // namespace brevanto
