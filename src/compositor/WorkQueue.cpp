#include "compositor/WorkQueue.h"

#include <pthread.h>

#include <exception>
#include <future>

#include <fmt/format.h>

#include "foundation/Text.h"
#include "log/EditorLog.h"

namespace brevanto {

namespace {

// Told to the log when it can be: out of memory, even that may fail.
void logFailure(const std::string& queue, std::exception_ptr failure) noexcept {
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      logEditorError(fmt::format("A job on {} failed: {}", queue, printable(e.what())));
    }
  } catch (...) {
  }
}

}  // namespace

WorkQueue::WorkQueue(std::string name, int threads) : name_(std::move(name)) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkQueue::async(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkQueue::sync(const std::function<void()>& job) {
  std::promise<void> done;
  async([&] {
    try {
      job();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

void WorkQueue::work() {
  // Thread names hold 15 characters: keep the end, which tells the queues apart.
  const std::string shortName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
  pthread_setname_np(pthread_self(), shortName.c_str());
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything queued has run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job that throws must not end the process; the queue's users turn their own
    // failures into results, so what gets here is only told to the log.
    try {
      job();
    } catch (...) {
      logFailure(name_, std::current_exception());
    }
  }
}

}  // namespace brevanto
