/*
 * Keeps an in-memory list of flows in step with a folder that other programs may change too.
 * stamps() takes a picture of the folder, and wherever it is compared with seen_ and differs,
 * readFolder() decodes the records again. Saving goes through write(), which needs the folder's
 * lock held by its caller and then renews seen_ and the list together. Each refresh takes the
 * stamps before it reads, so a change that lands in between is noticed later instead of lost.
 * Packing and unpacking a shared flow at the end touch neither the folder nor the list.
 */
#include "generate/UserFlowStore.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "generate/ImportError.h"
#include "log/Log.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr OwnFileKind kOwnFlowFile{"flow-unreadable-", static_cast<std::uintmax_t>(UserFlowStore::kLargestFlowFile)};

// Throws both for bytes that aren't JSON and for a record fromJson() refuses, so reading and
// writing a flow.json judge it by one test.
UserFlow decodeFlow(const std::string& bytes) {
  const std::optional<Json> value = tryParseJsonDocument(bytes);
  if (!value) throw ImportError::notJSON();
  return UserFlow::fromJson(*value);
}

}  // namespace

UserFlowStore::UserFlowStore(fs::path folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  // Another program's import made or removed a flow's folder: read them again. Only
  // where an event loop will tell of it.
  if (QCoreApplication::instance() != nullptr) {
    // Owned by the store through its Qt parent. Without an application object it stays null and
    // watch() does nothing.
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
      // First, because the folder may have just appeared under its watched parent and the watch
      // has to move to it.
      watch();
      reload();
    });
  }
  watch();
  reload();
}

UserFlowStore::~UserFlowStore() = default;

void UserFlowStore::watch() {
  if (!watcher_ || folder_.empty()) return;
  std::error_code ec;
  // The folder once it is there, its parent until then.
  const fs::path watched = fs::is_directory(folder_, ec) ? folder_ : folder_.parent_path();
  const QString path = QString::fromStdString(watched.string());
  if (watcher_->directories().contains(path)) return;
  // One directory is watched at a time, so the parent is dropped once the folder exists.
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  // With the parent missing too, nothing is watched until a later call finds one of them; write()
  // calls again after each save.
  if (fs::is_directory(watched, ec)) watcher_->addPath(path);
}

