// Attaching a 2 GB video to a chat message when a same-named file is already in the
// project's assets: the attachment has to read both files to know they are the same,
// so `cmp` of the two is the yardstick. Target: attaching costs no more than cmp.
// The two are run in turn, BV_BENCH_ROUNDS rounds (5 unless set), alternating which
// goes first; the machine's load is given beside the figures. Both read
// the same sparse files (a short real movie followed by a 2 GB free box), so the
// disk plays no part and the work is the comparing itself.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Timing.h"
#include "assistant/chat/ChatAttachment.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kBytes = 2'000'000'000;
const fs::path kFolder = fs::path(BV_BINARY_DIR) / "bench-data" / "attach-twin";
const fs::path kSource = kFolder / "clip.mp4";
const fs::path kProject = kFolder / "Demo.brevn";
const fs::path kTwin = kProject / "assets" / "attachment-clip.mp4";

bool run(std::vector<std::string> args, bool quiet = true) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A playable movie padded to kBytes by a free box whose payload is a hole.
bool makeVideo(const fs::path& movie, const fs::path& out) {
  std::ifstream in(movie, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.empty() || bytes.size() + 16 > kBytes) return false;
  const std::uint64_t box = kBytes - bytes.size();
  std::string header = {0, 0, 0, 1, 'f', 'r', 'e', 'e'};
  for (int shift = 56; shift >= 0; shift -= 8) header += char((box >> shift) & 0xFF);
  {
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << bytes << header;
    if (!file) return false;
  }
  fs::resize_file(out, kBytes);
  return fs::file_size(out) == kBytes;
}

bool prepare() {
  std::error_code ec;
  if (fs::file_size(kSource, ec) == kBytes && fs::file_size(kTwin, ec) == kBytes) return true;
  fs::remove_all(kFolder, ec);
  fs::create_directories(kProject / "assets");
  const fs::path movie = kFolder / "movie.mp4";
  if (!run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=4", "-c:v", "mpeg4",
            "-movflags", "+faststart", movie.string()}))
    return false;
  return makeVideo(movie, kSource) && makeVideo(movie, kTwin);
}

double secondsOf(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AttachBesideCmp(benchmark::State& state) {
  std::vector<double> attach, cmp, loads;
  const int rounds = brevanto::bench::rounds(5);
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      loads.push_back(brevanto::bench::loadAverage());
      const auto attachOnce = [&] {
        std::vector<brevanto::ChatAttachment> out;
        attach.push_back(secondsOf([&] { out = brevanto::ChatAttachment::attachNow({kSource}, kProject); }));
        if (out.size() != 1 || out[0].path != kTwin || !out[0].durationMs)
          state.SkipWithError("the twin was not taken as the attachment, or not measured");
      };
      const auto cmpOnce = [&] {
        bool same = false;
        cmp.push_back(secondsOf([&] { same = run({"cmp", "-s", kSource.string(), kTwin.string()}); }));
        if (!same) state.SkipWithError("cmp found the files different");
      };
      if (round % 2) {
        cmpOnce();
        attachOnce();
      } else {
        attachOnce();
        cmpOnce();
      }
    }
  }
  if (attach.empty() || cmp.empty()) return;
  state.counters["attach_min_ms"] = *std::ranges::min_element(attach) * 1e3;
  state.counters["attach_median_ms"] = brevanto::bench::median(attach) * 1e3;
  state.counters["cmp_min_ms"] = *std::ranges::min_element(cmp) * 1e3;
  state.counters["cmp_median_ms"] = brevanto::bench::median(cmp) * 1e3;
  const double ratio = brevanto::bench::median(attach) / brevanto::bench::median(cmp);
  std::printf(
      "Attaching a 2 GB video with its twin in assets, %d rounds: attach min %.0f ms, median %.0f ms; "
      "cmp min %.0f ms, median %.0f ms; median ratio %.2f (target <= 1.00): %s; load %.1f to %.1f\n",
      rounds, *std::ranges::min_element(attach) * 1e3, brevanto::bench::median(attach) * 1e3,
      *std::ranges::min_element(cmp) * 1e3, brevanto::bench::median(cmp) * 1e3, ratio, ratio <= 1.0 ? "met" : "NOT met",
      *std::ranges::min_element(loads), *std::ranges::max_element(loads));
  // Nothing new in assets: the twin was taken as the copy.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(kProject / "assets")) ++files;
  if (files != 1) state.SkipWithError("attaching copied the file although its twin was there");
}
BENCHMARK(AttachBesideCmp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    std::fprintf(stderr, "Couldn't make the 2 GB files in %s\n", kFolder.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
