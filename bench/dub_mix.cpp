// A dub's sound beside ffmpeg doing the same by hand. The mix of a 60-minute
// recording with 800 spoken takes (one every 4.5 s, 3 s each, cut before the next
// line) beside ffmpeg placing the same files with adelay and summing them with amix
// over 60 minutes of silence; and one take's stretch at 1.12 (60 s of speech-like
// sound) beside `ffmpeg -af atempo=1.12`. Each side runs in a process of its own,
// BV_BENCH_ROUNDS rounds (1 unless set), in turn; wall time and peak resident size
// of each, and the machine's load beside them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Timing.h"
#include "dubbing/DubAudio.h"
#include "dubbing/DubMix.h"
#include "dubbing/DubScript.h"

namespace {

namespace fs = std::filesystem;
using brevanto::bench::Run;

// The takes fill the hour exactly: 800 lines times 4,500 ms is 3,600,000 ms, which is kLengthMs.
// The last line starts at 3,595,500 ms and its take ends at 3,598,500 ms, inside the mix. Change
// these figures together, along with the 3600 s of silence written out in ffmpegMix.
constexpr int kTakes = 800;
// Line i plays file i % 20, so each file serves 40 lines. script() and ffmpegMix() must cycle the
// same way for both sides to mix the same sound.
constexpr int kDistinct = 20;
constexpr double kEveryMs = 4500, kTakeMs = 3000, kLengthMs = 3600000;
const fs::path kFolder = fs::path(BV_BINARY_DIR) / "bench-data" / "dub-mix";

// Mono samples at 48 kHz: a tone under an envelope that rises and falls four times a second
// between 0 and 1, with peaks no higher than 0.3. The seed shifts the slow sine inside the tone,
// so files differ from each other, yet the same seed gives the same sound on every run.
std::vector<float> speechLike(double seconds, int seed) {
  std::vector<float> s(std::size_t(seconds * 48000));
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double t = double(n) / 48000;
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
    s[n] = float(0.3 * envelope * std::sin(2 * M_PI * (160 + 40 * std::sin(t + seed)) * t));
  }
  return s;
}

void write(const fs::path& file, const std::vector<float>& samples) {
  brevanto::DubAudio::Writer w(file);
  w.write(samples);
  w.finish();
}

// Files already on disk are kept, so after a change to speechLike or to the lengths the folder has
// to be deleted for the change to reach the benchmarks.
void prepare() {
  fs::create_directories(kFolder / "bundle" / "dub" / "cache");
  for (int i = 0; i < kDistinct; ++i) {
    const fs::path take = kFolder / "bundle" / "dub" / "cache" / ("take-" + std::to_string(i) + ".caf");
    if (!fs::exists(take)) write(take, speechLike(kTakeMs / 1000, i));
  }
  if (!fs::exists(kFolder / "speech.caf")) write(kFolder / "speech.caf", speechLike(60, 7));
}

