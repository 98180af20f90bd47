// The export beside the ffmpeg command line. A 60 s 1080p30 edit of the example
// project (the screen with two zooms, the camera as a picture-in-picture bubble, a
// gradient backdrop and captions; its 30 s of recording played twice) exported
// whole, the composition drawn and the loudness brought to -14 LUFS in two passes,
// against ffmpeg transcoding the same number of frames of the screen recording with
// the same encoder settings and the sound to AAC: for the default preset
// (universal1080, x264), small1080 (x265) and proRes. Each prints seconds, frames a
// second, processor time and peak memory, each run in a process of its own, the two
// sides in turn round after round (BV_BENCH_ROUNDS, 3 unless set); the summary gives
// the min and the median of the rounds, the ratios ours / ffmpeg (1 or less is as
// cheap as ffmpeg's plain transcode) and the machine's load, and what our process
// still holds once its export has ended beside what it held before. For the default
// preset the same edit is also exported with the screen filling the canvas (no
// padding, corners or shadow), which tells the share of the screen drawn smaller on
// its backdrop from the rest of the look (camera, captions, zooms, sound passes).
//
// Then the loudness meter beside libebur128 on one hour of stereo pink noise in
// memory, and on the same hour with pauses of digital silence, in multiples of real
// time, and the two measuring passes of the export on their own.
//
// BREVANTO_BENCH_SECONDS sets another length of the edit (a short smoke run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <ebur128.h>
#include <fmt/format.h>

#include "ExampleProject.h"
#include "OneBlasThread.h"
#include "Timing.h"
#include "audio/Loudness.h"
#include "export/Exporter.h"
#include "export/MovieWriter.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace brevanto;
using bench::median;
using bench::processorSeconds;

namespace {

double editSeconds() { return bench::benchSeconds(60); }

struct Fixture : bench::ExampleProject {
  int frames = 0;
  EditDocument unpadded;  // the same edit, its screen filling the canvas
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    static_cast<bench::ExampleProject&>(x) = bench::loadExampleProject();
    // The recording twice over, at normal speed, with captions.
    const double half = editSeconds() * 1000 / 2;
    Timeline::Segment a, b;
    a.id = "a", a.sourceStartMs = 0, a.sourceEndMs = half;
    b.id = "b", b.sourceStartMs = 0, b.sourceEndMs = half;
    x.edit.timeline.segments = {a, b};
    x.edit.captions = CaptionStyle{};
    x.frames = static_cast<int>(std::lround(editSeconds() * 30));
    x.unpadded = x.edit;
    x.unpadded.canvas.padding = 0;
    x.unpadded.canvas.cornerRadius = 0;
    x.unpadded.canvas.shadow = false;
    return x;
  }();
  return f;
}

std::map<std::string, std::vector<double>> gSeconds;
std::map<std::string, std::vector<double>> gCpu;
std::map<std::string, std::vector<double>> gPeak;
// The load average as each run ended, whichever runs a filter picked.
std::vector<double> gLoads;

void record(benchmark::State& state, const std::string& name, double seconds, double cpu) {
  state.SetIterationTime(seconds);
  state.counters["fps"] = fixture().frames / seconds;
  state.counters["cpu_s"] = cpu;
  gSeconds[name].push_back(seconds);
  gCpu[name].push_back(cpu);
  gLoads.push_back(bench::loadAverage());
}

// A run in a process of its own, so that its peak memory is its own.
void record(benchmark::State& state, const std::string& name, const bench::Run& run, int status) {
  if (status != 0) state.SkipWithError("the run failed");
  record(state, name, run.wallSeconds, run.cpuSeconds);
  state.counters["peak_MiB"] = run.peakMiB;
  gPeak[name].push_back(run.peakMiB);
}

// A line of this process's status in MiB ("VmRSS:", the resident size, or
// "RssAnon:", the part of it that is not pages of files mapped).
double statusMiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024;
  return 0;
}

// What a run holds after its export beside what it held before (the editor's
// case: one process exporting and going on). The whole resident size is told with
// its anonymous part: a forked run starts with none of the libraries' pages mapped
// in, so the code and tables of the codecs read during its export count in "after"
// though the editor, having run them before, would hold them already.
std::map<std::string, std::vector<double>> gBefore, gAfter, gAnonBefore, gAnonAfter;

