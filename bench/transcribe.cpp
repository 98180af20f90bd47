// Transcribing ten minutes of speech: the whole file transcriber (extraction from
// an AAC recording, the energy envelope, recognition of its pieces on several
// decoders, joining and tightening) against Debian's own command-line recogniser,
// which runs on one core, on the same speech already in its 16 kHz raw form. The
// transcriber within its memory budget must peak under 1 GB at a speed within 10%
// of one decoder per processor; wall and processor time and peak memory of every
// side (min and median of the rounds, with the load) and the word error
// differences are reported.
//
// The speech is rendered once with espeak-ng and cached in the build folder.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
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

constexpr double kSpeechSeconds = 600;

const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data";
const fs::path kRecording = kData / "speech-10min.m4a";      // what a person records: AAC, 48 kHz stereo
const fs::path kReference = kData / "speech-10min-16k.raw";  // what the reference reads: 16 kHz mono s16
const fs::path kNoMemory = kData / "no-memory.json";         // the person's real memory stays out of it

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

// The reference once, in a process of its own: pocketsphinx_continuous.
brevanto::bench::Run reference() {
  return brevanto::bench::inChild([] {
    const auto run = brevanto::testing::runCommand(
        {"pocketsphinx_continuous", "-infile", kReference.string(), "-logfn", "/dev/null"});
    if (run.status != 0) throw std::runtime_error("pocketsphinx_continuous failed");
    return run.out;  // one line of words per utterance
  });
}

// The file transcriber in a process of its own, with `environment`; its words come back.
brevanto::bench::Run transcriber(const brevanto::TranscriberEnvironment& environment) {
  return brevanto::bench::inChild([&] {
    const auto result = Transcriber::transcribe(kRecording, std::string("en-US"), {}, {}, environment);
    std::string out;
    for (const auto& word : brevanto::testing::texts(result.words)) out += word + " ";
    return out;
  });
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

void report(const char* name, const std::vector<brevanto::bench::Run>& runs) {
  using brevanto::bench::figures;
  using brevanto::bench::median;
  using brevanto::bench::minimum;
  using brevanto::bench::Run;
  const auto wall = figures(runs, &Run::wallSeconds);
  const auto cpu = figures(runs, &Run::cpuSeconds);
  const auto peak = figures(runs, &Run::peakMiB);
  std::printf(
      "%-34s wall %6.1f s min %6.1f s median   cpu %6.1f s min %6.1f s median   peak %5.0f MiB min %5.0f MiB median"
      "   rtf %.3f\n",
      name, minimum(wall), median(wall), minimum(cpu), median(cpu), minimum(peak), median(peak),
      minimum(wall) / kSpeechSeconds);
}

}  // namespace

// The transcribers run in turn, each in a process of its own, for BV_BENCH_ROUNDS
// rounds (3 unless set): one decoder per processor, the default (decoders within
// the memory budget), and within the budget with the last pieces shorter. The
// reference runs once, before them.
int main() {
  using brevanto::bench::median;
  using brevanto::bench::minimum;
  prepareSpeech();
  const double loadBefore = brevanto::bench::loadAverage();
  const auto ref = reference();
  if (ref.output.empty()) {
    std::fprintf(stderr, "pocketsphinx_continuous failed (is the package pocketsphinx installed?)\n");
    return 1;
  }

  brevanto::TranscriberEnvironment everyCore;
  everyCore.memoryFile = kNoMemory;
  everyCore.memoryBudgetBytes = 0;
  brevanto::TranscriberEnvironment budgeted;
  budgeted.memoryFile = kNoMemory;
  brevanto::TranscriberEnvironment tapered = budgeted;
  tapered.taperShare = brevanto::TranscriberEnvironment::kTaperShare;
  std::vector<double> loads;
  const auto runs =
      brevanto::bench::interleaved(brevanto::bench::rounds(3),
                                   {[&] { return transcriber(everyCore); }, [&] { return transcriber(budgeted); },
                                    [&] { return transcriber(tapered); }},
                                   &loads);

  const unsigned processors = std::thread::hardware_concurrency();
  std::printf(
      "Ten minutes of speech on %u processors; load average %.1f before the reference, %.1f min %.1f median "
      "before the rounds (%zu rounds, in turn)\n",
      processors, loadBefore, minimum(loads), median(loads), loads.size());
  report("pocketsphinx_continuous (1 core)", {ref});
  report("one decoder per processor", runs[0]);
  report("within the memory budget", runs[1]);
  report("within it, last pieces shorter", runs[2]);
  const auto wall = [&](std::size_t side) {
    return brevanto::bench::figures(runs[side], &brevanto::bench::Run::wallSeconds);
  };
  const auto peak = [&](std::size_t side) {
    return brevanto::bench::figures(runs[side], &brevanto::bench::Run::peakMiB);
  };
  std::printf(
      "Budget against every processor: wall %.2fx min, %.2fx median; peak %.2fx min, %.2fx median "
      "(speed within 10%%: %s; peak under 1 GB: %s)\n",
      minimum(wall(1)) / minimum(wall(0)), median(wall(1)) / median(wall(0)), minimum(peak(1)) / minimum(peak(0)),
      median(peak(1)) / median(peak(0)), median(wall(1)) <= 1.1 * median(wall(0)) ? "met" : "NOT met",
      median(peak(1)) * (1 << 20) < 1e9 ? "met" : "NOT met");
  std::printf("Last pieces shorter against the budget alone: wall %.2fx min, %.2fx median\n",
              minimum(wall(2)) / minimum(wall(1)), median(wall(2)) / median(wall(1)));
  const double speedUp = ref.wallSeconds / median(wall(1));
  std::printf("Wall time against pocketsphinx_continuous: %.1fx faster (median)\n", speedUp);

  const auto referenceWords = wordsOf(ref.output);
  for (std::size_t side = 0; side < runs.size(); ++side) {
    const auto words = wordsOf(runs[side].back().output);
    std::printf(
        "%s: %zu words; word error difference against pocketsphinx_continuous %.1f%%, against the spoken "
        "text %.1f%% (pocketsphinx_continuous %.1f%%)\n",
        side == 0   ? "One decoder per processor"
        : side == 1 ? "Within the memory budget"
                    : "Last pieces shorter",
        words.size(), 100 * brevanto::testing::wordErrorRate(referenceWords, words), 100 * errorAgainstSpoken(words),
        100 * errorAgainstSpoken(referenceWords));
  }
  return 0;
}
