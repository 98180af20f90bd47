#pragma once
// Thread: any. The one pool of worker threads over which the picture engine splits
// its rows. The caller of parallelFor works too and returns when every piece is
// done; a parallelFor issued from inside a piece runs on the calling thread.
// Several callers may run their jobs at once (frames rendered side by side): idle
// workers take pieces of the oldest job that has some left.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brevanto::picture {

class ThreadPool {
 public:
  // `threads` counts the caller: 1 runs everything on the calling thread.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls body(begin, end) over pieces of [0, count) of at least `grain` items,
  // about four pieces per thread. When a piece throws, the first exception comes
  // out here once every piece has ended (on whichever thread it ran).
  void parallelFor(int count, int grain, const std::function<void(int, int)>& body);

  // The process-wide pool, one thread per core.
  static ThreadPool& shared();

 private:
  struct Job;
  void work();
  static void runPieces(Job& job);

  // The oldest job with pieces not yet taken; the pool's mutex is held.
  Job* jobWithPieces() const;

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;  // running jobs, oldest first
  bool stopping_ = false;
};

}  // namespace brevanto::picture