void BM_Export(benchmark::State& state, ExportPreset preset, bool unpadded) {
  Fixture& f = fixture();
  const EditDocument& edit = unpadded ? f.unpadded : f.edit;
  testing::ScratchFolder dir;
  const auto plan = Exporter::projectPlan(preset, f.manifest, edit);
  if (!plan) state.SkipWithError("no plan");
  for (auto _ : state) {
    int status = 0;
    const auto run = bench::inChild(
        [&] {
          ExportOptions options;
          options.replaceExisting = true;
          const double before = statusMiB("VmRSS:"), anonBefore = statusMiB("RssAnon:");
          Exporter::exportProject(f.bundle, f.manifest, edit, preset, *plan, false, -14.0,
                                  dir / (preset.container() == ExportContainer::quickTime ? "out.mov" : "out.mp4"), {},
                                  options);
          return fmt::format("{} {} {} {}", before, statusMiB("VmRSS:"), anonBefore, statusMiB("RssAnon:"));
        },
        &status);
    const std::string name = "ours " + preset.id() + (unpadded ? " unpadded" : "");
    record(state, name, run, status);
    double before = 0, after = 0, anonBefore = 0, anonAfter = 0;
    if (std::sscanf(run.output.c_str(), "%lf %lf %lf %lf", &before, &after, &anonBefore, &anonAfter) == 4) {
      gBefore[name].push_back(before);
      gAfter[name].push_back(after);
      gAnonBefore[name].push_back(anonBefore);
      gAnonAfter[name].push_back(anonAfter);
    }
  }
}

// The same number of frames of the screen recording (looped), decoded and encoded
// with our settings for the preset, and the microphone to AAC at 192 kbit/s.
void BM_Ffmpeg(benchmark::State& state, ExportPreset preset) {
  Fixture& f = fixture();
  testing::ScratchFolder dir;
  const auto plan = *Exporter::projectPlan(preset, f.manifest, f.edit);
  std::vector<std::string> args{"ffmpeg",
                                "-nostdin",
                                "-v",
                                "error",
                                "-y",
                                "-stream_loop",
                                "-1",
                                "-i",
                                (f.bundle.url / "screen.mov").string(),
                                "-stream_loop",
                                "-1",
                                "-i",
                                (f.bundle.url / "mic.mov").string(),
                                "-map",
                                "0:v",
                                "-map",
                                "1:a",
                                "-frames:v",
                                std::to_string(f.frames),
                                "-t",
                                fmt::format("{}", editSeconds()),
                                "-vf",
                                fmt::format("scale={}:{}", plan.size.width, plan.size.height),
                                "-colorspace",
                                "bt709",
                                "-color_primaries",
                                "bt709",
                                "-color_trc",
                                "bt709"};
  switch (preset.codec()) {
    case ExportCodec::h264:
      args.insert(args.end(), {"-c:v", "libx264", "-preset", MovieWriter::kH264Preset, "-profile:v", "high", "-pix_fmt",
                               "yuv420p"});
      break;
    case ExportCodec::hevc:
      args.insert(args.end(), {"-c:v", "libx265", "-preset", MovieWriter::kHevcPreset, "-tag:v", "hvc1", "-x265-params",
                               "log-level=error", "-pix_fmt", "yuv420p"});
      break;
    case ExportCodec::proRes422:
      args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "standard", "-pix_fmt", "yuv422p10le"});
      break;
  }
  if (plan.videoBitrate)
    args.insert(args.end(), {"-b:v", std::to_string(static_cast<long long>(*plan.videoBitrate)), "-g",
                             std::to_string(2 * plan.fps)});
  args.insert(args.end(),
              {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
               (dir / (preset.container() == ExportContainer::quickTime ? "out.mov" : "out.mp4")).string()});
  for (auto _ : state) {
    int status = 0;
    const auto run = bench::inChild(
        [&] {
          testing::runTool(args);
          return std::string("done");
        },
        &status);
    record(state, "ffmpeg " + preset.id(), run, status);
  }
}

