#include "capture/camera/CameraHub.h"

#include <exception>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QPointer>

#include "capture/devices/DeviceOption.h"
#include "foundation/Error.h"
#include "log/Log.h"

namespace brevanto {

namespace {

using FeedPtr = std::shared_ptr<CameraFeed>;

constexpr const char* kClosedText = "The program is quitting.";

std::string feedKey(const std::string& deviceID, std::int32_t maxHeight) {
  return deviceID + "@" + std::to_string(maxHeight);
}

// A start that runs to its end even when nobody waits for it any more; every
// request that joins it reads the same result.
QCoro::Task<void> runStart(std::shared_ptr<QPromise<FeedPtr>> promise, QPointer<CameraHub> hub, std::string deviceID,
                           std::int32_t maxHeight) {
  // The start begins on the next turn of the event loop, so that requests made
  // together join it even when it fails at once.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  try {
    // The hub's camera system may have gone with it meanwhile.
    if (!hub) throw Error("The cameras are gone.");
    FeedPtr feed = CameraFeed::make(hub->system(), deviceID, maxHeight);
    co_await feed->start();
    promise->addResult(std::move(feed));
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

// The stops of former extra feeds, one at a time; it too runs to its end.
QCoro::Task<void> runStops(std::vector<std::pair<FeedPtr, std::function<void()>>> stops) {
  for (auto& [feed, done] : stops) {
    try {
      co_await feed->stop();
    } catch (...) {
      // A feed that cannot say it stopped is gone from the table all the same.
    }
    done();
  }
}

}  // namespace

CameraHub::CameraHub(CameraSystem& system, QObject* parent) : QObject(parent), system_(system) {}

void CameraHub::setFeed(FeedPtr feed) {
  if (feed_ == feed) return;
  feed_ = std::move(feed);
  emit feedChanged();
}

QFuture<FeedPtr> CameraHub::launchStart(const std::string& deviceID, std::int32_t maxHeight) {
  auto promise = std::make_shared<QPromise<FeedPtr>>();
  promise->start();
  QFuture<FeedPtr> result = promise->future();
  runStart(promise, QPointer<CameraHub>(this), deviceID, maxHeight);
  return result;
}

QCoro::Task<FeedPtr> CameraHub::feed(std::string deviceID, std::int32_t maxHeight, User user) {
  const std::string key = feedKey(deviceID, maxHeight);
  if (closed_) throw Error(kClosedText);

  // A start for this key is under way: share it.
  if (starting_ && starting_->key == key) {
    auto pending = starting_->result;
    FeedPtr joined = co_await pending;  // its error is this request's error; only the starter logs it
    if (closed_) throw Error(kClosedText);
    users_.insert(user);
    co_return joined;
  }

  // A dead feed is dropped unless the take holds it (it may still reconnect).
  if (feed_ && feed_->isDead() && !users_.contains(User::recording)) {
    FeedPtr dead = feed_;
    setFeed(nullptr);
    co_await stopFeed(dead);
  }

  // QCoro's co_return moves from an lvalue it is given, so the field goes out as a copy.
  if (feed_ && feed_->deviceID() == deviceID && (feed_->maxHeight() == maxHeight || users_.contains(User::recording))) {
    users_.insert(user);
    co_return FeedPtr(feed_);
  }
  // While a take holds the feed, everyone gets the take's camera.
  if (feed_ && users_.contains(User::recording)) {
    users_.insert(user);
    co_return FeedPtr(feed_);
  }

  // Another camera or height: the old feed stops first. Its users stay and will
  // share the new one.
  if (feed_) {
    FeedPtr old = feed_;
    co_await stopFeed(old);
    if (feed_ == old) setFeed(nullptr);
  }

  QFuture<FeedPtr> pending = launchStart(deviceID, maxHeight);
  starting_ = Start{key, pending};
  FeedPtr started;
  std::exception_ptr failure;
  try {
    started = co_await pending;
  } catch (const std::exception& e) {
    qCCritical(Log::capture, "Camera failed: %s", e.what());
    failure = std::current_exception();
  }
  if (starting_ && starting_->key == key) starting_.reset();
  if (failure) std::rethrow_exception(failure);
  if (closed_) {
    // The program quits: the camera that came up goes down again.
    co_await stopFeed(started);
    throw Error(kClosedText);
  }

  // A start for another key that finished first left its feed here; nobody can
  // reach it any more, so it stops rather than keep its camera busy.
  FeedPtr displaced = feed_ != started ? feed_ : nullptr;
  setFeed(started);
  users_.insert(user);
  if (displaced) co_await stopFeed(displaced);
  co_return started;
}

QCoro::Task<void> CameraHub::release(User user) {
  users_.erase(user);
  if (user == User::bubble && feed_) feed_->setConsumer(CameraFeed::Position::preview, nullptr);
  if (users_.empty() && feed_) {
    FeedPtr last = feed_;
    setFeed(nullptr);
    last->setConsumer(CameraFeed::Position::preview, nullptr);
    co_await stopFeed(last);
  }
}

std::string CameraHub::cameraName(const std::string& deviceID) {
  for (const auto& option : DeviceOption::cameras(system_))
    if (option.id == deviceID) return option.name;
  return "A camera";
}

QCoro::Task<CameraHub::Extras> CameraHub::startExtras(std::vector<std::string> deviceIDs, std::int32_t maxHeight) {
  Extras result;
  for (const auto& id : deviceIDs) {
    if (feed_ && feed_->deviceID() == id) continue;  // the shared feed serves it already

    if (const auto stopping = stoppingExtras_.find(id); stopping != stoppingExtras_.end()) {
      auto finished = stopping->second->finished;
      co_await finished;
    }
    if (const auto it = extras_.find(id); it != extras_.end() && !it->second->isDead()) {
      result.feeds.push_back(it->second);
      continue;
    }

    if (closed_) {
      result.failures.push_back(cameraName(id) + " didn't start: " + kClosedText);
      continue;
    }
    FeedPtr fresh;
    std::optional<std::string> failure;
    ++extrasStarting_;
    try {
      fresh = CameraFeed::make(system_, id, maxHeight);
      co_await fresh->start();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    --extrasStarting_;
    if (!failure && closed_) {
      co_await stopFeed(fresh);
      failure = kClosedText;
    }
    if (failure) {
      result.failures.push_back(cameraName(id) + " didn't start: " + *failure);
      qCCritical(Log::capture, "Extra camera failed: %s", failure->c_str());
      continue;
    }

    if (const auto it = extras_.find(id); it != extras_.end() && !it->second->isDead()) {
      // Another call stored a live feed for this camera meanwhile.
      co_await stopFeed(fresh);
      result.feeds.push_back(it->second);
      continue;
    }
    FeedPtr displaced;
    if (const auto it = extras_.find(id); it != extras_.end()) displaced = it->second;
    extras_[id] = fresh;
    emit extrasChanged();
    result.feeds.push_back(fresh);
    if (displaced) co_await stopFeed(displaced);
  }
  co_return result;
}

QCoro::Task<void> CameraHub::stopExtras() {
  auto taken = std::exchange(extras_, {});
  if (taken.empty()) co_return;
  emit extrasChanged();

  // Every stop is registered before the first one is awaited, so that no request
  // opens one of these cameras again while its old feed still runs.
  QPointer<CameraHub> self(this);
  std::vector<std::pair<FeedPtr, std::function<void()>>> stops;
  std::vector<QFuture<void>> finished;
  for (auto& [id, feed] : taken) {
    auto stop = std::make_shared<Stop>();
    stop->done.start();
    stop->finished = stop->done.future();
    stoppingExtras_[id] = stop;
    finished.push_back(stop->finished);
    stops.emplace_back(feed, [self, id = id, stop] {
      stop->done.finish();
      if (!self) return;
      if (const auto it = self->stoppingExtras_.find(id); it != self->stoppingExtras_.end() && it->second == stop)
        self->stoppingExtras_.erase(it);
    });
  }
  runStops(std::move(stops));
  for (auto& f : finished) co_await f;
}

QCoro::Task<void> CameraHub::stopFeed(FeedPtr feed) {
  ++stopsUnderWay_;
  std::exception_ptr failure;
  try {
    co_await feed->stop();
  } catch (...) {
    failure = std::current_exception();
  }
  --stopsUnderWay_;
  if (failure) std::rethrow_exception(failure);
}

bool CameraHub::isIdle() const {
  return !feed_ && !starting_ && extras_.empty() && stoppingExtras_.empty() && extrasStarting_ == 0 &&
         stopsUnderWay_ == 0;
}

QCoro::Task<void> CameraHub::stopAll() {
  closed_ = true;
  users_.clear();
  const QPointer<CameraHub> self(this);
  while (self && !isIdle()) {
    if (starting_) {
      // The request that made the start stops what it opened.
      auto pending = starting_->result;
      try {
        co_await pending;
      } catch (...) {
      }
      // Let the starter's coroutine take its turn before looking again.
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    } else if (feed_) {
      FeedPtr last = feed_;
      setFeed(nullptr);
      last->setConsumer(CameraFeed::Position::preview, nullptr);
      try {
        co_await stopFeed(last);
      } catch (...) {
      }
    } else if (!extras_.empty()) {
      co_await stopExtras();
    } else if (!stoppingExtras_.empty()) {
      auto finished = stoppingExtras_.begin()->second->finished;
      co_await finished;
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    } else {
      // Starts of extra cameras and stops of other requests finish by themselves.
      co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace brevanto
