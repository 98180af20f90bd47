// Installing a 200 MB skill archive (the checks, the unpacking into a temporary
// folder, the copy into the skills folder) beside `unzip -q` unpacking the same file,
// in turn, each in a process of its own. The archive holds what skills carry: three
// large media files stored as they are and 400 small text files deflated, just
// under the 200 MB limit. It is made in the build folder on first run; the unpacked
// copies go beside it, on the same disk.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Timing.h"
#include "support/ZipFiles.h"
#include "tools/skills/SkillLibrary.h"

namespace {

namespace fs = std::filesystem;
using brevanto::bench::Run;

// Makes the test archive if there is none, times three ways of opening it and prints the ratios of
// their medians. The timed functions each empty their own folder under kData and hand back a Run;
// the benchmark takes them in turns and leaves the wall times in three global vectors, which main
// reads once the benchmarks have finished. The archive must exist and TMPDIR must be set before
// they start, so main does both first.
const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data" / "skill-archive";
const fs::path kArchive = kData / "skill-200MB.zip";
constexpr std::uintmax_t kLargeBytes = 68'000'000;
constexpr int kLargeFiles = 3;
constexpr int kSmallFiles = 400;
constexpr std::size_t kSmallBytes = 12'000;

std::vector<double> installSeconds, unpackSeconds, unzipSeconds;

void prepareArchive() {
  std::error_code ec;
  // An archive from an earlier run is reused as it is: a change to the sizes or contents below
  // takes effect only after that file is deleted.
  if (fs::is_regular_file(kArchive, ec)) return;
  const fs::path sources = kData / "sources";
  fs::create_directories(sources);
  std::mt19937_64 rng(11);
  std::vector<std::pair<std::string, fs::path>> files;
  files.emplace_back("SKILL.md", sources / "SKILL.md");
  std::ofstream(sources / "SKILL.md") << "---\nname: big-kit\ndescription: A kit of media\n---\nUse the clips.\n";
  std::vector<std::uint64_t> block(1 << 17);
  for (int i = 0; i < kLargeFiles; ++i) {
    const fs::path file = sources / ("clip" + std::to_string(i) + ".mp4");
    std::ofstream out(file, std::ios::binary);
    // Whole blocks of 1,048,576 bytes are written, so the size rounds up: 65 blocks give
    // 68,157,440 bytes. Three such files and 400 notes of about 12,000 bytes come to some 209.3
    // million, close below 200 MiB (209,715,200).
    for (std::uintmax_t written = 0; written < kLargeBytes; written += block.size() * 8) {
      // Fresh random numbers for every block leave deflate nothing to shrink.
      for (auto& v : block) v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
    files.emplace_back("media/clip" + std::to_string(i) + ".mp4", file);
  }
  // Each line of a note is the tail of this phrase from a random offset, then a number: offset 8
  // gives "lower third intro ... zoom 417". A note ends with the first line that reaches
  // kSmallBytes.
  const std::string words = "caption lower third intro logo music beat cut zoom ";
  for (int i = 0; i < kSmallFiles; ++i) {
    const fs::path file = sources / ("note" + std::to_string(i) + ".txt");
    std::string text;
    while (text.size() < kSmallBytes) text += words.substr(rng() % words.size()) + std::to_string(rng() % 1000) + "\n";
    std::ofstream(file) << text;
    files.emplace_back("notes/note" + std::to_string(i) + ".txt", file);
  }
  brevanto::testing::writeZipOfFiles(kArchive, files);
  fs::remove_all(sources);
}

Run install() {
  return brevanto::bench::inChild([] {
    const fs::path root = kData / "skills";
    fs::remove_all(root);
    brevanto::SkillLibrary::importSkill(kArchive, root);
    fs::remove_all(root);
    // Reached only when importSkill returns without throwing; the benchmark looks for this word.
    return std::string("ok");
  });
}

Run unpackOnly() {
  return brevanto::bench::inChild([] {
    const fs::path out = kData / "unpacked";
    fs::remove_all(out);
    brevanto::SkillLibrary::unpackArchive(kArchive, out);
    fs::remove_all(out);
    return std::string("ok");
  });
}

Run unzip() {
  const fs::path out = kData / "unzipped";
  // unzip asks before it overwrites files, so nothing may be left here from a broken-off run.
  fs::remove_all(out);
  Run run = brevanto::bench::programSide({"unzip", "-q", kArchive.string(), "-d", out.string()});
  fs::remove_all(out);
  return run;
}

void BM_InstallBesideUnzip(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> loads;
    // The order of this list fixes the indices below: 0 is install, 1 unpackOnly, 2 unzip.
    const auto runs = brevanto::bench::interleaved(brevanto::bench::rounds(3), {install, unpackOnly, unzip}, &loads);
    for (const auto& r : runs[0])
      if (r.output != "ok") state.SkipWithError("the install failed");
    installSeconds = brevanto::bench::figures(runs[0], &Run::wallSeconds);
    unpackSeconds = brevanto::bench::figures(runs[1], &Run::wallSeconds);
    unzipSeconds = brevanto::bench::figures(runs[2], &Run::wallSeconds);
    // With UseManualTime this median is the time reported, not the length of the loop body, which
    // also holds the other two runs.
    state.SetIterationTime(brevanto::bench::median(installSeconds));
    state.counters["install_median_s"] = brevanto::bench::median(installSeconds);
    state.counters["unpack_median_s"] = brevanto::bench::median(unpackSeconds);
    state.counters["unzip_median_s"] = brevanto::bench::median(unzipSeconds);
    state.counters["install_peak_MiB"] = brevanto::bench::median(brevanto::bench::figures(runs[0], &Run::peakMiB));
    state.counters["load"] = brevanto::bench::median(loads);
  }
}
BENCHMARK(BM_InstallBesideUnzip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  prepareArchive();
  // The unpacked copies stay beside the archive, not in a memory-backed /tmp.
  fs::create_directories(kData / "tmp");
  ::setenv("TMPDIR", (kData / "tmp").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The vectors stay empty when a command-line filter leaves the benchmark out, and then there is
  // no median to print.
  if (!installSeconds.empty() && !unzipSeconds.empty()) {
    const double install = brevanto::bench::median(installSeconds);
    const double unpack = brevanto::bench::median(unpackSeconds);
    const double unzip = brevanto::bench::median(unzipSeconds);
    std::printf(
        "200 MB skill archive (median of %zu): install %.2f s (unpack alone %.2f s), unzip -q %.2f s; "
        "install/unzip %.2f, unpack/unzip %.2f\n",
        installSeconds.size(), install, unpack, unzip, install / unzip, unpack / unzip);
  }
  return 0;
}