// The folder's own stamp goes under the empty name. Each flow.json gets its own, since rewriting a
// file inside a sub-folder need not alter the folder above it.
std::vector<std::pair<std::string, FileStamp>> UserFlowStore::stamps() const {
  std::vector<std::pair<std::string, FileStamp>> out{{std::string(), fileStamp(folder_)}};
  std::error_code failed;
  // A missing folder sets the error code instead of throwing, so the loop doesn't run and the
  // folder's entry stands alone.
  for (fs::directory_iterator it(folder_, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (UserFlow::isFolderSafeID(name)) out.emplace_back(name, fileStamp(it->path() / kFlowFile));
  }
  // Directory listings have no promised order; sorted, two pictures of an unchanged folder compare
  // equal.
  std::ranges::sort(out, {}, [](const auto& entry) -> const std::string& { return entry.first; });
  return out;
}

std::vector<UserFlow> UserFlowStore::readFolder() const {
  std::vector<UserFlow> read;
  std::error_code failed;
  for (fs::directory_iterator it(folder_, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    // Only a folder named as a flow id can hold one, so a planted record can't make
    // deleting it reach outside the store.
    if (!UserFlow::isFolderSafeID(name)) continue;
    try {
      auto flow = readOwnFile<UserFlow>(it->path() / kFlowFile, kOwnFlowFile, decodeFlow);
      if (flow.wasSetAside()) qCWarning(Log::ai()).noquote() << QString::fromStdString(name + ": " + flow.note());
      // write() and deleteFlow() build the path from the id, so a record under another name would
      // lead them to the wrong folder.
      if (!flow || flow->flow.id != name) continue;
      read.push_back(std::move(*flow));
    } catch (const std::exception&) {
      // A folder without a readable flow is passed over.
    }
  }
  std::stable_sort(read.begin(), read.end(),
                   [](const UserFlow& a, const UserFlow& b) { return a.createdAt > b.createdAt; });
  return read;
}

void UserFlowStore::setFlows(std::vector<UserFlow> flows) {
  if (flows == flows_) return;
  flows_ = std::move(flows);
  emit flowsChanged();
}

void UserFlowStore::reload() {
  // Before the read: taken afterwards, the stamps could hide a change the read had missed.
  seen_ = stamps();
  setFlows(readFolder());
}

// The reference is to the cached list, which a later call may replace; don't keep it or iterators
// into it across calls.
const std::vector<UserFlow>& UserFlowStore::flows() const {
  auto now = stamps();
  if (now == seen_) return flows_;
  seen_ = std::move(now);
  std::vector<UserFlow> read = readFolder();
  if (read != flows_) {
    flows_ = std::move(read);
    // Needed to emit from a const method. As the context object, the store also cancels the queued
    // call if it is destroyed first.
    auto* self = const_cast<UserFlowStore*>(this);
    // Told from the event loop: the caller may be walking the list.
    QMetaObject::invokeMethod(
        self, [self] { emit self->flowsChanged(); }, Qt::QueuedConnection);
  }
  return flows_;
}

// Returns a copy, which outlives a later reread of the list.
std::optional<UserFlow> UserFlowStore::flow(std::string_view id) const {
  for (const UserFlow& f : flows())
    if (f.flow.id == id) return f;
  return std::nullopt;
}

FileLock UserFlowStore::lock() const {
  // The lock file lies inside the folder, so the folder must exist first. Its name fails
  // isFolderSafeID(), which keeps it out of the scans.
  fs::create_directories(folder_);
  return FileLock(folder_ / ".flows.lock", ownFileLockPatience);
}

UserFlow UserFlowStore::write(const UserFlow& flow, const std::optional<std::string>& original) {
  const std::string& id = flow.flow.id;
  if (!UserFlow::isFolderSafeID(id))
    throw Error("The flow id " + quotedLiteral(printable(id)) + " can't name a folder in Yours.");
  const fs::path folder = folder_ / id;
  fs::create_directories(folder);
  OwnFileReading held;
  held.lockHeld = true;  // the folder's lock guards every flow.json in it
  const OwnFileState before =
      writeOwnFile(folder / kFlowFile, kOwnFlowFile, decodeFlow, flow.toJson().dump(2) + "\n", held);
  if (before.wasSetAside()) qCWarning(Log::ai()).noquote() << QString::fromStdString(id + ": " + before.note());
  if (original) writeFileAtomically(folder / kOriginalFile, *original);
  seen_ = stamps();
  // The saved flow leads whatever its createdAt; a later full read sorts by date again.
  std::vector<UserFlow> kept{flow};
  for (const UserFlow& f : readFolder())
    if (f.flow.id != id) kept.push_back(f);
  setFlows(std::move(kept));
  // This save may have created the folder, so the watch can move from the parent.
  watch();
  qCInfo(Log::ai(), "Saved your flow %s", printable(id).c_str());
  return flow;
}

UserFlow UserFlowStore::save(const UserFlow& flow, const std::optional<std::string>& original) {
  // Checked before lock(), which creates the folder: a refused id leaves nothing on disk.
  if (!UserFlow::isFolderSafeID(flow.flow.id))
    throw Error("The flow id " + quotedLiteral(printable(flow.flow.id)) + " can't name a folder in Yours.");
  const FileLock held = lock();
  return write(flow, original);
}

UserFlow UserFlowStore::saveNew(UserFlow flow, const std::optional<std::string>& original,
                                const std::set<std::string>& avoiding) {
  if (!UserFlow::isFolderSafeID(flow.flow.id))
    throw Error("The flow id " + quotedLiteral(printable(flow.flow.id)) + " can't name a folder in Yours.");
  const FileLock held = lock();
  std::error_code ec;
  const std::string was = flow.flow.id;
  // Asks the disk under the lock, not the cached list. symlink_status() doesn't follow links, so a
  // dangling link also counts as taken.
  if (avoiding.contains(was) || fs::exists(fs::symlink_status(folder_ / was, ec))) {
    // Taken meanwhile: the next id no folder on disk and no catalogue flow has.
    std::string id = was;
    // With "yours-cat" on disk and "yours-cat-2" in `avoiding`, the flow becomes "yours-cat-3".
    for (long long n = 2; avoiding.contains(id) || fs::exists(fs::symlink_status(folder_ / id, ec)); ++n)
      id = was + "-" + std::to_string(n);
    flow.flow.id = id;
    for (std::string& set : flow.flow.modelSets)
      if (set == was) set = id;
  }
  return write(flow, original);
}

void UserFlowStore::deleteFlow(std::string_view id) {
  if (!UserFlow::isFolderSafeID(id) || !flow(id)) throw ImportError::badURL("no flow " + printable(id) + " in Yours");
  const FileLock held = lock();
  fs::remove_all(folder_ / std::string(id));
  seen_ = stamps();
  setFlows(readFolder());
}

// Looks at the list without taking the lock, so the id may be gone by the time of saving;
// saveNew() checks again.
std::string UserFlowStore::uniqueID(std::string_view title, const std::set<std::string>& avoiding) const {
  const std::string base = UserFlow::slugID(title);
  const auto taken = [&](const std::string& id) { return avoiding.contains(id) || flow(id).has_value(); };
  if (!taken(base)) return base;
  for (long long n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

std::string UserFlowStore::package(const UserFlow& flow, const std::optional<std::string>& original) {
  Json out = {{"bvflow", 1}, {"flow", flow.toJson()}};
  if (original)
    if (std::optional<Json> value = tryParseJsonDocument(*original)) out["original"] = std::move(*value);
  return out.dump(2) + "\n";
}

UserFlowStore::Package UserFlowStore::readPackage(std::string_view data) {
  const std::optional<Json> value = tryParseJsonDocument(data);
  if (!value) throw ImportError::notJSON();
  const Json* flow = value->is_object() ? findKey(*value, "flow") : nullptr;
  if (!value->is_object() || findKey(*value, "bvflow") == nullptr || flow == nullptr ||
      !(flow->is_object() || flow->is_array()))
    throw ImportError::notWorkflow();
  Package out{UserFlow::fromJson(*flow), std::nullopt};
  // The id comes from the package and would become a folder name on saving.
  if (!UserFlow::isFolderSafeID(out.flow.flow.id)) throw ImportError::notWorkflow();
  if (const auto issues = out.flow.validate(); !issues.empty())
    throw ImportError::fetchFailed("this shared flow can't be used: " + issues.front());
  // The sender's approval of the packs doesn't stand for the person who receives them.
  out.flow.packsConfirmed = false;
  if (const Json* original = findKey(*value, "original");
      original != nullptr && (original->is_object() || original->is_array()))
    out.original = original->dump();
  return out;
}

}  // namespace brevanto
