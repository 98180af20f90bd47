#include "capture/recorder/RecorderModel.h"

#include <QTimer>

#include "capture/TakeInProgress.h"

namespace brevanto {

RecorderModel::RecorderModel(LocationStore& storage, CameraHub& camera, QObject* parent)
    : QObject(parent), storage_(storage), camera_(camera) {}

void RecorderModel::setPhase(Phase phase) {
  setTakeInProgress(!phase.isIdle());
  if (phase == phase_) return;
  phase_ = phase;
  emit phaseChanged(phase_);
}

void RecorderModel::stop() {
  switch (phase_.kind) {
    case Phase::Kind::idle:
    case Phase::Kind::saving:
      return;
    case Phase::Kind::countdown:
    case Phase::Kind::recording:
    case Phase::Kind::paused:
      setPhase(Phase::saving());
      // The stop work runs on the event loop and ends in idle.
      QTimer::singleShot(0, this, [this] {
        if (phase_.kind == Phase::Kind::saving) setPhase(Phase::idle());
      });
      return;
  }
}

void RecorderModel::projectMoved(const std::filesystem::path& to) {
  const auto sameProject = [&to](const std::optional<ProjectBundle>& take) {
    return take && take->url.stem() == to.stem();
  };
  if (sameProject(lastRecording_)) lastRecording_ = ProjectBundle{to};
  if (movingTo_) {
    movingTo_.reset();
    if (onSaved) onSaved(ProjectBundle{to});
  }
}

}  // namespace brevanto
