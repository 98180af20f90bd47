// Transcribing a one-minute clip, where the fixed cost of the speaker adaptation
// (a first pass, the adaptation, a second pass) weighs most: the file transcriber
// against Debian's own command-line recogniser on the same clip, each side in turn in
// a process of its own, with wall and processor time, peak memory and the word errors
// of every side. Beside today's way, the transcriber with no adaptation (one pass
// over the clip) shows what the adaptation buys on a clip this short.
//
// The clips are one minute of narration in flite's "slt" and "awb" voices and in
// espeak-ng's, rendered once and cached in the build folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Timing.h"
#include "speech/Transcriber.h"
#include "support/Processes.h"
#include "support/Words.h"

namespace {

namespace fs = std::filesystem;
using brevanto::Transcriber;
using brevanto::testing::normalisedWords;

const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data" / "short-clip";
const fs::path kNoMemory = kData / "no-memory.json";  // the person's real memory stays out of it

// A narration of a screen recording, longer than a minute in every voice.
const char* const kNarration =
    "Hello and welcome, in this lesson I will show you how to trim a recording.\n"
    "Open the editor and find the part where the screen stays still for a while.\n"
    "Select the words you want to remove and press the delete key.\n"
    "The picture jumps to the next sentence, and the sound follows it.\n"
    "Now play the whole clip once more to hear whether the cut sounds natural.\n"
    "If the breath before a sentence is too short, drag the edge a little to the left.\n"
    "Next we make the camera smaller and move it to the right side of the frame.\n"
    "A soft shadow helps the camera stand apart from the busy background.\n"
    "Let us also turn on the captions, so that people can follow without sound.\n"
    "The captions use the same font as the title at the start of the video.\n"
    "When everything looks right, choose export and wait for the file to be written.\n"
    "The finished video goes to the folder that you picked in the settings.\n"
    "That is all for today, thank you for watching and see you in the next lesson.\n";

void run(const std::vector<std::string>& args) {
  const auto result = brevanto::testing::runCommand(args);
  if (result.status != 0) throw std::runtime_error(args[0] + " failed: " + result.err);
}

struct Clip {
  std::string name;
  fs::path file;  // one minute, 16 kHz mono 16-bit WAVE
};

std::vector<Clip> prepareClips() {
  fs::create_directories(kData);
  std::ofstream(kNoMemory) << "{}\n";
  const fs::path text = kData / "narration.txt";
  std::ofstream(text) << kNarration;
  std::vector<Clip> clips;
  for (const std::string voice : {"slt", "awb", "espeak-ng"}) {
    const fs::path rendered = kData / (voice + "-rendered.wav");
    const fs::path clip = kData / (voice + "-1min.wav");
    if (!fs::exists(clip)) {
      if (voice == "espeak-ng")
        run({"espeak-ng", "-v", "en-us", "-s", "150", "-f", text.string(), "-w", rendered.string()});
      else
        run({"flite", "-voice", voice, "-f", text.string(), "-o", rendered.string()});
      run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", rendered.string(), "-t", "60", "-ar", "16000", "-ac",
           "1", "-c:a", "pcm_s16le", clip.string()});
      fs::remove(rendered);
    }
    clips.push_back({voice, clip});
  }
  return clips;
}

// The word error rate against the narration up to where the clip was cut: the prefix
// of the text that gives the lowest rate.
double errorAgainstSpoken(const std::vector<std::string>& hypothesis) {
  const auto distances = brevanto::testing::prefixEditDistances(normalisedWords(kNarration), hypothesis);
  double best = 1;
  for (std::size_t i = 1; i < distances.size(); ++i)
    best = std::min(best, static_cast<double>(distances[i]) / static_cast<double>(i));
  return best;
}

brevanto::bench::Run reference(const Clip& clip) {
  return brevanto::bench::inChild([&] {
    const auto out = brevanto::testing::runCommand(
        {"pocketsphinx_continuous", "-infile", clip.file.string(), "-logfn", "/dev/null"});
    if (out.status != 0) throw std::runtime_error("pocketsphinx_continuous failed");
    return out.out;
  });
}

