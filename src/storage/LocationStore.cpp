#include "storage/LocationStore.h"

#include <QMetaObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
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

// The threads volume checks run on, kept between mount events. Made once and never
// destroyed: a check waiting out a hung volume must not hold up the program's exit.
QThreadPool& checkThreads() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(64);  // a check takes four seconds at most, however many hang
    p->setExpiryTimeout(60'000);
    return p;
  }();
  return *pool;
}

}  // namespace

struct LocationStore::Mailbox {
  std::mutex mutex;
  LocationStore* store = nullptr;

  void post(VolumeAnswer answer) {
    std::lock_guard lock(mutex);
    if (store == nullptr) return;
    QMetaObject::invokeMethod(
        store, [store = store, answer = std::move(answer)]() mutable { store->volumeAnswered(std::move(answer)); },
        Qt::QueuedConnection);
  }
};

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

  mailbox_ = std::make_shared<Mailbox>();
  mailbox_->store = this;
  load();
  // Without its folder the built-in location would count as not connected and
  // every take would be staged and then fail to move.
  ensureBuiltInFolder();
  checkVolumes(true);

  if (env_.followMounts) {
    mountWatcher_ = new MountWatcher(this);
    connect(mountWatcher_, &MountWatcher::mountsChanged, this, &LocationStore::volumeEvent);
  }
  resumeMoves();
}

LocationStore::~LocationStore() {
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->store = nullptr;  // checks still out report to nobody
  }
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

void LocationStore::refreshVolumes() { checkVolumes(false); }

void LocationStore::checkVolumes(bool settling) {
  for (const auto& location : locations_) startCheck(location, settling);
}

bool LocationStore::isCheckingVolumes() const {
  return std::any_of(checks_.begin(), checks_.end(), [](const auto& entry) { return entry.second.running; });
}

void LocationStore::startCheck(const StorageLocation& location, bool settling) {
  Check& check = checks_[location.id];
  if (check.running) {
    check.again = true;
    check.settleAgain = check.settleAgain || settling;
    return;
  }
  check.running = true;
  check.settling = settling;
  check.round = nextRound_++;
  std::optional<fs::path> accessed;
  if (auto it = accessedURLs_.find(location.id); it != accessedURLs_.end()) accessed = it->second;
  const bool reachable = volumes_.contains(location.id);
  // Each location's check on a thread of its own: one whose volume hangs waits
  // out its own time limits without holding up the others' answers.
  checkThreads().start([mailbox = mailbox_, volumes = env_.volumes, builtIn = env_.builtInFolder, location, accessed,
                        reachable, round = check.round] {
    VolumeAnswer answer;
    answer.id = location.id;
    answer.round = round;
    try {
      std::optional<fs::path> folder = accessed;
      auto bookmark = location.bookmark;
      if (!bookmark) {
        folder = builtIn;
      } else if (!accessed || !reachable) {
        // Linux has no security scope to keep open, so an added folder that is not
        // reachable is looked for again: its volume may now be mounted elsewhere.
        if (const auto ref = FolderRef::fromBookmark(*bookmark))
          if (const auto resolved = volumes->resolve(*ref)) {
            answer.folder = resolved->folder;
            folder = resolved->folder;
            if (resolved->stale)
              if (const auto fresh = volumes->makeRef(resolved->folder).ref) {
                answer.freshBookmark = fresh->bookmark();
                bookmark = answer.freshBookmark;
              }
          }
      }
      if (folder) {
        auto facts = volumes->probe(*folder);  // nothing when the folder is not there
        bool same = facts.has_value();
        if (same && location.volumeUUID && facts->info.uuid && *location.volumeUUID != *facts->info.uuid) same = false;
        // Another volume mounted at the same place (a share, an image) is not this one.
        if (same && bookmark)
          if (const auto ref = FolderRef::fromBookmark(*bookmark);
              ref && !ref->identifies(facts->mount, facts->info.uuid))
            same = false;
        if (same) answer.volume = std::move(facts->info);
      }
    } catch (const std::exception&) {
      // Counts as not reachable; the next check tries again.
    }
    mailbox->post(std::move(answer));
  });
}

void LocationStore::volumeAnswered(VolumeAnswer answer) {
  const auto check = checks_.find(answer.id);
  if (check == checks_.end() || !check->second.running || check->second.round != answer.round) return;
  check->second.running = false;
  check->second.settling = false;
  StorageLocation* location = find(answer.id);
  if (location == nullptr) {
    checks_.erase(check);  // removed while it was checked
  } else {
    bool listChanged = false;
    if (answer.folder) {
      accessedURLs_[location->id] = *answer.folder;
      if (location->path != answer.folder->string()) {
        location->path = answer.folder->string();
        listChanged = true;
      }
    }
    if (answer.freshBookmark) {
      location->bookmark = std::move(answer.freshBookmark);
      listChanged = true;
    }
    if (listChanged) {
      save();
      emit locationsChanged();
    }
    bool volumeChanged = false;
    if (answer.volume) {
      auto [it, added] = volumes_.try_emplace(location->id, *answer.volume);
      if (added) {
        volumeChanged = true;
      } else if (it->second != *answer.volume) {
        it->second = *answer.volume;
        volumeChanged = true;
      }
    } else {
      volumeChanged = volumes_.erase(location->id) > 0;
    }
    if (volumeChanged) emit volumesChanged();
    if (answer.volume && skippedFor_.contains(location->id)) {
      // Takes wait for it; a running pass looks again once it is through.
      if (pass_)
        passAgain_ = true;
      else
        resumeMoves();
    }
    if (check->second.again) {
      const bool settling = check->second.settleAgain;
      check->second.again = false;
      check->second.settleAgain = false;
      startCheck(*location, settling);
      return;
    }
  }
  if (!isCheckingVolumes()) emit volumesChecked();
}

void LocationStore::volumeEvent() {
  checkVolumes(true);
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
  // What was just found out about the folder is its first check.
  accessedURLs_[location.id] = location.path;
  if (facts) volumes_[location.id] = facts->info;
  emit locationsChanged();
  emit volumesChanged();
  save();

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
  if (auto check = checks_.find(id); check != checks_.end() && !check->second.running) checks_.erase(check);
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
