#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Leftovers.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;

TEST(PocketSphinxRecognizer, DropsTheDecodersOwnTokensAndPronunciationSuffixes) {
  struct Case {
    std::string token;
    std::optional<std::string> word;
  } cases[] = {
      {"hello", "hello"},
      {"the(2)", "the"},
      {"read(12)", "read"},
      {"<s>", std::nullopt},
      {"</s>", std::nullopt},
      {"<sil>", std::nullopt},
      {"[NOISE]", std::nullopt},
      {"[SPEECH]", std::nullopt},
      {"++UM++", std::nullopt},
      {"", std::nullopt},
      {"(2)", "(2)"},
      {"a(b)", "a(b)"},
      {"o'clock", "o'clock"},
      {"x()", "x()"},
  };
  for (const auto& c : cases) EXPECT_EQ(PocketSphinxRecognizer::visibleWord(c.token), c.word) << c.token;
}

TEST(PocketSphinxRecognizer, KnowsUsEnglishUnderItsManyNames) {
  const PocketSphinxRecognizer recognizer;
  EXPECT_EQ(recognizer.supportedLocales(), std::vector<std::string>{"en-US"});
  for (const char* id : {"en-US", "en_US", "en", "EN-us", "en_US.UTF-8", "en-Latn-US", "en_US@euro"})
    EXPECT_EQ(recognizer.supportedLocale(id), "en-US") << id;
  for (const char* id : {"en-GB", "en-IN", "fr-FR", "hi-IN", "", "C", "english"})
    EXPECT_EQ(recognizer.supportedLocale(id), std::nullopt) << id;
  EXPECT_EQ(recognizer.bestAvailableAudioFormat("en-US"),
            (AudioFormat{16000, 1, AudioFormat::SampleType::int16, true}));
  EXPECT_EQ(recognizer.bestAvailableAudioFormat("de-DE"), std::nullopt);
}