// The system's recogniser as it is, but never adapting: one pass over the clip.
class OnePass : public brevanto::SpeechRecognizer {
 public:
  std::vector<std::string> supportedLocales() const override { return system().supportedLocales(); }
  std::optional<std::string> supportedLocale(std::string_view id) const override {
    return system().supportedLocale(id);
  }
  void ensureModelInstalled(const std::string& locale) const override { system().ensureModelInstalled(locale); }
  std::optional<brevanto::AudioFormat> bestAvailableAudioFormat(const std::string& locale) const override {
    return system().bestAvailableAudioFormat(locale);
  }
  std::unique_ptr<brevanto::SpeechAnalysis> makeAnalysis(const std::string& locale) const override {
    return system().makeAnalysis(locale);
  }
  std::optional<std::uint64_t> analysisBytes() const override { return system().analysisBytes(); }
};

brevanto::bench::Run ours(const Clip& clip, const brevanto::SpeechRecognizer* recognizer) {
  return brevanto::bench::inChild([&] {
    brevanto::TranscriberEnvironment environment;
    environment.memoryFile = kNoMemory;
    environment.recognizer = recognizer;
    const auto result = Transcriber::transcribe(clip.file, std::string("en-US"), {}, {}, environment);
    std::string out;
    for (const auto& word : brevanto::testing::texts(result.words)) out += word + " ";
    return out;
  });
}

}  // namespace

// Every side on every clip, in turn, for BV_BENCH_ROUNDS rounds (3 unless set). The
// goal: a one-minute clip at most the reference's wall time at as few word errors.
int main() {
  using brevanto::bench::figures;
  using brevanto::bench::median;
  using brevanto::bench::minimum;
  using brevanto::bench::Run;
  const auto clips = prepareClips();
  const OnePass onePass;
  const std::vector<std::string> names = {"pocketsphinx_continuous", "ours", "ours, one pass"};
  std::vector<double> loads;
  // sides[side][clip] over the rounds
  std::vector<std::vector<std::vector<Run>>> runs(names.size(), std::vector<std::vector<Run>>(clips.size()));
  for (int round = 0; round < brevanto::bench::rounds(3); ++round) {
    loads.push_back(brevanto::bench::loadAverage());
    for (std::size_t c = 0; c < clips.size(); ++c) {
      runs[0][c].push_back(reference(clips[c]));
      runs[1][c].push_back(ours(clips[c], nullptr));
      runs[2][c].push_back(ours(clips[c], &onePass));
    }
  }
  std::printf("One-minute clips on %u processors; load average %.1f min %.1f median before the rounds (%zu rounds)\n",
              std::thread::hardware_concurrency(), minimum(loads), median(loads), loads.size());
  for (std::size_t c = 0; c < clips.size(); ++c) {
    std::printf("%s:\n", clips[c].name.c_str());
    for (std::size_t s = 0; s < names.size(); ++s) {
      const auto& r = runs[s][c];
      const auto wall = figures(r, &Run::wallSeconds);
      const auto cpu = figures(r, &Run::cpuSeconds);
      const auto peak = figures(r, &Run::peakMiB);
      const auto refWall = figures(runs[0][c], &Run::wallSeconds);
      const auto refCpu = figures(runs[0][c], &Run::cpuSeconds);
      std::printf(
          "  %-24s wall %5.1f s min %5.1f s median (%.2fx)  cpu %5.1f s min %5.1f s median (%.2fx)  peak %4.0f MiB"
          "  word errors %5.1f%%\n",
          names[s].c_str(), minimum(wall), median(wall), median(wall) / median(refWall), minimum(cpu), median(cpu),
          median(cpu) / median(refCpu), median(peak), 100 * errorAgainstSpoken(normalisedWords(r.back().output)));
    }
    const auto wallOf = [&](std::size_t side) { return median(figures(runs[side][c], &Run::wallSeconds)); };
    const auto errorsOf = [&](std::size_t side) {
      return errorAgainstSpoken(normalisedWords(runs[side][c].back().output));
    };
    std::printf("  at most the reference's wall time with as few word errors or fewer: %s\n",
                wallOf(1) <= wallOf(0) && errorsOf(1) <= errorsOf(0) ? "met" : "NOT met");
  }
  return 0;
}
