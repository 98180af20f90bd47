// The engine's pool when several renders run their jobs at once.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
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

}  // namespace
}  // namespace brevanto::picture
