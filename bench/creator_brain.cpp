// brain.json with 5,000 takes and 500 signals: loading it, and recording one signal
// (the file loaded under its lock, the signal added, the learned sentences made
// anew and the whole file written atomically), each beside reading and parsing the
// same file with the JSON library alone, and beside parsing it, writing it out and
// saving it atomically with that library (the least any writer of the whole file
// does). The sides run in turn, BV_BENCH_ROUNDS rounds (15 unless set), reporting
// the best and the median with the load average and the ratios of the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Timing.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/CreatorBrain.h"
#include "model/project/Manifest.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kTakes = 5000;
constexpr int kSignals = 500;

// Function statics build each path once, on first use; the three files' helpers all lead back to
// this folder.
const fs::path& folder() {
  static const fs::path f = fs::path(BV_BINARY_DIR) / "bench-creator-brain";
  return f;
}
const fs::path& brainFile() {
  static const fs::path f = folder() / "brain.json";
  return f;
}
const fs::path& copyFile() {
  static const fs::path f = folder() / "copy.json";
  return f;
}

// Hour i after a fixed instant, so stamp(1) is 3,600 seconds past stamp(0). Using no clock keeps
// the file's bytes the same from run to run.
std::string stamp(int i) {
  return encodeInternetDate(std::chrono::sys_seconds(std::chrono::seconds(1'750'000'000 + i * 3600)));
}

// The full brain, written anew before every round so each side starts alike.
void writeBrain() {
  // The lambda runs once, on the first call; later calls only write the same bytes again. Each
  // side calls this before starting its clock, so neither the building nor this write is timed.
  static const std::string bytes = [] {
    static const char* topics[] = {"espresso", "grinders", "travel", "editing", "timeline", "lighting", "audio",
                                   "cameras",  "review",   "launch", "coding",  "python",   "design",   "color"};
    static const char* kinds[] = {"tutorial", "demo", "talk", "review", "update", "pitch", "other"};
    CreatorBrain brain;
    for (int i = 0; i < kTakes; ++i) {
      CreatorBrain::Take t;
      t.id = "/home/person/Videos/Brevanto/Take " + std::to_string(i) + ".brevn";
      t.name = "Take " + std::to_string(i);
      t.recordedAt = stamp(i);
      t.indexedAt = stamp(i + 1);
      // Lengths go from 30.5 to 929.5 seconds and repeat after 900 takes.
      t.seconds = 30.5 + i % 900;
      t.summary = "A walk through the " + std::string(topics[i % 14]) +
                  " setup for people who make videos at home, with the mistakes to avoid and what to buy first.";
      // Steps of 3 round 14 topics give five different ones per take: take 0 gets indexes 0, 3, 6,
      // 9 and 12, take 5 gets 5, 8, 11, 0 and 3.
      for (int k = 0; k < 5; ++k) t.topics.emplace_back(topics[(i + k * 3) % 14]);
      // Every third take, starting with take 0, keeps its kind unset, so the file holds both
      // forms.
      if (i % 3 != 0) t.kind = kinds[i % 7];
      brain.takes.push_back(std::move(t));
    }
    // Kind turns on 2 and value on 3, so all four pairings occur within six signals: 0 is
    // modelKept with Claude, 1 instantPicked with Tight, 2 modelKept with Tight, 3 instantPicked
    // with Claude.
    for (int i = 0; i < kSignals; ++i)
      brain.choiceSignals.push_back(
          {i % 2 ? CreatorBrain::Signal::Kind::instantPicked : CreatorBrain::Signal::Kind::modelKept,
           i % 3 ? "Tight" : "Claude", "/home/person/Videos/Brevanto/Take " + std::to_string(i) + ".brevn", stamp(i)});
    // Worked out from the signals, so it has to come after the loop that adds them.
    brain.learned = CreatorBrain::learnedLines(brain.choiceSignals);
    brain.insights = {"Short intros keep people watching.", "Tutorials do better than talks."};
    brain.runLog = {"Indexed 5000 takes."};
    return dumpPretty(brain.toJson());
  }();
  fs::create_directories(folder());
  writeFileAtomically(brainFile(), bytes);
}

// Returns seconds, the unit of wallSeconds; the counters multiply by 1000 for milliseconds.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bench::Run load() {
  writeBrain();
  const auto start = Clock::now();
  const auto brain = CreatorBrain::load(brainFile());
  bench::Run run;
  run.wallSeconds = since(start);
  // Checked after the clock has stopped. A load that came back short would otherwise pass for a
  // fast one.
  if (brain.takes.size() != kTakes) throw std::runtime_error("the brain did not load");
  return run;
}

// Because the file is put back first, each round records into the same 500 signals rather than
// into a file that grows by one a round.
bench::Run recordSignal() {
  writeBrain();
  const auto start = Clock::now();
  CreatorBrain::recordSignal(brainFile(), CreatorBrain::Signal::Kind::instantPicked, "Tight",
                             fs::path("/home/person/Videos/Brevanto/New.brevn"));
  bench::Run run;
  run.wallSeconds = since(start);
  return run;
}

// Reading the file is inside the timed part, since load() is also handed only a path.
bench::Run parseAlone() {
  writeBrain();
  const auto start = Clock::now();
  const auto parsed = nlohmann::json::parse(readFile(brainFile()));
  bench::Run run;
  run.wallSeconds = since(start);
  if (parsed["takes"].size() != kTakes) throw std::runtime_error("the parse missed takes");
  return run;
}

bench::Run parseAndWriteAlone() {
  writeBrain();
  const auto start = Clock::now();
  auto parsed = nlohmann::json::parse(readFile(brainFile()));
  parsed["signals"].push_back({{"kind", "instantPicked"}, {"value", "Tight"}, {"at", stamp(0)}});
  // Saved to copy.json, so this side leaves brain.json as it was written.
  writeFileAtomically(copyFile(), parsed.dump(2));
  bench::Run run;
  run.wallSeconds = since(start);
  return run;
}

void BM_BrainWith5000TakesAnd500Signals(benchmark::State& state) {
  writeBrain();
  for (auto _ : state) {
    std::vector<double> loads;
    // The order of this list fixes what runs[0] to runs[3] mean below; a side added or moved here
    // needs the indexes changed too. The call also fills loads, which the last counter reports.
    const auto runs =
        bench::interleaved(bench::rounds(15), {load, recordSignal, parseAlone, parseAndWriteAlone}, &loads);
    const auto loaded = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto recorded = bench::figures(runs[1], &bench::Run::wallSeconds);
    const auto parsed = bench::figures(runs[2], &bench::Run::wallSeconds);
    const auto rewritten = bench::figures(runs[3], &bench::Run::wallSeconds);
    // The benchmark's own time column is therefore the median load alone; the other three sides
    // show up only as counters.
    state.SetIterationTime(bench::median(loaded));
    state.counters["file_MB"] = static_cast<double>(fs::file_size(brainFile())) / 1e6;
    state.counters["load_best_ms"] = bench::minimum(loaded) * 1000;
    state.counters["load_median_ms"] = bench::median(loaded) * 1000;
    state.counters["signal_best_ms"] = bench::minimum(recorded) * 1000;
    state.counters["signal_median_ms"] = bench::median(recorded) * 1000;
    state.counters["json_parse_median_ms"] = bench::median(parsed) * 1000;
    state.counters["json_rewrite_median_ms"] = bench::median(rewritten) * 1000;
    // Above 1 means slower than the plain library: a load of 60 ms beside a parse of 40 ms gives
    // 1.5.
    state.counters["load_per_parse"] = bench::median(loaded) / bench::median(parsed);
    state.counters["signal_per_parse"] = bench::median(recorded) / bench::median(parsed);
    state.counters["signal_per_rewrite"] = bench::median(recorded) / bench::median(rewritten);
    state.counters["load"] = bench::median(loads);
  }
}
// One iteration is enough because it already holds all the rounds, and manual time makes the
// library take the value set above instead of the length of the whole loop.
BENCHMARK(BM_BrainWith5000TakesAnd500Signals)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
