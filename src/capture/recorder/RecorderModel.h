#pragma once
// Thread: main. The recorder: the phase of the take (idle, the countdown before it,
// recording, paused, saving) and what the rest of the program asks of it. Every
// change of phase also sets the process-wide takeInProgress flag, true in every
// phase but idle.
//
// Takes themselves come with the recording session; until then a stop only carries
// the phase through saving back to idle.

#include <filesystem>
#include <functional>
#include <optional>

#include <QObject>

#include "model/project/ProjectBundle.h"

namespace brevanto {

class CameraHub;
class LocationStore;

class RecorderModel : public QObject {
  Q_OBJECT
 public:
  struct Phase {
    enum class Kind { countdown, idle, recording, paused, saving };
    Kind kind = Kind::idle;
    int secondsLeft = 0;  // with countdown

    bool operator==(const Phase&) const = default;
    static constexpr Phase idle() { return {Kind::idle, 0}; }
    static constexpr Phase countdown(int seconds) { return {Kind::countdown, seconds}; }
    static constexpr Phase recording() { return {Kind::recording, 0}; }
    static constexpr Phase paused() { return {Kind::paused, 0}; }
    static constexpr Phase saving() { return {Kind::saving, 0}; }
    bool isIdle() const { return kind == Kind::idle; }
  };

  RecorderModel(LocationStore& storage, CameraHub& camera, QObject* parent = nullptr);

  const Phase& phase() const { return phase_; }
  // Settable from outside; observers hear of real changes only.
  void setPhase(Phase phase);

  // Stops what is under way: a take recording or paused is saved, a countdown is
  // cancelled (no take starts); both pass through saving and end in idle on a
  // later turn of the event loop. Idle or saving: nothing.
  void stop();

  // The last saved take, and the take whose move to another location is pending.
  const std::optional<ProjectBundle>& lastRecording() const { return lastRecording_; }
  void setLastRecording(std::optional<ProjectBundle> take) { lastRecording_ = std::move(take); }
  const std::optional<ProjectBundle>& movingTo() const { return movingTo_; }
  void setMovingTo(std::optional<ProjectBundle> take) { movingTo_ = std::move(take); }

  // The storage layer moved a project: the last take follows it, and a pending move
  // of a take is reported as saved at its new place.
  void projectMoved(const std::filesystem::path& to);

  // Called after a take is saved (or, for a take saved to another location, after
  // its move, with the new place).
  std::function<void(const ProjectBundle&)> onSaved;

  LocationStore& storage() const { return storage_; }
  CameraHub& camera() const { return camera_; }

 signals:
  void phaseChanged(const brevanto::RecorderModel::Phase& phase);

 private:
  LocationStore& storage_;
  CameraHub& camera_;
  Phase phase_;
  std::optional<ProjectBundle> lastRecording_;
  std::optional<ProjectBundle> movingTo_;
};

}  // namespace brevanto
