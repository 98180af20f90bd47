#pragma once
// Thread: main. The one recorder of the process, which every caller drives: the
// phase of the take (idle, the countdown before it, recording, paused, saving),
// the person's recording settings (written back on every assignment), the lists
// of displays, windows, cameras and microphones, the disk-space estimate and
// guard, and the messages of a take. It records every take with its one
// RecordingSession. Every change of phase also sets the process-wide
// takeInProgress flag, true in every phase but idle.
//
// Observed fields notify (one signal per field) only when a new value differs
// from the stored one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "capture/devices/DeviceOption.h"
#include "capture/recorder/RecorderDefaults.h"
#include "capture/recorder/SourceContent.h"
#include "capture/screen/CaptureTarget.h"
#include "capture/session/DiskGuard.h"
#include "capture/session/RecordingStats.h"
#include "log/ApplicationId.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "model/project/ProjectBundle.h"
#include "model/project/RecordingPreset.h"
#include "storage/RecordingRoute.h"
#include "storage/StorageLocation.h"

namespace brevanto {

struct AudioSampleBuffer;
class AudioSystem;
class CameraHub;
class RecordingSession;
class CameraSystem;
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

  struct DisplayOption {
    std::uint32_t id = 0;
    std::string name;
    PixelSize pixels;
    bool operator==(const DisplayOption&) const = default;
  };
  struct WindowOption {
    std::uint32_t id = 0;
    std::string title;
    std::string appName;
    std::optional<std::string> bundleID;
    PixelSize pixels;
    bool operator==(const WindowOption&) const = default;
  };

  // The settings' keys.
  static constexpr std::string_view kPresetKey = "recordingPreset";
  static constexpr std::string_view kCaptureMicrophoneKey = "captureMicrophone";
  static constexpr std::string_view kCaptureSystemAudioKey = "captureSystemAudio";
  static constexpr std::string_view kCountdownEnabledKey = "countdownEnabled";
  static constexpr std::string_view kTranscribeWhileRecordingKey = "transcribeWhileRecording";
  static constexpr std::string_view kMicrophoneIDKey = "microphoneID";
  static constexpr std::string_view kCameraIDKey = "cameraID";
  static constexpr std::string_view kExtraCameraIDsKey = "extraCameraIDs";
  static constexpr std::string_view kCameraFilesKey = "recording.cameraFiles";

  // Sentences and names the recorder shows.
  static constexpr std::string_view kDisplayName = "Display";
  static constexpr std::string_view kWindowName = "Window";
  static constexpr std::string_view kCouldNotStartPrefix = "Recording couldn't start: ";
  static constexpr std::string_view kStoppedPrefix = "Recording stopped: ";
  static constexpr std::string_view kStoppedSuffix = ". What was recorded is saved.";
  static constexpr std::string_view kDiskFullText = DiskGuard::kDiskFullText;

  // Smallest window worth recording, in points (both inclusive).
  static constexpr double kSmallestWindowWidth = 120;
  static constexpr double kSmallestWindowHeight = 80;
  static constexpr double kFallbackScale = 2.0;
  static constexpr PixelSize kFallbackPixelSize{1920, 1080};

