#include "app/QuitSequence.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include "capture/Deadline.h"

namespace brevanto {

QuitSequence::QuitSequence() : QuitSequence(Limits{}) {}

QuitSequence::Answer QuitSequence::run(Target* target, std::function<void()> terminate) {
  if (!target) return Answer::terminateNow;
  target->saveBeforeQuit();
  const bool deletePod = target->cancelStepsAndCheckPod();
  const bool idle = target->recorderIdle();
  // A take stops its own cameras; the cameras are looked at again after it.
  const bool stopCameras = !idle || !target->camerasIdle();
  if (!deletePod && !stopCameras) return Answer::terminateNow;
  if (!idle) target->stopRecorder();
  finish(*target, deletePod, !idle, stopCameras, std::move(terminate));  // runs on by itself
  return Answer::terminateLater;
}

QCoro::Task<> QuitSequence::finish(Target& target, bool deletePod, bool waitForTake, bool stopCameras,
                                   std::function<void()> terminate) {
  const Limits limits = limits_;
  // The machine's deletion runs beside the wait for the take; the later of the two
  // ends the process. It is bounded here as well as by the center itself.
  auto podDone = std::make_shared<bool>(!deletePod);
  if (deletePod) {
    [](Target& t, std::chrono::milliseconds limit, std::shared_ptr<bool> done) -> QCoro::Task<> {
      co_await Deadline::run(limit, [](Target& inner, std::chrono::milliseconds l) -> QCoro::Task<bool> {
        co_await inner.deletePod(l);
        co_return true;
      }(t, limit));
      *done = true;
    }(target, limits.pod, podDone);
  }
  if (waitForTake) {
    QElapsedTimer waited;
    waited.start();
    while (!target.recorderIdle() && waited.elapsed() < limits.take.count()) co_await QCoro::sleepFor(limits.look);
  }
  if (stopCameras && !target.camerasIdle()) {
    co_await Deadline::run(limits.cameras, [](Target& inner) -> QCoro::Task<bool> {
      co_await inner.stopCameras();
      co_return true;
    }(target));
  }
  while (!*podDone) co_await QCoro::sleepFor(limits.look);
  terminate();
}

}  // namespace brevanto
