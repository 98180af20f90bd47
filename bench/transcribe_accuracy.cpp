// How many words the on-device recogniser gets wrong, beside Debian's own
// command-line recogniser on the same files. Word error rate per set, pooled over
// its files, with fillers ("um", "uh") counted as words:
//   human     real recorded speech that Debian and npm packages ship: the clips of
//             pocketsphinx-testdata with their transcripts, sphinxtrain's test
//             sentence and the speech sample of whisper.cpp's source (nodejs-whisper)
//   flite-slt, flite-rms, flite-awb, flite-kal
//             three narrations with fillers, each one take, in flite's four voices
//   espeak-ng the same narrations in espeak-ng's (a poor yardstick: it is hard to
//             follow for any recogniser trained on people)
// Each file's hypotheses are kept in bench-data/accuracy/hypotheses, and the table
// gives every file's rate after the pooled ones, then each set's errors by kind
// (substituted, deleted, inserted) and how many of its fillers were written.
// The engine is this computer's recogniser as the transcription queue runs it, with
// no whisper.cpp model; with BV_BENCH_WHISPER_MODEL naming a ggml model file, the
// sets are also transcribed with whisper.cpp. Done when the engine is at or below
// the reference on every set and at least 25 % lower on flite and espeak-ng.
#include <benchmark/benchmark.h>

#include <algorithm>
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
using brevanto::testing::normalisedWords;

// Audio here is cached by file name alone: toWave and prepareSets reuse whatever file already
// exists. After editing a narration, a voice or a conversion setting, delete the matching files,
// or the old sound is scored against the new words.
const fs::path kData = fs::path(BV_BINARY_DIR) / "bench-data" / "accuracy";
const fs::path kTestData = "/usr/share/pocketsphinx/test/data";
// Read straight from where the package installs it, without passing through toWave. The directory
// is the x86_64 one, so the path holds on that architecture only.
const fs::path kSphinxTrainSentence = "/usr/lib/x86_64-linux-gnu/sphinxtrain/python/cmusphinx/test/sa1.wav";
const fs::path kWhisperSample = fs::path(BV_WHISPER_SOURCE_DIR) / "samples" / "jfk.mp3";

// Narrations of screen recordings, as people speak them: with fillers. Each is one
// take of about 80 s, recognised as a whole, so that the per-take steps (the pieces,
// the cepstral mean, the speaker adaptation) are measured as a person meets them.
const std::vector<std::vector<const char*>> kNarrations = {
    {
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
    },
    {
        "Welcome back, in this video we look at sharing a project with other people.",
        "Um, the first thing you need is an account on the server.",
        "I click on the share button at the top of the window.",
        "A small dialog asks for the names of the people I want to invite.",
        "Uh, you can also copy a link and send it by email.",
        "Everyone who opens the link can watch the video in the browser.",
        "They can leave a comment at any point of the timeline.",
        "When a comment arrives, a red dot appears next to the bell.",
        "Um, I read the comments one by one and answer them.",
        "Sometimes a colleague asks me to change a sentence in the script.",
        "I record the new sentence and drop it into the same place.",
        "Uh, the sound of the new take is a little louder than the old one.",
        "So I lower the volume until both parts match.",
        "The waveform makes it easy to see where the voice is too loud.",
        "Um, remember to save your work before you close the program.",
        "The program also keeps a copy of every change in the background.",
        "If the computer crashes, nothing you did is lost.",
        "Next week I will show you how to record two screens at once.",
        "Uh, please tell me in the comments what you would like to learn.",
        "Thank you for your time and have a great day.",
    },
    {
        "Today we are going to build a small web page from scratch.",
        "Um, I start with an empty folder on the desktop.",
        "Inside the folder I create a new file for the page.",
        "The editor colors the code so it is easier to read.",
        "Uh, at the top of the page we write a short heading.",
        "Below the heading there is a paragraph of plain text.",
        "Let me open the page in the browser to see the result.",
        "The text looks rather small, so I make the font larger.",
        "Um, now we change the background to a light shade of blue.",
        "Every time I save the file, the browser shows the new version.",
        "Next we add a picture of a mountain under the paragraph.",
        "Uh, the picture is too wide for the screen of a phone.",
        "One line of style keeps it inside the width of the page.",
        "Then I put a list of three links at the bottom.",
        "Um, each link opens another page of the same site.",
        "Testing on a small screen shows that the menu still works.",
        "Before we finish, I check the spelling of every word.",
        "Uh, there is a typo in the second line of the heading.",
        "Fixing it takes only a second, and the page is ready.",
        "In the next lesson we will make the buttons move when you touch them.",
    },
};