TEST(PocketSphinxRecognizer, AMissingModelSaysWhatToInstall) {
  ScratchFolder folder;
  const PocketSphinxRecognizer recognizer(folder.path() / "en-us");
  try {
    recognizer.ensureModelInstalled("en-US");
    FAIL() << "no model was found missing";
  } catch (const SpeechModelMissing& e) {
    const std::string sentence = e.what();
    EXPECT_NE(sentence.find("not installed"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("pocketsphinx-en-us"), std::string::npos) << sentence;
  }
  EXPECT_THROW(recognizer.makeAnalysis("en-US"), SpeechModelMissing);
  EXPECT_NO_THROW(PocketSphinxRecognizer().ensureModelInstalled("en-US"));
}

TEST(PocketSphinxRecognizer, RecognisesRecordedSpeechWithTimesAndConfidences) {
  ScratchFolder folder;
  // Two sentences with a pause between, in the recogniser's own format.
  const auto audio = folder / "speech.wav";
  testing::ffmpeg({"-i",
                   testing::kSpeechShort.string(),
                   "-f",
                   "lavfi",
                   "-t",
                   "1",
                   "-i",
                   "anullsrc=r=16000:cl=mono",
                   "-i",
                   testing::kSpeechOther.string(),
                   "-filter_complex",
                   "[0][1][2]concat=n=3:v=0:a=1[a]",
                   "-map",
                   "[a]",
                   "-ar",
                   "16000",
                   "-ac",
                   "1",
                   "-c:a",
                   "pcm_s16le",
                   audio.string()});
  const PocketSphinxRecognizer recognizer;
  auto analysis = recognizer.makeAnalysis("en-US");
  EXPECT_THROW(analysis->setContextualStrings({"Zorbit"}), Error);

  std::vector<RecognizedText> results;
  const auto last =
      analysis->analyzeFile(audio, FrameRange{}, [&](const RecognizedText& t) { results.push_back(t); }, {});
  ASSERT_TRUE(last.has_value());
  EXPECT_NEAR(*last, 7.3, 0.1);  // 3.0 s of speech, 1 s of silence, 3.3 s of speech

  std::vector<std::string> words;
  double previousEnd = 0;
  for (const auto& result : results)
    for (const auto& run : result.runs) {
      words.push_back(run.text);
      ASSERT_TRUE(run.timeRange && run.confidence);
      EXPECT_GE(run.timeRange->startMs, previousEnd) << run.text;
      EXPECT_GT(run.timeRange->endMs, run.timeRange->startMs) << run.text;
      EXPECT_LE(run.timeRange->endMs, 7400) << run.text;
      EXPECT_GE(*run.confidence, 0.0);
      EXPECT_LE(*run.confidence, 1.0);
      EXPECT_EQ(PocketSphinxRecognizer::visibleWord(run.text), run.text);
      previousEnd = run.timeRange->endMs;
    }
  // Recognition is not exact; most of the plain words are there.
  int found = 0;
  for (const char* w : {"he", "was", "not", "young", "man", "might", "even", "have", "been", "made", "himself"})
    found += std::count(words.begin(), words.end(), w) > 0;
  EXPECT_GE(found, 8) << ::testing::PrintToString(words);
}

// The words of results with their times, "word@start-end".
std::vector<std::string> timedWords(const std::vector<RecognizedText>& results, double shiftMs = 0) {
  std::vector<std::string> out;
  for (const auto& result : results)
    for (const auto& run : result.runs)
      out.push_back(run.text + "@" + std::to_string(std::lround(run.timeRange->startMs + shiftMs)) + "-" +
                    std::to_string(std::lround(run.timeRange->endMs + shiftMs)));
  return out;
}

std::vector<RecognizedRun> runs(const std::vector<RecognizedText>& results) {
  std::vector<RecognizedRun> out;
  for (const auto& result : results) out.insert(out.end(), result.runs.begin(), result.runs.end());
  return out;
}

// What a first pass heard, as the adaptation takes it: each result's words over its stretch.
std::vector<HeardUtterance> heardIn(const std::vector<RecognizedText>& results) {
  std::vector<HeardUtterance> heard;
  for (const auto& r : results) {
    HeardUtterance h;
    const auto first = static_cast<std::uint64_t>(r.runs.front().timeRange->startMs * 16);
    h.range = FrameRange{first, static_cast<std::uint64_t>(r.runs.back().timeRange->endMs * 16) - first};
    for (const auto& run : r.runs) h.words.push_back(run.text);
    heard.push_back(h);
  }
  return heard;
}

// The lines of a script that flite reads from a file, pausing after each, as 16 kHz
// mono 16-bit audio.
std::filesystem::path spokenLines(const std::filesystem::path& folder, const char* voice,
                                  const std::vector<std::string>& lines) {
  const auto script = folder / "script.txt";
  {
    std::ofstream out(script);
    for (const auto& line : lines) out << line << '\n';
  }
  const auto spoken = folder / "spoken.wav";
  testing::runTool({"flite", "-voice", voice, "-f", script.string(), "-o", spoken.string()});
  const auto audio = folder / "speech.wav";
  testing::ffmpeg({"-i", spoken.string(), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", audio.string()});
  return audio;
}

// The stretches of a 16 kHz file between its pauses (at least 250 ms below 1 % of
// full scale), each cut in the middle of its pause; together they cover the file.
std::vector<FrameRange> stretchesBetweenPauses(const std::filesystem::path& audio) {
  PcmFileReader reader(audio);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(reader.frameCount()));
  samples.resize(reader.readInt16(samples.data(), samples.size()));
  constexpr std::size_t kFrame = 160;  // 10 ms
  std::vector<FrameRange> out;
  std::uint64_t start = 0;
  std::size_t quietFrom = 0;
  std::size_t quiet = 0;
  for (std::size_t frame = 0; frame * kFrame < samples.size(); ++frame) {
    double sum = 0;
    const std::size_t end = std::min(samples.size(), (frame + 1) * kFrame);
    for (std::size_t i = frame * kFrame; i < end; ++i) sum += double(samples[i]) * samples[i];
    if (std::sqrt(sum / double(end - frame * kFrame)) < 0.01 * 32768) {
      if (quiet++ == 0) quietFrom = frame;
      continue;
    }
    if (quiet >= 25 && quietFrom > 0) {
      const std::uint64_t middle = (quietFrom + quiet / 2) * kFrame;
      out.push_back(FrameRange{start, middle - start});
      start = middle;
    }
    quiet = 0;
  }
  out.push_back(FrameRange{start, samples.size() - start});
  return out;
}

// The results of analysing the stretches of a file on decoders side by side, a
// stretch each, in order and with times from the file's start.
std::vector<RecognizedText> analysedSideBySide(const SpeechRecognizer& recognizer, const std::filesystem::path& audio,
                                               const std::vector<FrameRange>& stretches) {
  std::vector<std::vector<RecognizedText>> found(stretches.size());
  {
    std::vector<std::jthread> decoders;
    for (std::size_t i = 0; i < stretches.size(); ++i)
      decoders.emplace_back([&, i] {
        const double shiftMs = double(stretches[i].first) / 16;
        const auto onResult = [&](RecognizedText t) {
          for (auto& run : t.runs) {
            if (!run.timeRange) continue;
            run.timeRange->startMs += shiftMs;
            run.timeRange->endMs += shiftMs;
          }
          found[i].push_back(std::move(t));
        };
        recognizer.makeAnalysis("en-US")->analyzeFile(audio, stretches[i], onResult, {});
      });
  }
  std::vector<RecognizedText> out;
  for (auto& results : found) out.insert(out.end(), results.begin(), results.end());
  return out;
}

// A narration whose sentences the decoder hears as several utterances: the words of
// every one stay in the order spoken and inside the audio (the decoder's own frame
// numbers put a later utterance seconds past where it is).
TEST(PocketSphinxRecognizer, TheWordsOfEveryUtteranceLieInOrderInsideTheAudio) {
  ScratchFolder folder;
  // Read from a file, flite pauses after every line.
  const auto audio = spokenLines(folder.path(), "slt",
                                 {"Welcome back, in this video we look at sharing a project with other people.",
                                  "Um, the first thing you need is an account on the server.",
                                  "I click on the share button at the top of the window.",
                                  "A small dialog asks for the names of the people I want to invite.",
                                  "Uh, you can also copy a link and send it by email.",
                                  "Everyone who opens the link can watch the video in the browser.",
                                  "They can leave a comment at any point of the timeline.",
                                  "When a comment arrives, a red dot appears next to the bell.",
                                  "Um, I read the comments one by one and answer them."});
  const PocketSphinxRecognizer recognizer;
  auto analysis = recognizer.makeAnalysis("en-US");
  std::vector<RecognizedText> results;
  const auto seconds =
      analysis->analyzeFile(audio, FrameRange{}, [&](const RecognizedText& t) { results.push_back(t); }, {});
  ASSERT_TRUE(seconds.has_value());
  ASSERT_GE(results.size(), 2u) << "one utterance only: nothing to check";
  double previousStart = 0;
  for (const auto& run : runs(results)) {
    SCOPED_TRACE(run.text);
    EXPECT_GE(run.timeRange->startMs, previousStart);
    EXPECT_LE(run.timeRange->endMs, *seconds * 1000 + 50);
    previousStart = run.timeRange->startMs;
  }
}

TEST(PocketSphinxRecognizer, ASaidUmIsWrittenAsTheFiller) {
  ScratchFolder folder;
  // In a voice whose fillers the benchmark finds written about a third of the time
  // (slt's hardly ever).
  const auto audio = spokenLines(
      folder.path(), "rms",
      {"Hi everyone, um, today I want to show you how I edit a screen recording.",
       "First I open the project that I recorded this morning.", "Um, let me remove the long pause at the start.",
       "Now I pick a layout with the camera in the corner of the screen.",
       "Um, the export takes about a minute on this computer.",
       "The captions follow my voice, so people can read along without sound.",
       "Next I add some quiet music under the voice.", "When it is done, I share the video with my team."});
  // Both passes hear the take in four stretches of two lines side by side, as a
  // transcription does.
  const auto lines = stretchesBetweenPauses(audio);
  ASSERT_EQ(lines.size(), 8u);
  std::vector<FrameRange> stretches;
  for (std::size_t i = 0; i < lines.size(); i += 2)
    stretches.push_back(FrameRange{lines[i].first, *lines[i].count + *lines[i + 1].count});
  // The words that stand come from the pass adapted to the speaker.
  const PocketSphinxRecognizer recognizer;
  const auto heard = heardIn(analysedSideBySide(recognizer, audio, stretches));
  ScratchFolder work;
  const auto adapted = recognizer.adaptedTo("en-US", audio, heard, work.path(), {});
  ASSERT_NE(adapted, nullptr);
  std::string text;
  std::size_t fillers = 0;
  for (const auto& run : runs(analysedSideBySide(*adapted, audio, stretches))) {
    text += run.text + " ";
    fillers += run.text == "um";
  }
  // Three said. Where the text before makes a short word likely ("and" to start a
  // sentence), the word may still win; none is made up.
  EXPECT_GE(fillers, 1u) << text;
  EXPECT_LE(fillers, 3u) << text;
}

TEST(PocketSphinxRecognizer, AStretchOfAFileGivesTheWordsOfTheWholeFileAndALiveStreamTheSameInAnyBuffers) {
  ScratchFolder folder;
  // One second of silence, a sentence, one second of silence.
  const auto audio = folder / "speech.wav";
  testing::ffmpeg({"-f",
                   "lavfi",
                   "-t",
                   "1",
                   "-i",
                   "anullsrc=r=16000:cl=mono",
                   "-i",
                   testing::kSpeechShort.string(),
                   "-f",
                   "lavfi",
                   "-t",
                   "1",
                   "-i",
                   "anullsrc=r=16000:cl=mono",
                   "-filter_complex",
                   "[0][1][2]concat=n=3:v=0:a=1[a]",
                   "-map",
                   "[a]",
                   "-ar",
                   "16000",
                   "-ac",
                   "1",
                   "-c:a",
                   "pcm_s16le",
                   audio.string()});
  const PocketSphinxRecognizer recognizer;
  auto analysis = recognizer.makeAnalysis("en-US");
  std::vector<RecognizedText> whole;
  analysis->analyzeFile(audio, FrameRange{}, [&](const RecognizedText& t) { whole.push_back(t); }, {});
  ASSERT_FALSE(whole.empty());

  // The same decoder again, from half a second in: it starts afresh, and times
  // count from the stretch's start.
  std::vector<RecognizedText> stretch;
  const auto length =
      analysis->analyzeFile(audio, FrameRange{8000, 64000}, [&](const RecognizedText& t) { stretch.push_back(t); }, {});
  EXPECT_EQ(length, 4.0);
  EXPECT_EQ(timedWords(stretch, 500), timedWords(whole));

  // Live, in 10 ms buffers.
  std::vector<std::int16_t> samples(80000);
  PcmFileReader reader(audio);
  samples.resize(reader.readInt16(samples.data(), samples.size()));
  std::vector<RecognizedText> live;
  auto collect = [&](const RecognizedText& t) { live.push_back(t); };
  for (std::size_t at = 0; at < samples.size(); at += 160)
    analysis->appendStream(std::span(samples).subspan(at, std::min<std::size_t>(160, samples.size() - at)), collect);
  analysis->finishStream(collect);
  // A live stream knows nothing of the speech to come, so it starts from the model's
  // cepstral mean where the file starts from the take's, and may hear a word
  // otherwise. In 10 ms buffers it hears what it hears in larger ones: the voice
  // detector sees other boundaries in small buffers, a frame either way.
  std::vector<RecognizedText> larger;
  auto collectLarger = [&](const RecognizedText& t) { larger.push_back(t); };
  for (std::size_t at = 0; at < samples.size(); at += 2048)
    analysis->appendStream(std::span(samples).subspan(at, std::min<std::size_t>(2048, samples.size() - at)),
                           collectLarger);
  analysis->finishStream(collectLarger);
  const auto liveRuns = runs(live);
  const auto largerRuns = runs(larger);
  ASSERT_GE(liveRuns.size(), 5u);
  ASSERT_EQ(liveRuns.size(), largerRuns.size());
  for (std::size_t i = 0; i < liveRuns.size(); ++i) {
    EXPECT_EQ(liveRuns[i].text, largerRuns[i].text);
    EXPECT_NEAR(liveRuns[i].timeRange->startMs, largerRuns[i].timeRange->startMs, 20) << liveRuns[i].text;
    EXPECT_NEAR(liveRuns[i].timeRange->endMs, largerRuns[i].timeRange->endMs, 20) << liveRuns[i].text;
  }

  // A stretch past the end is empty.
  EXPECT_EQ(analysis->analyzeFile(audio, FrameRange{999999, 10}, collect, {}), 0.0);
}

TEST(PocketSphinxRecognizer, StopsWhenAsked) {
  const PocketSphinxRecognizer recognizer;
  auto analysis = recognizer.makeAnalysis("en-US");
  std::stop_source stop;
  stop.request_stop();
  int results = 0;
  EXPECT_EQ(analysis->analyzeFile(
                testing::kSpeechShort, FrameRange{}, [&](const RecognizedText&) { ++results; }, stop.get_token()),
            std::nullopt);
  EXPECT_EQ(results, 0);
}

// The memory a decoder of `recognizer` holds once it has analysed `audio` (and the
// words it heard), and what is left of it once it is freed, on a thread of its own
// whose heap holds what was allocated after it.
struct DecoderMemory {
  std::uint64_t loaded = 0;
  std::uint64_t kept = 0;
  std::vector<std::string> words;  // what it heard
};
DecoderMemory decoderMemory(const SpeechRecognizer& recognizer, const std::filesystem::path& audio) {
  const auto resident = [] {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, pages = 0;
    statm >> size >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  };
  DecoderMemory out;
  std::thread([&] {
    const auto before = resident();
    auto analysis = recognizer.makeAnalysis("en-US");
    const auto onResult = [&](const RecognizedText& t) {
      for (const auto& run : t.runs) out.words.push_back(run.text);
    };
    analysis->analyzeFile(audio, FrameRange{}, onResult, {});
    const auto loaded = resident();
    out.loaded = loaded > before ? loaded - before : 0;
    std::vector<std::unique_ptr<char[]>> later;
    for (int i = 0; i < 1000; ++i) later.push_back(std::make_unique<char[]>(64));
    analysis.reset();
    const auto after = resident();
    out.kept = after > before ? after - before : 0;
  }).join();
  return out;
}

// A decoder that is done gives its memory back to the system: else the decoders of a
// second pass would come on top of the first's.
TEST(PocketSphinxRecognizer, AFreedDecoderGivesItsMemoryBack) {
  const auto memory = decoderMemory(PocketSphinxRecognizer(), testing::kSpeechShort);
  ASSERT_GT(memory.loaded, 50u << 20) << "a decoder holds its models";
  EXPECT_LT(memory.kept, memory.loaded / 5) << memory.kept / (1 << 20) << " MiB kept";
}

// A decoder keeps only the dictionary's entries of the words its language model has:
// a model of five words costs a decoder a few megabytes, not the whole dictionary's
// tables, and every pronunciation of those words is still heard.
TEST(PocketSphinxRecognizer, ADecoderHoldsOnlyTheDictionarysWordsOfItsLanguageModel) {
  ScratchFolder folder;
  const PocketSphinxRecognizer installed;
  const std::vector<std::string> words = {"the", "quick", "brown", "fox", "dog"};
  // The installed acoustic model with a language model of `words`, and either the
  // whole dictionary or its entries of `words` alone.
  const auto modelFolder = [&](const std::string& name, bool wholeDictionary) {
    const auto model = folder / name;
    std::filesystem::create_directories(model);
    std::filesystem::create_directory_symlink(installed.modelFolder() / "en-us", model / "en-us");
    std::ifstream whole(installed.modelFolder() / "cmudict-en-us.dict");
    std::ofstream dictionary(model / "cmudict-en-us.dict");
    for (std::string line; std::getline(whole, line);) {
      const std::string word = line.substr(0, line.find_first_of(" ("));
      if (wholeDictionary || std::find(words.begin(), words.end(), word) != words.end()) dictionary << line << '\n';
    }
    // An ARPA model in the binary's name: the library tells the two apart by their content.
    std::ofstream lm(model / "en-us.lm.bin");
    lm << "\\data\\\nngram 1=" << words.size() + 2 << "\n\n\\1-grams:\n-1 <s> 0\n-1 </s> 0\n";
    for (const auto& w : words) lm << "-1 " << w << " 0\n";
    lm << "\n\\end\\\n";
    return model;
  };
  const PocketSphinxRecognizer small(modelFolder("whole", true));
  const PocketSphinxRecognizer alone(modelFolder("alone", false));
  ASSERT_TRUE(small.analysisBytes() && alone.analysisBytes());
  EXPECT_NEAR(static_cast<double>(*small.analysisBytes()), static_cast<double>(*alone.analysisBytes()), 1 << 20)
      << "the estimate counts the entries kept";

  const auto audio = folder / "fox.wav";
  testing::ffmpeg({"-i", testing::renderClearSpeech(folder / "fox-22k.wav", "The quick brown fox. The dog.").string(),
                   "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", audio.string()});
  const auto least = decoderMemory(alone, audio).loaded;
  const auto loaded = decoderMemory(small, audio).loaded;
  EXPECT_LT(loaded, least + (10u << 20)) << loaded / (1 << 20) << " MiB against " << least / (1 << 20) << " MiB";

  std::vector<std::string> heard;
  small.makeAnalysis("en-US")->analyzeFile(audio, FrameRange{},
                                           [&](const RecognizedText& t) {
                                             for (const auto& run : t.runs) heard.push_back(run.text);
                                           },
                                           {});
  EXPECT_EQ(heard, (std::vector<std::string>{"the", "quick", "brown", "fox", "the", "dog"}));
}

TEST(PocketSphinxRecognizer, RefusesAudioInAnotherFormat) {
  ScratchFolder folder;
  const auto audio = testing::makeTone(folder / "tone.wav", 0.5, 44100, 1);
  auto analysis = PocketSphinxRecognizer().makeAnalysis("en-US");
  EXPECT_THROW(analysis->analyzeFile(audio, FrameRange{}, [](const RecognizedText&) {}, {}), Error);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

std::vector<std::string> words(const std::vector<RecognizedText>& results) {
  std::vector<std::string> out;
  for (const auto& r : results)
    for (const auto& run : r.runs) out.push_back(run.text);
  return out;
}

std::vector<std::string> recognised(const SpeechRecognizer& recognizer, const std::filesystem::path& audio,
                                    const FrameRange& range = {}) {
  std::vector<RecognizedText> results;
  recognizer.makeAnalysis("en-US")->analyzeFile(audio, range, [&](const RecognizedText& t) { results.push_back(t); },
                                                {});
  return words(results);
}

// A piece of a file starts from the cepstral mean of the take's speech around it, not
// from the model's defaults: a quiet recording (another level, another microphone) is
// heard from the piece's first word, the take's first piece too.
TEST(PocketSphinxRecognizer, APieceStartsFromTheMeanOfTheSpeechAroundIt) {
  ScratchFolder folder;
  const auto quiet = folder / "quiet.wav";
  testing::ffmpeg({"-i",
                   testing::kSpeechOther.string(),
                   "-f",
                   "lavfi",
                   "-t",
                   "0.5",
                   "-i",
                   "anullsrc=r=16000:cl=mono",
                   "-i",
                   testing::kSpeechShort.string(),
                   "-filter_complex",
                   "[0][1][2]concat=n=3:v=0:a=1,volume=0.02,highpass=f=200[a]",
                   "-map",
                   "[a]",
                   "-ar",
                   "16000",
                   "-ac",
                   "1",
                   "-c:a",
                   "pcm_s16le",
                   quiet.string()});
  const PocketSphinxRecognizer recognizer;
  const auto firstFrames = static_cast<std::uint64_t>(PcmFileReader(testing::kSpeechOther).frameCount());
  struct Case {
    const char* what;
    std::filesystem::path alone;
    FrameRange range;
  };
  for (const auto& c : {
           // From the model's defaults it heard "he was the oldest oh" (0.75).
           Case{"the second sentence, from the middle of the pause before it", testing::kSpeechShort,
                FrameRange{firstFrames + 4000, std::nullopt}},
           Case{"the first sentence, from the take's start", testing::kSpeechOther, FrameRange{0, firstFrames}},
       }) {
    SCOPED_TRACE(c.what);
    const auto normal = recognised(recognizer, c.alone);
    ASSERT_GE(normal.size(), 5u);
    const auto heard = recognised(recognizer, quiet, c.range);
    EXPECT_LE(testing::wordErrorRate(normal, heard), 0.5) << ::testing::PrintToString(heard);
  }
}

// Each utterance of a file starts from its own cepstral mean: a sentence said into
// another microphone, between two said into the usual one, is heard as well as alone,
// and so are the sentences around it.
TEST(PocketSphinxRecognizer, EachUtteranceOfAFileStartsFromItsOwnMean) {
  ScratchFolder folder;
  const auto take = folder / "take.wav";
  testing::ffmpeg({"-i",
                   testing::kSpeechOther.string(),
                   "-f",
                   "lavfi",
                   "-t",
                   "1.5",
                   "-i",
                   "anullsrc=r=16000:cl=mono",
                   "-i",
                   testing::kSpeechShort.string(),
                   "-f",
                   "lavfi",
                   "-t",
                   "1.5",
                   "-i",
                   "anullsrc=r=16000:cl=mono",
                   "-i",
                   testing::kSpeechOther.string(),
                   "-filter_complex",
                   "[2]volume=0.1,highpass=f=400,treble=g=10[q];[0][1][q][3][4]concat=n=5:v=0:a=1[a]",
                   "-map",
                   "[a]",
                   "-ar",
                   "16000",
                   "-ac",
                   "1",
                   "-c:a",
                   "pcm_s16le",
                   take.string()});
  const PocketSphinxRecognizer recognizer;
  auto expected = recognised(recognizer, testing::kSpeechOther);
  const auto middle = recognised(recognizer, testing::kSpeechShort);
  ASSERT_GE(middle.size(), 5u);
  const auto around = expected;
  expected.insert(expected.end(), middle.begin(), middle.end());
  expected.insert(expected.end(), around.begin(), around.end());
  const auto heard = recognised(recognizer, take);
  EXPECT_LE(testing::wordErrorRate(expected, heard), 0.3) << ::testing::PrintToString(heard);
}

TEST(PocketSphinxRecognizer, TheModelsMixtureWeightsAreReadBackAsProbabilities) {
  ScratchFolder folder;
  PocketSphinxRecognizer::writeMixtureWeights(
      std::filesystem::path(PocketSphinxRecognizer::defaultModelFolder) / "en-us" / "sendump", folder / "mixw");
  const std::string bytes = readFile(folder / "mixw");
  const auto start = bytes.find("endhdr\n");
  ASSERT_NE(start, std::string::npos);
  ASSERT_TRUE(bytes.starts_with("s3\nversion 1.0\n"));
  const std::size_t data = start + 7;
  EXPECT_EQ(data % 4, 0u) << "the numbers start on a 4-byte boundary";
  std::uint32_t fields[5];
  std::memcpy(fields, bytes.data() + data, sizeof fields);
  EXPECT_EQ(fields[0], 0x11223344u);
  EXPECT_EQ(fields[1], 5126u);  // senones
  EXPECT_EQ(fields[2], 3u);     // feature streams
  EXPECT_EQ(fields[3], 128u);   // densities
  ASSERT_EQ(fields[4], fields[1] * fields[2] * fields[3]);
  ASSERT_EQ(bytes.size(), data + sizeof fields + std::size_t{fields[4]} * 4);
  const float* weights = reinterpret_cast<const float*>(bytes.data() + data + sizeof fields);
  // Each senone's weights over the densities of a stream sum to about one.
  for (std::uint32_t senone : {0u, 1000u, 5125u})
    for (std::uint32_t stream = 0; stream < 3; ++stream) {
      double sum = 0;
      for (std::uint32_t d = 0; d < 128; ++d) sum += weights[(senone * 3 + stream) * 128 + d];
      EXPECT_NEAR(sum, 1.0, 0.1) << senone << " " << stream;
    }
  EXPECT_THROW(PocketSphinxRecognizer::writeMixtureWeights(testing::kSpeechShort, folder / "x"), Error);
}

TEST(PocketSphinxRecognizer, TheAlignerGetsEveryPronunciationOfTheHeardWordsAndNoOthers) {
  ScratchFolder folder;
  std::ofstream(folder / "whole.dict") << "a AH\n"
                                          "a(2) EY\n"
                                          "the DH AH\n"
                                          "the(2) DH IY\n"
                                          "then DH EH N\n"
                                          "there's DH EH R Z\n"
                                          "thee DH IY\n"
                                          "um AH M\n";
  PocketSphinxRecognizer::writeEntriesOf(folder / "whole.dict", {"the", "there's", "um", "unheard"},
                                         folder / "heard.dict");
  EXPECT_EQ(readFile(folder / "heard.dict"),
            "the DH AH\n"
            "the(2) DH IY\n"
            "there's DH EH R Z\n"
            "um AH M\n")
      << "words that only start like a heard one stay out";
  EXPECT_THROW(PocketSphinxRecognizer::writeEntriesOf(folder / "missing.dict", {"the"}, folder / "x.dict"), Error);
}

// The id of a process that has ended and been reaped.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(PocketSphinxRecognizer, AdaptationFoldersOfEndedProcessesAreRemoved) {
  ScratchFolder folder;
  const pid_t ended = endedProcess();
  const auto endedName = "brevanto-adapt-" + std::to_string(ended) + "-a1B2c3";
  const auto running = "brevanto-adapt-" + std::to_string(::getpid()) + "-a1B2c3";
  std::filesystem::create_directories(folder / endedName / "accumulated0");
  std::ofstream(folder / endedName / "take.mfc") << "cepstra";
  std::filesystem::create_directory(folder / running);
  std::filesystem::create_directory(folder / "brevanto-adapt-a1B2c3");
  std::filesystem::create_directory(folder / "elsewhere");
  std::ofstream(folder / "elsewhere" / "keep") << "kept";
  const auto linked = "brevanto-adapt-" + std::to_string(ended) + "-linked";
  std::filesystem::create_directory_symlink(folder / "elsewhere", folder / linked);
  const auto file = "brevanto-adapt-" + std::to_string(ended) + "-isfile";
  std::ofstream(folder / file) << "not a folder";

  removeLeftovers(folder.path());
  for (const auto& [name, kept] : std::vector<std::pair<std::string, bool>>{
           {endedName, false}, {running, true}, {"brevanto-adapt-a1B2c3", true}, {linked, true}, {file, true}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / name)), kept);
  }
  EXPECT_EQ(readFile(folder / "elsewhere" / "keep"), "kept") << "a link's target is not followed";
  removeLeftovers(folder / "missing");  // no folder: nothing to do
}

