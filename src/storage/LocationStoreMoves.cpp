// The recording side of the location store: where the next take is written, and
// the move passes that take staged takes to their locations.
#include <QMetaObject>

#include <chrono>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "storage/LocationStore.h"
#include "storage/OffloadTicket.h"
#include "storage/StorageLog.h"
#include "storage/StorageNames.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// An editor holds the bundle's open lock while the project is open.
bool isOpenInEditor(const fs::path& bundle) {
  try {
    return FileLock::tryLock(bundle / ProjectBundle::openLockFile, FileLock::Kind::exclusive) == nullptr;
  } catch (const FileError&) {
    return false;  // the move itself says what is wrong
  }
}

}  // namespace

RecordingRoute LocationStore::route(const StorageLocation& location, double bytesPerSecond) const {
  std::optional<VolumeInfo> volume;
  if (url(location))
    if (auto it = volumes_.find(location.id); it != volumes_.end()) volume = it->second;
  return decideRoute(location, volume, bytesPerSecond);
}

fs::path LocationStore::destinationFolder(const StorageLocation& location, RecordingRoute route) const {
  if (route == RecordingRoute::direct)
    if (auto folder = url(location)) return *folder;
  return stagingFolder();
}

void LocationStore::queueMove(const ProjectBundle& bundle, const StorageLocation& location) {
  const OffloadTicket ticket{location.id, location.path, secondsSince2001(std::chrono::system_clock::now()), {}};
  try {
    ticket.write(bundle.url);
  } catch (const std::exception& e) {
    // Without its ticket the take would never move: say so where the person looks.
    logStorageError(storage_log::ticketFailed, e.what());
    setLastMoveError(std::string(e.what()));
  }
  resumeMoves();
}

void LocationStore::resumeMoves() {
  if (pass_) return;
  pass_ = std::make_unique<Pass>();
  QMetaObject::invokeMethod(this, &LocationStore::continuePass, Qt::QueuedConnection);
}

int LocationStore::waitingTakes(const StorageLocation& location) const {
  int waiting = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(stagingFolder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".brevn") continue;
    try {
      if (OffloadTicket::read(it->path()).locationID == location.id) ++waiting;
    } catch (const std::exception&) {
      // No ticket (not handed back yet) or one that cannot be read: waits for nothing.
    }
  }
  return waiting;
}

void LocationStore::continuePass() {
  if (!pass_) return;
  if (!pass_->listed) {
    pass_->listed = true;
    skippedFor_.clear();
    passAgain_ = false;
    ensureBuiltInFolder();
    offloads_->emptyTrash(stagingFolder());
    std::error_code ec;
    for (auto it = fs::directory_iterator(stagingFolder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      pass_->entries.push_back(it->path());
  }
  while (pass_->next < pass_->entries.size()) {
    const fs::path entry = pass_->entries[pass_->next++];
    if (entry.extension() != ".brevn") continue;
    std::error_code ec;
    // A take still being written carries its in-progress marker.
    if (fs::exists(entry / ProjectBundle::recordingMarkerFile, ec)) continue;
    OffloadTicket ticket;
    try {
      ticket = OffloadTicket::read(entry);
    } catch (const std::exception&) {
      continue;  // no ticket: not handed back yet
    }
    const StorageLocation* location = find(ticket.locationID);
    if (location == nullptr) continue;  // removed: the take stays staged
    // Its volume's answer after a mount event is still out: that answer resumes the moves.
    if (const auto check = checks_.find(location->id); check != checks_.end() && check->second.settling) {
      skippedFor_.insert(location->id);
      continue;
    }
    const auto folder = url(*location);
    if (!folder) {
      skippedFor_.insert(location->id);  // not reachable: tried again when it answers
      continue;
    }
    // A project open in an editor stays until it is closed: a later pass tries again.
    // (The move checks again, holding the lock, for an editor that opens it meanwhile.)
    if (isOpenInEditor(entry)) {
      pass_->putOff = true;
      continue;
    }
    // The location's folder as it is now, not the one the ticket was written for.
    setActiveMove(ActiveMove{entry.stem().string(), location->name});
    setLastMoveError(std::nullopt);
    offloads_->submit(ProjectBundle{entry}, *folder, [this](OffloadQueue::Outcome outcome) {
      QMetaObject::invokeMethod(
          this, [this, outcome = std::move(outcome)] { moveFinished(outcome); }, Qt::QueuedConnection);
    });
    return;  // goes on when the move has finished
  }
  if (pass_->putOff) retryTimer_->start();
  // A location that answered meanwhile is where a skipped take waits.
  const bool again = passAgain_;
  passAgain_ = false;
  pass_.reset();
  emit movePassFinished();
  if (again) resumeMoves();
}

void LocationStore::moveFinished(OffloadQueue::Outcome outcome) {
  if (auto* moved = std::get_if<ProjectBundle>(&outcome)) {
    if (onProjectMoved) onProjectMoved(*moved);
  } else {
    std::string message = "The move failed.";
    bool putOff = false;
    try {
      std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const OffloadQueue::OffloadError& e) {
      message = e.what();
      putOff = e.kind() == OffloadQueue::OffloadError::Kind::projectOpen;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    if (putOff) {
      // Not a failure: the take stays staged until its editor has closed.
      if (pass_) pass_->putOff = true;
      logStorageInfo(storage_log::movePutOff, activeMove_ ? printable(activeMove_->project) : std::string());
    } else {
      setLastMoveError(message);
      logStorageError(storage_log::moveFailed, message);
    }
  }
  setActiveMove(std::nullopt);
  refreshVolumes();
  continuePass();
}

void LocationStore::setActiveMove(std::optional<ActiveMove> move) {
  if (move == activeMove_) return;
  activeMove_ = std::move(move);
  emit activeMoveChanged();
}

void LocationStore::setLastMoveError(std::optional<std::string> error) {
  if (error == lastMoveError_) return;
  lastMoveError_ = std::move(error);
  emit lastMoveErrorChanged();
}

}  // namespace brevanto
