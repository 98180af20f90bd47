#pragma once
// Thread: main. One plan as its screen edits it: every change is written once the
// person pauses for 400 ms (a new change starts the pause again), keeping the
// takes and statuses stored in the meantime; a failed write is said in `message`
// until a write succeeds. Deleting the plan stops any pending write, so a deleted
// plan is never written again. A change made elsewhere (a tool, the command line)
// is taken in when the list is read again and no edit of this plan is waiting.

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "director/Shoot.h"

namespace brevanto {

class DirectorModel;

class ShootPlanModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSavePauseMs = 400;
  static constexpr const char* kSaveFailed = "Couldn't save this plan: ";

  ShootPlanModel(Shoot shoot, DirectorModel& director, QObject* parent = nullptr);

  const Shoot& shoot() const { return shoot_; }
  // The shoots' model: where the plan is written and the cloud models it may ask.
  DirectorModel& director() const { return director_; }
  // Changes the plan and schedules its write.
  void change(const std::function<void(Shoot&)>& edit);
  // Takes a plan that is already stored (the lines writer's) in place of the one
  // being edited; a write still waiting is dropped.
  void replace(Shoot shoot);
  // Starts the pause again before a write of the plan as it is now.
  void scheduleSave();
  // Writes now, taking in the stored progress; false when the write failed.
  bool saveNow();
  bool isSavePending() const { return timer_.isActive(); }
  // Removes the plan's file and stops any write; the model then writes nothing.
  // False (with the reason in `message`) when the file could not be removed.
  bool remove();
  // The plan's file was removed elsewhere: stops any write, and writes nothing more.
  void forget();
  bool isDeleted() const { return deleted_; }
  // The last failure, e.g. "Couldn't save this plan: …"; none after a good write.
  const std::optional<std::string>& message() const { return message_; }

 signals:
  void shootChanged();
  void messageChanged();

 private:
  bool write(bool takeIn);
  void takeInListed();
  void setMessage(std::optional<std::string> message);

  Shoot shoot_;
  DirectorModel& director_;
  QTimer timer_;
  bool deleted_ = false;
  bool writing_ = false;
  std::optional<std::string> message_;
};

}  // namespace brevanto
