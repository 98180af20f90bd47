// Shoot::loadAll of 100, 500 and 2,000 plan files of 50 shots each, beside reading
// and parsing the same files with the JSON library alone (the least any listing of
// the folder does). The sides run in turn, BV_BENCH_ROUNDS rounds (9 unless set),
// reporting the medians with the load average and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ShootPlans.h"
#include "Timing.h"
#include "director/Shoot.h"
#include "foundation/Files.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kShots = bench::kShootShots;

fs::path folder(int count) { return fs::path(BV_BINARY_DIR) / ("bench-shoot-store-" + std::to_string(count)); }

// A filmed plan with aerials, each a second later than the one before.
Shoot plan(int n) {
  Shoot shoot = bench::filmedPlan(n, "own");
  shoot.updated += std::chrono::seconds(n);
  return shoot;
}

void writeFolder(int count) {
  const auto f = folder(count);
  if (fs::exists(f) && static_cast<int>(std::distance(fs::directory_iterator(f), fs::directory_iterator())) == count)
    return;
  fs::remove_all(f);
  fs::create_directories(f);
  for (int i = 0; i < count; ++i) {
    const Shoot s = plan(i);
    writeFileAtomically(Shoot::fileURL(s.id, f), s.encoded());
  }
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <int Count>
bench::Run loadAll() {
  const auto start = Clock::now();
  const auto shoots = Shoot::loadAll(folder(Count));
  bench::Run run;
  run.wallSeconds = since(start);
  if (static_cast<int>(shoots.size()) != Count) throw std::runtime_error("the folder did not load");
  return run;
}

template <int Count>
bench::Run parseAlone() {
  const auto start = Clock::now();
  std::size_t shots = 0;
  for (const auto& entry : fs::directory_iterator(folder(Count)))
    if (entry.path().extension() == ".json") shots += nlohmann::json::parse(readFile(entry.path()))["shots"].size();
  bench::Run run;
  run.wallSeconds = since(start);
  if (shots != static_cast<std::size_t>(Count) * kShots) throw std::runtime_error("the parse missed shots");
  return run;
}

template <int Count>
void BM_LoadAll(benchmark::State& state) {
  writeFolder(Count);
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(9), {loadAll<Count>, parseAlone<Count>}, &loads);
    const auto loaded = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto parsed = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(loaded));
    state.counters["files"] = Count;
    state.counters["loadAll_median_ms"] = bench::median(loaded) * 1000;
    state.counters["json_parse_median_ms"] = bench::median(parsed) * 1000;
    state.counters["loadAll_per_parse"] = bench::median(loaded) / bench::median(parsed);
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_LoadAll<100>)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadAll<500>)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadAll<2000>)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
