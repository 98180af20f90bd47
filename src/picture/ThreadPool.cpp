/*
 * Splits a loop into pieces that the calling thread and the workers claim from a shared counter,
 * the caller returning once the last piece has ended. Jobs wait in a list guarded by the pool's
 * mutex, while their pieces are claimed through an atomic without it. The same workers also answer
 * release rounds, which run the registered functions on the caller and on the workers, and which a
 * worker takes before any new job.
 */
#include "picture/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace brevanto::picture {

namespace {

// Set while this thread runs pieces, so that a nested parallelFor runs inline instead of queuing
// another job.
thread_local bool tInsidePiece = false;

std::mutex& releasesMutex() {
  static std::mutex m;
  return m;
}
std::vector<void (*)()>& releases() {
  static std::vector<void (*)()> r;
  return r;
}

void runScratchReleases() {
  std::vector<void (*)()> all;
  {
    std::lock_guard lock(releasesMutex());
    // Copied so that the functions run without the lock: one of them may register another without
    // deadlock.
    all = releases();
  }
  for (auto* release : all) release();
}

}  // namespace

// Lives on the stack of parallelFor, so no worker may touch it once that call returns.
struct ThreadPool::Job {
  const std::function<void(int, int)>* body = nullptr;
  int count = 0;
  int pieceSize = 1;
  int pieces = 0;
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  int active = 0;  // workers inside runPieces, guarded by the pool's mutex
  // The first failure of a piece, thrown on the caller's thread once every piece
  // has ended; the pieces not yet started are skipped.
  std::mutex failureMutex;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
};

ThreadPool::ThreadPool(int threads) {
  // Counts from 1 because the calling thread works too: 4 threads means 3 workers.
  for (int i = 1; i < std::max(1, threads); ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

ThreadPool& ThreadPool::shared() {
  static ThreadPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  return pool;
}

void ThreadPool::runPieces(Job& job) {
  const bool outer = tInsidePiece;
  tInsidePiece = true;
  for (int p; (p = job.next.fetch_add(1)) < job.pieces;) {
    const int begin = p * job.pieceSize;
    try {
      if (!job.failed.load()) (*job.body)(begin, std::min(job.count, begin + job.pieceSize));
    } catch (...) {
      // On a worker an exception would end the process: it goes to the caller.
      std::lock_guard lock(job.failureMutex);
      if (!job.failure) job.failure = std::current_exception();
      job.failed.store(true);
    }
    // Failed and skipped pieces count as well, or the caller would wait forever.
    job.finished.fetch_add(1);
  }
  tInsidePiece = outer;
}

ThreadPool::Job* ThreadPool::jobWithPieces() const {
  for (Job* j : jobs_)
    if (j->next.load() < j->pieces) return j;
  return nullptr;
}

void registerScratchRelease(void (*release)()) {
  std::lock_guard lock(releasesMutex());
  releases().push_back(release);
}

void ThreadPool::releaseScratch() {
  std::unique_lock lock(mutex_);
  ++releases_;
  released_ = 0;
  wake_.notify_all();
  lock.unlock();
  runScratchReleases();
  lock.lock();
  const std::uint64_t mine = releases_;
  // Needs each worker to leave its current piece first, so a piece running on a worker must not
  // call this: it would wait for itself. A newer round resets the count and ends this wait early.
  done_.wait(lock, [&] { return releases_ != mine || released_ == static_cast<int>(workers_.size()); });
}

void ThreadPool::work() {
  std::uint64_t seen = 0;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      // Pieces are taken without the lock: keep the job the wait found, even if its
      // last pieces went meanwhile (runPieces then returns at once).
      wake_.wait(lock, [&] { return stopping_ || releases_ != seen || (job = jobWithPieces()) != nullptr; });
      if (stopping_) return;
      if (releases_ != seen) {
        seen = releases_;
        lock.unlock();
        runScratchReleases();
        lock.lock();
        // If a newer round has begun meanwhile, released_ belongs to that one, which this thread
        // has yet to answer.
        if (seen == releases_) ++released_;
        lock.unlock();
        done_.notify_all();
        continue;
      }
      // Raised under the same lock that found the job, so the caller cannot remove and destroy it
      // in between.
      ++job->active;
    }
    runPieces(*job);
    {
      std::lock_guard lock(mutex_);
      --job->active;
    }
    done_.notify_all();
  }
}

void ThreadPool::parallelFor(int count, int grain, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  grain = std::max(1, grain);
  const int threads = size();
  if (threads == 1 || tInsidePiece || count <= grain) {
    body(0, count);
    return;
  }
  Job job;
  job.body = &body;
  job.count = count;
  // Aims at about four pieces a thread, to even out uneven work: 1000 items on 8 threads with
  // grain 10 give 32 pieces of 32, the last one covering 992 to 1000.
  job.pieceSize = std::max(grain, (count + threads * 4 - 1) / (threads * 4));
  job.pieces = (count + job.pieceSize - 1) / job.pieceSize;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(&job);
  }
  wake_.notify_all();
  runPieces(job);
  std::unique_lock lock(mutex_);
  // Finished pieces alone are not enough: a worker may still be about to read job.next, so active
  // must reach 0 too.
  done_.wait(lock, [&] { return job.finished.load() == job.pieces && job.active == 0; });
  jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
  lock.unlock();
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace brevanto::picture
