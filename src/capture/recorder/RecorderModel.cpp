#include "capture/recorder/RecorderModel.h"

#include <QTimer>

#include "capture/TakeInProgress.h"

namespace brevanto {

RecorderModel::RecorderModel(LocationStore& storage, CameraHub& camera, QObject* parent)
    : QObject(parent), storage_(storage), camera_(camera) {
  countdown_.setInterval(1000);
  connect(&countdown_, &QTimer::timeout, this, &RecorderModel::countdownTick);
  // Told once per whole second of the take, just after it turns.
  elapsedTicks_.setSingleShot(true);
  elapsedTicks_.setTimerType(Qt::PreciseTimer);
  connect(&elapsedTicks_, &QTimer::timeout, this, [this] {
    emit statsChanged();
    scheduleElapsedTick();
  });
}

void RecorderModel::setPhase(Phase phase) {
  setTakeInProgress(!phase.isIdle());
  if (phase == phase_) return;
  // The elapsed time runs while recording and stands still otherwise.
  if (phase_.kind == Phase::Kind::recording && running_.isValid()) {
    elapsedBefore_ += std::chrono::milliseconds(running_.elapsed());
    running_.invalidate();
  }
  if (phase.kind == Phase::Kind::recording) running_.start();
  if (phase.kind == Phase::Kind::countdown && phase_.isIdle()) elapsedBefore_ = {};
  phase_ = phase;
  scheduleElapsedTick();
  emit phaseChanged(phase_);
  emit statsChanged();
}

void RecorderModel::scheduleElapsedTick() {
  if (phase_.kind != Phase::Kind::recording) {
    elapsedTicks_.stop();
    return;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(stats().elapsed).count();
  elapsedTicks_.start(static_cast<int>(1000 - ms % 1000 + 5));
}

RecordingStats RecorderModel::stats() const {
  RecordingStats stats;
  stats.elapsed = elapsedBefore_;
  if (running_.isValid()) stats.elapsed += std::chrono::milliseconds(running_.elapsed());
  return stats;
}

void RecorderModel::start(bool microphoneGranted, bool cameraGranted) {
  if (!phase_.isIdle()) return;
  lastStart_ = StartRequest{microphoneGranted && captureMicrophone_, cameraGranted};
  elapsedBefore_ = {};
  if (countdownSeconds_ > 0) {
    setPhase(Phase::countdown(countdownSeconds_));
    countdown_.start();
  } else {
    beginTake();
  }
}

void RecorderModel::countdownTick() {
  if (phase_.kind != Phase::Kind::countdown) {
    countdown_.stop();
    return;
  }
  if (phase_.secondsLeft > 1)
    setPhase(Phase::countdown(phase_.secondsLeft - 1));
  else
    beginTake();
}

void RecorderModel::cancelCountdownTask() {
  if (!countdown_.isActive()) return;
  beginTake();
}

void RecorderModel::beginTake() {
  countdown_.stop();
  elapsedBefore_ = {};
  setPhase(Phase::recording());
}

void RecorderModel::setPaused(bool paused) { pauseRequests_.push_back(paused); }

void RecorderModel::addMarker(std::optional<std::string> label) {
  if (phase_.kind != Phase::Kind::recording) return;
  ++markerCount_;
  markers_.push_back(std::move(label));
  emit markerAdded();
}

void RecorderModel::setCameraID(std::optional<std::string> id) {
  if (id == cameraID_) return;
  cameraID_ = std::move(id);
  emit cameraIDChanged();
}

void RecorderModel::setPreset(RecordingPreset preset) {
  if (preset == preset_) return;
  preset_ = preset;
  emit presetChanged();
}

void RecorderModel::setCaptureMicrophone(bool capture) {
  if (capture == captureMicrophone_) return;
  captureMicrophone_ = capture;
  emit captureMicrophoneChanged();
}

void RecorderModel::setTarget(std::optional<CaptureTarget> target) {
  if (target == target_) return;
  target_ = std::move(target);
  emit targetChanged();
}

void RecorderModel::stop() {
  switch (phase_.kind) {
    case Phase::Kind::idle:
    case Phase::Kind::saving:
      return;
    case Phase::Kind::countdown:
    case Phase::Kind::recording:
    case Phase::Kind::paused:
      countdown_.stop();  // a countdown cancelled: no take starts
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
