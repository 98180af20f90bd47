#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/WhisperRecognizer.h"
#include "support/ScratchFolder.h"
#include "support/WhisperTestModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::vector<std::string> kWords = {" alpha", " beta,", " gamma"};

// `seconds` of a steady tone as 16 kHz mono float, the format whisper.cpp reads.
fs::path writeTone(const fs::path& file, double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * static_cast<float>(std::sin(0.2 * static_cast<double>(i)));
  PcmFileWriter writer(file, AudioFormat{16000, 1, AudioFormat::SampleType::float32, true});
  writer.append(samples.data(), samples.size());
  writer.finish();
  return file;
}

std::vector<std::string> texts(const std::vector<RecognizedText>& results) {
  std::vector<std::string> out;
  for (const auto& r : results)
    for (const auto& run : r.runs) out.push_back(run.text);
  return out;
}

TEST(WhisperRecognizer, ReadsAModelsHeaderAndRefusesOtherFiles) {
  ScratchFolder folder;
  const auto model = testing::makeWhisperTestModel(folder / "ggml-test.en.bin", kWords);
  const auto header = WhisperRecognizer::readHeader(model);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->vocabularySize, 51864);
  EXPECT_FALSE(header->multilingual());
  EXPECT_EQ(header->mels, 80);

  std::ofstream(folder / "text.bin") << "not a model at all, but long enough to hold a header";
  std::string bytes(48, '\0');
  std::ifstream(model, std::ios::binary).read(bytes.data(), 48);
  std::ofstream(folder / "short.bin", std::ios::binary) << bytes.substr(0, 20);
  std::string implausible = bytes;
  implausible[40] = 7;  // mels
  std::ofstream(folder / "mels.bin", std::ios::binary) << implausible;
  for (const char* name : {"text.bin", "short.bin", "mels.bin", "missing.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WhisperRecognizer::readHeader(folder / name), std::nullopt);
  }
  EXPECT_EQ(WhisperRecognizer::readHeader(folder.path()), std::nullopt);
}

TEST(WhisperRecognizer, AnEnglishModelSupportsEnglishOnly) {
  ScratchFolder folder;
  const WhisperRecognizer recognizer(testing::makeWhisperTestModel(folder / "ggml-test.en.bin", kWords));
  EXPECT_EQ(recognizer.supportedLocales(), std::vector<std::string>{"en"});
  const struct {
    const char* asked;
    std::optional<std::string> supported;
  } cases[] = {{"en-US", "en-US"}, {"en_GB.UTF-8", "en-GB"}, {"EN", "EN"}, {"fr-FR", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(recognizer.supportedLocale(c.asked), c.supported);
  }
  EXPECT_THROW(recognizer.ensureModelInstalled("fr-FR"), SpeechModelMissing);
  EXPECT_EQ(recognizer.bestAvailableAudioFormat("en-US"),
            (AudioFormat{16000, 1, AudioFormat::SampleType::float32, true}));

  const WhisperRecognizer missing(folder / "ggml-none.bin");
  EXPECT_TRUE(missing.supportedLocales().empty());
  EXPECT_THROW(missing.ensureModelInstalled("en-US"), SpeechModelMissing);
}

TEST(WhisperRecognizer, RecognisesEveryWindowOfAStretchWithWordTimes) {
  ScratchFolder folder;
  const WhisperRecognizer recognizer(testing::makeWhisperTestModel(folder / "ggml-test.en.bin", kWords));
  const auto audio = writeTone(folder / "tone.wav", 7);
  auto analysis = recognizer.makeAnalysis("en-US");

  // From 1 s on, 5 s: the model writes its three words in the first two seconds of
  // each window and moves on by two.
  std::vector<RecognizedText> results;
  const auto length = analysis->analyzeFile(audio, FrameRange{16000, 80000},
                                            [&](const RecognizedText& t) { results.push_back(t); }, {});
  EXPECT_EQ(length, 5.0);
  const auto words = texts(results);
  ASSERT_GE(words.size(), 6u);
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], kWords[i % 3].substr(1)) << i;

  double previousEnd = 0;
  for (const auto& r : results)
    for (const auto& run : r.runs) {
      SCOPED_TRACE(run.text);
      ASSERT_TRUE(run.timeRange.has_value());
      EXPECT_GE(run.timeRange->startMs, previousEnd - 1);
      EXPECT_LE(run.timeRange->startMs, run.timeRange->endMs);
      EXPECT_LE(run.timeRange->endMs, 5000 + 1);  // times count from the stretch's start
      ASSERT_TRUE(run.confidence.has_value());
      EXPECT_GT(*run.confidence, 0.5);
      previousEnd = run.timeRange->endMs;
    }
}

