// A narrated film of 10 minutes (BV_BENCH_MINUTES), stage by stage, each beside the
// command a person would run for it, side by side in one run: the voice on this
// computer beside `espeak-ng -w`; the still stage (1920 x 1080, 30 frames a second,
// 400 kbit/s) beside `ffmpeg -loop 1 -i stage.png … -c:v libx264 -b:v 400k`; and the
// microphone track beside `ffmpeg -ac 1 -ar 48000 -c:a aac`. Each side runs in a
// process of its own, in turn, BV_BENCH_ROUNDS rounds (3 unless set).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <QImage>

#include "Timing.h"
#include "generate/writing/film/FilmMaker.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

int minutes() { return bench::minutes(10); }

// Made once per process, directory included, so callers can write into it straight away. The
// minutes in the path keep a narration of one length from being reused for another.
const fs::path& folder() {
  static const fs::path f = [] {
    const fs::path made = fs::path(BV_BINARY_DIR) / "bench-film" / std::to_string(minutes());
    fs::create_directories(made);
    return made;
  }();
  return f;
}

// About `minutes()` of speech at espeak's 175 words a minute.
const std::string& script() {
  // Allows six characters a word: 10 minutes come to 10 * 175 * 6 = 10,500 characters. Whole
  // sentences are appended, so the text may run over by less than one sentence.
  static const std::string text = [] {
    std::string t;
    const std::string sentence =
        "Every film begins with a script, and this one talks about the small steps that make a video clear. ";
    while (t.size() < static_cast<std::size_t>(minutes()) * 175 * 6) t += sentence;
    // espeak-ng reads the text from this file while our side takes the string, so both speak the
    // same words. The temporary stream closes at the end of the statement, which leaves the file
    // complete before anyone opens it.
    std::ofstream(folder() / "script.txt") << t;
    return t;
  }();
  return text;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The clock runs inside the child, around `work` alone, so starting the process is not counted.
// The seconds come back as text through the child's output and replace the run's `wallSeconds`.
bench::Run timedChild(const std::function<void()>& work) {
  auto run = bench::inChild([&] {
    const auto start = Clock::now();
    work();
    return std::to_string(since(start));
  });
  // A child that got to the end has printed a number, so empty output means there is no time to
  // read.
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

// Timed from outside, so the program's start and exit are included, unlike in `timedChild`. Only
// `wallSeconds` is filled in.
bench::Run command(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  const auto run = testing::runCommand(argv, std::chrono::minutes(60));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

// The input for both sides of the sound benchmark, spoken once and kept on disk for later runs.
const fs::path& narration() {
  static const fs::path f = [] {
    const fs::path made = folder() / "narration.caf";
    if (!fs::exists(made)) FilmMaker::speak(script(), std::nullopt, made);
    return made;
  }();
  return f;
}

// Expects our runs at index 0 and the other program's at index 1, the order in which the
// benchmarks list their two sides.
void report(benchmark::State& state, const std::vector<std::vector<bench::Run>>& runs, const char* other,
            const std::vector<double>& loads) {
  const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
  const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
  state.SetIterationTime(bench::median(mine));
  state.counters["ours_median_s"] = bench::median(mine);
  state.counters[std::string(other) + "_median_s"] = bench::median(reference);
  // The floor of 1e-9 keeps the division defined if the reference median is 0. Below 1 means ours
  // was faster: 30 s against 60 s gives 0.5.
  state.counters["ratio"] = bench::median(mine) / std::max(1e-9, bench::median(reference));
  state.counters["load"] = bench::median(loads);
}

void BM_FilmVoice(benchmark::State& state) {
  // Called for its side effect: script.txt must exist before espeak-ng runs, and writing it here
  // keeps it out of the timings.
  script();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(
        bench::rounds(3),
        {[] { return timedChild([] { FilmMaker::speak(script(), std::nullopt, folder() / "voice.caf"); }); },
         [] {
           return command({"espeak-ng", "-v", "en-us", "-f", (folder() / "script.txt").string(), "-w",
                           (folder() / "espeak.wav").string()});
         }},
        &loads);
    report(state, runs, "espeak", loads);
  }
}
BENCHMARK(BM_FilmVoice)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_FilmStage(benchmark::State& state) {
  // For 10 minutes this is 600.6 s, or 18,018 frames at 30 a second; both sides get the same
  // value.
  const double seconds = minutes() * 60.0 + 0.6;
  QImage stage(1920, 1080, QImage::Format_RGBA8888);
  stage.fill(QColor::fromRgbF(0.035F, 0.035F, 0.04F));
  // FFmpeg needs the picture as a file, while our side encodes the image already in memory.
  stage.save(QString::fromStdString((folder() / "stage.png").string()));
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(
        bench::rounds(3),
        {[&] {
           return timedChild([&] { FilmMaker::writeStillClip(stage, 1920, 1080, seconds, folder() / "screen.mov"); });
         },
         [&] {
           // `-loop 1` repeats the picture without end, so `-t` is what stops the encode. `-y`
           // replaces the previous round's file instead of asking.
           return command({"ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", "30", "-i",
                           (folder() / "stage.png").string(), "-t", std::to_string(seconds), "-c:v", "libx264", "-b:v",
                           "400k", "-pix_fmt", "yuv420p", (folder() / "ffmpeg-screen.mov").string()});
         }},
        &loads);
    report(state, runs, "ffmpeg", loads);
  }
}
BENCHMARK(BM_FilmStage)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_FilmSound(benchmark::State& state) {
  // Makes the narration before the rounds begin, so that speaking it is not timed as transcoding;
  // the calls inside the lambdas then just return its path.
  narration();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(
        bench::rounds(3),
        {[] { return timedChild([] { FilmMaker::transcodeToAAC(narration(), folder() / "mic.mov"); }); },
         [] {
           return command({"ffmpeg", "-v", "error", "-y", "-i", narration().string(), "-ac", "1", "-ar", "48000",
                           "-c:a", "aac", "-b:a", "128k", (folder() / "ffmpeg-mic.mov").string()});
         }},
        &loads);
    report(state, runs, "ffmpeg", loads);
  }
}
BENCHMARK(BM_FilmSound)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
