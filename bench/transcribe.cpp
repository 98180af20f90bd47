// Transcribing ten minutes of speech: the whole file transcriber (extraction from
// an AAC recording, the energy envelope, recognition of its pieces on one decoder
// per processor, joining and tightening) against Debian's own command-line
// recogniser, which runs on one core, on the same speech already in its 16 kHz raw
// form. The file transcriber must take at most an eighth of the reference's wall
// time on 16 processors; the word error difference between the two and the peak
// memory of each are reported.
//
// The speech is rendered once with espeak-ng and cached in the build folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "speech/Transcriber.h"
#include "support/Processes.h"
#include "support/Words.h"

namespace {

namespace fs = std::filesystem;
using brevanto::Transcriber;

constexpr double kSpeechSeconds = 600;

const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data";
const fs::path kRecording = kData / "speech-10min.m4a";  // what a person records: AAC, 48 kHz stereo
const fs::path kReference = kData / "speech-10min-16k.raw";  // what the reference reads: 16 kHz mono s16
const fs::path kNoMemory = kData / "no-memory.json";      // the person's real memory stays out of it

double transcriberSeconds = 0;
double referenceSeconds = 0;
std::vector<std::string> transcriberWords;
std::vector<std::string> referenceWords;
double transcriberPeakMiB = 0;
double referencePeakMiB = 0;

// The largest resident size so far, of this process or of its finished children.
double peakMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Processor time so far, of this process or of its finished children, on all processors.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double transcriberCpu = 0;
double referenceCpu = 0;

// Runs a program with an argument vector, its output set aside; true on exit status 0.
bool run(const std::vector<std::string>& args) {
  try {
    return brevanto::testing::runCommand(args).status == 0;
  } catch (const std::runtime_error&) {
    return false;  // not installed
  }
}

// Plain sentences of everyday narration; spoken in turn until ten minutes are full.
const char* const kSentences[] = {
    "Welcome back to the channel, today we are going to record a short tutorial about editing video.",
    "First open the project and choose the recording that you made yesterday afternoon.",
    "The timeline shows every take, and you can cut the pauses with a single click.",
    "If you make a mistake, simply undo the last change and try again.",
    "Next we add a title, pick a colour that matches the brand, and move it to the top left corner.",
    "Music should stay quiet while someone is speaking, so the volume goes down under the voice.",
    "Now let us look at the captions, which follow the words as they are spoken.",
    "When the edit feels right, export the video and share it with the team.",
    "Thank you for watching, and see you in the next episode.",
    "Remember to check the sound before you start, because a noisy room is hard to fix later.",
    "A good microphone close to the speaker makes the biggest difference of all.",
    "Keep the sentences short and speak at a steady pace, as if you were talking to a friend.",
};

// The words spoken, as the recognisers write them: lower case, no punctuation,
// American spelling.
std::vector<std::string> spokenWords() {
  std::vector<std::string> out;
  for (int i = 0; i < 200; ++i) {
    std::string word;
    for (const char* c = kSentences[i % std::size(kSentences)];; ++c) {
      if (*c != '\0' && (std::isalpha(static_cast<unsigned char>(*c)) || *c == '\'')) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        continue;
      }
      if (word == "colour") word = "color";
      if (!word.empty()) out.push_back(word);
      word.clear();
      if (*c == '\0') break;
    }
  }
  return out;
}

// The word error rate against the spoken text up to where the recording was cut:
// the prefix of the text that gives the lowest rate.
double errorAgainstSpoken(const std::vector<std::string>& hypothesis) {
  const auto distances = brevanto::testing::prefixEditDistances(spokenWords(), hypothesis);
  double best = 1;
  for (std::size_t i = 1; i < distances.size(); ++i)
    best = std::min(best, static_cast<double>(distances[i]) / static_cast<double>(i));
  return best;
}

