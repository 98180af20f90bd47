#pragma once
// What the benchmarks that run other programs beside ours share: processor time
// (ours, or the programs we waited for), the median of repeated runs, the machine's
// load, and comparisons whose sides run in turn, each in a process of its own.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevanto::bench {

// Processor seconds used so far by this process (RUSAGE_SELF), or by the programs
// it waited for (RUSAGE_CHILDREN), all threads.
inline double processorSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// `env` and the variables that give a program run beside ours a home, settings,
// data and caches of its own under `home`, on the offscreen platform: the start of
// a command line.
inline std::vector<std::string> ownHome(const std::filesystem::path& home) {
  return {"env",
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "QT_QPA_PLATFORM=offscreen"};
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The one-minute load average; -1 when it cannot be read. Other work on the machine
// slows every side of a comparison: it is reported beside the figures.
inline double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

// The rounds of a comparison: BV_BENCH_ROUNDS when set to a positive number, else `fallback`.
inline int rounds(int fallback) {
  const char* set = std::getenv("BV_BENCH_ROUNDS");
  const int n = set != nullptr ? std::atoi(set) : 0;
  return n > 0 ? n : fallback;
}

// The length of a benchmark's made-up take: BV_BENCH_MINUTES when set to a positive
// number, else `fallback`.
inline int minutes(int fallback) {
  const char* set = std::getenv("BV_BENCH_MINUTES");
  const int n = set != nullptr ? std::atoi(set) : 0;
  return n > 0 ? n : fallback;
}

// One run of one side: its wall time, processor time and peak resident size.
struct Run {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
  std::string output;  // what the run reported
};

// Runs `work` in a child process of its own, so that its peak memory is its own and
// what one side leaves behind (caches, a grown heap) never helps or hurts the next.
// The child's returned text comes back in Run::output. A child that fails gives an
// empty output and its exit status in `status`.
inline Run inChild(const std::function<std::string()>& work, int* status = nullptr) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    int code = 0;
    try {
      const std::string out = work();
      for (std::size_t at = 0; at < out.size();) {
        const auto n = ::write(channel[1], out.data() + at, out.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    } catch (...) {
      code = 1;
    }
    ::close(channel[1]);
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(channel[1]);
  Run run;
  char buffer[65536];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int waited = 0;
  rusage usage{};
  ::wait4(pid, &waited, 0, &usage);
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (status != nullptr) *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128;
  return run;
}

// One figure of every run of a side.
inline std::vector<double> figures(const std::vector<Run>& runs, double Run::*figure) {
  std::vector<double> out;
  for (const auto& r : runs) out.push_back(r.*figure);
  return out;
}

// Our side (runs[0]) against one other program's (runs[1]), as interleaved() gave
// them: the best and the median of each (the other's counters named after
// `other`: "ffmpeg_best_s"), their ratio, our side's peak resident size and the
// load average.
template <class State>
void reportPairedRuns(State& state, const std::vector<std::vector<Run>>& runs, const std::vector<double>& loads,
                      const std::string& other) {
  const auto ourTimes = figures(runs[0], &Run::wallSeconds);
  const auto theirTimes = figures(runs[1], &Run::wallSeconds);
  state.SetIterationTime(median(ourTimes));
  state.counters["ours_best_s"] = minimum(ourTimes);
  state.counters["ours_median_s"] = median(ourTimes);
  state.counters[other + "_best_s"] = minimum(theirTimes);
  state.counters[other + "_median_s"] = median(theirTimes);
  state.counters["ratio_median"] = median(ourTimes) / median(theirTimes);
  state.counters["peak_MiB"] = median(figures(runs[0], &Run::peakMiB));
  state.counters["load"] = median(loads);
}

// Every side once a round, in turn (A, B, A, B, ...), so that a change in the
// machine's load falls on each side alike. runs[side][round]; the load average
// before each round goes to `loads`.
inline std::vector<std::vector<Run>> interleaved(int roundCount, const std::vector<std::function<Run()>>& sides,
                                                 std::vector<double>* loads = nullptr) {
  std::vector<std::vector<Run>> runs(sides.size());
  for (int r = 0; r < roundCount; ++r) {
    if (loads != nullptr) loads->push_back(loadAverage());
    for (std::size_t s = 0; s < sides.size(); ++s) runs[s].push_back(sides[s]());
  }
  return runs;
}

// The figures of a take read by ours and by the reference, side by side: the
// take's length, the best and median of each side, ours against real time and
// against the reference. The state is a benchmark's (template, so this header
// needs no benchmark library).
template <class State>
void reportAgainstReference(State& state, double takeSeconds, const std::vector<double>& mine,
                            const std::vector<double>& theirs) {
  state.SetIterationTime(median(mine));
  state.counters["take_s"] = takeSeconds;
  state.counters["ours_best_s"] = minimum(mine);
  state.counters["ours_median_s"] = median(mine);
  state.counters["realtime_x"] = takeSeconds / median(mine);
  state.counters["reference_best_s"] = minimum(theirs);
  state.counters["reference_median_s"] = median(theirs);
  state.counters["ours_per_reference"] = median(mine) / median(theirs);
}

// One run of a program to its end, its output to /dev/null: wall seconds and peak
// resident size. A program that cannot start or fails throws.
struct ProgramRun {
  double seconds = 0;
  double peakMB = 0;
  double cpuSeconds = 0;  // user and system time of the program and the children it waited for
};

inline ProgramRun runProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("could not start " + args[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ProgramRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMB = static_cast<double>(usage.ru_maxrss) / 1024;
  const auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return run;
}

// A program's run as one side of a comparison: its wall time and peak resident size.
inline Run programSide(const std::vector<std::string>& args) {
  const ProgramRun p = runProgram(args);
  Run out;
  out.wallSeconds = p.seconds;
  out.peakMiB = p.peakMB;
  return out;
}

}  // namespace brevanto::bench
