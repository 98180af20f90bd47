// Joining 50 spoken lines (10 minutes of narration) into one AAC voiceover beside
// ffmpeg joining the same files with its concat demuxer and its aac encoder at the
// same bit rate. Ours also lays the lines over room tone with pauses and fades,
// which ffmpeg's plain concatenation does not. Each side runs in a process of its
// own, BV_BENCH_ROUNDS rounds (3 unless set), in turn; wall time and peak resident
// size of each, and the machine's load beside them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Timing.h"
#include "platform/audio/PcmAudioFile.h"
#include "voice/VoiceoverMaker.h"

namespace {

namespace fs = std::filesystem;
using brevanto::bench::Run;

constexpr int kLines = 50;
constexpr int kLineSeconds = 12;  // 50 x 12 s = 10 minutes
const fs::path kFolder = fs::path(BV_BINARY_DIR) / "bench-data" / "voiceover-join";

std::vector<fs::path> lineFiles() {
  std::vector<fs::path> files;
  for (int i = 0; i < kLines; ++i) files.push_back(kFolder / ("line-" + std::to_string(i) + ".wav"));
  return files;
}

// Speech-like lines: 24 kHz mono WAV (as Sarvam sends), a tone gliding under a
// syllable envelope, so the encoder has real work.
void prepare() {
  fs::create_directories(kFolder);
  const int rate = 24000;
  std::ofstream list(kFolder / "list.txt");
  for (int i = 0; i < kLines; ++i) {
    const fs::path file = kFolder / ("line-" + std::to_string(i) + ".wav");
    list << "file '" << file.string() << "'\n";
    if (fs::exists(file)) continue;
    brevanto::PcmFileWriter writer(file, {double(rate), 1, brevanto::AudioFormat::SampleType::int16, true});
    std::vector<std::int16_t> samples(std::size_t(rate) * kLineSeconds);
    for (std::size_t n = 0; n < samples.size(); ++n) {
      const double t = double(n) / rate;
      const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
      samples[n] = std::int16_t(9000 * envelope * std::sin(2 * M_PI * (180 + 40 * std::sin(t + i)) * t));
    }
    writer.append(samples.data(), samples.size());
    writer.finish();
  }
}

void JoinBesideFfmpeg(benchmark::State& state) {
  const auto files = lineFiles();
  std::vector<brevanto::VoiceScript::Line> lines;
  for (int i = 0; i < kLines; ++i) lines.push_back({"line " + std::to_string(i), {}, {}, 380});
  const fs::path ours = kFolder / "ours.m4a", theirs = kFolder / "ffmpeg.m4a";
  std::vector<double> loads;
  std::vector<std::vector<Run>> runs;
  for (auto _ : state) {
    runs = brevanto::bench::interleaved(
        brevanto::bench::rounds(3),
        {[&] {
           return brevanto::bench::inChild([&] {
             const auto timing = brevanto::VoiceoverMaker::join(files, lines, ours);
             return std::to_string(timing.totalMs);
           });
         },
         [&] {
           return brevanto::bench::programSide({"ffmpeg", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i",
                                                (kFolder / "list.txt").string(), "-ac", "1", "-ar", "48000", "-c:a",
                                                "aac", "-b:a", "128k", theirs.string()});
         }},
        &loads);
  }
  if (runs.empty() || runs[0].empty() || runs[0][0].output.empty()) {
    state.SkipWithError("our join failed");
    return;
  }
  using brevanto::bench::figures;
  using brevanto::bench::median;
  const double oursS = median(figures(runs[0], &Run::wallSeconds)), ffS = median(figures(runs[1], &Run::wallSeconds));
  const double oursMiB = median(figures(runs[0], &Run::peakMiB)), ffMiB = median(figures(runs[1], &Run::peakMiB));
  state.counters["ours_s"] = oursS;
  state.counters["ffmpeg_s"] = ffS;
  state.counters["ours_MiB"] = oursMiB;
  state.counters["ffmpeg_MiB"] = ffMiB;
  std::printf(
      "Joining %d lines (%d min) into AAC, %zu rounds: ours %.2f s, %.0f MiB; ffmpeg concat %.2f s, %.0f MiB; "
      "time ratio %.2f, memory ratio %.2f; load %.1f to %.1f\n",
      kLines, kLines * kLineSeconds / 60, runs[0].size(), oursS, oursMiB, ffS, ffMiB, oursS / ffS, oursMiB / ffMiB,
      *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
}
BENCHMARK(JoinBesideFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  prepare();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
