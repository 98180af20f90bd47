#pragma once
// Thread: main. The recorder: the phase of the take (idle, the countdown before it,
// recording, paused, saving) and what the rest of the program asks of it. Every
// change of phase also sets the process-wide takeInProgress flag, true in every
// phase but idle.
//
// Takes themselves come with the recording session; until then a start only counts
// down and marks the take as recording (its elapsed time running), pauses and
// markers are only noted, and a stop carries the phase through saving back to
// idle.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "capture/screen/CaptureTarget.h"
#include "capture/session/RecordingStats.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "model/project/ProjectBundle.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

class CameraHub;
class LocationStore;
class PrompterListener;  // the prompter's voice following, handed the take's microphone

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

  // Starts a take when idle: the countdown first (when it has seconds), then the
  // take. The microphone is recorded only when `microphoneGranted` and
  // captureMicrophone are both on; the camera flag decides whether cameras are used.
  void start(bool microphoneGranted, bool cameraGranted);
  // Stops what is under way: a take recording or paused is saved, a countdown is
  // cancelled (no take starts); both pass through saving and end in idle on a
  // later turn of the event loop. Idle or saving: nothing.
  void stop();
  // Pauses (true) or resumes the take's clock; the caller sets the phase.
  void setPaused(bool paused);
  // While recording: one more marker, with its label, at the take's present time.
  void addMarker(std::optional<std::string> label);

  // The countdown before a take: cancelling it alone ends the countdown at once and
  // the take starts.
  bool hasCountdownTask() const { return countdown_.isActive(); }
  void cancelCountdownTask();
  int countdownSeconds() const { return countdownSeconds_; }
  void setCountdownSeconds(int seconds) { countdownSeconds_ = seconds; }

  // The take's figures; elapsed runs while recording.
  RecordingStats stats() const;

  // What takes record.
  const std::optional<std::string>& cameraID() const { return cameraID_; }
  void setCameraID(std::optional<std::string> id);
  RecordingPreset preset() const { return preset_; }
  void setPreset(RecordingPreset preset);
  bool captureMicrophone() const { return captureMicrophone_; }
  void setCaptureMicrophone(bool capture);
  const std::optional<CaptureTarget>& target() const { return target_; }
  // Observers hear of real changes only.
  void setTarget(std::optional<CaptureTarget> target);

  // What the last start was told, and the markers and pauses asked for so far.
  struct StartRequest {
    bool microphone = false;
    bool camera = false;
    bool operator==(const StartRequest&) const = default;
  };
  const std::optional<StartRequest>& lastStart() const { return lastStart_; }
  int markerCount() const { return markerCount_; }
  const std::vector<std::optional<std::string>>& markers() const { return markers_; }
  const std::vector<bool>& pauseRequests() const { return pauseRequests_; }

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
  // Asked when a take starts: the prompter's listener, when it follows the voice.
  std::function<std::shared_ptr<PrompterListener>()> prompterListener;
  // The script a take stores, when the prompter shows one.
  std::function<std::optional<std::string>()> prompterScript;
  // The look and canvas style a new take carries.
  std::function<BubbleLook()> currentBubbleLook;
  std::function<CanvasStyle()> currentCanvasStyle;

  LocationStore& storage() const { return storage_; }
  CameraHub& camera() const { return camera_; }

 signals:
  void phaseChanged(const brevanto::RecorderModel::Phase& phase);
  void cameraIDChanged();
  void presetChanged();
  void captureMicrophoneChanged();
  void targetChanged();
  void statsChanged();
  void markerAdded();

 private:
  void countdownTick();
  void scheduleElapsedTick();
  void beginTake();

  LocationStore& storage_;
  CameraHub& camera_;
  Phase phase_;
  QTimer countdown_;
  int countdownSeconds_ = 3;
  QTimer elapsedTicks_;
  QElapsedTimer running_;
  std::chrono::duration<double> elapsedBefore_{0};  // before the last resume
  std::optional<std::string> cameraID_;
  RecordingPreset preset_ = RecordingPreset::high;
  bool captureMicrophone_ = true;
  std::optional<CaptureTarget> target_;
  std::optional<StartRequest> lastStart_;
  int markerCount_ = 0;
  std::vector<std::optional<std::string>> markers_;
  std::vector<bool> pauseRequests_;
  std::optional<ProjectBundle> lastRecording_;
  std::optional<ProjectBundle> movingTo_;
};

}  // namespace brevanto
