// A take from the recorder: start, countdown, cameras, preparing and starting the
// session, pause, markers and slates, stop and save or discard, failures, and the
// session's statistics.
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QTimer>

#include "capture/Deadline.h"
#include "capture/camera/CameraHub.h"
#include "capture/recorder/RecorderModel.h"
#include "capture/session/RecordingSession.h"
#include "log/Log.h"
#include "storage/LocationStore.h"

namespace brevanto {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One task of the recorder: whether it was cancelled, and its end.
struct RecorderModel::TaskHandle {
  // The promise starts here, so a future taken from done at any time before finish() is pending.
  TaskHandle() { done.start(); }
  // A cancelled countdown can be finished again by the record task's cleanup; the flag makes the
  // second call do nothing.
  void finish() {
    if (finished) return;
    finished = true;
    done.finish();
  }
  // Sets the flag, then runs the hook. The countdown's hook ends it at once; the record task has
  // no hook, so it runs on until its next cancellation check.
  void cancel() {
    cancelled = true;
    if (onCancel) onCancel();
  }
  bool cancelled = false;
  bool finished = false;
  QPromise<void> done;
  std::function<void()> onCancel;
};

// What the record task of one take works with.
struct RecorderModel::TakePlan {
  std::shared_ptr<RecordingSession> session;
  CameraHub* hub = nullptr;
  // runRecordTask dereferences this without a check, so the plan is filled before the task is
  // scheduled.
  std::optional<RecordingSession::Request> request;  // set by start()
  std::function<MicListener()> listener;
  std::optional<std::string> mainCamera;
  std::vector<std::string> extras;
  std::int32_t maxHeight = 1080;
  std::chrono::milliseconds cameraStartLimit{15'000};
  // The plan holds its own take's handles, so the record task does not depend on the model still
  // being there to reach them.
  std::shared_ptr<TaskHandle> countdown;
  std::shared_ptr<TaskHandle> record;
};

namespace {

// Not derived from std::exception, so a stopped take lands in a catch of its own and shows no
// error.
struct Cancelled {};

// Runs `work` on the main thread's event loop, from any thread.
void onMainThread(std::function<void()> work) {
  QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

// The main camera's feed; one that arrives after the take gave up on it is let go.
QCoro::Task<std::shared_ptr<CameraFeed>> feedOrLetGo(QPointer<CameraHub> hub, std::string id, std::int32_t maxHeight,
                                                     std::shared_ptr<bool> abandoned) {
  auto feed = co_await hub->feed(std::move(id), maxHeight, CameraHub::User::recording);
  // The flag is shared with runRecordTask, which sets it when the deadline passes, so it is read
  // only after the wait. The hub is tested again because it may have gone meanwhile.
  if (*abandoned && hub) co_await hub->release(CameraHub::User::recording);
  co_return feed;
}

QCoro::Task<bool> releaseCamera(CameraHub* hub) {
  co_await hub->release(CameraHub::User::recording);
  co_return true;
}

// Started on a later turn, when the hub may be gone.
void stopExtrasLater(CameraHub* camera) {
  QTimer::singleShot(0, qApp, [hub = QPointer<CameraHub>(camera)] {
    if (hub) hub->stopExtras();
  });
}

}  // namespace

// Extras that are not listed now are left out. With main B and extras A, B, C all listed, the
// result is main B, extras A and C. With no main chosen, extras A and B and only B listed, B
// becomes the main camera and no extras remain.
RecorderModel::CameraChoice RecorderModel::chooseCameras(bool cameraAllowed) const {
  if (!cameraAllowed) return {};
  std::vector<std::string> candidates;
  for (const auto& id : extraCameraIDs_) {
    if (cameraID_ && id == *cameraID_) continue;
    if (std::any_of(cameras_.begin(), cameras_.end(), [&id](const auto& c) { return c.id == id; }))
      candidates.push_back(id);
  }
  CameraChoice choice;
  choice.main = cameraID_ ? cameraID_ : (candidates.empty() ? std::nullopt : std::optional(candidates.front()));
  // An extra promoted to main is still among the candidates; without this test the same camera
  // would be opened twice.
  for (auto& id : candidates)
    if (id != choice.main) choice.extras.push_back(std::move(id));
  return choice;
}

// Runs in one turn of the event loop: clears the last take's messages, collects the settings in a
// plan, enters the countdown and queues the record task. Settings changed afterwards do not reach
// the request.
void RecorderModel::start(bool microphoneAllowed, bool cameraAllowed) {
  // Every take uses the same session, so a new one has to wait until the previous one is saved or
  // discarded.
  if (!phase_.isIdle()) return;
  const auto target = effectiveTarget();
  if (!target) return;
  setErrorMessage(std::nullopt);
  setWarning(std::nullopt);
  setMarkerCount(0);
  setLastRecording(std::nullopt);

  const StorageLocation location = storage_.defaultLocation();
  const RecordingRoute route = stagingReason();
  const fs::path folder = storage_.destinationFolder(location, route);
  // Set only when the take is recorded somewhere other than its final location. runStopTask reads
  // it to choose between reporting the take at once and queueing its move.
  pendingDestination_ = route == RecordingRoute::direct ? std::nullopt : std::optional(location);
  std::error_code ignored;
  fs::create_directories(folder, ignored);

  auto plan = std::make_shared<TakePlan>();
  plan->session = session_;
  plan->hub = &camera_;
  std::optional<std::string> microphone = microphoneID_;
  // The preferred microphone goes into this request only; the stored setting stays empty, so the
  // choice is made anew for each take.
  if (!microphone && env_.audioSystem) microphone = DeviceOption::preferredMicrophoneID(*env_.audioSystem);
  plan->request = RecordingSession::Request{
      .capture = {*target, preset_, captureMicrophone_ && microphoneAllowed, microphone, captureSystemAudio_}};
  auto& request = *plan->request;
  if (currentBubbleLook) request.bubble = currentBubbleLook();
  if (currentCanvasStyle) request.canvas = currentCanvasStyle();
  request.liveTranscription = transcribeWhileRecording_;
  if (prompterScript) request.scriptMarkdown = prompterScript();
  request.folder = folder;
  plan->listener = prompterListener;
  auto cameras = chooseCameras(cameraAllowed);
  plan->mainCamera = std::move(cameras.main);
  plan->extras = std::move(cameras.extras);
  plan->maxHeight = preset_ == RecordingPreset::compact ? 720 : 1080;
  plan->cameraStartLimit = env_.cameraStartLimit;

  // Created before the phase changes, so whoever reacts to phaseChanged already finds
  // hasCountdownTask() true.
  startCountdownTask();
  plan->countdown = countdownTask_;
  setPhase(Phase::countdown(3));
  recordTask_ = std::make_shared<TaskHandle>();
  plan->record = recordTask_;
  // Like the countdown, the take's own steps begin once start() has returned.
  QTimer::singleShot(0, qApp, [self = QPointer<RecorderModel>(this), plan] { runRecordTask(self, plan); });
}

// Shows 3, 2 and 1 for one second each: each step sets the phase, lowers the counter and restarts
// the timer, and the step that finds 0 finishes the handle. The phase then stays at countdown(1)
// until the record task changes it.
void RecorderModel::startCountdownTask() {
  auto handle = std::make_shared<TaskHandle>();
  countdownTask_ = handle;
  auto timer = std::make_shared<QTimer>();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  // This hook owns the timer, which keeps it alive as long as the handle. The handle itself is
  // held weakly, since a strong reference would make it own itself and never be freed.
  handle->onCancel = [weak = std::weak_ptr<TaskHandle>(handle), timer] {
    timer->stop();
    if (const auto h = weak.lock()) h->finish();
  };
  const QPointer<RecorderModel> self(this);
  auto seconds = std::make_shared<int>(3);
  const bool counts = countdownEnabled_;
  // The step of each second: the phase shows it, then one second passes. The
  // handle keeps the timer; the step holds both weakly.
  auto step = [self, weakHandle = std::weak_ptr<TaskHandle>(handle), weakTimer = std::weak_ptr<QTimer>(timer),
               seconds] {
    const auto task = weakHandle.lock();
    const auto clock = weakTimer.lock();
    // After a cancel, a step already queued must do nothing, or it would put the phase back to
    // countdown after stop() had set saving.
    if (!task || !clock || task->finished) return;
    // A destroyed model also finishes the handle, so a record task waiting for the countdown wakes
    // up.
    if (!self || *seconds == 0) {
      task->finish();
      return;
    }
    self->setPhase(Phase::countdown(*seconds));
    --*seconds;
    clock->start(1000);
  };
  QObject::connect(timer.get(), &QTimer::timeout, qApp, step);
  // The strong handle keeps the countdown alive until its first step. With the countdown turned
  // off it finishes here, and the phase stays at the countdown(3) set by start() until the session
  // is ready.
  QTimer::singleShot(0, qApp, [handle, step, counts] {
    if (!counts) {
      handle->finish();
      return;
    }
    step();
  });
}

// False once the count has ended, even if the phase is still countdown because the session is
// being prepared.
bool RecorderModel::hasCountdownTask() const { return countdownTask_ && !countdownTask_->finished; }

void RecorderModel::cancelCountdownTask() {
  if (countdownTask_) countdownTask_->cancel();
}

QFuture<void> RecorderModel::recordTaskFinished() const {
  if (!recordTask_) return QtFuture::makeReadyFuture();
  return recordTask_->done.future();
}

// Opens the cameras, prepares the session, waits for the countdown and marks the start; any
// failure or cancellation falls through to the cleanup at the end. It is static and works from the
// plan because the model may be destroyed during a wait, hence the tests of self.
QCoro::Task<void> RecorderModel::runRecordTask(QPointer<RecorderModel> self, std::shared_ptr<TakePlan> plan) {
  auto& request = *plan->request;
  CameraHub* hub = plan->hub;
  std::string failure;
  bool cancelled = false;
  // Called after each wait in the main path, because stop() may have run during it.
  const auto checkCancelled = [&plan] {
    if (plan->record->cancelled) throw Cancelled{};
  };
  try {
    if (plan->listener) request.micListener = plan->listener();
    if (plan->mainCamera) {
      auto abandoned = std::make_shared<bool>(false);
      auto feed = co_await Deadline::run(
          plan->cameraStartLimit, feedOrLetGo(QPointer<CameraHub>(hub), *plan->mainCamera, plan->maxHeight, abandoned));
      if (!feed) {
        *abandoned = true;
        throw CaptureFailure(CaptureError::startTimedOut);
      }
      request.camera = std::move(*feed);
      checkCancelled();
    }
    // Unlike the main camera, an extra reported in failures does not end the take: the sentences
    // are joined into one warning and the recording goes on with the feeds that started.
    if (!plan->extras.empty()) {
      auto started = co_await hub->startExtras(plan->extras, plan->maxHeight);
      request.extraCameras = std::move(started.feeds);
      if (!started.failures.empty() && self) {
        std::string joined;
        for (const auto& sentence : started.failures) joined += (joined.empty() ? "" : " ") + sentence;
        self->warn(joined);
      }
      checkCancelled();
    }
    auto onStop = [self](const std::string& reason) {
      onMainThread([self, reason] {
        if (self) self->captureStopped(reason);
      });
    };
    auto warn = [self](const RecordingSession::Warning& w) {
      onMainThread([self, message = w.message] {
        if (self) self->warn(message);
      });
    };
    // Preparation runs while the countdown ticks, so the take starts when the later of the two is
    // done.
    co_await plan->session->prepare(request, onStop, warn);
    checkCancelled();
    // Cancelling the countdown resolves this too, whether to start sooner or to abandon the take;
    // the check that follows tells the two apart.
    co_await plan->countdown->done.future();
    checkCancelled();
    plan->session->markStarted();
    if (self && self->phase_.kind == Phase::Kind::countdown) self->setPhase(Phase::recording());
    if (self && self->onTakeStarted) {
      const auto& bundle = plan->session->bundle();
      self->onTakeStarted(plan->session->startedAt(), bundle ? std::optional(bundle->url) : std::nullopt);
    }
    plan->record->finish();
    co_return;
  } catch (const Cancelled&) {
    cancelled = true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Stops the ticking first, as a later step would otherwise overwrite the idle phase that fail()
  // sets.
  plan->countdown->cancel();
  co_await hub->release(CameraHub::User::recording);
  stopExtrasLater(hub);
  // A cancelled take reports nothing; runDiscardTask brings its phase back to idle. The handle
  // finishes last, so that task goes on only after the camera release here.
  if (!cancelled && self) self->fail(failure);
  plan->record->finish();
}

void RecorderModel::fail(const std::string& sentence) {
  qCCritical(Log::capture, "Recording failed: %s", sentence.c_str());
  setErrorMessage(sentence);
  setPhase(Phase::idle());
}

void RecorderModel::warn(const std::string& message) { setWarning(message); }

void RecorderModel::captureStopped(const std::string& reason) {
  // The reason is a sentence of its own; inside ours its full stop gives way.
  std::string sentence = reason;
  // For example, "The window closed." gives "Recording stopped: The window closed. What was
  // recorded is saved." The countdown message ends with the reason, so it keeps the full stop.
  if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
  switch (phase_.kind) {
    case Phase::Kind::countdown:
      setErrorMessage(std::string(kCouldNotStartPrefix) + reason);
      stop();
      return;
    case Phase::Kind::recording:
    case Phase::Kind::paused:
      setErrorMessage(std::string(kStoppedPrefix) + sentence + std::string(kStoppedSuffix));
      stop();
      return;
    case Phase::Kind::idle:
    case Phase::Kind::saving:
      return;
  }
}

// The phase turns to saving before returning, so a second call does nothing; the slow work starts
// on a later turn.
void RecorderModel::stop() {
  switch (phase_.kind) {
    case Phase::Kind::recording:
    case Phase::Kind::paused:
      setPhase(Phase::saving());
      QTimer::singleShot(0, qApp, [self = QPointer<RecorderModel>(this)] {
        if (self) runStopTask(self);
      });
      return;
    case Phase::Kind::countdown:
      // Both are cancelled in the same turn: the first wakes a record task waiting for the
      // countdown, the second makes its next check throw instead of starting the take.
      if (countdownTask_) countdownTask_->cancel();
      if (recordTask_) recordTask_->cancel();
      setPhase(Phase::saving());
      QTimer::singleShot(0, qApp, [self = QPointer<RecorderModel>(this)] {
        if (self) runDiscardTask(self);
      });
      return;
    case Phase::Kind::idle:
    case Phase::Kind::saving:
      return;
  }
}

QCoro::Task<void> RecorderModel::runStopTask(QPointer<RecorderModel> self) {
  // Copied before the first wait, since self may be gone after it.
  auto session = self->session_;
  CameraHub* hub = &self->camera_;
  std::optional<ProjectBundle> saved;
  std::string failure;
  try {
    saved = co_await session->stop();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (self) {
    if (saved) {
      self->setLastRecording(saved);
      if (!self->pendingDestination_) {
        if (self->onSaved) self->onSaved(*saved);
      } else {
        self->setMovingTo(self->pendingDestination_->name);
        self->storage_.queueMove(*saved, *self->pendingDestination_);
      }
    } else {
      self->fail(failure);
    }
  }
  // A camera that does not let go keeps the take no longer than the limit.
  co_await Deadline::run(kCameraReleaseLimit, releaseCamera(hub));
  stopExtrasLater(hub);
  if (!self) co_return;
  // Cleared before the phase turns idle, because from then on a new start() may set its own
  // destination.
  self->pendingDestination_.reset();
  self->setPhase(Phase::idle());
  self->updateFreeSpace();
}

QCoro::Task<void> RecorderModel::runDiscardTask(QPointer<RecorderModel> self) {
  auto session = self->session_;
  CameraHub* hub = &self->camera_;
  // The record task may still be preparing this same session, so the discard waits for it to end.
  co_await self->recordTaskFinished();
  co_await session->discard();
  co_await hub->release(CameraHub::User::recording);
  stopExtrasLater(hub);
  if (self) self->setPhase(Phase::idle());
}

void RecorderModel::setPaused(bool paused) {
  // Each call leaves its own unfinished future in pauseTask_ for the next to wait on. The
  // coroutine takes everything as parameters, not captures, because the lambda object is gone once
  // this statement ends while the coroutine may still be waiting.
  const QFuture<void> previous = pauseTask_;
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  pauseTask_ = done->future();
  // Each request waits for the one before, so they reach the session in order.
  [](QFuture<void> before, std::shared_ptr<RecordingSession> session, bool pause,
     std::shared_ptr<QPromise<void>> finished) -> QCoro::Task<void> {
    if (before.isValid() && !before.isFinished()) co_await before;
    if (pause)
      session->pause();
    else
      session->resume();
    finished->finish();
  }(previous, session_, paused, done);
}

void RecorderModel::addMarker(std::optional<std::string> label) {
  // Markers are dropped while paused as well. The count rises at once; the session gets the marker
  // on the next turn.
  if (phase_.kind != Phase::Kind::recording) return;
  setMarkerCount(markerCount_ + 1);
  QTimer::singleShot(
      0, qApp, [session = session_, label = std::move(label)] { session->addMarker(label.value_or(std::string())); });
}

QCoro::Task<void> RecorderModel::logSlate(std::string text) { co_await session_->addSlate(std::move(text)); }

void RecorderModel::revealLastRecording() {
  if (lastRecording_ && env_.reveal) env_.reveal(lastRecording_->url);
}

QCoro::Task<void> RecorderModel::runStatsTask(QPointer<RecorderModel> self, std::shared_ptr<RecordingSession> session) {
  // Only a weak reference is kept across waits, so this loop does not keep the session alive; the
  // strong one below ends with its block, before the wait.
  const std::weak_ptr<RecordingSession> weak = session;
  session.reset();
  while (true) {
    QFuture<std::optional<RecordingStats>> next;
    {
      const auto s = weak.lock();
      if (!s) co_return;
      next = s->stats().next();
    }
    const std::optional<RecordingStats> value = co_await next;
    // An empty value ends the loop, as does a destroyed model.
    if (!value || !self) co_return;
    self->setStats(*value);
    // Tested again because setStats() notifies observers, whose code may have destroyed the model.
    if (self) self->checkDiskSpace(*value);
  }
}

}  // namespace brevanto
