#pragma once
// This process's resident memory as /proc tells it, for benchmarks that report how
// far a piece of work raises it.

#include <fstream>
#include <string>

namespace bench {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it is not there.
inline long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Resets the peak resident size (VmHWM) to the current one.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
