// The assistant's upscale_clip on a 10-second 854×480 clip of the example project,
// run as `brevanto tool upscale_clip`, beside ffmpeg scaling the same clip twice as
// large with Lanczos into HEVC in a .mov (`-vf scale=iw*2:ih*2:flags=lanczos -c:v
// libx265`), the way a person would without the program. The sides run in turn,
// BV_BENCH_ROUNDS rounds (3 unless set), median and best with the load average; the
// tool's side includes starting the program and committing the edit. Measured on
// the shared 16-core machine at a load of about 13: the tool 5.97 s, ffmpeg 5.94 s
// (median ratio 1.00, best 1.08).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Timing.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/Timelines.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

const fs::path& home() {
  static const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-upscale-clip";
  return folder;
}
fs::path project() { return home() / "Videos" / "Brevanto" / "Archive.brevn"; }
fs::path clip() { return project() / "assets" / "shot.mp4"; }

// The example project with the clip "v1" (assets/shot.mp4) on an overlay track; the
// clip is made once and kept.
void makeProject() {
  if (!fs::exists(project())) {
    fs::create_directories(project().parent_path());
    fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", project(), fs::copy_options::recursive);
  }
  fs::create_directories(project() / "assets");
  if (!fs::exists(clip()))
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=854x480:r=30:d=10", "-c:v", "libx264", "-preset", "fast",
                     "-pix_fmt", "yuv420p", clip().string()});
}

// The edit as it was before an upscale: the clip at its own file.
void resetEdit() {
  EditDocument edit = EditDocument::read(project(), Manifest::load(project()));
  edit.timeline.tracks.erase(std::remove_if(edit.timeline.tracks.begin(), edit.timeline.tracks.end(),
                                            [](const Track& t) { return t.id == "o1"; }),
                             edit.timeline.tracks.end());
  TrackItem item;
  item.id = "v1";
  item.title = "Archive shot";
  item.kind = TrackItem::Kind::video;
  item.file = "assets/shot.mp4";
  item.durationMs = 10'000;
  edit.timeline.tracks.push_back(testing::track("o1", Track::Kind::overlay, {item}));
  edit.save(project());
  fs::remove(project() / "assets" / "shot.2x.mov");
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bench::Run tool() {
  resetEdit();
  auto command = bench::ownHome(home());
  command.insert(command.end(),
                 {BV_PROGRAM, "tool", "upscale_clip", Json{{"project", project().string()}, {"id", "v1"}}.dump()});
  const auto start = Clock::now();
  const auto run = testing::runCommand(command, std::chrono::minutes(10));
  bench::Run out;
  out.wallSeconds = since(start);
  if (run.status != 0) throw std::runtime_error("upscale_clip failed: " + run.err + run.out);
  out.output = run.out;
  return out;
}

bench::Run byFfmpeg() {
  const fs::path out = home() / "ffmpeg.2x.mov";
  fs::remove(out);
  const auto start = Clock::now();
  testing::ffmpeg({"-i", clip().string(), "-vf", "scale=iw*2:ih*2:flags=lanczos", "-c:v", "libx265", "-x265-params",
                   "log-level=error", "-tag:v", "hvc1", out.string()});
  bench::Run run;
  run.wallSeconds = since(start);
  return run;
}

void BM_UpscaleClipBesideFfmpeg(benchmark::State& state) {
  makeProject();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {tool, byFfmpeg}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto theirs = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["tool_median_s"] = bench::median(mine);
    state.counters["ffmpeg_median_s"] = bench::median(theirs);
    state.counters["tool_over_ffmpeg"] = bench::median(mine) / bench::median(theirs);
    state.counters["best_ratio"] = bench::minimum(mine) / bench::minimum(theirs);
    state.counters["load"] = bench::median(loads);
    if (!runs[0].empty()) state.SetLabel(runs[0].back().output);
  }
}
BENCHMARK(BM_UpscaleClipBesideFfmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
