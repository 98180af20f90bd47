// What one short command costs from spawn to exit: `brevanto info` on the example
// project, beside the programs a person would use instead to look into a file (a
// JSON reader on the manifest, ffprobe on a short movie), and beside the whole
// program answering the same command (what every command paid before the front
// answered the read-only ones). The sides run in turn, each in a process of its
// own; processor time (user and system) and peak resident size come from the
// kernel's accounting of the waited-for process. The target is under 30 ms of
// processor time for `brevanto info`. Then `brevanto data query` on a dataset of
// 250,000 rows beside the sqlite3 shell running the same statement on its table
// (JSON out, as the command prints), and beside the whole program answering it.
// Last, commands that draw nothing beside `brevanto info`: the whole program's
// --version (what every command paid while the whole program answered it), and
// through the front its --version and `brevanto llm show`, which the front now
// answers itself. The target is within twice the time of `info`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// The sides' figures under `names`, the first side's median wall time as the
// iteration's.
void report(benchmark::State& state, const std::vector<std::vector<bench::Run>>& runs, const char* const* names) {
  for (std::size_t s = 0; s < runs.size(); ++s) {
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
}

// The commands in turn, each in a process of its own, `rounds` times; their figures
// under `names` and the machine's load.
void sideBySide(benchmark::State& state, const std::vector<std::vector<std::string>>& commands,
                const char* const* names, int rounds) {
  std::vector<std::function<bench::Run()>> sides;
  for (const auto& c : commands) sides.push_back([&c] { return runProgram(c); });
  std::vector<double> loads;
  const auto runs = bench::interleaved(bench::rounds(rounds), sides, &loads);
  report(state, runs, names);
  state.counters["load"] = bench::median(loads);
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
  for (auto _ : state) sideBySide(state, commands, names, 20);
}

BENCHMARK(BM_InfoStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DataQuery(benchmark::State& state) {
  brevanto::testing::ScratchFolder scratch;
  const fs::path csv = scratch / "sales.csv";
  {
    std::ofstream out(csv);
    out << "Region,Customer,Sales,Units,Day\n";
    const char* regions[] = {"North", "South", "East", "West", "Centre", "Coast", "Hills", "Islands"};
    for (int row = 0; row < 250'000; ++row)
      out << regions[(row * 7) % 8] << ",customer " << row % 50'000 << "," << (row * 37) % 5000 << "."
          << (row % 100) / 10 << row % 10 << "," << row % 40 << ",2024-" << 1 + row % 12 / 10 << row % 12 % 10 << "-1"
          << row % 9 << "\n";
  }
  const std::string data = (scratch / "data").string();
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  brevanto::testing::runTool({BV_PROGRAM, "data", "add", csv.string(), "--name", "sales"});
  const fs::path table = fs::path(data) / "Brevanto" / "Data";
  fs::path sqlite;
  for (const auto& entry : fs::directory_iterator(table))
    if (fs::exists(entry.path() / "data.sqlite")) sqlite = entry.path() / "data.sqlite";
  if (sqlite.empty()) throw std::runtime_error("the dataset was not added");
  const std::string sum = "SELECT region, sum(sales) AS total FROM data GROUP BY region ORDER BY total DESC";
  const fs::path whole = fs::path(BV_PROGRAM).parent_path() / "brevanto-full";
  const std::vector<std::vector<std::string>> commands{
      {BV_PROGRAM, "data", "query", "sales", sum},
      {"sqlite3", "-json", sqlite.string(), sum},
      {whole.string(), "data", "query", "sales", sum},
  };
  const char* names[] = {"data_query", "sqlite3", "whole_program_data_query"};
  for (auto _ : state) sideBySide(state, commands, names, 15);
  ::unsetenv("XDG_DATA_HOME");
}

BENCHMARK(BM_DataQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WholeProgramStart(benchmark::State& state) {
  brevanto::testing::ScratchFolder scratch;
  // A person of its own: no settings, no keys.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = (scratch / name).string();
    fs::create_directories(folder);
    ::setenv(name, folder.c_str(), 1);
  }
  const fs::path whole = fs::path(BV_PROGRAM).parent_path() / "brevanto-full";
  const std::vector<std::vector<std::string>> commands{
      {whole.string(), "--version"},
      {BV_PROGRAM, "--version"},
      {BV_PROGRAM, "llm", "show"},
      {BV_PROGRAM, "info", kDemo},
  };
  const char* names[] = {"whole_program_version", "version", "llm_show", "info"};
  for (auto _ : state) sideBySide(state, commands, names, 20);
}

// Measured side by side, 30 runs in turn under a load of ~20 (medians): with the web
// engine linked, --version 109 ms wall, 108 ms processor, 109 MiB peak, `llm show`
// 110 ms, 110 MiB; without it 86 ms, 86 ms, 81 MiB and 88 ms, 83 MiB; `info` 7 ms, 11 MiB.
// Since the front answers `llm show` and --version itself, both take about what
// `info` takes.
BENCHMARK(BM_WholeProgramStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
