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

  // Has every worker, and the caller, run each function registered with
  // registerScratchRelease (those dropping the rows a thread keeps from one render
  // to the next), and returns once they all have: for the end of long work, so that
  // what idle workers hold goes back to the allocator.
  void releaseScratch();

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
  std::uint64_t releases_ = 0;  // releaseScratch calls so far
  int released_ = 0;            // workers done with the latest
};

// A function that drops what the calling thread keeps for renders (its thread_local
// rows), run by ThreadPool::releaseScratch on each thread; registered once, at
// start-up.
void registerScratchRelease(void (*release)());

}  // namespace brevanto::picture
