// The passes after a swap. The frame writer: 150 frames of 1280 × 720 at 30 a second
// (30 decoded test-pattern frames, cycled) through BgraVideoWriter beside
// `ffmpeg -c:v libx264` at the same settings (High, BT.709, the same bit rate) on the
// same frames. The keep-others pass: an 832 × 480 swap at 16 a second (77 frames)
// against a 1080p30 reference with two box "people" found by key colour, per phase
// and with its peak resident size, beside an ffmpeg graph that scales the reference,
// merges it through a mask (maskedmerge) and encodes with libx264. Each side runs in
// a process of its own, BV_BENCH_ROUNDS rounds (3 unless set), in turn.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "Timing.h"
#include "generate/remix/KeepOthersStep.h"
#include "generate/remix/KeepOthersVideo.h"
#include "platform/video/BgraVideo.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;

const fs::path& folder() {
  static const testing::ScratchFolder dir;
  return dir.path();
}

// The writer's side: the pattern decoded once, then 150 frames encoded.
std::string ourWriter() {
  std::vector<BgraFrame> frames;
  {
    BgraVideoReader reader(folder() / "pattern.mov");
    while (auto f = reader.next()) frames.push_back(std::move(f->frame));
  }
  const auto start = std::chrono::steady_clock::now();
  BgraVideoWriter writer(folder() / "ours.mp4", 1280, 720, 30, 30);
  for (int i = 0; i < 150; ++i) writer.append(frames[static_cast<std::size_t>(i) % frames.size()], {i, 30});
  writer.finish();
  return std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void Writer(benchmark::State& state) {
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30", "-frames:v", "30", "-c:v", "ffv1",
                   (folder() / "pattern.mov").string()});
  const std::string bits = std::to_string(BgraVideoWriter::bitRate(1280, 720, 30));
  const std::vector<std::string> ffmpeg = {"ffmpeg",
                                           "-y",
                                           "-stream_loop",
                                           "4",
                                           "-i",
                                           (folder() / "pattern.mov").string(),
                                           "-frames:v",
                                           "150",
                                           "-c:v",
                                           "libx264",
                                           "-profile:v",
                                           "high",
                                           "-preset",
                                           "medium",
                                           "-b:v",
                                           bits,
                                           "-pix_fmt",
                                           "yuv420p",
                                           "-color_primaries",
                                           "bt709",
                                           "-color_trc",
                                           "bt709",
                                           "-colorspace",
                                           "bt709",
                                           (folder() / "theirs.mp4").string()};
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(
        bench::rounds(3), {[] { return bench::inChild(ourWriter); }, [&] { return bench::programSide(ffmpeg); }},
        &loads);
    // Our side's time without decoding the pattern first.
    std::vector<bench::Run> encoding = runs[0];
    for (auto& r : encoding) r.wallSeconds = std::stod(r.output.empty() ? "0" : r.output);
    bench::reportPairedRuns(state, {encoding, runs[1]}, loads, "ffmpeg");
  }
}

// Two people as boxes of one colour each: red is swapped, green is kept.
std::vector<KeepOthersMath::Mask> keyColour(const KeepOthersMath::Frame& f, std::int64_t gw, std::int64_t gh) {
  KeepOthersMath::Mask a(gw, gh), b(gw, gh);
  for (std::int64_t i = 0; i < gh; ++i)
    for (std::int64_t j = 0; j < gw; ++j) {
      const auto x = std::min<std::int64_t>(f.width - 1, (j * f.width + f.width / 2) / gw);
      const auto y = std::min<std::int64_t>(f.height - 1, (i * f.height + f.height / 2) / gh);
      const std::uint8_t* p = f.bytes.data() + (y * f.width + x) * 4;
      if ((p[2] > 150 && p[1] < 90 && p[0] < 90) || (p[0] > 150 && p[2] < 90 && p[1] < 90)) a.set(j, i);
      if (p[1] > 60 && p[2] < 50 && p[0] < 50) b.set(j, i);
    }
  std::vector<KeepOthersMath::Mask> out;
  for (const auto& m : {a, b})
    if (!m.empty()) out.push_back(m);
  return out;
}