// One recording and what was said in it. All recognisers get the same file, and a clip's position
// in its set is also its number in the table and in the names of the kept hypotheses.
struct Clip {
  fs::path file;  // 16 kHz mono 16-bit WAVE
  // Passed through normalisedWords, as score() does with each hypothesis, so that both sides are
  // compared in the same form.
  std::vector<std::string> words;
};
using Sets = std::map<std::string, std::vector<Clip>>;

// Throws on a non-zero exit status. During preparation nothing catches it, so a failing tool ends
// the program before a benchmark starts.
void run(const std::vector<std::string>& args) {
  const auto result = brevanto::testing::runCommand(args);
  if (result.status != 0) throw std::runtime_error(args[0] + " failed: " + result.err);
}

// Returns `out` whether it was converted now or on an earlier run, so callers can use the result
// directly as a clip's file.
fs::path toWave(const fs::path& in, const fs::path& out, const std::vector<std::string>& inputOptions = {}) {
  if (fs::exists(out)) return out;
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  // ffmpeg applies options to the next file named, so these must stand before -i to describe the
  // input. Headerless samples need them; the -ar and -ac after -i describe the output.
  args.insert(args.end(), inputOptions.begin(), inputOptions.end());
  args.insert(args.end(), {"-i", in.string(), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", out.string()});
  run(args);
  return out;
}

// "<s> words </s> (id)" lines.
std::map<std::string, std::string> transcriptions(const fs::path& file) {
  // Keyed by id, so the clips come out sorted by id rather than in the order of the file; that
  // order gives them their numbers in the report.
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  // The line "<s> go on </s> (a1)" gives out["a1"] = " go on ". The spaces stay, which
  // normalisedWords has to deal with, and lines of another shape are skipped.
  const std::regex line(R"(<s>(.*)</s>\s*\((.*)\))");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) out[m[2]] = m[1];
  }
  return out;
}

// Builds the sets in two parts: recordings that are already installed, whose transcripts are read
// or written out here, then the narrations, which are synthesised once per voice. Nothing is
// recognised yet.
Sets prepareSets() {
  fs::create_directories(kData);
  Sets sets;
  auto& human = sets["human"];
  for (const auto& [id, text] : transcriptions(kTestData / "librivox" / "transcription"))
    human.push_back({kTestData / "librivox" / (id + ".wav"), normalisedWords(text)});
  for (const auto& [id, text] : transcriptions(kTestData / "cards" / "cards.transcription"))
    human.push_back({kTestData / "cards" / (id + ".wav"), normalisedWords(text)});
  // A raw file carries no header, so its rate, channels and sample format are given as input
  // options; the conversion then only wraps it as WAVE.
  human.push_back(
      {toWave(kTestData / "goforward.raw", kData / "goforward.wav", {"-f", "s16le", "-ar", "16000", "-ac", "1"}),
       normalisedWords("go forward ten meters")});
  human.push_back({kSphinxTrainSentence, normalisedWords("she had your dark suit in greasy wash water all year")});
  human.push_back({toWave(kWhisperSample, kData / "jfk.wav"),
                   normalisedWords("And so my fellow Americans, ask not what your country can do for you, "
                                   "ask what you can do for your country.")});

  // flite's US-English voices at 16 kHz (its "kal" is 8 kHz; "kal16" is the same voice).
  const std::vector<std::pair<std::string, std::string>> voices = {
      {"flite-slt", "slt"}, {"flite-rms", "rms"}, {"flite-awb", "awb"}, {"flite-kal", "kal16"}};
  // Every voice speaks the same text and shares one list of reference words, so differences
  // between the synthetic sets come from the voice alone.
  for (std::size_t n = 0; n < kNarrations.size(); ++n) {
    std::string narration;
    for (const char* sentence : kNarrations[n]) narration += std::string(sentence) + "\n";
    const std::string take = "take" + std::to_string(n + 1);
    const fs::path text = kData / (take + ".txt");
    // The temporary stream is closed at the end of this statement, so the text is complete on disk
    // before a synthesiser opens it.
    std::ofstream(text) << narration;
    const auto words = normalisedWords(narration);
    for (const auto& [set, voice] : voices) {
      // The voice's own output and the 16 kHz copy need different names, such as
      // flite-slt-take1-native.wav and flite-slt-take1.wav, because ffmpeg reads one while writing
      // the other and each step is cached separately.
      const fs::path raw = kData / (set + "-" + take + "-native.wav");
      if (!fs::exists(raw)) run({"flite", "-voice", voice, "-f", text.string(), "-o", raw.string()});
      sets[set].push_back({toWave(raw, kData / (set + "-" + take + ".wav")), words});
    }
    const fs::path spoken = kData / ("espeak-ng-" + take + "-22k.wav");
    if (!fs::exists(spoken)) run({"espeak-ng", "-v", "en-us", "-s", "160", "-f", text.string(), "-w", spoken.string()});
    sets["espeak-ng"].push_back({toWave(spoken, kData / ("espeak-ng-" + take + ".wav")), words});
  }
  return sets;
}

