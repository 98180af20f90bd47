#pragma once
// OpenBLAS starts its pool of threads when it is loaded, and only the environment
// stops that: a benchmark that measures one core calls this first in main(), which
// runs the program again with one thread asked for.

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace brevanto::bench {

inline void restartWithOneBlasThread(char** argv) {
  if (const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
      threads == nullptr || std::string_view(threads) != "1") {
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    ::execv("/proc/self/exe", argv);
  }
}

}  // namespace brevanto::bench
