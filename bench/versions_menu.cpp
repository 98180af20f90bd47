// The Versions menu's reading of a project's saved versions: 50 versions of a
// 5,000-segment edit, read by EditVersion::list (on a worker, as the menu does),
// beside reading the same files and parsing them with the JSON library alone; and
// the main thread's share when the list lands: each version's submenu title and
// summary line. The list should cost at most 1.5 times the parse, and the main
// thread's share stay far under a 16 ms frame.
//
// Measured (5 repetitions, min / median, on a shared machine at load 59 to 66):
//   EditVersion::list of the 50 files       897 / 1083 ms (processor 619 / 694 ms)
//   reading and parsing them with the JSON  651 / 1010 ms (processor 602 / 617 ms)
//   library alone
//   the main thread's share                 2.4 / 2.7 ms
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Synthetic.h"
#include "editor/VersionsMenuModel.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditVersion.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

constexpr int kVersions = 50;
constexpr int kSegments = 5000;

struct Bundle {
  testing::ScratchFolder folder;
  fs::path url = folder.path() / "Long.brevn";
  Bundle() {
    for (int v = 0; v < kVersions; ++v) {
      EditDocument d;
      d.timeline = bench::cutTake(
          kSegments, [v](int i) { return 1200 + ((i + v) % 9) * 137.25; }, 250.5 + v,
          [](Timeline::Segment& s, int i) { s.speed = i % 7 == 0 ? 1.25 : 1; });
      EditVersion::save(d, "Version " + std::to_string(v + 1), url, std::nullopt,
                        EditVersion::Date{std::chrono::seconds(1772716029 + v)});
    }
  }
};

const Bundle& bundle() {
  static const Bundle b;
  return b;
}

void Versions_List(benchmark::State& state) {
  const auto& b = bundle();
  std::size_t count = 0;
  for (auto _ : state) {
    auto versions = EditVersion::list(b.url);
    count = versions.size();
    benchmark::DoNotOptimize(versions);
  }
  state.counters["versions"] = static_cast<double>(count);
}

void Versions_JsonLibraryReadingAndParsing(benchmark::State& state) {
  const auto& b = bundle();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(b.url / "versions")) files.push_back(entry.path());
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& file : files) {
      const std::string text = readFile(file);
      bytes += text.size();
      benchmark::DoNotOptimize(Json::parse(text));
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// What the main thread does with a freshly read list: every title and summary line.
void Versions_MainThreadShare(benchmark::State& state) {
  const auto versions = EditVersion::list(bundle().url);
  for (auto _ : state) {
    std::size_t length = 0;
    for (const auto& v : versions) {
      length += (v.name + " \u2014 " + VersionsMenuModel::mediumDateShortTime(v.createdAt)).size();
      length += v.summary().size();
    }
    benchmark::DoNotOptimize(length);
  }
}

BENCHMARK(Versions_List)->Unit(benchmark::kMillisecond);
BENCHMARK(Versions_JsonLibraryReadingAndParsing)->Unit(benchmark::kMillisecond);
BENCHMARK(Versions_MainThreadShare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