TEST(WhisperRecognizer, StopsWhenAskedAndSharesOneModelBetweenAnalyses) {
  ScratchFolder folder;
  const WhisperRecognizer recognizer(testing::makeWhisperTestModel(folder / "ggml-test.en.bin", kWords));
  const auto audio = writeTone(folder / "tone.wav", 4);
  auto first = recognizer.makeAnalysis("en-US");
  auto second = recognizer.makeAnalysis("en-US");
  std::stop_source stop;
  stop.request_stop();
  int results = 0;
  EXPECT_EQ(first->analyzeFile(
                audio, FrameRange{}, [&](const RecognizedText&) { ++results; }, stop.get_token()),
            std::nullopt);
  EXPECT_EQ(results, 0);
  EXPECT_EQ(second->analyzeFile(audio, FrameRange{}, [&](const RecognizedText&) { ++results; }, {}), 4.0);
  EXPECT_GT(results, 0);
}

// `seconds` of the steady tone, or of silence, as the 16-bit samples of live input.
std::vector<std::int16_t> liveSound(double seconds, bool tone) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
  if (tone)
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(0.3 * 32767 * std::sin(0.2 * static_cast<double>(i)));
  return samples;
}

// Live input is heard utterance by utterance while it goes on: the utterance under
// way as it grows, each one once a pause ends it, times from the stream's start.
TEST(WhisperRecognizer, LiveInputIsHeardUtteranceByUtteranceWhileItGoesOn) {
  ScratchFolder folder;
  const WhisperRecognizer recognizer(testing::makeWhisperTestModel(folder / "ggml-test.en.bin", kWords));
  auto analysis = recognizer.makeAnalysis("en-US");
  std::vector<RecognizedText> finals;
  const auto onResult = [&](const RecognizedText& t) { finals.push_back(t); };
  const auto feed = [&](const std::vector<std::int16_t>& sound) {
    for (std::size_t at = 0; at < sound.size(); at += 1600)
      analysis->appendStream(std::span(sound).subspan(at, std::min<std::size_t>(1600, sound.size() - at)), onResult);
  };
  // No input: only what the decoder has finished is handed over.
  const auto handOver = [&] { analysis->appendStream(std::span<const std::int16_t>(), onResult); };
  // Waits until the decoder has got to the state, asking every few milliseconds; the
  // input's own time stands still meanwhile (an utterance ends only at a pause fed
  // to it), so a slow decoder on a busy machine changes nothing but the wait.
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };

  feed(liveSound(0.5, false));
  EXPECT_EQ(analysis->partialText(), std::nullopt) << "silence is no utterance";
  // More than a second of the tone: the utterance so far is heard while it goes on.
  feed(liveSound(1.2, true));
  std::optional<std::string> partial;
  EXPECT_TRUE(waitFor([&] { return (partial = analysis->partialText()).has_value(); }));
  ASSERT_TRUE(partial.has_value());
  EXPECT_TRUE(partial->starts_with("alpha")) << *partial;
  handOver();
  EXPECT_TRUE(finals.empty()) << "nothing is final while the utterance goes on";

  // A pause ends it: its words come while the silence goes on (the results are
  // handed over by the input that follows).
  feed(liveSound(1.0, false));
  ASSERT_TRUE(waitFor([&] {
    handOver();
    return !finals.empty();
  }));
  ASSERT_EQ(finals.size(), 1u);
  const auto first = texts(finals);
  ASSERT_GE(first.size(), 3u);
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], kWords[i % 3].substr(1)) << i;
  EXPECT_EQ(analysis->partialText(), std::nullopt) << "the ended utterance is no longer under way";
  for (const auto& run : finals.front().runs) {
    ASSERT_TRUE(run.timeRange.has_value());
    EXPECT_GE(run.timeRange->startMs, 200 - 1) << "from the stream's start, the 300 ms before the sound included";
  }

  // An utterance the end of the input cuts off is heard too, at its place (shorter
  // than the two seconds the model writes its three words in).
  feed(liveSound(1.5, true));
  const std::size_t before = finals.size();
  analysis->finishStream(onResult);
  ASSERT_EQ(finals.size(), before + 1);
  EXPECT_EQ(texts({finals.back()}), (std::vector<std::string>{"alpha", "beta,", "gamma"}));
  const double secondStart = finals.back().runs.front().timeRange->startMs;
  EXPECT_GT(secondStart, finals.front().runs.back().timeRange->endMs);
}

TEST(WhisperRecognizer, AFileThatIsNoModelFailsToLoadWithASentence) {
  ScratchFolder folder;
  // Cut off before its weights: no model (whisper.cpp would load it as an empty one).
  auto model = testing::makeWhisperTestModel(folder / "ggml-test.en.bin", kWords);
  fs::copy_file(model, folder / "ggml-cut.bin");
  fs::resize_file(folder / "ggml-cut.bin", 4096);
  EXPECT_EQ(WhisperRecognizer::readHeader(folder / "ggml-cut.bin"), std::nullopt);
  // Cut off among its weights: a header that reads well over tensors that do not.
  fs::resize_file(model, fs::file_size(model) / 2);
  const WhisperRecognizer recognizer(model);
  try {
    recognizer.makeAnalysis("en-US");
    FAIL() << "a truncated model loaded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The whisper.cpp model ggml-test.en.bin could not be loaded.");
  }
}

}  // namespace
}  // namespace brevanto
