/*
 * Gives the location-store tests a lazily made Qt application, a polling wait, a fake volume
 * source, settings held in a struct and a log capture. FakeVolumes keeps its mounts in a vector
 * and builds a MountTable from it for each lookup, so tests run the program's own path matching
 * and FolderRef logic. One mutex guards that list, the held folder and the probe counter, and a
 * condition variable wakes probes parked by hold. The captured log lines live in variables of this
 * namespace, shared between LogCapture objects.
 */
#include "StoreFixtures.h"

#include <QLoggingCategory>

#include <thread>

#include "log/Log.h"

namespace brevanto::testing {

namespace fs = std::filesystem;

void ensureApplication() {
  // QCoreApplication keeps references to argc and argv, so they are static and live as long as it
  // does. If a test binary has already made an application, that one is kept.
  static int argc = 1;
  static char name[] = "test_storage";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero. It runs on the calling thread, between rounds of event handling.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

FakeVolumes::FakeVolumes(fs::path internalRoot) {
  VolumeInfo info;
  info.name = "Internal";
  info.kind = VolumeInfo::Kind::internalDrive;
  info.fileSystem = "ext4";
  info.uuid = "11111111-2222-3333-4444-555555555555";
  info.freeBytes = std::int64_t{100} << 30;
  mount(internalRoot, info, "/dev/nvme0n1p2");
}

void FakeVolumes::mount(const fs::path& at, VolumeInfo info, std::string source, std::string fsType,
                        std::optional<std::string> remountURL) {
  std::lock_guard lock(mutex_);
  VolumeFacts facts;
  facts.info = std::move(info);
  // Ids count up from 100 and are not reused, so mounting again at the same path gives a new id.
  // The minor number repeats the id, which keeps device numbers distinct: 0:100, 0:101 and so on.
  facts.mount.id = nextId_++;
  facts.mount.major = 0;
  facts.mount.minor = static_cast<unsigned>(facts.mount.id);
  facts.mount.root = "/";
  facts.mount.mountPoint = at.string();
  facts.mount.fsType = std::move(fsType);
  facts.mount.source = std::move(source);
  facts.remountURL = std::move(remountURL);
  fs::create_directories(at);
  mounted_.push_back(std::move(facts));
}

void FakeVolumes::unmount(const fs::path& at) {
  std::lock_guard lock(mutex_);
  for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
    if (it->mount.mountPoint == at.string()) {
      // A reverse iterator's base() is one element further on, so next(it).base() is the element
      // found. Searching from the back takes the newest of several mounts at one path.
      mounted_.erase(std::next(it).base());
      return;
    }
}

std::optional<VolumeFacts> FakeVolumes::factsFor(const fs::path& folder) {
  // The mutex is not recursive, so a caller must have let go of it; probe closes its locked block
  // first.
  std::lock_guard lock(mutex_);
  std::vector<MountEntry> entries;
  for (const auto& f : mounted_) entries.push_back(f.mount);
  const auto mount = MountTable(entries).mountContaining(folder.lexically_normal());
  if (!mount) return std::nullopt;
  for (const auto& f : mounted_)
    if (f.mount.id == mount->id) return f;
  return std::nullopt;
}

void FakeVolumes::hold(const fs::path& at) {
  std::lock_guard lock(mutex_);
  held_ = at.lexically_normal();
}

void FakeVolumes::release() {
  {
    std::lock_guard lock(mutex_);
    held_.reset();
  }
  released_.notify_all();
}

int FakeVolumes::heldProbes() {
  std::lock_guard lock(mutex_);
  return heldProbes_;
}

std::optional<VolumeFacts> FakeVolumes::probe(const fs::path& folder) {
  {
    std::unique_lock lock(mutex_);
    const auto under = [&] {
      if (!held_) return false;
      // For a held /v, the folder /v/a gives "a" and /v itself gives ".", both under it; /w gives
      // "../w", which is not.
      const auto rel = folder.lexically_normal().lexically_relative(*held_);
      return !rel.empty() && *rel.begin() != "..";
    };
    if (under()) {
      // Counted before waiting, so a test can watch heldProbes to learn that a probe is parked.
      // The wait gives up the mutex, which lets release get in.
      ++heldProbes_;
      released_.wait_for(lock, std::chrono::seconds(10), [&] { return !held_; });
    }
  }
  std::error_code ec;
  if (!fs::exists(folder, ec)) return std::nullopt;
  return factsFor(folder);
}

MadeRef FakeVolumes::makeRef(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return {std::nullopt, std::string(ref_refusal::notFound)};
  if (!fs::is_directory(folder, ec)) return {std::nullopt, std::string(ref_refusal::notAFolder)};
  const auto facts = factsFor(folder);
  if (!facts) return {std::nullopt, std::string(ref_refusal::unknownVolume)};
  return {FolderRef::make(folder.lexically_normal(), facts->mount, facts->info.uuid), {}};
}

std::optional<FolderRef::Resolved> FakeVolumes::resolve(const FolderRef& ref) {
  std::vector<VolumeFacts> mounted;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so the lock is not held while the reference is resolved, and the table and
    // the uuids come from the same moment.
    mounted = mounted_;
  }
  std::vector<MountEntry> entries;
  for (const auto& f : mounted) entries.push_back(f.mount);
  return ref.resolve(MountTable(entries), [&](const MountEntry& m) -> std::optional<std::string> {
    for (const auto& f : mounted)
      if (f.mount.id == m.id) return f.info.uuid;
    return std::nullopt;
  });
}

LocationStore::Settings MemorySettings::settings() {
  // Both lambdas capture this, so the MemorySettings object must stay in place while the store
  // uses them.
  return {[this] { return defaultLocationID; },
          [this](const std::string& id) {
            defaultLocationID = id;
            ++writes;
          }};
}

namespace {
std::mutex logMutex;
std::vector<std::string> logLines;
QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Lines of the storage category are kept and go no further; others pass to the handler that was
  // installed before.
  if (context.category && std::string(context.category) == Log::storage().categoryName()) {
    std::lock_guard lock(logMutex);
    logLines.push_back(message.toStdString());
    return;
  }
  if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

LogCapture::LogCapture() {
  std::lock_guard lock(logMutex);
  logLines.clear();
  previousHandler = qInstallMessageHandler(capture);
  QLoggingCategory::setFilterRules("storage.info=true");
}

LogCapture::~LogCapture() { qInstallMessageHandler(previousHandler); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(logMutex);
  return logLines;
}

bool LogCapture::contains(const std::string& text) const {
  for (const auto& line : lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace brevanto::testing