void prepareSpeech() {
  if (fs::exists(kRecording) && fs::exists(kReference)) return;
  fs::create_directories(kData);
  const fs::path text = kData / "speech.txt";
  {
    std::ofstream out(text);
    // About 160 words a minute: 2400 words leave room for the ten minutes.
    for (int i = 0; i < 200; ++i) out << kSentences[i % std::size(kSentences)] << "\n";
  }
  const fs::path rendered = kData / "speech-rendered.wav";
  if (!run({"espeak-ng", "-v", "en-us", "-s", "160", "-f", text.string(), "-w", rendered.string()}))
    throw std::runtime_error("espeak-ng could not render the speech (is it installed?)");
  const std::string seconds = std::to_string(static_cast<int>(kSpeechSeconds));
  if (!run({"ffmpeg", "-nostdin", "-y", "-i", rendered.string(), "-t", seconds, "-ar", "48000", "-ac", "2", "-c:a",
            "aac", "-b:a", "128k", kRecording.string()}) ||
      !run({"ffmpeg", "-nostdin", "-y", "-i", rendered.string(), "-t", seconds, "-ar", "16000", "-ac", "1", "-f",
            "s16le", kReference.string()}))
    throw std::runtime_error("ffmpeg could not convert the speech (is it installed?)");
  fs::remove(rendered);
}

void BM_PocketSphinxContinuous(benchmark::State& state) {
  for (auto _ : state) {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    brevanto::testing::ProgramRun reference;
    try {
      reference = brevanto::testing::runCommand(
          {"pocketsphinx_continuous", "-infile", kReference.string(), "-logfn", "/dev/null"});
    } catch (const std::runtime_error&) {
    }
    referenceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    referenceCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    if (reference.status != 0)
      state.SkipWithError("pocketsphinx_continuous failed (is the package pocketsphinx installed?)");
    // One line of words per utterance.
    std::istringstream words(reference.out);
    referenceWords.clear();
    for (std::string word; words >> word;) referenceWords.push_back(word);
  }
  // It runs first, while this process is still small: a child's peak counts what
  // it shares of this process until it starts the reference.
  referencePeakMiB = peakMiB(RUSAGE_CHILDREN);
  state.counters["audio_s"] = kSpeechSeconds;
  state.counters["words"] = static_cast<double>(referenceWords.size());
  state.counters["rtf"] = referenceSeconds / kSpeechSeconds;
}
BENCHMARK(BM_PocketSphinxContinuous)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FileTranscriber(benchmark::State& state) {
  brevanto::TranscriberEnvironment environment;
  environment.memoryFile = kNoMemory;
  for (auto _ : state) {
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    auto result = Transcriber::transcribe(kRecording, std::string("en-US"), {}, {}, environment);
    transcriberSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    transcriberCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    transcriberWords = brevanto::testing::texts(result.words);
    benchmark::DoNotOptimize(result);
  }
  transcriberPeakMiB = peakMiB(RUSAGE_SELF);
  state.counters["audio_s"] = kSpeechSeconds;
  state.counters["words"] = static_cast<double>(transcriberWords.size());
  state.counters["rtf"] = transcriberSeconds / kSpeechSeconds;
  state.counters["peak_MiB"] = transcriberPeakMiB;
  state.counters["cpu_s"] = transcriberCpu;
}
BENCHMARK(BM_FileTranscriber)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  prepareSpeech();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (transcriberSeconds > 0 && referenceSeconds > 0) {
    const double speedUp = referenceSeconds / transcriberSeconds;
    std::printf("Wall time on %u processors: file transcriber %.1f s, pocketsphinx_continuous %.1f s: %.1fx faster "
                "(target >= 8x on 16): %s\n",
                std::thread::hardware_concurrency(), transcriberSeconds, referenceSeconds, speedUp,
                speedUp >= 8 ? "met" : "NOT met");
    std::printf("Processor time: file transcriber %.1f s over all its threads, pocketsphinx_continuous %.1f s\n",
                transcriberCpu, referenceCpu);
    std::printf("Word error difference against pocketsphinx_continuous: %.1f%% (%zu words against %zu)\n",
                100 * brevanto::testing::wordErrorRate(referenceWords, transcriberWords), transcriberWords.size(),
                referenceWords.size());
    std::printf("Word error rate against the spoken text: file transcriber %.1f%%, pocketsphinx_continuous %.1f%%\n",
                100 * errorAgainstSpoken(transcriberWords), 100 * errorAgainstSpoken(referenceWords));
    std::printf("Peak memory: file transcriber %.0f MiB, pocketsphinx_continuous %.0f MiB\n", transcriberPeakMiB,
                referencePeakMiB);
  }
  return 0;
}
