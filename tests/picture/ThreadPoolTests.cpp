// The engine's pool when several renders run their jobs at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "picture/ThreadPool.h"

namespace brevanto::picture {
namespace {

TEST(ThreadPool, JobsOfSeveralCallersRunSideBySideAndEachSeesAllItsPieces) {
  ThreadPool pool(4);
  constexpr int kCallers = 3, kRounds = 200, kCount = 997;
  std::vector<long> sums(kCallers, 0);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        std::atomic<long> sum{0};
        pool.parallelFor(kCount, 3, [&](int begin, int end) {
          for (int i = begin; i < end; ++i) sum += i;
          // A job started inside a piece runs there, whole.
          std::atomic<int> inner{0};
          pool.parallelFor(10, 1, [&](int b, int e) { inner += e - b; });
          EXPECT_EQ(inner.load(), 10);
        });
        sums[c] += sum.load();
      }
    });
  for (auto& t : callers) t.join();
  for (long s : sums) EXPECT_EQ(s, static_cast<long>(kRounds) * kCount * (kCount - 1) / 2);
}

// A piece that throws on a worker once ended the process: the first failure comes
// out of parallelFor on the caller's thread, after every piece has ended.
TEST(ThreadPool, AFailingPieceIsThrownToTheCaller) {
  ThreadPool pool(4);
  for (int round = 0; round < 50; ++round)
    EXPECT_THROW(pool.parallelFor(1000, 1,
                                  [&](int begin, int end) {
                                    if (begin <= 500 + round && 500 + round < end) throw std::bad_alloc();
                                  }),
                 std::bad_alloc);
  std::atomic<long> sum{0};
  pool.parallelFor(100, 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) sum += i;
  });
  EXPECT_EQ(sum.load(), 4950) << "the pool goes on";
}

std::mutex gReleasedMutex;
std::set<std::thread::id> gReleasedOn;

TEST(ThreadPool, ReleasingScratchRunsOnEveryThreadAndThePoolGoesOn) {
  static const bool registered = [] {
    registerScratchRelease([] {
      std::lock_guard lock(gReleasedMutex);
      gReleasedOn.insert(std::this_thread::get_id());
    });
    return true;
  }();
  ASSERT_TRUE(registered);
  ThreadPool pool(4);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      std::lock_guard lock(gReleasedMutex);
      gReleasedOn.clear();
    }
    pool.releaseScratch();
    std::lock_guard lock(gReleasedMutex);
    // Three workers and the caller (the shared pool's workers may add theirs only
    // when it releases).
    EXPECT_EQ(gReleasedOn.size(), 4u);
    EXPECT_TRUE(gReleasedOn.count(std::this_thread::get_id()));
  }
  std::atomic<int> sum{0};
  pool.parallelFor(100, 1, [&](int b, int e) {
    for (int i = b; i < e; ++i) sum += i;
  });
  EXPECT_EQ(sum.load(), 4950);
}

}  // namespace
}  // namespace brevanto::picture
