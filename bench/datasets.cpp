// Datasets beside the sqlite3 shell, each side in a process of its own, in turn: a
// 200 MB CSV added as a dataset (parsing, typing, profiling and writing the table)
// beside `.import --csv` of the same file; then, on a dataset of 1,000,000 rows, the
// insight pass beside sqlite3 running the same statements, and the row guard's three
// statements beside sqlite3 running them, and one chart resolved (its query built,
// run and read into what it draws) beside sqlite3 running the chart's statement. The
// files are made in the build folder on first run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Timing.h"
#include "datasets/DataLibrary.h"
#include "datasets/SQLShape.h"
#include "insights/Insight.h"
#include "tools/DataCharts.h"

namespace {

namespace fs = std::filesystem;
using brevanto::bench::Run;

// Everything made on disk sits under this folder and outlives a run. The child processes share no
// memory with each other, so they meet through the dataset library here, which each one opens by
// the same path.
const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data" / "datasets";
const fs::path kBig = kData / "sales-200MB.csv";
const fs::path kMillion = kData / "sales-1M.csv";
const char* const kGuarded = "SELECT region, sum(sales_usd) AS total FROM data GROUP BY region ORDER BY total DESC";

// Writes rows until either limit is reached. A file already there is kept as it is, whatever its
// size or contents, so a change to the row format only shows once the old file is deleted.
void writeCsv(const fs::path& file, std::uintmax_t largestBytes, long largestRows) {
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) return;
  fs::create_directories(file.parent_path());
  // The fixed seed lets the same build make the same rows again, which keeps figures comparable
  // after the folder is cleared.
  std::mt19937_64 rng(7);
  const char* regions[] = {"North", "South", "East", "West", "Centre", "Coast", "Hills", "Islands"};
  std::ofstream out(file);
  out << "Region,Customer,Sales (USD),Units,Day\n";
  // The header is 38 bytes, so the count starts slightly high and the finished file can't pass the
  // limit.
  std::uintmax_t bytes = 40;
  char line[160];
  for (long row = 0; row < largestRows; ++row) {
    // Sales are quoted and carry a dollar sign, so the column can't be read as a bare number.
    // Customers repeat after 50,000 rows, and days stop at 28 so that each month has them all. The
    // longest possible line is 48 characters, well inside the buffer, so n is the full length.
    const int n = std::snprintf(line, sizeof line, "%s,customer %ld,\"$%llu.%02llu\",%llu,2024-%02llu-%02llu\n",
                                regions[rng() % 8], row % 50000, (unsigned long long)(rng() % 5000),
                                (unsigned long long)(rng() % 100), (unsigned long long)(rng() % 40),
                                (unsigned long long)(1 + rng() % 12), (unsigned long long)(1 + rng() % 28));
    // Checked before writing, so the file ends on a whole row.
    if (bytes + std::uintmax_t(n) > largestBytes) break;
    out.write(line, n);
    bytes += std::uintmax_t(n);
  }
}

// Clears the folder first so that each round adds to an empty library. The row count goes back as
// text because the work happens in another process.
Run addOurs(const fs::path& csv, const fs::path& folder) {
  return brevanto::bench::inChild([csv, folder] {
    fs::remove_all(folder);
    brevanto::DataLibrary library(folder);
    const brevanto::Dataset d = library.addFile(csv);
    return std::to_string(d.rowCount);
  });
}

// The database is removed beforehand because .import takes column names from the header only when
// it creates the table; into an existing one, the header would go in as data and the rows would
// pile up.
Run importShell(const fs::path& csv) {
  const fs::path db = kData / "shell.sqlite";
  fs::remove(db);
  Run run = brevanto::bench::programSide({"sqlite3", db.string(), ".import --csv " + csv.string() + " data"});
  fs::remove(db);
  return run;
}

// The dataset of a million rows, added once and kept.
brevanto::Dataset millionRows() {
  brevanto::DataLibrary library(kData / "library");
  // The name is the stem of kMillion, so renaming that file means changing it here too.
  if (auto found = library.find("sales-1M")) return *found;
  return library.addFile(kMillion);
}

std::vector<std::string> insightStatements;