  // The disk-full guard (capture/session/DiskGuard.h).
  static constexpr double kGuardSettleSeconds = DiskGuard::kSettleSeconds;
  static constexpr std::int64_t kGuardFloorBytes = DiskGuard::kFloorBytes;
  static constexpr double kGuardStopMarginSeconds = DiskGuard::kStopMarginSeconds;
  static constexpr double kGuardWarningMarginSeconds = DiskGuard::kWarningMarginSeconds;
  // A camera that does not let go after a stop holds the phase no longer than this.
  static constexpr std::chrono::milliseconds kCameraReleaseLimit{5'000};
  // Windows opening or closing in a burst are listed again once, this long after
  // the last.
  static constexpr std::chrono::milliseconds kRelistDelay{250};

  // What the recorder works with besides the storage and the camera hub.
  struct Environment {
    std::shared_ptr<RecorderDefaults> defaults;  // none: kept in memory for the run
    // Makes the one session that records every take.
    std::function<std::shared_ptr<RecordingSession>()> makeSession;
    // What can be recorded now; throws a brevanto::Error when it can't be read.
    // Called on a worker thread. None: nothing can be listed.
    std::function<SourceContent()> listContent;
    // Calls back on the main thread, for as long as the subscription lives,
    // whenever what can be recorded may have changed (a window opened or closed).
    // None: the sources are listed only when asked.
    std::function<Subscription(std::function<void()> changed)> watchContent;
    CameraSystem* cameraSystem = nullptr;  // none: no cameras are listed
    AudioSystem* audioSystem = nullptr;    // none: no microphones are listed
    // The free bytes of the volume that holds a folder; none: VolumeInfo's probe.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeBytes;
    // Shows a file selected in the file manager; none: nothing is shown.
    std::function<void(const std::filesystem::path&)> reveal;
    // A main camera that has not started by then fails the take instead of holding
    // it in its countdown.
    std::chrono::milliseconds cameraStartLimit{15'000};
  };

  RecorderModel(LocationStore& storage, CameraHub& camera, Environment environment, QObject* parent = nullptr);
  ~RecorderModel() override;

  // ---- observed fields (8.101) ----
  const std::vector<DisplayOption>& displays() const { return displays_; }
  void setDisplays(std::vector<DisplayOption> displays);
  // The display the system calls its main one, as last listed; none before.
  std::optional<std::uint32_t> mainDisplay() const { return mainDisplay_; }
  const std::vector<WindowOption>& windows() const { return windows_; }
  void setWindows(std::vector<WindowOption> windows);
  const std::optional<CaptureTarget>& target() const { return target_; }
  void setTarget(std::optional<CaptureTarget> target);
  RecordingPreset preset() const { return preset_; }
  void setPreset(RecordingPreset preset);
  bool captureMicrophone() const { return captureMicrophone_; }
  void setCaptureMicrophone(bool capture);
  const std::optional<std::string>& microphoneID() const { return microphoneID_; }
  void setMicrophoneID(std::optional<std::string> id);
  bool captureSystemAudio() const { return captureSystemAudio_; }
  void setCaptureSystemAudio(bool capture);
  const std::optional<std::string>& cameraID() const { return cameraID_; }
  void setCameraID(std::optional<std::string> id);
  const std::vector<std::string>& extraCameraIDs() const { return extraCameraIDs_; }
  void setExtraCameraIDs(std::vector<std::string> ids);
  bool transcribeWhileRecording() const { return transcribeWhileRecording_; }
  void setTranscribeWhileRecording(bool transcribe);
  bool countdownEnabled() const { return countdownEnabled_; }
  void setCountdownEnabled(bool enabled);
  const std::vector<DeviceOption>& cameras() const { return cameras_; }
  void setCameras(std::vector<DeviceOption> cameras);
  const std::vector<DeviceOption>& microphones() const { return microphones_; }
  void setMicrophones(std::vector<DeviceOption> microphones);
  const Phase& phase() const { return phase_; }
  // Also keeps takeInProgress true exactly while the phase is not idle.
  void setPhase(Phase phase);
  const RecordingStats& stats() const { return stats_; }
  void setStats(RecordingStats stats);
  const std::optional<ProjectBundle>& lastRecording() const { return lastRecording_; }
  void setLastRecording(std::optional<ProjectBundle> take);
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  void setErrorMessage(std::optional<std::string> message);
  const std::optional<std::string>& warning() const { return warning_; }
  void setWarning(std::optional<std::string> message);
  int markerCount() const { return markerCount_; }
  void setMarkerCount(int count);
  const std::optional<std::int64_t>& freeBytes() const { return freeBytes_; }
  void setFreeBytes(std::optional<std::int64_t> bytes);
  // The name of the location a saved take is being moved to.
  const std::optional<std::string>& movingTo() const { return movingTo_; }
  void setMovingTo(std::optional<std::string> name);
  CameraFiles cameraFiles() const { return cameraFiles_; }
  void setCameraFiles(CameraFiles files);

  LocationStore& storage() const { return storage_; }
  CameraHub& camera() const { return camera_; }
  RecordingSession& session() const { return *session_; }

  // ---- hooks ----
  std::function<BubbleLook()> currentBubbleLook;
  std::function<CanvasStyle()> currentCanvasStyle;
  // Told each saved take (a moved take after its move, at its new place).
  std::function<void(const ProjectBundle&)> onSaved;
  // Gets every microphone buffer of the take with its take time (RecordingSession::MicListener).
  using MicListener = std::function<void(const std::shared_ptr<const AudioSampleBuffer>&, std::chrono::nanoseconds)>;
  // Asked once at the start of each take for the listener of the take's
  // microphone (any thread); an empty one: none.
  std::function<MicListener()> prompterListener;
  std::function<std::optional<std::string>()> prompterScript;
  // Told when a take started: its start and its bundle's URL.
  std::function<void(std::chrono::system_clock::time_point, std::optional<std::filesystem::path>)> onTakeStarted;

  // The storage moved a project bundle to `to`: the last take follows it.
  void projectMoved(const std::filesystem::path& to);

  // ---- capture sources (8.102) ----
  // Lists displays and windows and drops a target that is gone.
  QCoro::Task<void> refreshSources();
  // Lists cameras and microphones and drops a chosen device that is gone.
  void refreshDevices();
  std::optional<CaptureTarget> effectiveTarget() const;
  std::string targetDescription() const;
  std::optional<DeviceOption> selectedCamera() const;
  std::optional<DeviceOption> selectedMicrophone() const;

  static DisplayOption displayOption(const SourceContent::Display& display);
  static std::vector<WindowOption> windowOptions(const SourceContent& content,
                                                 const std::optional<std::string>& ownBundleID);
  static bool isRecordableWindow(const SourceContent::Window& window, const std::optional<std::string>& ownBundleID);
  static WindowOption windowOption(const SourceContent::Window& window, double scale);
  static bool windowOrder(const WindowOption& a, const WindowOption& b);
  // The bundle identifier of this program's own windows.
  static constexpr std::string_view kOwnBundleID = kApplicationId;

  // ---- a take (8.110) ----
  // Starts a take when idle and something can be recorded. The flags say whether
  // the person allowed the microphone and the cameras.
  void start(bool microphoneAllowed, bool cameraAllowed);
  // A take recording or paused is saved; a countdown is abandoned and its bundle
  // thrown away. Idle or saving: nothing.
  void stop();
  // The caller sets the phase first; requests reach the session in order.
  void setPaused(bool paused);
  void addMarker(std::optional<std::string> label);
  QCoro::Task<void> logSlate(std::string text);
  void revealLastRecording();
  // Whether the countdown of a take is running; cancelling it starts the take as
  // soon as it is ready.
  bool hasCountdownTask() const;
  void cancelCountdownTask();
  // Resolves once the record task of the current take has ended (at once when none).
  QFuture<void> recordTaskFinished() const;

  // The main camera and the extras of a take, from the settings and the listed cameras.
  struct CameraChoice {
    std::optional<std::string> main;
    std::vector<std::string> extras;
    bool operator==(const CameraChoice&) const = default;
  };
  CameraChoice chooseCameras(bool cameraAllowed) const;

  // ---- disk space (8.111) ----
  RecordedSources captureSpec() const;
  PixelSize targetPixelSize() const;
  double bytesPerSecond() const;
  RecordingRoute stagingReason() const;  // direct: straight into the location
  void updateFreeSpace();
  std::optional<std::chrono::duration<double>> remainingRecordingTime() const;
  void checkDiskSpace(const RecordingStats& stats);

 signals:
  void displaysChanged();
  void windowsChanged();
  void targetChanged();
  void presetChanged();
  void captureMicrophoneChanged();
  void microphoneIDChanged();
  void captureSystemAudioChanged();
  void cameraIDChanged();
  void extraCameraIDsChanged();
  void transcribeWhileRecordingChanged();
  void countdownEnabledChanged();
  void camerasChanged();
  void microphonesChanged();
  void phaseChanged(const brevanto::RecorderModel::Phase& phase);
  void statsChanged();
  void lastRecordingChanged();
  void errorMessageChanged();
  void warningChanged();
  void markerCountChanged();
  void freeBytesChanged();
  void movingToChanged();
  void cameraFilesChanged();

 private:
  struct TaskHandle;
  struct TakePlan;

  template <class T>
  void assign(T& field, T value, void (RecorderModel::*changed)());
  std::filesystem::path destinationFolder(const StorageLocation& location, RecordingRoute route) const;
  double rateFor(const RecordedSources& spec) const;

  void fail(const std::string& sentence);
  void captureStopped(const std::string& reason);
  void warn(const std::string& message);
  static QCoro::Task<void> runRecordTask(QPointer<RecorderModel> self, std::shared_ptr<TakePlan> plan);
  static QCoro::Task<void> runStopTask(QPointer<RecorderModel> self);
  static QCoro::Task<void> runDiscardTask(QPointer<RecorderModel> self);
  static QCoro::Task<void> runStatsTask(QPointer<RecorderModel> self, std::shared_ptr<RecordingSession> session);
  void startCountdownTask();

  LocationStore& storage_;
  CameraHub& camera_;
  Environment env_;

  std::vector<DisplayOption> displays_;
  std::vector<WindowOption> windows_;
  std::optional<CaptureTarget> target_;
  RecordingPreset preset_ = RecordingPreset::high;
  bool captureMicrophone_ = true;
  std::optional<std::string> microphoneID_;
  bool captureSystemAudio_ = true;
  std::optional<std::string> cameraID_;
  std::vector<std::string> extraCameraIDs_;
  bool transcribeWhileRecording_ = false;
  bool countdownEnabled_ = true;
  std::vector<DeviceOption> cameras_;
  std::vector<DeviceOption> microphones_;
  Phase phase_;
  RecordingStats stats_;
  std::optional<ProjectBundle> lastRecording_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> warning_;
  int markerCount_ = 0;
  std::optional<std::int64_t> freeBytes_;
  std::optional<std::string> movingTo_;
  CameraFiles cameraFiles_ = CameraFiles::bestQuality;

  std::shared_ptr<RecordingSession> session_;
  std::optional<StorageLocation> pendingDestination_;
  std::shared_ptr<TaskHandle> countdownTask_;
  std::shared_ptr<TaskHandle> recordTask_;
  QFuture<void> pauseTask_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<Subscription> deviceTasks_;
  Subscription contentWatch_;
  QTimer* relist_ = nullptr;  // a child
  // The last listing's display geometry: (mode pixel width, bounds width) per display.
  std::vector<SourceContent::Display> listedDisplays_;
  std::optional<std::uint32_t> mainDisplay_;
};

}  // namespace brevanto
