#pragma once
// Thread: main. Finds the takes that were interrupted (the program or the computer
// stopped while they recorded) and finishes them: once at launch for takes older
// than the launch, then after each volume mount, one mount at a time in the order
// they come, skipping mounts while a take records (its own folder would look
// interrupted). Holds the library weakly: once it is gone, nothing more happens.

#include <filesystem>
#include <functional>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include "model/project/ProjectBundle.h"

namespace brevanto {

class LibraryModel;
class MountWatcher;

class LaunchRecovery : public QObject {
  Q_OBJECT
 public:
  using Clock = std::filesystem::file_time_type::clock;
  // Finishes the interrupted takes in the folders that were written before the
  // cut-off; returns those it finished.
  using Recover = std::function<QCoro::Task<std::vector<ProjectBundle>>(std::vector<std::filesystem::path>,
                                                                        std::filesystem::file_time_type)>;

  // Starts the launch pass on the event loop. With `followMounts`, watches the mount
  // table.
  LaunchRecovery(LibraryModel& library, std::filesystem::file_time_type launchTime, Recover recover, bool followMounts,
                 QObject* parent = nullptr);

  // A volume was mounted (the watcher calls it; tests may too).
  void mountNoticed();
  bool isBusy() const { return running_; }

 signals:
  // One pass is over (the launch pass or that of a mount), with how many takes it
  // finished; skipped mounts report nothing.
  void passFinished(int repaired);

 private:
  QCoro::Task<> launchPass(std::filesystem::file_time_type launchTime);
  QCoro::Task<> drainMounts();
  QCoro::Task<int> pass(std::filesystem::file_time_type cutoff);

  QPointer<LibraryModel> library_;
  Recover recover_;
  MountWatcher* watcher_ = nullptr;
  bool running_ = false;
  int pendingMounts_ = 0;
};

}  // namespace brevanto
