// The assistant's export tool on a two-minute 1080p60 take (screen, camera-less, a
// tone for the microphone), run as `brevanto tool export_project`: its render at
// 30 against 60 frames a second (about twice as fast), its file against the plan's
// estimated size (within 15 %), fit25 under 25 MB, and its whole run beside
// `brevanto export` of the same edit (at most 5 % longer). Each side runs in turn,
// BV_BENCH_ROUNDS rounds (2 unless set), best and median with the load average. The
// take is made once and kept in the build folder; BV_BENCH_MINUTES makes it longer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Timing.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/exportpresets/ExportPreset.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

// The folder name carries the length in minutes, so a take made for 2 minutes is not picked up by
// a run set to 5.
const fs::path& home() {
  static const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-export-tool" / std::to_string(bench::minutes(2));
  return folder;
}
fs::path project() { return home() / "Videos" / "Brevanto" / "Sixty.brevn"; }
const int kSeconds = bench::minutes(2) * 60;

// Builds the project both sides export. The media are encoded once and reused, while the manifest
// and the edit are written again on each run, so the settings start from the same state.
void makeTake() {
  const fs::path p = project();
  fs::create_directories(p);
  if (!fs::exists(p / "screen.mov")) {
    // FFmpeg writes under a .part name and the rename comes after it, so an encode cut short
    // leaves no screen.mov for the check above to accept. `-f mov` names the container because
    // that extension can't.
    testing::ffmpeg({"-f", "lavfi", "-i", fmt::format("testsrc2=s=1920x1080:r=60:d={}", kSeconds), "-c:v", "libx264",
                     "-preset", "superfast", "-pix_fmt", "yuv420p", "-f", "mov", (p / "screen.part").string()});
    fs::rename(p / "screen.part", p / "screen.mov");
    testing::ffmpeg({"-f", "lavfi", "-i", fmt::format("sine=frequency=300:duration={}:sample_rate=48000", kSeconds),
                     "-c:a", "alac", "-f", "mov", (p / "mic.part").string()});
    fs::rename(p / "mic.part", p / "mic.mov");
  }
  Manifest m;
  m.framesPerSecond = 60;
  m.screenSize = Manifest::Size::truncating(1920, 1080);
  m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::microphone};
  m.duration = kSeconds;
  m.write(p);
  EditDocument d(m);
  d.cursor.isVisible = false;
  d.save(p);
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Export {
  double wallSeconds = 0;
  Json answer;
};

// Takes its arguments by value so that it can add the project and the overwrite flag to what the
// caller chose. A non-zero exit or a missing key in the answer throws.
Export tool(Json arguments) {
  arguments["project"] = project().string();
  arguments["overwrite"] = true;
  auto command = bench::ownHome(home());
  command.insert(command.end(), {BV_PROGRAM, "tool", "export_project", arguments.dump()});
  const auto start = Clock::now();
  const auto run = testing::runCommand(command, std::chrono::minutes(30));
  // The clock is read before the answer is parsed and the file removed, so neither counts towards
  // the tool's time.
  Export out{since(start), {}};
  if (run.status != 0) throw std::runtime_error("export_project failed: " + run.err + run.out);
  out.answer = parseJson(run.out);
  fs::remove(out.answer.at("file").get<std::string>());
  return out;
}

double command() {
  const fs::path file = home() / "command.mp4";
  // The command line below has no overwrite option, unlike the tool's arguments, so a file left by
  // an earlier run is cleared first.
  fs::remove(file);
  auto line = bench::ownHome(home());
  line.insert(line.end(), {BV_PROGRAM, "export", project().string(), "--out", file.string()});
  const auto start = Clock::now();
  const auto run = testing::runCommand(line, std::chrono::minutes(30));
  if (run.status != 0) throw std::runtime_error("brevanto export failed: " + run.err);
  const double seconds = since(start);
  fs::remove(file);
  return seconds;
}

void BM_ExportToolOnATakeAt60Fps(benchmark::State& state) {
  makeTake();
  for (auto _ : state) {
    std::vector<double> at60, at30, whole, byCommand, loads;
    double bytes60 = 0, estimate60 = 0, fit25 = 0;
    for (int round = 0; round < bench::rounds(2); ++round) {
      loads.push_back(bench::loadAverage());
      const Export sixty = tool({{"fps", 60}});
      // `renderSeconds` is the tool's own figure and serves the 30 against 60 comparison;
      // `wallSeconds` spans the whole process and is what stands beside `command()`.
      at60.push_back(sixty.answer.at("renderSeconds").get<double>());
      whole.push_back(sixty.wallSeconds);
      // Overwritten in each round, as are the estimate and `fit25`, so the size counters describe
      // the last round and not a median.
      bytes60 = sixty.answer.at("bytes").get<double>();
      const auto& size = sixty.answer.at("size");
      const double width = size.at("width").get<double>(), height = size.at("height").get<double>();
      const double bps = ExportPreset(ExportPreset::Kind::universal1080).videoBitrate(width, height).value_or(0);
      // Bits a second times seconds, with 0.125 turning bits into bytes: 120 s at 8,000,000 bit/s
      // in total gives 120,000,000 bytes.
      estimate60 =
          std::floor(sixty.answer.at("durationSeconds").get<double>() * (bps + ExportPreset::kAudioBitrate) * 0.125);
      at30.push_back(tool({{"fps", 30}}).answer.at("renderSeconds").get<double>());
      byCommand.push_back(command());
      fit25 = tool({{"preset", "fit25"}}).answer.at("bytes").get<double>();
    }
    state.SetIterationTime(bench::median(whole));
    state.counters["render60_median_s"] = bench::median(at60);
    state.counters["render30_median_s"] = bench::median(at30);
    // Above 1 when 30 frames a second render faster: medians of 40 s and 20 s give 2.
    state.counters["speedup_30_over_60"] = bench::median(at60) / bench::median(at30);
    state.counters["bytes_over_estimate"] = bytes60 / estimate60;
    // Decimal megabytes, so 24,500,000 bytes show as 24.5.
    state.counters["fit25_MB"] = fit25 / 1e6;
    state.counters["tool_median_s"] = bench::median(whole);
    state.counters["command_median_s"] = bench::median(byCommand);
    state.counters["tool_over_command"] = bench::median(whole) / bench::median(byCommand);
    state.counters["load"] = bench::median(loads);
  }
}
// One iteration is enough because the rounds loop inside it; the reported time is the median
// passed to `SetIterationTime`.
BENCHMARK(BM_ExportToolOnATakeAt60Fps)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
