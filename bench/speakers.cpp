// Speaker labelling: assigning the words of a long transcript to many speaker turns
// (20,000 words, 5,000 turns), and our diarizer on ten minutes of two voices taking
// turns, which must run at least 50 times faster than real time on one core.
//
// The conversation is rendered once with espeak-ng and cached in the build folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "OneBlasThread.h"
#include "speech/speakers/SpeakerLabeler.h"
#include "support/MediaFiles.h"
#include "support/Voices.h"

namespace {

namespace fs = std::filesystem;
using brevanto::SpeakerLabeler;

constexpr double kSeconds = 600;
const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data";
const fs::path kConversation = kData / "two-voices-10min.wav";

const char* const kSentences[] = {
    "Welcome back to the show, today we talk about editing video on a small budget.",
    "Thanks for having me, I have been cutting videos for about ten years now.",
    "What is the first thing you tell people who are just starting out?",
    "Record more than you need, and keep your takes short and focused.",
    "That sounds simple enough, but what about sound, does it matter much?",
    "Sound matters more than the picture, people forgive a soft image but never bad audio.",
    "Let us talk about lighting next, since many viewers asked about it.",
    "A single soft light from the side already makes a big difference.",
    "How long does it usually take you to finish a ten minute video?",
    "About a day of editing, sometimes two when there is a lot of music.",
    "Do you cut the pauses by hand or do you let the software find them?",
    "The software finds them, and then I listen once more before I remove anything.",
};

double diarizerSeconds = 0;

void prepareConversation() {
  if (fs::exists(kConversation)) return;
  fs::create_directories(kData);
  // About 4.5 s a turn with its pause: enough turns to fill ten minutes, then cut.
  std::vector<std::string> lines;
  for (int i = 0; i < 150; ++i) lines.push_back(kSentences[(i * 5) % std::size(kSentences)]);
  const fs::path full = kData / "two-voices-full.wav";
  brevanto::testing::makeConversation(full, lines, 0.6);
  brevanto::testing::ffmpeg({"-i", full.string(), "-t", std::to_string(static_cast<int>(kSeconds)), "-c:a", "pcm_s16le",
                             kConversation.string()});
  fs::remove(full);
}

// 20,000 words of 300 ms every 450 ms; turns of about 1.8 s, alternating three voices,
// the lengths varying so that the candidate windows differ from word to word.
struct Synthetic {
  brevanto::Transcript transcript;
  std::vector<SpeakerLabeler::Turn> turns;
};

Synthetic synthetic() {
  Synthetic s;
  for (int i = 0; i < 20000; ++i) {
    brevanto::Word w;
    w.text = i % 9 == 8 ? "word." : "word";
    w.startMs = i * 450.0;
    w.endMs = w.startMs + 300;
    s.transcript.words.push_back(w);
  }
  double at = 0;
  for (int i = 0; i < 5000; ++i) {
    const double length = 1200 + (i * 37) % 1200;
    s.turns.push_back({"voice" + std::to_string(i % 3), at, at + length});
    at += length;
  }
  return s;
}

void BM_AssignTwentyThousandWords(benchmark::State& state) {
  const Synthetic s = synthetic();
  for (auto _ : state) {
    auto labelled = SpeakerLabeler::assign(s.turns, s.transcript);
    benchmark::DoNotOptimize(labelled);
  }
  state.counters["words"] = static_cast<double>(s.transcript.words.size());
  state.counters["turns"] = static_cast<double>(s.turns.size());
}
BENCHMARK(BM_AssignTwentyThousandWords)->Unit(benchmark::kMillisecond);

void BM_DiarizeTenMinutes(benchmark::State& state) {
  const std::vector<float> samples = SpeakerLabeler::loadSamples(kConversation).samples;
  std::size_t speakers = 0;
  std::size_t segments = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = brevanto::makeSpeakerDiarizer({})->process(samples);
    diarizerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::set<std::string> voices;
    for (const auto& segment : result) voices.insert(segment.speaker);
    speakers = voices.size();
    segments = result.size();
  }
  state.counters["audio_s"] = static_cast<double>(samples.size()) / 16000;
  state.counters["speakers"] = static_cast<double>(speakers);
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["x_realtime"] = static_cast<double>(samples.size()) / 16000 / diarizerSeconds;
}
BENCHMARK(BM_DiarizeTenMinutes)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  brevanto::bench::restartWithOneBlasThread(argv);
  prepareConversation();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (diarizerSeconds > 0)
    std::printf("Diarizer: %.0f times faster than real time on one core (target >= 50): %s\n",
                kSeconds / diarizerSeconds, kSeconds / diarizerSeconds >= 50 ? "met" : "NOT met");
  return 0;
}
