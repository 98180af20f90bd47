#pragma once
// Thread: made, used and destroyed on one thread that runs a Qt event loop (the main
// thread). Brings every change on a job board to that thread: owners report from their
// workers, and a window or tool hears each change queued to its own thread, the newest
// record of a job last, and nothing once the watch is gone.

#include <functional>
#include <map>
#include <memory>

#include <QMetaObject>
#include <QObject>

#include "foundation/Jobs.h"

namespace brevanto {

class JobWatch {
 public:
  using Changed = std::function<void(const Job&)>;

  JobWatch(JobBoard& board, Changed changed)
      : receiver_(std::make_unique<QObject>()), state_(std::make_shared<State>()) {
    state_->changed = std::move(changed);
    QObject* receiver = receiver_.get();
    subscription_ = board.subscribe([receiver, state = state_](const Job& job) {
      QMetaObject::invokeMethod(
          receiver,
          [state, job] {
            // Reports of one job from two threads may be queued out of their order.
            auto& seen = state->revisions[job.id];
            if (job.revision < seen) return;
            seen = job.revision;
            if (!job.running()) state->revisions.erase(job.id);
            state->changed(job);
          },
          Qt::QueuedConnection);
    });
  }
  JobWatch(const JobWatch&) = delete;
  JobWatch& operator=(const JobWatch&) = delete;

 private:
  struct State {
    Changed changed;
    std::map<std::uint64_t, std::uint64_t> revisions;  // the last revision told of each running job
  };
  // Declared first, destroyed last: the subscription ends (waiting for a report under
  // way) before the receiver, whose queued calls go with it.
  std::unique_ptr<QObject> receiver_;
  std::shared_ptr<State> state_;
  JobBoard::Subscription subscription_;
};

}  // namespace brevanto