// Errors and reference words per file, in the order of its set, with the errors by
// kind and the fillers said and written where they were said.
struct Tally {
  // `errors` comes from wordErrorRate in score(), whereas the three kinds below come from the
  // alignment in countKinds.
  std::size_t errors = 0, words = 0;
  std::size_t substituted = 0, deleted = 0, inserted = 0;
  // A filler counts as written only where the alignment matches it exactly: "um" written as "uh"
  // is a substitution.
  std::size_t fillers = 0, fillersWritten = 0;
  // Insertions count as errors but not as words, so the rate can pass 1. Without reference words
  // it is 0 rather than a division by zero.
  double rate() const { return words == 0 ? 0 : static_cast<double>(errors) / static_cast<double>(words); }
};

// Compares whole lower-case words, so it must be given normalised ones: "Um," would not be
// recognised.
bool isFiller(const std::string& word) { return word == "um" || word == "uh"; }

// The kinds of a least-cost alignment's errors, and the fillers it matches.
void countKinds(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis, Tally& t) {
  // cost[i][j] is the fewest edits between the first i reference words and the first j hypothesis
  // words. For "um open it" heard as "open it" the last cell is 1; walking back matches "it" and
  // "open", then counts "um" as deleted, so fillers is 1 and fillersWritten 0.
  const std::size_t n = reference.size(), m = hypothesis.size();
  std::vector<std::vector<std::size_t>> cost(n + 1, std::vector<std::size_t>(m + 1));
  // Against an empty side every word is one edit. The borders also steer the walk back: with j at
  // 0 it can only delete, with i at 0 only insert.
  for (std::size_t i = 0; i <= n; ++i) cost[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) cost[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                             cost[i - 1][j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
  for (const auto& w : reference) t.fillers += isFiller(w);
  // Walks from the last cell to the first, at each step finding a neighbour that explains the
  // cell's cost. It ends because each branch lowers i, j or both.
  std::size_t i = n, j = m;
  while (i > 0 || j > 0) {
    // The diagonal is tried first, which settles ties. "a b" heard as "b c" costs 2 either as two
    // substitutions or as a deletion and an insertion; this order counts two substitutions.
    // Changing it shifts errors between kinds but leaves their sum alone.
    if (i > 0 && j > 0 && cost[i][j] == cost[i - 1][j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)) {
      if (reference[i - 1] == hypothesis[j - 1])
        t.fillersWritten += isFiller(reference[i - 1]);
      else
        ++t.substituted;
      --i, --j;
    } else if (i > 0 && cost[i][j] == cost[i - 1][j] + 1) {
      ++t.deleted, --i;
    } else {
      // Reached only when the cell's cost came from the left neighbour or i is 0. With j at 0 the
      // deletion branch always applies, so j cannot fall below zero.
      ++t.inserted, --j;
    }
  }
}
using Results = std::map<std::string, std::vector<Tally>>;

// Adds up the counts before dividing, so long files weigh more. One error in 4 words and 10 in 100
// give 11/104, or 10.6 %, where the mean of the two rates would be 17.5 %.
Tally pooled(const std::vector<Tally>& files) {
  Tally out;
  for (const auto& t : files) {
    out.errors += t.errors, out.words += t.words;
    out.substituted += t.substituted, out.deleted += t.deleted, out.inserted += t.inserted;
    out.fillers += t.fillers, out.fillersWritten += t.fillersWritten;
  }
  return out;
}

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Prepared on the first call and shared afterwards. main makes that call before the benchmarks,
// which keeps synthesis and conversion out of their times.
const Sets& sets() {
  static const Sets prepared = prepareSets();
  return prepared;
}
// Filled by the benchmarks and read by main once they have run. Each vector holds one tally per
// clip in the order of sets(), so positions correspond; a map stays empty when its benchmark was
// filtered out or skipped.
Results reference, engine, whisper;

// Scores a file's hypothesis and keeps it beside the audio ("<set>-<n>.<who>.txt"),
// so that its errors can be read.
Tally score(const std::string& set, std::size_t n, const Clip& clip, const std::string& who, const std::string& text) {
  const fs::path folder = kData / "hypotheses";
  fs::create_directories(folder);
  std::ofstream(folder / (set + "-" + std::to_string(n + 1) + "." + who + ".txt")) << text << "\n";
  const auto hypothesis = normalisedWords(text);
  Tally t;
  // Turns the rate back into a whole number of errors, so that files can be pooled. Rounding is
  // needed because the product may land just beside the integer: 3 errors in 7 words give about
  // 0.42857, and times 7 that must become 3, not 2.
  t.errors = static_cast<std::size_t>(
      std::lround(brevanto::testing::wordErrorRate(clip.words, hypothesis) * static_cast<double>(clip.words.size())));
  t.words = clip.words.size();
  countKinds(clip.words, hypothesis, t);
  return t;
}

// The counters are fractions, such as human_wer = 0.12, while main prints percentages.
void report(benchmark::State& state, const Results& results) {
  for (const auto& [name, files] : results) state.counters[name + "_wer"] = pooled(files).rate();
}

void BM_PocketSphinxContinuous(benchmark::State& state) {
  for (auto _ : state) {
    // Starting afresh keeps one tally per clip when the benchmark is repeated; otherwise the
    // pooled counts would grow and the positions no longer match the clips.
    reference.clear();
    for (const auto& [name, clips] : sets())
      for (std::size_t n = 0; n < clips.size(); ++n) {
        const auto out = brevanto::testing::runCommand(
            {"pocketsphinx_continuous", "-infile", clips[n].file.string(), "-logfn", "/dev/null"});
        if (out.status != 0) state.SkipWithError("pocketsphinx_continuous failed (is pocketsphinx installed?)");
        reference[name].push_back(score(name, n, clips[n], "reference", out.out));
      }
  }
  report(state, reference);
}
// One iteration is a full pass over every set. The recogniser works in a child process, whose
// processor time is not this process's own, so real time is the figure to report.
BENCHMARK(BM_PocketSphinxContinuous)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Shared by both in-process benchmarks. `who` goes into the hypothesis file names and so keeps the
// engines' texts apart; `recognizer` may be null and otherwise must stay alive until this returns.
void transcribeSets(benchmark::State& state, Results& results, const std::string& who,
                    const brevanto::SpeechRecognizer* recognizer) {
  brevanto::TranscriberEnvironment environment;
  environment.recognizer = recognizer;
  environment.memoryFile = kData / "no-memory.json";  // the person's real memory stays out of it
  for (auto _ : state) {
    results.clear();
    for (const auto& [name, clips] : sets())
      for (std::size_t n = 0; n < clips.size(); ++n) {
        const auto result = Transcriber::transcribe(clips[n].file, std::string("en-US"), {}, {}, environment);
        std::string text;
        for (const auto& w : result.words) text += w.text + " ";
        results[name].push_back(score(name, n, clips[n], who, text));
      }
  }
  report(state, results);
}

void BM_ThisComputersRecogniser(benchmark::State& state) { transcribeSets(state, engine, "ours", nullptr); }
BENCHMARK(BM_ThisComputersRecogniser)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WhisperCpp(benchmark::State& state) {
  const char* model = std::getenv("BV_BENCH_WHISPER_MODEL");
  if (model == nullptr || *model == '\0') {
    state.SkipWithError("no whisper.cpp model: set BV_BENCH_WHISPER_MODEL to a ggml model file");
    // After SkipWithError this loop runs no iterations. `whisper` stays empty, which the table
    // shows as "-".
    for (auto _ : state) {
    }
    return;
  }
  // Built outside the timed loop, and it outlives transcribeSets, which is given its address.
  const brevanto::WhisperRecognizer recognizer{fs::path(model)};
  transcribeSets(state, whisper, "whisper", &recognizer);
}
BENCHMARK(BM_WhisperCpp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  sets();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // n = 0 asks for the pooled rate and n from 1 for a single file, hence the n - 1. A set without
  // results gives "-".
  auto rate = [](const Results& results, const std::string& name, std::size_t n) -> std::string {
    const auto it = results.find(name);
    if (it == results.end()) return "-";
    const Tally t = n == 0 ? pooled(it->second) : it->second.at(n - 1);
    return oneDecimal(100 * t.rate()) + "%";
  };
  std::printf("\nWord error rate per set (fillers counted), then per file:\n%-11s %5s %7s %22s %9s %8s\n", "set",
              "file", "words", "pocketsphinx_continuous", "ours", "whisper");
  // Both sides must have run, so a filtered run that leaves one out cannot meet the target.
  bool met = !engine.empty() && !reference.empty();
  // The first pass prints one pooled row per set and judges the target; the second prints a row
  // per file and leaves out sets of a single clip, whose row would repeat the pooled one.
  for (int perFile = 0; perFile < 2; ++perFile)
    for (const auto& [name, clips] : sets()) {
      if (perFile && clips.size() < 2) continue;
      for (std::size_t n = perFile ? 1 : 0; n <= (perFile ? clips.size() : 0); ++n) {
        // Counted from the clips rather than the tallies, so the column is filled even for engines
        // that did not run.
        std::size_t words = 0;
        for (std::size_t i = 0; i < clips.size(); ++i)
          if (n == 0 || i + 1 == n) words += clips[i].words.size();
        std::printf("%-11s %5s %7zu %22s %9s %8s\n", name.c_str(), n == 0 ? "all" : std::to_string(n).c_str(), words,
                    rate(reference, name, n).c_str(), rate(engine, name, n).c_str(), rate(whisper, name, n).c_str());
      }
      if (perFile) continue;
      // The fallbacks work against the target: a set missing from the engine counts as all wrong,
      // and one missing from the reference as perfect.
      const double ours = engine.count(name) ? pooled(engine.at(name)).rate() : 1;
      const double theirs = reference.count(name) ? pooled(reference.at(name)).rate() : 0;
      // With the reference at 40 %, the engine may reach 40 % on "human" but at most 30 % on each
      // synthetic set.
      if (ours > theirs || (name != "human" && ours > 0.75 * theirs)) met = false;
    }
  std::printf(
      "\nErrors by kind per set (substituted/deleted/inserted), and fillers written of those said:\n"
      "%-11s %26s %26s\n",
      "set", "pocketsphinx_continuous", "ours");
  auto kinds = [](const Results& results, const std::string& name) -> std::string {
    const auto it = results.find(name);
    if (it == results.end()) return "-";
    const Tally t = pooled(it->second);
    char text[64];
    std::snprintf(text, sizeof text, "%zu/%zu/%zu, %zu of %zu", t.substituted, t.deleted, t.inserted, t.fillersWritten,
                  t.fillers);
    return text;
  };
  for (const auto& [name, clips] : sets())
    std::printf("%-11s %26s %26s\n", name.c_str(), kinds(reference, name).c_str(), kinds(engine, name).c_str());
  std::printf("Target (at or below the reference on every set, 25 %% lower on the synthetic voices): %s\n",
              met ? "met" : "NOT met");
  // The exit status is 0 whether or not the target is met; a script has to read the verdict from
  // the line above.
  return 0;
}