// One hour of stereo pink noise at 48 kHz.
const std::vector<float>& hourOfNoise() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(static_cast<std::size_t>(3600) * 48000 * 2);
    std::uint32_t state = 1;
    double b0 = 0, b1 = 0, b2 = 0;
    for (auto& v : s) {
      state = state * 1664525u + 1013904223u;
      const double w = static_cast<double>(state >> 8) / double(1u << 24) * 2 - 1;
      b0 = 0.99765 * b0 + w * 0.0990460;
      b1 = 0.96300 * b1 + w * 0.2965164;
      b2 = 0.57000 * b2 + w * 1.0526913;
      v = static_cast<float>((b0 + b1 + b2 + w * 0.1848) * 0.05);
    }
    return s;
  }();
  return samples;
}

std::map<std::string, std::vector<double>> gRealTime;

// The hour fed in pieces of 8192 samples; with pauses, every piece of the last
// three seconds of each five is digital silence instead, as between sentences.
template <typename Feed>
void feedHour(bool pauses, Feed feed) {
  const auto& s = hourOfNoise();
  static const std::vector<float> silence(8192, 0.0f);
  constexpr std::size_t kFive = 5 * 48000 * 2;
  for (std::size_t at = 0; at < s.size(); at += 8192) {
    const std::size_t n = std::min<std::size_t>(8192, s.size() - at);
    feed(pauses && at % kFive >= 2 * 48000 * 2 ? silence.data() : s.data() + at, n);
  }
}

void BM_Meter(benchmark::State& state, bool pauses) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    LoudnessMeter meter(2);
    feedHour(pauses, [&](const float* p, std::size_t n) { meter.add(p, n); });
    benchmark::DoNotOptimize(meter.integratedLUFS());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["x_real_time"] = 3600 / seconds;
    gRealTime[pauses ? "ours pauses" : "ours"].push_back(3600 / seconds);
  }
}

void BM_Libebur128(benchmark::State& state, bool pauses) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    feedHour(pauses, [&](const float* p, std::size_t n) { ebur128_add_frames_float(st, p, n / 2); });
    double lufs = 0;
    ebur128_loudness_global(st, &lufs);
    benchmark::DoNotOptimize(lufs);
    ebur128_destroy(&st);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["x_real_time"] = 3600 / seconds;
    gRealTime[pauses ? "libebur128 pauses" : "libebur128"].push_back(3600 / seconds);
  }
}

// The export's two measuring passes over the edit's mixed sound, decoding included.
void BM_LoudnessPasses(benchmark::State& state) {
  Fixture& f = fixture();
  const auto built = buildComposition(f.bundle, f.manifest, f.edit);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CompositionSound first(built.asset, built.audioMix);
    const double l1 = *Exporter::measure(first, std::nullopt).integratedLUFS();
    CompositionSound second(built.asset, built.audioMix);
    benchmark::DoNotOptimize(Exporter::measure(second, Exporter::gainFor(-14, l1)).integratedLUFS());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    gSeconds["passes"].push_back(seconds);
  }
}

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime()->ReportAggregatesOnly(false);
}

