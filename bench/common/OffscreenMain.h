#pragma once
// The main() of a benchmark of views: the registered benchmarks run on Qt's
// offscreen platform; `beforeExit` lets go of what must die before the application.
#include <functional>

#include <benchmark/benchmark.h>
#include <QApplication>

namespace brevanto::bench {

inline int runOffscreenBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {}) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (beforeExit) beforeExit();
  return 0;
}

}  // namespace brevanto::bench
