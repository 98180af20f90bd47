// Live recognition of 60 s of espeak-ng speech through the voice follower (48 kHz
// stereo microphone buffers of 2048 frames converted to the recogniser's 16 kHz,
// partial results as they change) beside pocketsphinx_continuous on the same audio,
// side by side in one run. Buffers go in as fast as the follower takes them (it
// keeps only the newest 64), so the times compare recognition, not the clock.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/speech/PocketSphinxRecognizer.h"
#include "speech/VoiceFollower.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

using namespace brevanto;
using Clock = std::chrono::steady_clock;

int main() {
  testing::ScratchFolder folder;
  std::string text;
  while (text.size() < 900)
    text += "Today we look at the quick brown fox and the lazy dog near the river, then we record the next take. ";
  const auto wav = testing::renderSpeech(folder / "speech.wav", text);
  const auto wav16 = folder / "speech16.wav";
  const auto raw = folder / "speech.f32";
  if (testing::runCommand(
          {"ffmpeg", "-v", "error", "-i", wav.string(), "-t", "60", "-ar", "16000", "-ac", "1", wav16.string()})
              .status != 0 ||
      testing::runCommand(
          {"ffmpeg", "-v", "error", "-i", wav16.string(), "-ar", "48000", "-ac", "2", "-f", "f32le", raw.string()})
              .status != 0) {
    std::fprintf(stderr, "ffmpeg failed\n");
    return 1;
  }
  std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
  std::ifstream(raw, std::ios::binary)
      .read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  const double audioSeconds = static_cast<double>(samples.size()) / 2 / 48000;

  auto recognizer = std::make_shared<PocketSphinxRecognizer>();
  int partials = 0, finals = 0;
  const auto followStart = Clock::now();
  auto follower = VoiceFollower::start(recognizer, "en-US", {},
                                       [&](const std::string&, bool isFinal) { ++(isFinal ? finals : partials); });
  for (std::size_t at = 0; at < samples.size(); at += 2 * 2048) {
    while (follower->queued() > 32) std::this_thread::sleep_for(std::chrono::microseconds(200));
    AudioBuffer buffer;
    buffer.format = AudioFormat{48000, 2, AudioFormat::SampleType::float32, true};
    buffer.frames = std::min<std::size_t>(2048, (samples.size() - at) / 2);
    buffer.planes[0] = samples.data() + at;
    follower->feed(buffer);
  }
  follower->finish();
  const double followSeconds = std::chrono::duration<double>(Clock::now() - followStart).count();

  const auto referenceStart = Clock::now();
  const auto run = testing::runCommand({"pocketsphinx_continuous", "-infile", wav16.string(), "-logfn", "/dev/null"},
                                       std::chrono::minutes(5));
  const double referenceSeconds = std::chrono::duration<double>(Clock::now() - referenceStart).count();
  if (run.status != 0) {
    std::fprintf(stderr, "pocketsphinx_continuous failed\n");
    return 1;
  }
  std::printf("audio                      %6.1f s\n", audioSeconds);
  std::printf("voice follower             %6.2f s  (%d partial, %d final results)\n", followSeconds, partials, finals);
  std::printf("pocketsphinx_continuous    %6.2f s\n", referenceSeconds);
  std::printf("ratio follower / reference %6.2f\n", followSeconds / referenceSeconds);
  return 0;
}
