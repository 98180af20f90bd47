// The download verifier's SHA-256 (4 MiB reads into OpenSSL) against coreutils'
// sha256sum on the same 1 GB file, both from the page cache. Target: the verifier
// takes at most 1.2 times as long. The file is made in the build folder on first run.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "speech/models/IndicModelDownloader.h"

// Times the in-process hash and a spawned command over one generated file, then prints how the
// best times compare. main makes the file and hashes it once untimed before the benchmarks run.
// Each benchmark times its own passes by wall clock, hands them over as manual times and keeps its
// fastest in a global, which main reads after the run for the ratio.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kBytes = 1'000'000'000;
const fs::path kFile = fs::path(BV_BINARY_DIR) / "bench-data" / "sha256-1GB.bin";

// Both start at a value no real pass reaches, so main can tell that a benchmark never ran, for
// instance when a filter left it out, and prints no ratio.
double verifierSeconds = 1e9;
double referenceSeconds = 1e9;

// Only the size decides whether the file is reused: a missing or half-written one is made again
// from the start. The fixed seed gives the same bytes each time.
void prepareFile() {
  std::error_code ec;
  if (fs::file_size(kFile, ec) == kBytes) return;
  fs::create_directories(kFile.parent_path());
  std::ofstream out(kFile, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::uintmax_t written = 0; written < kBytes;) {
    for (auto& v : block) v = rng();
    // The last block is cut short: 953 full blocks make 999,292,928 bytes, leaving 707,072.
    const auto n = std::min<std::uintmax_t>(kBytes - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

// True only if the command started, was waited for and exited with 0. The time around this call
// therefore includes starting the process.
bool runSha256sum() {
  const std::string path = kFile.string();
  char* argv[] = {const_cast<char*>("sha256sum"), const_cast<char*>(path.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double secondsOf(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VerifierSha256(benchmark::State& state) {
  for (auto _ : state) {
    const double s = secondsOf([] { benchmark::DoNotOptimize(brevanto::IndicModelDownloader::sha256(kFile)); });
    verifierSeconds = std::min(verifierSeconds, s);
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kBytes) * state.iterations());
}
// The summary's "best of 5" relies on this count, here and below.
BENCHMARK(BM_VerifierSha256)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Sha256sum(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = true;
    const double s = secondsOf([&] { ok = runSha256sum(); });
    if (!ok) state.SkipWithError("sha256sum failed");
    referenceSeconds = std::min(referenceSeconds, s);
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kBytes) * state.iterations());
}
BENCHMARK(BM_Sha256sum)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  prepareFile();
  // Both read from the page cache: one pass first brings the file in.
  brevanto::IndicModelDownloader::sha256(kFile);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With 0.5 s against 0.4 s this prints 2000 and 2500 MB/s, ratio 1.25, NOT met.
  if (verifierSeconds < 1e9 && referenceSeconds < 1e9) {
    const double ratio = verifierSeconds / referenceSeconds;
    std::printf(
        "SHA-256 of 1 GB (best of 5): verifier %.0f MB/s, sha256sum %.0f MB/s; time ratio %.2f (target <= 1.20): %s\n",
        kBytes / 1e6 / verifierSeconds, kBytes / 1e6 / referenceSeconds, ratio, ratio <= 1.2 ? "met" : "NOT met");
  }
  return 0;
}
