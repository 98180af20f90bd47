/*
 * Runs the camera coach: start obtains feeds for the recorder's cameras and puts a SetupAnalyzer
 * on each, the analyzers' readings are posted to receive on the main thread, and the checks are
 * computed from the stored readings. Owners share one run, which begins with the first start and
 * ends when the last owner stops. Starts and stops are coroutines that can overlap, so generation_
 * tells a resumed start whether it is still the current one, and the claim flags decide who gives
 * the main feed back.
 */
#include "capture/recorder/CoachModel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>

#include "foundation/Error.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

namespace {

class HubCameras : public CoachCameras {
 public:
  // The hub is watched and may go first; the system is held as a plain pointer, so it must outlive
  // this object.
  explicit HubCameras(CameraHub& hub) : hub_(&hub), system_(&hub.system()) {}

  QCoro::Task<std::shared_ptr<CameraFeed>> feed(std::string deviceID, std::int32_t maxHeight) override {
    // Inside a coroutine this surfaces at the caller's co_await, where CoachModel::start catches
    // it and shows it as the start error.
    if (!hub_) throw Error("The cameras are gone.");
    co_return co_await hub_->feed(std::move(deviceID), maxHeight, CameraHub::User::coach);
  }
  QCoro::Task<void> release() override {
    if (hub_) co_await hub_->release(CameraHub::User::coach);
  }
  QCoro::Task<CameraHub::Extras> startExtras(std::vector<std::string> ids, std::int32_t maxHeight) override {
    if (!hub_) co_return CameraHub::Extras{};
    co_return co_await hub_->startExtras(std::move(ids), maxHeight);
  }
  QCoro::Task<void> stopExtras() override {
    if (hub_) co_await hub_->stopExtras();
  }
  CameraSystem& system() override { return *system_; }

 private:
  QPointer<CameraHub> hub_;
  CameraSystem* system_;
};

bool present(const RecorderModel& recorder, const std::string& id) {
  return std::ranges::any_of(recorder.cameras(), [&](const DeviceOption& o) { return o.id == id; });
}

}  // namespace

std::shared_ptr<CoachCameras> hubCameras(CameraHub& hub) { return std::make_shared<HubCameras>(hub); }

CoachModel::CoachModel() : CoachModel(Environment{}) {}

CoachModel::CoachModel(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), token_(std::make_shared<Token>(Token{this})) {
  // Defaults and detector are filled in here, so later code uses both without a null check.
  // MemoryDefaults stands in for a store when none is given.
  if (!env_.defaults) env_.defaults = std::make_shared<MemoryDefaults>();
  if (!env_.detector) env_.detector = HaarFaceDetector::shared();
  recipeID_ = env_.defaults->text(kRecipeKey).value_or(std::string(kDefaultRecipe));
}

CoachModel::~CoachModel() {
  // Readings on their way here find no coach; the feeds stop feeding the analyzers.
  token_.reset();
  for (std::size_t i = 0; i < analyzers_.size(); ++i)
    if (analyzedFeeds_[i]->consumer(CameraFeed::Position::analysis) == analyzers_[i])
      analyzedFeeds_[i]->setConsumer(CameraFeed::Position::analysis, nullptr);
}

std::chrono::system_clock::time_point CoachModel::now() const {
  return env_.now ? env_.now() : std::chrono::system_clock::now();
}

void CoachModel::setRecipeID(std::string id) {
  // The choice is stored even when it equals the current one, so a recipe that was merely the
  // default becomes a saved one.
  env_.defaults->setText(kRecipeKey, id);
  if (id == recipeID_) return;
  recipeID_ = std::move(id);
  emit recipeIDChanged();
}

void CoachModel::setRunning(bool running) {
  if (running == isRunning_) return;
  isRunning_ = running;
  emit isRunningChanged();
}

void CoachModel::setStartError(std::optional<std::string> error) {
  if (error == startError_) return;
  startError_ = std::move(error);
  emit startErrorChanged();
}