// Ours and ffmpeg in turn, preset by preset, round after round, so that a change in
// the machine's load falls on both sides alike.
void registerRounds(int rounds) {
  for (int r = 0; r < rounds; ++r) {
    for (const auto kind :
         {ExportPreset::Kind::universal1080, ExportPreset::Kind::small1080, ExportPreset::Kind::proRes}) {
      const ExportPreset preset(kind);
      benchmark::RegisterBenchmark(("BM_Export/" + preset.id()).c_str(), BM_Export, preset, false)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseManualTime();
      if (kind == ExportPreset::Kind::universal1080)
        benchmark::RegisterBenchmark(("BM_Export/" + preset.id() + "/unpadded").c_str(), BM_Export, preset, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
      benchmark::RegisterBenchmark(("BM_Ffmpeg/" + preset.id()).c_str(), BM_Ffmpeg, preset)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseManualTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // No frame uses BLAS, but OpenBLAS's pool, loaded with OpenCV, polls on every core
  // for a while as the program starts, which the first round's processor time counted.
  bench::restartWithOneBlasThread(argv);
  // The fixture is made before the rounds fork their runs, so every run starts from it.
  fixture();
  const int rounds = bench::rounds(3);
  registerRounds(rounds);
  // After the rounds: a forked run counts the pages it shares with this process in
  // its peak, and the meters' hour of noise alone is 1.3 GiB.
  benchmark::RegisterBenchmark("BM_LoudnessPasses", BM_LoudnessPasses)->Apply(configure);
  benchmark::RegisterBenchmark("BM_Meter", BM_Meter, false)->Apply(configure);
  benchmark::RegisterBenchmark("BM_Libebur128", BM_Libebur128, false)->Apply(configure);
  benchmark::RegisterBenchmark("BM_Meter/pauses", BM_Meter, true)->Apply(configure);
  benchmark::RegisterBenchmark("BM_Libebur128/pauses", BM_Libebur128, true)->Apply(configure);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using bench::minimum;
  std::printf(
      "\n%d frames (%.0f s at 30 fps), each run in a process of its own, %d rounds in turn, load average "
      "%.1f min %.1f median; min / median of the runs, ours / ffmpeg:\n",
      fixture().frames, editSeconds(), rounds, minimum(gLoads), median(gLoads));
  for (const char* id : {"universal1080", "small1080", "proRes"}) {
    const std::string o = std::string("ours ") + id, t = std::string("ffmpeg ") + id;
    if (gSeconds[o].empty() || gSeconds[t].empty()) continue;
    std::printf("  %-14s wall ours %5.1f / %5.1f s, ffmpeg %5.1f / %5.1f s: %.2f x / %.2f x\n", id,
                minimum(gSeconds[o]), median(gSeconds[o]), minimum(gSeconds[t]), median(gSeconds[t]),
                minimum(gSeconds[o]) / minimum(gSeconds[t]), median(gSeconds[o]) / median(gSeconds[t]));
    std::printf("  %-14s cpu  ours %5.1f / %5.1f s, ffmpeg %5.1f / %5.1f s: %.2f x / %.2f x\n", "", minimum(gCpu[o]),
                median(gCpu[o]), minimum(gCpu[t]), median(gCpu[t]), minimum(gCpu[o]) / minimum(gCpu[t]),
                median(gCpu[o]) / median(gCpu[t]));
    std::printf("  %-14s peak ours %5.0f / %5.0f MiB, ffmpeg %5.0f / %5.0f MiB: %.2f x / %.2f x\n", "",
                minimum(gPeak[o]), median(gPeak[o]), minimum(gPeak[t]), median(gPeak[t]),
                minimum(gPeak[o]) / minimum(gPeak[t]), median(gPeak[o]) / median(gPeak[t]));
    if (const std::string u = o + " unpadded"; !gCpu[u].empty())
      std::printf("  %-14s the screen filling the canvas: cpu ours %5.1f / %5.1f s: %.2f x / %.2f x, peak %.2f x\n", "",
                  minimum(gCpu[u]), median(gCpu[u]), minimum(gCpu[u]) / minimum(gCpu[t]),
                  median(gCpu[u]) / median(gCpu[t]), median(gPeak[u]) / median(gPeak[t]));
    if (!gAfter[o].empty())
      std::printf(
          "  %-14s ours holds %5.0f MiB after the export, %5.0f MiB before; anonymous %4.0f and %4.0f MiB (median)\n",
          "", median(gAfter[o]), median(gBefore[o]), median(gAnonAfter[o]), median(gAnonBefore[o]));
  }
  if (const double passes = median(gSeconds["passes"]); passes > 0)
    std::printf("  two loudness passes: %.2f s\n", passes);
  for (const char* kind : {"", " pauses"}) {
    const double ours = median(gRealTime[std::string("ours") + kind]),
                 theirs = median(gRealTime[std::string("libebur128") + kind]);
    if (ours > 0 && theirs > 0)
      std::printf("  meter, 1 h of stereo%s: ours %.0f x real time, libebur128 %.0f x (ours/libebur128 %.2f)\n",
                  *kind ? " with pauses" : "", ours, theirs, ours / theirs);
  }
  return 0;
}