// Seven sentences read by flite, and what a first pass that heard each as an
// utterance gives: its words over its stretch.
struct HeardSpeech {
  std::filesystem::path audio;
  std::vector<HeardUtterance> heard;
};
HeardSpeech heardSpeech(const std::filesystem::path& folder) {
  const std::vector<std::string> lines = {
      "Today I want to show you how I edit a screen recording.",
      "First I open the project that I recorded this morning.",
      "The timeline shows the whole take, and every word I said is in the transcript.",
      "When I delete a word from the text, the video is cut at the same place.",
      "Now I pick a layout with the camera in the corner of the screen.",
      "The captions follow my voice, so people can read along without sound.",
      "Next I add some quiet music under the voice."};
  HeardSpeech out{spokenLines(folder, "slt", lines), {}};
  const auto stretches = stretchesBetweenPauses(out.audio);
  EXPECT_EQ(stretches.size(), lines.size());
  for (std::size_t i = 0; i < std::min(stretches.size(), lines.size()); ++i) {
    HeardUtterance h;
    h.range = stretches[i];
    std::string word;
    for (const char c : lines[i] + " ") {
      if (c == ' ') {
        if (!word.empty()) h.words.push_back(word);
        word.clear();
      } else if (c != ',' && c != '.') {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    out.heard.push_back(h);
  }
  return out;
}

TEST(PocketSphinxRecognizer, AdaptsToASpeakerHeardLongEnough) {
  ScratchFolder folder;
  const auto [audio, heard] = heardSpeech(folder.path());
  const PocketSphinxRecognizer recognizer;
  EXPECT_TRUE(recognizer.adapts());

  ScratchFolder work;
  // What a process killed while it adapted left behind goes with the next adaptation.
  const auto left = work / ("brevanto-adapt-" + std::to_string(endedProcess()) + "-x7Y8z9");
  std::filesystem::create_directory(left);
  auto adapted = recognizer.adaptedTo("en-US", audio, heard, work.path(), {});
  EXPECT_FALSE(std::filesystem::exists(left));
  ASSERT_NE(adapted, nullptr);
  EXPECT_FALSE(adapted->adapts()) << "once is enough";
  const auto* sphinx = dynamic_cast<const PocketSphinxRecognizer*>(adapted.get());
  ASSERT_NE(sphinx, nullptr);
  ASSERT_TRUE(sphinx->adaptedMeans().has_value());
  EXPECT_TRUE(std::filesystem::exists(*sphinx->adaptedMeans()));
  const auto modelMeans = recognizer.modelFolder() / "en-us" / "means";
  EXPECT_EQ(std::filesystem::file_size(*sphinx->adaptedMeans()), std::filesystem::file_size(modelMeans));
  EXPECT_NE(readFile(*sphinx->adaptedMeans()), readFile(modelMeans)) << "the means are moved towards the speaker";
  // Its decoders hear the speech, and mix a filler into the language model; the
  // models go with them.
  const auto memory = decoderMemory(*adapted, audio);
  EXPECT_GE(memory.words.size(), 40u) << ::testing::PrintToString(memory.words);
  EXPECT_LT(memory.kept, memory.loaded / 5) << memory.kept / (1 << 20) << " MiB kept";
  adapted.reset();
  EXPECT_TRUE(work.entries().empty()) << "the adaptation's files go with the recogniser";
}

TEST(PocketSphinxRecognizer, AdaptsNotToTooLittleSpeech) {
  ScratchFolder folder;
  const auto [audio, heard] = heardSpeech(folder.path());
  std::vector<HeardUtterance> fewWords = heard;
  for (auto& h : fewWords) h.words.resize(std::min<std::size_t>(h.words.size(), 5));
  std::vector<HeardUtterance> fewSeconds = heard;
  for (auto& h : fewSeconds) h.range.count = 16000 * 2;
  struct Case {
    const char* what;
    std::vector<HeardUtterance> heard;
  } cases[] = {
      {"five seconds and five words",
       {HeardUtterance{FrameRange{heard[0].range.first, 16000 * 5},
                       std::vector(heard[0].words.begin(), heard[0].words.begin() + 5)}}},
      {"every stretch, but five words of each", fewWords},
      {"every word, but in two seconds of each stretch", fewSeconds},
  };
  const PocketSphinxRecognizer recognizer;
  ScratchFolder work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recognizer.adaptedTo("en-US", audio, c.heard, work.path(), {}), nullptr);
    EXPECT_TRUE(work.entries().empty()) << "nothing written";
  }
}