void CoachModel::setCameraIDs(std::vector<std::string> ids) {
  if (ids == cameraIDs_) return;
  cameraIDs_ = std::move(ids);
  emit cameraIDsChanged();
}

std::shared_ptr<CoachCameras> CoachModel::camerasFor(RecorderModel& recorder) {
  return env_.cameras ? env_.cameras(recorder) : hubCameras(recorder.camera());
}

QCoro::Task<void> CoachModel::start(RecorderModel& recorder, std::string owner) {
  // The owner is registered before the running check, so a second owner joins the current run and
  // keeps it alive after the first one stops.
  owners_.insert(std::move(owner));
  if (isRunning_) co_return;

  const QPointer<CoachModel> self(this);
  const QPointer<RecorderModel> app(&recorder);
  app_ = app;
  const auto cameras = camerasFor(recorder);
  cameras_ = cameras;
  setRunning(true);
  setStartError(std::nullopt);
  // If this start is number 5 and a stop raises the counter to 6 during an await, the comparison
  // below finds 5 and 6 and the start gives up.
  const std::uint64_t mine = ++generation_;

  // Without a main camera the first extra takes its place. With no main and extras A, B, B, the
  // main feed is A and the extras are B alone; absent devices are left out too.
  std::optional<std::string> main = recorder.cameraID();
  if (!main && !recorder.extraCameraIDs().empty()) main = recorder.extraCameraIDs().front();
  std::vector<std::string> extras;
  for (const auto& id : recorder.extraCameraIDs())
    if (id != main && present(recorder, id) && std::ranges::find(extras, id) == extras.end()) extras.push_back(id);
  const std::int32_t height = recorder.preset() == RecordingPreset::compact ? kCompactHeight : kFullHeight;

  runHoldsMain_ = false;
  // Set before the first await, so that an older start resuming meanwhile sees that this run is
  // about to claim the main feed and does not release it.
  runWaitsForMain_ = main.has_value();
  std::vector<std::shared_ptr<CameraFeed>> feeds;
  std::optional<std::string> error;
  bool obtained = false;
  if (main) {
    try {
      feeds.push_back(co_await cameras->feed(*main, height));
      obtained = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The coach may be destroyed during any await; members are touched again only after this
    // check.
    if (!self) co_return;
  }
  CameraHub::Extras started = co_await cameras->startExtras(extras, height);
  if (!self) co_return;

  if (!isRunning_ || generation_ != mine) {
    // Overtaken by a stop or another start: what this start obtained goes back,
    // unless a newer run holds (or is about to hold) the hub's one claim of the coach.
    const bool runClaims = isRunning_ && (runHoldsMain_ || runWaitsForMain_);
    if (obtained) {
      if (runClaims)
        strayClaim_ = true;
      else
        co_await cameras->release();
      if (!self) co_return;
    }
    // The extras are stopped only if the recorder is idle and no newer run is going, since either
    // may still be using them.
    if (app && app->phase().isIdle() && !isRunning_) co_await cameras->stopExtras();
    co_return;
  }

  runWaitsForMain_ = false;
  runHoldsMain_ = obtained;
  if (!obtained && strayClaim_) {
    // An overtaken start left its claim for this run, which opened no main feed.
    strayClaim_ = false;
    co_await cameras->release();
    if (!self || generation_ != mine) co_return;
  }
  strayClaim_ = false;

  if (!started.failures.empty()) {
    std::string joined;
    for (const auto& sentence : started.failures) joined += (joined.empty() ? "" : " ") + sentence;
    // Failures among the extras replace the main camera's error instead of being added to it.
    error = joined;
  }
  setStartError(error);
  for (auto& feed : started.feeds) feeds.push_back(std::move(feed));
  std::vector<std::string> ids;
  for (const auto& feed : feeds) ids.push_back(feed->deviceID());
  // No await separates this from setCameraIDs, and readings come through the event queue, so the
  // first one finds the camera list already set. The main feed, if obtained, comes first in that
  // list.
  installAnalyzers(feeds, cameras->system());
  setCameraIDs(std::move(ids));
}

void CoachModel::installAnalyzers(const std::vector<std::shared_ptr<CameraFeed>>& feeds, CameraSystem& system) {
  const std::weak_ptr<Token> weak = token_;
  const auto onReading = [weak](const CameraReading& reading, const std::optional<QImage>& thumbnail) {
    // The token is read on the main thread only, where the coach is destroyed.
    QMetaObject::invokeMethod(
        qApp,
        [weak, reading, thumbnail] {
          if (const auto token = weak.lock()) token->coach->receive(reading, thumbnail);
        },
        Qt::QueuedConnection);
  };
  for (const auto& feed : feeds) {
    auto analyzer = std::make_shared<SetupAnalyzer>(feed, system, env_.detector, onReading);
    feed->setConsumer(CameraFeed::Position::analysis, analyzer);
    analyzers_.push_back(std::move(analyzer));
    analyzedFeeds_.push_back(feed);
  }
}

QCoro::Task<void> CoachModel::stop(std::string owner, bool all) {
  if (all)
    owners_.clear();
  else
    owners_.erase(owner);
  if (!owners_.empty() || !isRunning_ || !app_) co_return;

  const QPointer<CoachModel> self(this);
  const QPointer<RecorderModel> app = app_;
  const auto cameras = cameras_;
  // The flag and the counter change before the first await: receive then drops readings still
  // queued, and a start suspended in an await finds itself overtaken.
  setRunning(false);
  ++generation_;
  for (std::size_t i = 0; i < analyzers_.size(); ++i)
    if (analyzedFeeds_[i]->consumer(CameraFeed::Position::analysis) == analyzers_[i])
      analyzedFeeds_[i]->setConsumer(CameraFeed::Position::analysis, nullptr);
  // An analysis under way still asks the camera system about its device: the stop
  // ends only after it, so that a quit waiting for it may then let the system go.
  const auto settling = std::exchange(analyzers_, {});
  analyzedFeeds_.clear();
  runHoldsMain_ = false;
  runWaitsForMain_ = false;
  strayClaim_ = false;
  // What the stopped cameras showed goes at once: nothing stale is left on screen
  // while the hub lets go, and a start made meanwhile keeps what it finds.
  readings_.clear();
  thumbnails_.clear();
  firstSeen_.clear();
  emit readingsChanged();
  emit thumbnailsChanged();
  setCameraIDs({});

  ++settling_;
  co_await cameras->release();
  for (const auto& analyzer : settling) {
    try {
      co_await analyzer->settled();
    } catch (const std::exception&) {
      // Its queue went first: nothing of it runs any more.
    }
  }
  // The awaits above use only local copies, so they finish even when the coach has gone; members
  // are used again from here on.
  if (!self) co_return;
  --settling_;
  if (app && app->phase().isIdle()) co_await cameras->stopExtras();
}

QCoro::Task<void> CoachModel::restart(RecorderModel& recorder) {
  // A copy is needed because the stop below clears owners_. The first owner's start then opens the
  // cameras and the others merely join.
  const auto held = owners_;
  if (held.empty()) co_return;
  const QPointer<CoachModel> self(this);
  const QPointer<RecorderModel> app(&recorder);
  co_await stop({}, true);
  for (const auto& owner : held) {
    if (!self || !app) co_return;
    co_await start(*app, owner);
  }
}

QCoro::Task<void> CoachModel::toggleCamera(std::string id, RecorderModel& recorder) {
  // Whether a camera is on is judged by the feeds the run actually opened, not by the recorder's
  // selection.
  const bool on = std::ranges::find(cameraIDs_, id) != cameraIDs_.end();
  if (on) {
    if (recorder.cameraID() != id) {
      auto extras = recorder.extraCameraIDs();
      std::erase(extras, id);
      recorder.setExtraCameraIDs(std::move(extras));
    } else {
      // Switching off the main camera promotes the first extra that is present: main A with extras
      // B and C becomes main B with extra C. With none left, the recorder has no main camera.
      std::optional<std::string> next;
      for (const auto& extra : recorder.extraCameraIDs())
        if (extra != id && present(recorder, extra)) {
          next = extra;
          break;
        }
      recorder.setCameraID(next);
      auto extras = recorder.extraCameraIDs();
      std::erase(extras, id);
      if (next) std::erase(extras, *next);
      recorder.setExtraCameraIDs(std::move(extras));
    }
  } else if (recorder.cameraID()) {
    if (std::ranges::find(recorder.extraCameraIDs(), id) == recorder.extraCameraIDs().end()) {
      auto extras = recorder.extraCameraIDs();
      extras.push_back(id);
      recorder.setExtraCameraIDs(std::move(extras));
    }
  } else {
    recorder.setCameraID(id);
  }
  co_await restart(recorder);
}

QCoro::Task<CoachModel::AgentResult> CoachModel::agentCheck(RecorderModel& recorder, double seconds) {
  const QPointer<CoachModel> self(this);
  co_await start(recorder, "agent");
  if (!self) co_return AgentResult{};
  co_await QCoro::sleepFor(std::chrono::milliseconds(static_cast<long>(std::max(0.0, seconds) * 1000)));
  if (!self) co_return AgentResult{};
  // Taken before the stop, which clears the readings and the camera list when no other owner
  // remains.
  AgentResult result{orderedReadings(), currentChecks()};
  co_await stop("agent", false);
  co_return result;
}

std::vector<CameraReading> CoachModel::orderedReadings() const {
  std::vector<CameraReading> out;
  // Following cameraIDs_ gives the camera order instead of the map's, and cameras that have sent
  // nothing yet are skipped.
  for (const auto& id : cameraIDs_)
    if (const auto it = readings_.find(id); it != readings_.end()) out.push_back(it->second);
  return out;
}

std::vector<SetupCheck> CoachModel::checks(std::chrono::system_clock::time_point at) const {
  return SetupCheck::evaluate(orderedReadings(), SetupRecipe::named(recipeID_), at);
}

std::vector<SetupCheck> CoachModel::currentChecks() const { return checks(now()); }

std::vector<SetupCheck> CoachModel::visibleChecks() const {
  const auto at = now();
  auto all = checks(at);
  // A check stays hidden until it has held for kVisibleAfter, so brief ones do not flicker; the
  // missing-cameras check is shown at once.
  std::erase_if(all, [&](const SetupCheck& check) {
    if (check.id == kNoCamerasCheck) return false;
    const auto seen = firstSeen_.find(check.id);
    return seen == firstSeen_.end() || at - seen->second < kVisibleAfter;
  });
  return all;
}

void CoachModel::receive(const CameraReading& reading, const std::optional<QImage>& thumbnail) {
  if (!isRunning_) return;
  if (const auto it = readings_.find(reading.deviceID); it == readings_.end() || !(it->second == reading)) {
    readings_[reading.deviceID] = reading;
    emit readingsChanged();
  }
  if (thumbnail) {
    thumbnails_[reading.deviceID] = *thumbnail;
    emit thumbnailsChanged();
  }
  const auto at = now();
  const auto produced = checks(at);
  std::set<std::string> ids;
  for (const auto& check : produced) {
    ids.insert(check.id);
    // try_emplace keeps the earliest time for a check that is still present. The erase below
    // forgets those that vanished, so one that returns has to wait again.
    firstSeen_.try_emplace(check.id, at);
  }
  std::erase_if(firstSeen_, [&](const auto& entry) { return !ids.contains(entry.first); });
}

}  // namespace brevanto