std::string ourPass() {
  KeepOthersVideo::Phases phases;
  const auto start = std::chrono::steady_clock::now();
  const auto report =
      KeepOthersVideo::render(folder() / "swap.mp4", folder() / "reference.mp4", {}, KeepOthersStep::tuning(false),
                              keyColour, {}, folder() / "swap-others.mp4", nullptr, &phases);
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return std::to_string(total) + " " + std::to_string(phases.scanSeconds) + " " +
         std::to_string(phases.analysisSeconds) + " " + std::to_string(phases.decisionSeconds) + " " +
         std::to_string(phases.writingSeconds) + " " + std::to_string(phases.soundSeconds) + " " +
         std::to_string(report.kept);
}

void KeepOthersPass(benchmark::State& state) {
  const std::string people =
      "drawbox=x=300:y=200:w=300:h=700:color=red:t=fill,"
      "drawbox=x=1300:y=200:w=300:h=700:color=0x00A000:t=fill";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=1920x1080:r=30", "-vf", people, "-t", "5", "-c:v", "libx264",
                   "-pix_fmt", "yuv420p", (folder() / "reference.mp4").string()});
  testing::ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "color=c=gray:s=832x480:r=16",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:sample_rate=48000",
                   "-vf",
                   "drawbox=x=130:y=90:w=130:h=310:color=blue:t=fill,"
                   "drawbox=x=578:y=90:w=130:h=310:color=0x005000:t=fill",
                   "-frames:v",
                   "77",
                   "-t",
                   "4.8",
                   "-c:v",
                   "libx264",
                   "-pix_fmt",
                   "yuv420p",
                   "-c:a",
                   "aac",
                   (folder() / "swap.mp4").string()});
  // The ffmpeg graph: the reference scaled and cut to the swap's frame, merged through
  // a mask of the kept person's box, encoded at the writer's settings.
  const std::string bits = std::to_string(BgraVideoWriter::bitRate(832, 480, 16));
  const std::vector<std::string> ffmpeg = {
      "ffmpeg",
      "-y",
      "-i",
      (folder() / "swap.mp4").string(),
      "-i",
      (folder() / "reference.mp4").string(),
      "-f",
      "lavfi",
      "-i",
      "color=c=black:s=832x480:r=16,drawbox=x=560:y=80:w=170:h=330:color=white:t=fill,format=gray",
      "-filter_complex",
      "[1:v]fps=16,scale=832:468,pad=832:480:0:6,format=yuv420p[r];[0:v]format=yuv420p[s];"
      "[2:v]scale=832:480,format=yuv420p[m];[s][r][m]maskedmerge[v]",
      "-map",
      "[v]",
      "-map",
      "0:a",
      "-frames:v",
      "77",
      "-c:v",
      "libx264",
      "-profile:v",
      "high",
      "-b:v",
      bits,
      "-pix_fmt",
      "yuv420p",
      "-colorspace",
      "bt709",
      "-c:a",
      "copy",
      (folder() / "theirs-others.mp4").string()};
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(
        bench::rounds(3), {[] { return bench::inChild(ourPass); }, [&] { return bench::programSide(ffmpeg); }}, &loads);
    bench::reportPairedRuns(state, runs, loads, "ffmpeg");
    // The phases of our last round.
    std::istringstream figures(runs[0].back().output);
    double total = 0, scan = 0, analysis = 0, decision = 0, writing = 0, sound = 0, kept = 0;
    figures >> total >> scan >> analysis >> decision >> writing >> sound >> kept;
    state.counters["scan_s"] = scan;
    state.counters["analysis_s"] = analysis;
    state.counters["decisions_s"] = decision;
    state.counters["writing_s"] = writing;
    state.counters["sound_s"] = sound;
    state.counters["frames_kept"] = kept;
    state.counters["ffmpeg_peak_MiB"] = bench::median(bench::figures(runs[1], &bench::Run::peakMiB));
  }
}

BENCHMARK(Writer)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(KeepOthersPass)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
