#pragma once
// Thread: main; every member is used from the main thread only. The analyzers
// read on their own queue and hand each reading back here by a queued call that
// finds the coach gone when it has been destroyed.
//
// The setup coach: it opens the recorder's chosen cameras through the camera hub
// (as its user "coach"), puts one setup analyzer on each feed, keeps each camera's
// latest reading and thumbnail and turns them, with the chosen setup recipe, into
// the checks the person sees. Several holders ("window", "agent", "shoot") may hold
// it at once; it runs while one remains. Observed fields notify only when a new
// value differs from the stored one; the recipe is written to the settings on every
// assignment.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "capture/camera/CameraHub.h"
#include "capture/checks/SetupAnalyzer.h"
#include "capture/checks/SetupChecks.h"
#include "capture/recorder/RecorderDefaults.h"
#include "capture/recorder/RecorderModel.h"

namespace brevanto {

class FaceDetector;

// The camera hub as the coach uses it, always as the hub's user "coach".
class CoachCameras {
 public:
  virtual ~CoachCameras() = default;
  virtual QCoro::Task<std::shared_ptr<CameraFeed>> feed(std::string deviceID, std::int32_t maxHeight) = 0;
  virtual QCoro::Task<void> release() = 0;
  virtual QCoro::Task<CameraHub::Extras> startExtras(std::vector<std::string> deviceIDs, std::int32_t maxHeight) = 0;
  virtual QCoro::Task<void> stopExtras() = 0;
  // Where the analyzers read each camera's effects.
  virtual CameraSystem& system() = 0;
};

// The recorder's own hub; it does nothing once the hub is gone.
std::shared_ptr<CoachCameras> hubCameras(CameraHub& hub);

class CoachModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kRecipeKey = "coachRecipe";
  static constexpr std::string_view kDefaultRecipe = "monitor-tripod";
  static constexpr std::string_view kNoCamerasCheck = "no-cameras";
  // A check shows in the window once it has been produced this long.
  static constexpr std::chrono::seconds kVisibleAfter{1};
  static constexpr std::int32_t kCompactHeight = 720;
  static constexpr std::int32_t kFullHeight = 1080;

  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Environment {
    // Where "coachRecipe" is kept; none: in memory for the run.
    std::shared_ptr<RecorderDefaults> defaults = {};
    // The cameras a start opens for a recorder; none: the recorder's camera hub.
    std::function<std::shared_ptr<CoachCameras>(RecorderModel&)> cameras = {};
    // What the analyzers look for faces with; none: the shared Haar detector.
    std::shared_ptr<FaceDetector> detector = {};
    Clock now = {};  // none: the system clock
  };

  struct AgentResult {
    std::vector<CameraReading> readings;
    std::vector<SetupCheck> checks;
  };

  CoachModel();
  explicit CoachModel(Environment environment, QObject* parent = nullptr);
  ~CoachModel() override;

  // ---- observed fields ----
  const std::map<std::string, CameraReading>& readings() const { return readings_; }
  const std::map<std::string, QImage>& thumbnails() const { return thumbnails_; }
  const std::vector<std::string>& cameraIDs() const { return cameraIDs_; }
  bool isRunning() const { return isRunning_; }
  // Not running, and no analysis of a stopped run is still under way.
  bool isIdle() const { return !isRunning_ && settling_ == 0; }
  const std::optional<std::string>& startError() const { return startError_; }
  const std::string& recipeID() const { return recipeID_; }
  void setRecipeID(std::string id);

  const std::set<std::string>& owners() const { return owners_; }
  std::uint64_t generation() const { return generation_; }
  const std::vector<std::shared_ptr<SetupAnalyzer>>& analyzers() const { return analyzers_; }

  // ---- operations ----
  // Adds the owner; the first start opens the recorder's cameras.
  QCoro::Task<void> start(RecorderModel& recorder, std::string owner);
  // Drops the owner (every owner with `all`); the last one stops the coach.
  QCoro::Task<void> stop(std::string owner, bool all);
  // Stops for everybody and starts again for the same owners.
  QCoro::Task<void> restart(RecorderModel& recorder);
  // Turns a camera on or off in the recorder's choice, then restarts.
  QCoro::Task<void> toggleCamera(std::string deviceID, RecorderModel& recorder);
  // Holds the coach as "agent" for `seconds`, then hands back every check, the
  // window's one-second rule not applied.
  QCoro::Task<AgentResult> agentCheck(RecorderModel& recorder, double seconds);

  // The checks of the latest readings that have lasted a second ("no-cameras" at once).
  std::vector<SetupCheck> visibleChecks() const;
  // Every check of the latest readings.
  std::vector<SetupCheck> currentChecks() const;
  // A reading of one camera, on the main thread.
  void receive(const CameraReading& reading, const std::optional<QImage>& thumbnail);

 signals:
  void readingsChanged();
  void thumbnailsChanged();
  void cameraIDsChanged();
  void isRunningChanged();
  void startErrorChanged();
  void recipeIDChanged();

 private:
  struct Token {
    CoachModel* coach;
  };
  std::chrono::system_clock::time_point now() const;
  std::vector<CameraReading> orderedReadings() const;
  std::vector<SetupCheck> checks(std::chrono::system_clock::time_point at) const;
  void setRunning(bool running);
  void setStartError(std::optional<std::string> error);
  void setCameraIDs(std::vector<std::string> ids);
  std::shared_ptr<CoachCameras> camerasFor(RecorderModel& recorder);
  void installAnalyzers(const std::vector<std::shared_ptr<CameraFeed>>& feeds, CameraSystem& system);

  Environment env_;
  std::map<std::string, CameraReading> readings_;
  std::map<std::string, QImage> thumbnails_;
  std::vector<std::string> cameraIDs_;
  bool isRunning_ = false;
  int settling_ = 0;  // stops waiting for their analyses
  std::optional<std::string> startError_;
  std::string recipeID_;
  std::vector<std::shared_ptr<SetupAnalyzer>> analyzers_;
  std::vector<std::shared_ptr<CameraFeed>> analyzedFeeds_;  // beside analyzers_
  std::map<std::string, std::chrono::system_clock::time_point> firstSeen_;
  QPointer<RecorderModel> app_;
  std::shared_ptr<CoachCameras> cameras_;  // of app_
  std::set<std::string> owners_;
  std::uint64_t generation_ = 0;
  // Whether the current run installed a main feed, and whether its start still
  // waits for one: the hub's one claim of the coach belongs to them.
  bool runHoldsMain_ = false;
  bool runWaitsForMain_ = false;
  // An overtaken start's claim left to the run, which gives it back when it opens no main feed.
  bool strayClaim_ = false;
  std::shared_ptr<Token> token_;
};

}  // namespace brevanto
