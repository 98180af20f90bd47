/*
 * Runs tasks one at a time on a thread that shares ownership of the queue's state. Posting adds a
 * task under the lock and wakes the thread, which runs it with the lock released, so a task may
 * post to its own queue. Destruction sets a stop flag: the loop ends after the task under way, and
 * later posts do nothing.
 */
#include "capture/SerialQueue.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace brevanto {

struct SerialQueue::State {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> ready;
  std::multimap<Clock::time_point, std::function<void()>> delayed;  // equal times keep their order
  bool stopping = false;
  std::thread thread;

  // The queue's thread. It holds the state itself, so a queue destroyed from one of
  // its own tasks leaves the thread something to finish with.
  static void loop(std::shared_ptr<State> self) {
    std::unique_lock lock(self->mutex);
    for (;;) {
      if (self->stopping) return;
      const auto now = Clock::now();
      // Tasks that have come due join behind those already ready, the earliest first, so a delay
      // is a lower bound and not an exact time.
      while (!self->delayed.empty() && self->delayed.begin()->first <= now) {
        self->ready.push_back(std::move(self->delayed.begin()->second));
        self->delayed.erase(self->delayed.begin());
      }
      if (!self->ready.empty()) {
        auto task = std::move(self->ready.front());
        self->ready.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what the task held goes here, outside the lock
        lock.lock();
        continue;
      }
      // A wake without work is harmless, as the loop checks everything again. A new task with an
      // earlier time also wakes the thread, which then waits for that time instead.
      if (self->delayed.empty())
        self->wake.wait(lock);
      else
        self->wake.wait_until(lock, self->delayed.begin()->first);
    }
  }
};

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {
  state_->thread = std::thread(&State::loop, state_);
  ::pthread_setname_np(state_->thread.native_handle(), name_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  // Releasing a task can run code that posts to this queue, which would block for ever if the
  // mutex were still held.
  std::deque<std::function<void()>> ready;
  std::multimap<State::Clock::time_point, std::function<void()>> delayed;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    ready.swap(state_->ready);
    delayed.swap(state_->delayed);
  }
  state_->wake.notify_all();
  // A thread cannot join itself, so from one of its own tasks the queue lets it go.
  if (isCurrent())
    state_->thread.detach();
  else
    state_->thread.join();
  // Dropped tasks are released here, outside the lock and after the thread is done.
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->thread.get_id(); }

void SerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->ready.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void SerialQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->delayed.emplace(State::Clock::now() + delay, std::move(task));
  }
  state_->wake.notify_one();
}

namespace {

void scheduleRepeat(SerialQueue& queue, std::chrono::nanoseconds interval, std::shared_ptr<std::function<bool()>> tick,
                    std::chrono::steady_clock::time_point due) {
  // A run that is already late gets no delay, so missed runs catch up: with a 100 ms interval and
  // a first tick lasting 250 ms, those due at 100 and 200 follow at once and the next waits for
  // 300.
  const auto delay = std::max(std::chrono::steady_clock::duration::zero(), due - std::chrono::steady_clock::now());
  queue.asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(delay),
                   [&queue, interval, tick = std::move(tick), due] {
                     if ((*tick)()) scheduleRepeat(queue, interval, tick, due + interval);
                   });
}

}  // namespace

void repeatOn(SerialQueue& queue, std::chrono::nanoseconds interval, std::function<bool()> tick) {
  scheduleRepeat(queue, interval, std::make_shared<std::function<bool()>>(std::move(tick)),
                 std::chrono::steady_clock::now());
}

}  // namespace brevanto