// Runs the pass with a callback that notes each statement before running it. The output is those
// statements rather than the insights, so that the shell can be given exactly the same work.
Run insightsOurs(const brevanto::Dataset& d) {
  return brevanto::bench::inChild([d] {
    brevanto::DataLibrary library(kData / "library");
    std::vector<std::string> sql;
    const auto found = brevanto::Insight::compute(d, 8, [&](const std::string& text) {
      sql.push_back(text);
      return library.query(d, text, 100'000);
    });
    std::string joined;
    // The insight benchmark splits the output at this same separator, so the two must change
    // together, and no statement may contain it.
    for (const std::string& s : sql) joined += s + ";\n";
    return joined;
  });
}

// Runs the statements in one sqlite3 process on the dataset's own table file, opened read-only so
// that the shell can't alter what later rounds measure. The results go to /dev/null, which leaves
// printing to a terminal out of the time.
Run statementsInShell(const brevanto::Dataset& d, const std::vector<std::string>& statements, const char* name) {
  const fs::path script = kData / name;
  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before sqlite3 reads it.
  std::ofstream(script) << [&] {
    std::string text = ".output /dev/null\n";
    for (const std::string& s : statements) text += s + ";\n";
    return text;
  }();
  const brevanto::DataLibrary library(kData / "library");
  return brevanto::bench::programSide(
      {"sqlite3", "-readonly", library.tableFile(d).string(), ".read " + script.string()});
}

Run guardOurs(const brevanto::Dataset& d) {
  return brevanto::bench::inChild([d] {
    const brevanto::DataLibrary library(kData / "library");
    return std::string(library.allowsQuery(d, kGuarded) ? "passes" : "refused");
  });
}

// Builds the shell's share of the guard comparison by hand: the query cut to one row, a count and
// minimum over the probe, and a count of the query's rows. They need to follow the guard's own
// statements for the comparison to hold.
std::vector<std::string> guardStatements() {
  const auto probe = brevanto::SQLShape::probe(kGuarded, {"region", "customer"});
  // Throws std::bad_variant_access if the probe gives something other than SQL text for this
  // query.
  const std::string text = std::get<std::string>(probe);
  return {std::string(kGuarded) + " LIMIT 1", "SELECT count(*), min(__n) FROM (" + text + ")",
          "SELECT count(*) FROM (" + std::string(kGuarded) + ")"};
}

// Median wall seconds for the two sides. The benchmarks fill these in and main prints them at the
// end; a pair stays at zero when its benchmark was filtered out.
struct Figures {
  double ours = 0, shell = 0;
};
Figures importFigures, insightFigures, guardFigures, chartFigures;

// Sales summed by region, largest first: the chart's SQL as its output.
Run chartOurs(const brevanto::Dataset& d) {
  // The spec names only the dataset and the two axes, so the rest comes from the defaults of
  // ChartSpec and the resolver. An empty output means that no query was reported.
  return brevanto::bench::inChild([d] {
    const brevanto::DataLibrary library(kData / "library");
    brevanto::ChartSpec spec;
    spec.dataset = d.id;
    spec.x = "region";
    spec.y = {"sales_usd"};
    const auto chart = brevanto::DataCharts::resolve(spec, library);
    return chart.sql.value_or("");
  });
}

void BM_ImportBesideTheShell(benchmark::State& state) {
  for (auto _ : state) {
    // Results come back in the order the sides are listed: runs[0] is ours, runs[1] the shell.
    const auto runs = brevanto::bench::interleaved(
        brevanto::bench::rounds(1), {[] { return addOurs(kBig, kData / "import"); }, [] { return importShell(kBig); }});
    importFigures = {brevanto::bench::median(brevanto::bench::figures(runs[0], &Run::wallSeconds)),
                     brevanto::bench::median(brevanto::bench::figures(runs[1], &Run::wallSeconds))};
    // With manual timing this is the time the library reports, so its own column shows our side
    // alone and the shell appears only as a counter.
    state.SetIterationTime(importFigures.ours);
    state.counters["ours_s"] = importFigures.ours;
    state.counters["sqlite3_s"] = importFigures.shell;
    state.counters["rows"] = std::atof(runs[0][0].output.c_str());
    state.counters["ours_peak_MiB"] = runs[0][0].peakMiB;
    fs::remove_all(kData / "import");
  }
}
BENCHMARK(BM_ImportBesideTheShell)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InsightsAndGuardOnAMillionRows(benchmark::State& state) {
  // Fetched outside the loop, so adding the dataset on a first run isn't counted.
  const brevanto::Dataset d = millionRows();
  for (auto _ : state) {
    // Our side has to finish first here, because its output supplies the statements the shell
    // runs. The guard's two sides have no such dependency and take turns.
    const auto pass = brevanto::bench::interleaved(brevanto::bench::rounds(3), {[&] { return insightsOurs(d); }});
    std::vector<std::string> statements;
    std::string text = pass[0][0].output;
    // Cuts off one statement at a time. From "SELECT 1;\nSELECT 2;\n" the separator is found at 8,
    // "SELECT 1" is kept and 10 characters are erased; the loop ends once no separator is left.
    for (std::size_t at = 0; (at = text.find(";\n")) != std::string::npos; text.erase(0, at + 2))
      statements.push_back(text.substr(0, at));
    const auto shell = brevanto::bench::interleaved(brevanto::bench::rounds(3),
                                                    {[&] { return statementsInShell(d, statements, "insights.sql"); }});
    const auto guard = brevanto::bench::interleaved(
        brevanto::bench::rounds(3),
        {[&] { return guardOurs(d); }, [&] { return statementsInShell(d, guardStatements(), "guard.sql"); }});
    insightFigures = {brevanto::bench::median(brevanto::bench::figures(pass[0], &Run::wallSeconds)),
                      brevanto::bench::median(brevanto::bench::figures(shell[0], &Run::wallSeconds))};
    guardFigures = {brevanto::bench::median(brevanto::bench::figures(guard[0], &Run::wallSeconds)),
                    brevanto::bench::median(brevanto::bench::figures(guard[1], &Run::wallSeconds))};
    state.SetIterationTime(insightFigures.ours);
    state.counters["insight_queries"] = double(statements.size());
    state.counters["insights_s"] = insightFigures.ours;
    state.counters["insights_sqlite3_s"] = insightFigures.shell;
    state.counters["guard_s"] = guardFigures.ours;
    state.counters["guard_sqlite3_s"] = guardFigures.shell;
    if (guard[0][0].output != "passes") state.SkipWithError("the row guard refused an aggregate");
  }
}
BENCHMARK(BM_InsightsAndGuardOnAMillionRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChartOnAMillionRows(benchmark::State& state) {
  const brevanto::Dataset d = millionRows();
  for (auto _ : state) {
    // An extra run, left out of the figures, that gets the SQL the shell side needs before the
    // rounds start.
    const std::string sql = chartOurs(d).output;
    const auto runs = brevanto::bench::interleaved(
        brevanto::bench::rounds(3),
        {[&] { return chartOurs(d); }, [&] { return statementsInShell(d, {sql}, "chart.sql"); }});
    chartFigures = {brevanto::bench::median(brevanto::bench::figures(runs[0], &Run::wallSeconds)),
                    brevanto::bench::median(brevanto::bench::figures(runs[1], &Run::wallSeconds))};
    state.SetIterationTime(chartFigures.ours);
    state.counters["chart_s"] = chartFigures.ours;
    state.counters["chart_sqlite3_s"] = chartFigures.shell;
    if (sql.empty()) state.SkipWithError("the chart ran no query");
  }
}
BENCHMARK(BM_ChartOnAMillionRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The row limit is far out of reach, so the byte limit ends this file. The next one stops at its
  // row count, since a million rows of at most 48 bytes come to 48 MB.
  writeCsv(kBig, brevanto::kLargestImportBytes, 1L << 40);
  writeCsv(kMillion, brevanto::kLargestImportBytes, 1'000'000);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Gives 0 instead of dividing by zero when a benchmark didn't run. With ours at 6 s and the
  // shell at 4 s it gives 1.5, so below 1 means ours was faster.
  const auto ratio = [](const Figures& f) { return f.shell > 0 ? f.ours / f.shell : 0; };
  std::printf("200 MB CSV: dataset add %.2f s, sqlite3 .import %.2f s (ours/sqlite3 %.2f)\n", importFigures.ours,
              importFigures.shell, ratio(importFigures));
  std::printf(
      "1,000,000 rows: insight pass %.2f s, sqlite3 on its statements %.2f s (%.2f); row guard %.3f s, "
      "sqlite3 on its statements %.3f s (%.2f)\n",
      insightFigures.ours, insightFigures.shell, ratio(insightFigures), guardFigures.ours, guardFigures.shell,
      ratio(guardFigures));
  std::printf("1,000,000 rows: one bar chart resolved %.3f s, sqlite3 on its statement %.3f s (%.2f)\n",
              chartFigures.ours, chartFigures.shell, ratio(chartFigures));
  return 0;
}
