#pragma once
// Thread: main. The one place that opens and closes cameras for the bubble, the
// take and the setup coach: every user gets the same running feed per camera and
// height limit, the take's feed wins while a take holds it, and the extra cameras
// of a take or a check are kept by identifier until they are stopped together.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>

#include "capture/camera/CameraFeed.h"
#include "capture/devices/CameraSystem.h"

namespace brevanto {

class CameraHub : public QObject {
  Q_OBJECT
 public:
  enum class User { bubble, recording, coach };
  struct Extras {
    std::vector<std::shared_ptr<CameraFeed>> feeds;  // in the order asked, without skipped and failed ones
    std::vector<std::string> failures;               // one sentence per camera that did not start
  };

  explicit CameraHub(CameraSystem& system, QObject* parent = nullptr);

  // The cameras the hub opens.
  CameraSystem& system() const { return system_; }
  // The shared running feed, if any.
  const std::shared_ptr<CameraFeed>& feed() const { return feed_; }
  const std::set<User>& users() const { return users_; }
  const std::map<std::string, std::shared_ptr<CameraFeed>>& extras() const { return extras_; }

  // The shared feed for a camera and height limit; the user holds it once this
  // returns. Throws the feed's error (CameraFeedError or CameraDeviceError).
  QCoro::Task<std::shared_ptr<CameraFeed>> feed(std::string deviceID, std::int32_t maxHeight, User user);
  // When this was the last user, returns after the feed has stopped.
  QCoro::Task<void> release(User user);
  // Never throws: each camera that does not start gives a sentence instead.
  QCoro::Task<Extras> startExtras(std::vector<std::string> deviceIDs, std::int32_t maxHeight);
  // Returns after every former extra feed has stopped.
  QCoro::Task<void> stopExtras();
  // No camera runs, starts or is being stopped.
  bool isIdle() const;
  // For quitting: every user is let go, starts under way are stopped as they
  // finish, and no camera opens again; returns once the hub is idle.
  QCoro::Task<void> stopAll();

 signals:
  void feedChanged();
  void extrasChanged();

 private:
  struct Start {
    std::string key;
    QFuture<std::shared_ptr<CameraFeed>> result;
  };
  struct Stop {
    QPromise<void> done;
    QFuture<void> finished;
  };

  void setFeed(std::shared_ptr<CameraFeed> feed);
  QFuture<std::shared_ptr<CameraFeed>> launchStart(const std::string& deviceID, std::int32_t maxHeight);
  std::string cameraName(const std::string& deviceID);
  QCoro::Task<void> stopFeed(std::shared_ptr<CameraFeed> feed);

  CameraSystem& system_;
  std::shared_ptr<CameraFeed> feed_;
  std::set<User> users_;
  std::optional<Start> starting_;
  std::map<std::string, std::shared_ptr<Stop>> stoppingExtras_;
  std::map<std::string, std::shared_ptr<CameraFeed>> extras_;
  int extrasStarting_ = 0;
  int stopsUnderWay_ = 0;
  bool closed_ = false;
};

}  // namespace brevanto
