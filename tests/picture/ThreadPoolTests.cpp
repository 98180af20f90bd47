// The engine's pool when several renders run their jobs at once.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace brevanto::picture