// Our side's description of the mix. The background is off because ffmpeg's side sums the takes
// over silence, with no other sound beneath them.
brevanto::DubScript script() {
  brevanto::DubScript s;
  s.targetLanguage = "hi";
  s.voice = {brevanto::DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  s.background = brevanto::DubBackground::off;
  for (int i = 0; i < kTakes; ++i) {
    brevanto::DubLine l;
    l.id = i;
    l.sourceStartMs = i * kEveryMs;
    l.sourceEndMs = l.sourceStartMs + kTakeMs;
    l.translation = "line " + std::to_string(i);
    // The values are positional, so they must follow the order of DubTake's fields. The
    // translation is dereferenced here and so has to be set first. The path is relative to the
    // bundle folder handed to DubMix::mix, and the 1500 equals kEveryMs less kTakeMs.
    l.take = brevanto::DubTake{"k",
                               "dub/cache/take-" + std::to_string(i % kDistinct) + ".caf",
                               *l.translation,
                               1,
                               0,
                               0,
                               kTakeMs,
                               {},
                               brevanto::DubFit::place(kTakeMs, kTakeMs, 1500)};
    s.lines.push_back(std::move(l));
  }
  return s;
}

// Input 0 is the silence and input i + 1 is take i. Each take gets a delayed copy labelled d and
// its number, and one amix sums them all.
std::vector<std::string> ffmpegMix() {
  std::vector<std::string> args{
      "ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-t", "3600", "-i", "anullsrc=r=48000:cl=mono"};
  std::string graph;
  for (int i = 0; i < kTakes; ++i) {
    args.push_back("-i");
    args.push_back(
        (kFolder / "bundle" / "dub" / "cache" / ("take-" + std::to_string(i % kDistinct) + ".caf")).string());
    // For i = 2 this adds "[3]adelay=9000:all=1[d2];". The cast to an integer keeps std::to_string
    // from printing the delay as 9000.000000.
    graph += "[" + std::to_string(i + 1) + "]adelay=" + std::to_string(std::int64_t(i * kEveryMs)) + ":all=1[d" +
             std::to_string(i) + "];";
  }
  graph += "[0]";
  for (int i = 0; i < kTakes; ++i) graph += "[d" + std::to_string(i) + "]";
  // There are 801 inputs, the silence included. duration=first ends the mix with the silence at
  // 3,600 s, and normalize=0 makes it a plain sum instead of scaling each input down by the number
  // of inputs.
  graph += "amix=inputs=" + std::to_string(kTakes + 1) + ":duration=first:normalize=0[out]";
  for (const char* a : {"-filter_complex"}) args.push_back(a);
  args.push_back(graph);
  for (const char* a : {"-map", "[out]", "-c:a", "pcm_f32le"}) args.push_back(a);
  args.push_back((kFolder / "ffmpeg-mix.caf").string());
  return args;
}

// Expects our runs at index 0 and ffmpeg's at index 1, the order in which the sides are given to
// interleaved. Loads must not be empty, since its smallest and largest values are dereferenced. A
// ratio below 1 means our side took less.
void report(benchmark::State& state, const char* what, const std::vector<std::vector<Run>>& runs,
            const std::vector<double>& loads) {
  using brevanto::bench::figures;
  using brevanto::bench::median;
  const double oursS = median(figures(runs[0], &Run::wallSeconds)), ffS = median(figures(runs[1], &Run::wallSeconds));
  const double oursMiB = median(figures(runs[0], &Run::peakMiB)), ffMiB = median(figures(runs[1], &Run::peakMiB));
  state.counters["ours_s"] = oursS;
  state.counters["ffmpeg_s"] = ffS;
  state.counters["ours_MiB"] = oursMiB;
  state.counters["ffmpeg_MiB"] = ffMiB;
  std::printf(
      "%s, %zu rounds: ours %.2f s, %.0f MiB; ffmpeg %.2f s, %.0f MiB; time ratio %.2f, memory ratio %.2f; "
      "load %.1f to %.1f\n",
      what, runs[0].size(), oursS, oursMiB, ffS, ffMiB, oursS / ffS, oursMiB / ffMiB,
      *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
}

void MixBesideFfmpeg(benchmark::State& state) {
  std::vector<double> loads;
  std::vector<std::vector<Run>> runs;
  for (auto _ : state) {
    // Our side comes first, as report() relies on. The child hands back the path of the mix, so an
    // empty output means that it failed.
    runs = brevanto::bench::interleaved(brevanto::bench::rounds(1),
                                        {[&] {
                                           return brevanto::bench::inChild([&] {
                                             const auto mix =
                                                 brevanto::DubMix::mix(script(), kFolder / "bundle", kLengthMs);
                                             return mix.string();
                                           });
                                         },
                                         [&] { return brevanto::bench::programSide(ffmpegMix()); }},
                                        &loads);
  }
  // Each test guards the index in the next one, and the return keeps report() from taking medians
  // of a failed run.
  if (runs.empty() || runs[0].empty() || runs[0][0].output.empty()) {
    state.SkipWithError("our mix failed");
    return;
  }
  report(state, "The mix of 60 min with 800 takes", runs, loads);
}
// One iteration is enough because the loop's body already runs all the rounds.
BENCHMARK(MixBesideFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

void StretchBesideAtempo(benchmark::State& state) {
  std::vector<double> loads;
  std::vector<std::vector<Run>> runs;
  for (auto _ : state) {
    runs = brevanto::bench::interleaved(
        brevanto::bench::rounds(1),
        {[&] {
           // Reading and writing the files are part of the child's work, because the ffmpeg
           // process also reads speech.caf and writes a result. The sample count is returned only
           // to give a successful run some output.
           return brevanto::bench::inChild([&] {
             const auto samples = brevanto::DubAudio::readAll(kFolder / "speech.caf");
             const auto faster = brevanto::DubAudio::stretch(samples, 1.12);
             write(kFolder / "ours-stretch.caf", faster);
             return std::to_string(faster.size());
           });
         },
         [&] {
           return brevanto::bench::programSide({"ffmpeg", "-nostdin", "-y", "-v", "error", "-i",
                                                (kFolder / "speech.caf").string(), "-af", "atempo=1.12", "-c:a",
                                                "pcm_f32le", (kFolder / "ffmpeg-stretch.caf").string()});
         }},
        &loads);
  }
  if (runs.empty() || runs[0].empty() || runs[0][0].output.empty()) {
    state.SkipWithError("our stretch failed");
    return;
  }
  report(state, "A 60 s take stretched at 1.12", runs, loads);
}
BENCHMARK(StretchBesideAtempo)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The sounds are made before any benchmark starts, so making them is not part of a measured run.
  // That is why this program has its own main instead of BENCHMARK_MAIN.
  prepare();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
