#pragma once
// What the benchmarks that run other programs beside ours share: processor time
// (ours, or the programs we waited for) and the median of repeated runs.

#include <algorithm>
#include <vector>

#include <sys/resource.h>

namespace brevanto::bench {

// Processor seconds used so far by this process (RUSAGE_SELF), or by the programs
// it waited for (RUSAGE_CHILDREN), all threads.
inline double processorSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace brevanto::bench