// The model's files in the trainer's forms are made once, beside the takes' own: two
// adaptations of one speaker, one prepared for and one not, read the same and adapt
// the same, and neither take's folder holds a copy of the model.
TEST(PocketSphinxRecognizer, AdaptationsShareTheModelsFilesMadeOnce) {
  ScratchFolder folder;
  const auto [audio, heard] = heardSpeech(folder.path());
  const PocketSphinxRecognizer recognizer;
  recognizer.prepareAdaptation("en-US");
  ScratchFolder first, second;
  const auto one = recognizer.adaptedTo("en-US", audio, heard, first.path(), {});
  const auto two = recognizer.adaptedTo("en-US", audio, heard, second.path(), {});
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  const auto meansOf = [](const SpeechRecognizer& r) {
    return *dynamic_cast<const PocketSphinxRecognizer&>(r).adaptedMeans();
  };
  EXPECT_EQ(readFile(meansOf(*one)), readFile(meansOf(*two)));
  for (const auto& means : {meansOf(*one), meansOf(*two)})
    for (const char* modelFile : {"mdef.txt", "mixture_weights"}) {
      SCOPED_TRACE(modelFile);
      EXPECT_FALSE(std::filesystem::exists(means.parent_path() / modelFile));
    }
}

// In a folder whose path has a comma, which the trainer's tools read between the
// folders of a list.
TEST(PocketSphinxRecognizer, AdaptsInAFolderWhosePathHasAComma) {
  ScratchFolder folder;
  const auto [audio, heard] = heardSpeech(folder.path());
  const PocketSphinxRecognizer recognizer;
  ScratchFolder work;
  const auto listed = work / "takes,2";
  std::filesystem::create_directory(listed);
  const auto adaptedThere = recognizer.adaptedTo("en-US", audio, heard, listed, {});
  ASSERT_NE(adaptedThere, nullptr);
  const auto meansThere = dynamic_cast<const PocketSphinxRecognizer&>(*adaptedThere).adaptedMeans();
  ASSERT_TRUE(meansThere.has_value());
  EXPECT_NE(readFile(*meansThere), readFile(recognizer.modelFolder() / "en-us" / "means"));
}

}  // namespace
}  // namespace brevanto
