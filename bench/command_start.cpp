// What one short command costs from spawn to exit: `brevanto info` on the example
// project, beside the programs a person would use instead to look into a file (a
// JSON reader on the manifest, ffprobe on a short movie), and beside the whole
// program answering the same command (what every command paid before the front
// answered the read-only ones). The sides run in turn, each in a process of its
// own; processor time (user and system) and peak resident size come from the
// kernel's accounting of the waited-for process. The target is under 30 ms of
// processor time for `brevanto info`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Timing.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
namespace bench = brevanto::bench;

const std::string kDemo = BV_SOURCE_DIR "/examples/demo.brevn";

// One run of a program with its output thrown away.
bench::Run runProgram(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  bench::Run run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(command[0] + " failed with status " + std::to_string(status));
  return run;
}

void BM_InfoStart(benchmark::State& state) {
  brevanto::testing::ScratchFolder scratch;
  const fs::path movie = scratch / "short.mov";
  brevanto::testing::runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-t", "2",
                              "-c:v", "libx264", "-preset", "ultrafast", movie.string()});
  const fs::path whole = fs::path(BV_PROGRAM).parent_path() / "brevanto-full";
  const std::vector<std::vector<std::string>> commands{
      {BV_PROGRAM, "info", kDemo},
      {"jq", ".", kDemo + "/manifest.json"},
      {"ffprobe", "-v", "quiet", "-show_format", "-show_streams", movie.string()},
      {whole.string(), "info", kDemo},
  };
  const char* names[] = {"info", "jq", "ffprobe", "whole_program_info"};
  for (auto _ : state) {
    std::vector<std::function<bench::Run()>> sides;
    for (const auto& c : commands) sides.push_back([&c] { return runProgram(c); });
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(20), sides, &loads);
    for (std::size_t s = 0; s < commands.size(); ++s) {
      const auto cpu = bench::figures(runs[s], &bench::Run::cpuSeconds);
      const auto wall = bench::figures(runs[s], &bench::Run::wallSeconds);
      const auto peak = bench::figures(runs[s], &bench::Run::peakMiB);
      const std::string n = names[s];
      state.counters[n + "_cpu_min_ms"] = 1000 * bench::minimum(cpu);
      state.counters[n + "_cpu_median_ms"] = 1000 * bench::median(cpu);
      state.counters[n + "_wall_min_ms"] = 1000 * bench::minimum(wall);
      state.counters[n + "_wall_median_ms"] = 1000 * bench::median(wall);
      state.counters[n + "_peak_MiB"] = bench::median(peak);
      if (s == 0) state.SetIterationTime(bench::median(wall));
    }
    state.counters["load"] = bench::median(loads);
  }
}

BENCHMARK(BM_InfoStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
