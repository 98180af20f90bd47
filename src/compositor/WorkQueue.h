#pragma once
// Thread: any. A named queue of jobs run by its own threads: one thread makes a
// serial queue (jobs run one after another, in order), several a concurrent one.
// The destructor runs every job already queued, then stops the threads. A job that
// throws is logged and the queue goes on: an exception never ends the process.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevanto {

class WorkQueue {
 public:
  WorkQueue(std::string name, int threads);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void async(std::function<void()> job);
  // Runs the job on the queue and waits for it (never call from the queue's own thread).
  void sync(const std::function<void()>& job);

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brevanto
