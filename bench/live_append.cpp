// Live transcription while a take records: the latency of handing one 10 ms
// microphone buffer (48 kHz stereo float, as capture gives it) to the transcriber,
// and the share of buffers dropped, with the speech streamed at one and at four
// times real time. append() must stay under 50 µs at the 99th percentile and drop
// nothing at real time.
//
// A minute of speech is rendered once with espeak-ng and cached in the build folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PcmAudioFile.h"
#include "speech/LiveTranscriber.h"
#include "support/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using brevanto::AudioBuffer;
using brevanto::AudioFormat;
using brevanto::LiveTranscriber;

const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data";
const fs::path kMicrophone = kData / "speech-1min-48k-stereo.wav";
const fs::path kNoMemory = kData / "no-memory.json";
constexpr std::size_t kBufferFrames = 480;  // 10 ms at 48 kHz

std::vector<float> interleaved;  // the microphone's samples
std::size_t frames = 0;

void prepareSpeech() {
  if (!fs::exists(kMicrophone)) {
    fs::create_directories(kData);
    const fs::path spoken = kData / "speech-1min.wav";
    std::string text;
    for (int i = 0; i < 6; ++i)
      text +=
          "Welcome back to the channel, today we are going to record a short tutorial about editing video. "
          "First open the project and choose the recording that you made yesterday afternoon. ";
    brevanto::testing::renderSpeech(spoken, text);
    brevanto::testing::ffmpeg(
        {"-i", spoken.string(), "-t", "60", "-ar", "48000", "-ac", "2", "-c:a", "pcm_f32le", kMicrophone.string()});
    fs::remove(spoken);
  }
  brevanto::PcmFileReader reader(kMicrophone);
  std::vector<std::vector<float>> channels;
  frames = reader.readFloat(reader.frameCount(), channels);
  interleaved.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = channels[0][i];
    interleaved[2 * i + 1] = channels[1][i];
  }
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

void BM_LiveAppend(benchmark::State& state) {
  const double speed = static_cast<double>(state.range(0));
  std::vector<double> latencies;
  std::uint64_t dropped = 0;
  std::size_t words = 0;
  for (auto _ : state) {
    LiveTranscriber::Environment environment;
    environment.memoryFile = kNoMemory;
    environment.deviceLocale = "en-US";
    auto live = LiveTranscriber::start(environment);
    const AudioFormat format{48000, 2, AudioFormat::SampleType::float32, true};
    latencies.clear();
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t at = 0, i = 0; at < frames; at += kBufferFrames, ++i) {
      std::this_thread::sleep_until(began + std::chrono::microseconds(static_cast<long>(i * 10000 / speed)));
      AudioBuffer buffer;
      buffer.format = format;
      buffer.frames = std::min(kBufferFrames, frames - at);
      buffer.planes[0] = interleaved.data() + 2 * at;
      const auto start = std::chrono::steady_clock::now();
      live->append(buffer, static_cast<double>(at) / 48.0);
      latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    dropped = live->droppedBuffers();
    const auto transcript = live->finish(kMicrophone);
    words = transcript ? transcript->words.size() : 0;
  }
  state.counters["buffers"] = static_cast<double>(latencies.size());
  state.counters["p50_us"] = percentile(latencies, 0.50);
  state.counters["p99_us"] = percentile(latencies, 0.99);
  state.counters["max_us"] = *std::max_element(latencies.begin(), latencies.end());
  state.counters["drop_rate"] = static_cast<double>(dropped) / static_cast<double>(latencies.size());
  state.counters["words"] = static_cast<double>(words);
  std::printf("append at %gx real time: p50 %.1f us, p99 %.1f us (target < 50): %s; %llu of %zu buffers dropped%s\n",
              speed, percentile(latencies, 0.50), percentile(latencies, 0.99),
              percentile(latencies, 0.99) < 50 ? "met" : "NOT met", static_cast<unsigned long long>(dropped),
              latencies.size(), speed == 1 ? (dropped == 0 ? " (target none: met)" : " (target none: NOT met)") : "");
}
BENCHMARK(BM_LiveAppend)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  prepareSpeech();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
