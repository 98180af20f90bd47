#include "app/LaunchRecovery.h"

#include <QTimer>

#include "capture/TakeInProgress.h"
#include "library/LibraryModel.h"
#include "storage/MountWatcher.h"

namespace brevanto {

LaunchRecovery::LaunchRecovery(LibraryModel& library, std::filesystem::file_time_type launchTime, Recover recover,
                               bool followMounts, QObject* parent)
    : QObject(parent), library_(&library), recover_(std::move(recover)) {
  if (followMounts) {
    watcher_ = new MountWatcher(this);
    connect(watcher_, &MountWatcher::mountsChanged, this, &LaunchRecovery::mountNoticed);
  }
  // The launch pass starts on the event loop, after start-up, and mounts wait for it.
  running_ = true;
  QTimer::singleShot(0, this, [this, launchTime] { launchPass(launchTime); });
}

QCoro::Task<int> LaunchRecovery::pass(std::filesystem::file_time_type cutoff) {
  // Copies: this object may be gone when the recovery returns.
  const QPointer<LibraryModel> library = library_;
  const Recover recover = recover_;
  if (!library) co_return 0;
  const auto repaired = co_await recover(library->scanFolders(), cutoff);
  if (!repaired.empty() && library) library->refresh();
  co_return static_cast<int>(repaired.size());
}

QCoro::Task<> LaunchRecovery::launchPass(std::filesystem::file_time_type launchTime) {
  QPointer<LaunchRecovery> self(this);
  const int repaired = co_await pass(launchTime);
  if (!self) co_return;
  running_ = false;
  emit passFinished(repaired);
  if (pendingMounts_ > 0) drainMounts();
}

void LaunchRecovery::mountNoticed() {
  ++pendingMounts_;
  if (!running_) drainMounts();
}

QCoro::Task<> LaunchRecovery::drainMounts() {
  QPointer<LaunchRecovery> self(this);
  running_ = true;
  while (self && pendingMounts_ > 0) {
    --pendingMounts_;
    // A take under way would look interrupted; the next mount after it counts.
    if (!library_ || takeInProgress()) continue;
    const int repaired = co_await pass(Clock::now());
    if (!self) co_return;
    emit passFinished(repaired);
  }
  if (self) running_ = false;
}

}  // namespace brevanto
