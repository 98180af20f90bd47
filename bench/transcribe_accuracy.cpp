// How many words the on-device recogniser gets wrong, beside Debian's own
// command-line recogniser on the same files. Word error rate per set, pooled over
// its files, with fillers ("um", "uh") counted as words:
//   human     real recorded speech that Debian and npm packages ship: the clips of
//             pocketsphinx-testdata with their transcripts, sphinxtrain's test
//             sentence and the speech sample of whisper.cpp's source (nodejs-whisper)
//   flite-slt, flite-rms   a narration with fillers in flite's two US-English voices
//   espeak-ng              the same narration in espeak-ng's (a poor yardstick: it
//                          is hard to follow for any recogniser trained on people)
// The engine is this computer's recogniser as the transcription queue runs it, with
// no whisper.cpp model; with BV_BENCH_WHISPER_MODEL naming a ggml model file, the
// sets are also transcribed with whisper.cpp. Done when the engine is at or below
// the reference on every set and at least 25 % lower on flite and espeak-ng.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/speech/WhisperRecognizer.h"
#include "speech/Transcriber.h"
#include "support/Processes.h"
#include "support/Words.h"

namespace {

namespace fs = std::filesystem;
using brevanto::Transcriber;

const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data" / "accuracy";
const fs::path kTestData = "/usr/share/pocketsphinx/test/data";
const fs::path kSphinxTrainSentence = "/usr/lib/x86_64-linux-gnu/sphinxtrain/python/cmusphinx/test/sa1.wav";
const fs::path kWhisperSample = fs::path(BV_WHISPER_SOURCE_DIR) / "samples" / "jfk.mp3";

// A narration of a screen recording, as people speak it: with fillers.
const char* const kNarration[] = {
    "Hi everyone, um, today I want to show you how I edit a screen recording.",
    "First I open the project that I recorded this morning.",
    "The timeline shows the whole take, and uh, every word I said is in the transcript.",
    "When I delete a word from the text, the video is cut at the same place.",
    "Um, let me remove the long pause at the start.",
    "Now I pick a layout with the camera in the corner of the screen.",
    "The captions follow my voice, so people can read along without sound.",
    "Uh, I think the title should be a little bigger.",
    "Next I add some quiet music under the voice.",
    "If something goes wrong, I simply undo the last change.",
    "Um, the export takes about a minute on this computer.",
    "When it is done, I share the video with my team.",
    "So that is how I make a short tutorial in a few minutes.",
    "Thanks for watching, and uh, see you next time.",
    "Before we start the next part, let me check the microphone.",
    "A quiet room and a good microphone make the biggest difference.",
    "Um, I usually speak a little slower than in a normal conversation.",
    "Then I look at the whole edit once more from the beginning.",
    "The zoom follows the mouse whenever I click on a button.",
    "Uh, this part of the recording is too long, so I cut it out.",
    "Finally I write a short description and pick a thumbnail.",
};

struct Clip {
  fs::path file;  // 16 kHz mono 16-bit WAVE
  std::vector<std::string> words;
};
using Sets = std::map<std::string, std::vector<Clip>>;

// Lower case, letters and apostrophes; hyphens part words.
std::vector<std::string> normalised(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text + " ") {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) || c == '\'') {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

void run(const std::vector<std::string>& args) {
  const auto result = brevanto::testing::runCommand(args);
  if (result.status != 0) throw std::runtime_error(args[0] + " failed: " + result.err);
}

fs::path toWave(const fs::path& in, const fs::path& out, const std::vector<std::string>& inputOptions = {}) {
  if (fs::exists(out)) return out;
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  args.insert(args.end(), inputOptions.begin(), inputOptions.end());
  args.insert(args.end(), {"-i", in.string(), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", out.string()});
  run(args);
  return out;
}

// "<s> words </s> (id)" lines.
std::map<std::string, std::string> transcriptions(const fs::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  const std::regex line(R"(<s>(.*)</s>\s*\((.*)\))");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) out[m[2]] = m[1];
  }
  return out;
}

Sets prepareSets() {
  fs::create_directories(kData);
  Sets sets;
  auto& human = sets["human"];
  for (const auto& [id, text] : transcriptions(kTestData / "librivox" / "transcription"))
    human.push_back({kTestData / "librivox" / (id + ".wav"), normalised(text)});
  for (const auto& [id, text] : transcriptions(kTestData / "cards" / "cards.transcription"))
    human.push_back({kTestData / "cards" / (id + ".wav"), normalised(text)});
  human.push_back({toWave(kTestData / "goforward.raw", kData / "goforward.wav", {"-f", "s16le", "-ar", "16000", "-ac", "1"}),
                   normalised("go forward ten meters")});
  human.push_back({kSphinxTrainSentence, normalised("she had your dark suit in greasy wash water all year")});
  human.push_back({toWave(kWhisperSample, kData / "jfk.wav"),
                   normalised("And so my fellow Americans, ask not what your country can do for you, "
                              "ask what you can do for your country.")});

  std::string narration;
  for (const char* sentence : kNarration) narration += std::string(sentence) + "\n";
  const fs::path text = kData / "narration.txt";
  std::ofstream(text) << narration;
  const auto words = normalised(narration);
  for (const char* voice : {"slt", "rms"}) {
    const fs::path raw = kData / (std::string("flite-") + voice + "-22k.wav");
    if (!fs::exists(raw)) run({"flite", "-voice", voice, "-f", text.string(), "-o", raw.string()});
    sets[std::string("flite-") + voice].push_back({toWave(raw, kData / (std::string("flite-") + voice + ".wav")), words});
  }
  const fs::path spoken = kData / "espeak-22k.wav";
  if (!fs::exists(spoken)) run({"espeak-ng", "-v", "en-us", "-s", "160", "-f", text.string(), "-w", spoken.string()});
  sets["espeak-ng"].push_back({toWave(spoken, kData / "espeak-ng.wav"), words});
  return sets;
}

// Pooled errors and reference words per set.
struct Tally {
  std::size_t errors = 0, words = 0;
  double rate() const { return words == 0 ? 0 : static_cast<double>(errors) / static_cast<double>(words); }
};
using Results = std::map<std::string, Tally>;

std::size_t errorsOf(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
  return static_cast<std::size_t>(
      std::lround(brevanto::testing::wordErrorRate(reference, hypothesis) * static_cast<double>(reference.size())));
}

const Sets& sets() {
  static const Sets prepared = prepareSets();
  return prepared;
}
Results reference, engine, whisper;

void BM_PocketSphinxContinuous(benchmark::State& state) {
  for (auto _ : state) {
    reference.clear();
    for (const auto& [name, clips] : sets())
      for (const auto& clip : clips) {
        const auto out = brevanto::testing::runCommand(
            {"pocketsphinx_continuous", "-infile", clip.file.string(), "-logfn", "/dev/null"});
        if (out.status != 0) state.SkipWithError("pocketsphinx_continuous failed (is pocketsphinx installed?)");
        reference[name].errors += errorsOf(clip.words, normalised(out.out));
        reference[name].words += clip.words.size();
      }
  }
  for (const auto& [name, tally] : reference) state.counters[name + "_wer"] = tally.rate();
}
BENCHMARK(BM_PocketSphinxContinuous)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void transcribeSets(benchmark::State& state, Results& results, const brevanto::SpeechRecognizer* recognizer) {
  brevanto::TranscriberEnvironment environment;
  environment.recognizer = recognizer;
  environment.memoryFile = kData / "no-memory.json";  // the person's real memory stays out of it
  for (auto _ : state) {
    results.clear();
    for (const auto& [name, clips] : sets())
      for (const auto& clip : clips) {
        const auto result = Transcriber::transcribe(clip.file, std::string("en-US"), {}, {}, environment);
        std::string text;
        for (const auto& w : result.words) text += w.text + " ";
        results[name].errors += errorsOf(clip.words, normalised(text));
        results[name].words += clip.words.size();
      }
  }
  for (const auto& [name, tally] : results) state.counters[name + "_wer"] = tally.rate();
}

void BM_ThisComputersRecogniser(benchmark::State& state) { transcribeSets(state, engine, nullptr); }
BENCHMARK(BM_ThisComputersRecogniser)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WhisperCpp(benchmark::State& state) {
  const char* model = std::getenv("BV_BENCH_WHISPER_MODEL");
  if (model == nullptr || *model == '\0') {
    state.SkipWithError("no whisper.cpp model: set BV_BENCH_WHISPER_MODEL to a ggml model file");
    for (auto _ : state) {
    }
    return;
  }
  const brevanto::WhisperRecognizer recognizer{fs::path(model)};
  transcribeSets(state, whisper, &recognizer);
}
BENCHMARK(BM_WhisperCpp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  sets();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nWord error rate per set (fillers counted):\n%-11s %7s %22s %9s %8s\n", "set", "words",
              "pocketsphinx_continuous", "ours", "whisper");
  bool met = !engine.empty() && !reference.empty();
  for (const auto& [name, tally] : reference) {
    const Tally ours = engine.count(name) ? engine.at(name) : Tally{};
    const std::string whisperRate = whisper.count(name) ? std::to_string(100 * whisper.at(name).rate()).substr(0, 5) + "%" : "-";
    std::printf("%-11s %7zu %21.1f%% %8.1f%% %8s\n", name.c_str(), tally.words, 100 * tally.rate(), 100 * ours.rate(),
                whisperRate.c_str());
    const bool synthetic = name != "human";
    if (ours.rate() > tally.rate() || (synthetic && ours.rate() > 0.75 * tally.rate())) met = false;
  }
  std::printf("Target (at or below the reference on every set, 25 %% lower on the synthetic voices): %s\n",
              met ? "met" : "NOT met");
  return 0;
}
