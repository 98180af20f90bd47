// This computer's recogniser with a whisper.cpp model: a model of synthetic weights
// (tests/support/WhisperTestModel.h) that writes the same three words into every
// two seconds it decodes, whatever it hears.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QStandardPaths>

#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/WhisperRecognizer.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/Transcriber.h"
#include "speech/models/WhisperModelStore.h"
#include "support/ScratchFolder.h"
#include "support/WhisperTestModel.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The leading space belongs to the model's tokens; the transcribed words are expected without it.
const std::vector<std::string> kWords = {" alpha", " beta", " gamma"};
constexpr double kVoiceFrom = 1.5;  // seconds
// The voiced stretch is four cycles of 5 s, each 4.4 s of tone and 0.6 s of pause: the tone stops
// at 5.9, 10.9, 15.9 and 20.9 s, so the last pause runs right up to this end.
constexpr double kVoiceTo = 21.5;

// Silence, then a tone from kVoiceFrom to kVoiceTo with a 600 ms pause every 5 s,
// then silence to 23 s: 16 kHz mono 16-bit, as a take's sound might be.
fs::path writeTake(const fs::path& file) {
  std::vector<std::int16_t> samples(23 * 16000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 16000;
    const bool voiced = t >= kVoiceFrom && t < kVoiceTo && std::fmod(t - kVoiceFrom, 5.0) < 4.4;
    // A step of 0.2 radians per sample is about 509 Hz at 16 kHz, and a peak of 9000 fits a 16-bit
    // sample, so the cast cannot overflow.
    samples[i] = voiced ? static_cast<std::int16_t>(9000 * std::sin(static_cast<double>(i) * 0.2)) : 0;
  }
  PcmFileWriter writer(file, AudioFormat{});
  writer.append(samples.data(), samples.size());
  writer.finish();
  return file;
}

// Transcribes one take twice in the same environment, changing nothing but the number of workers,
// so any difference in the words comes from how the pieces were shared out.
TEST(WhisperTranscription, PiecesOnEveryCoreGiveMonotoneWordsWithinTheVoice) {
  ScratchFolder media;
  const WhisperRecognizer whisper(testing::makeWhisperTestModel(media / "ggml-test.en.bin", kWords));
  const fs::path take = writeTake(media / "take.wav");
  TranscriberEnvironment environment{&whisper, media / "memory.json", media.path(), 1, 6};
  const auto one = Transcriber::transcribe(take, std::string("en-US"), {}, {}, environment);
  environment.workers = 0;  // one decoder per processor
  const auto every = Transcriber::transcribe(take, std::string("en-US"), {}, {}, environment);

  EXPECT_EQ(every.locale, "en-US");
  EXPECT_EQ(every.words, one.words) << "the pieces depend on the audio, not on the decoders";
  // Twelve words are four rounds of the three; at three words per two seconds, 20 s of voice could
  // give about 30. The bound also keeps the loop below from passing on an empty list.
  ASSERT_GE(every.words.size(), 12u);
  for (std::size_t i = 0; i < every.words.size(); ++i) {
    const Word& w = every.words[i];
    SCOPED_TRACE(std::to_string(i) + " " + w.text);
    EXPECT_TRUE(w.text == "alpha" || w.text == "beta" || w.text == "gamma");
    // The margins allow for rounding at the edges of the voice: words must lie between 1460 and
    // 21560 ms.
    EXPECT_GE(w.startMs, kVoiceFrom * 1000 - 40);
    EXPECT_LE(w.endMs, kVoiceTo * 1000 + 60);
    EXPECT_LE(w.startMs, w.endMs);
    // Words may touch but not overlap, across the joins between pieces as well as inside them.
    if (i > 0) {
      EXPECT_GE(w.startMs, every.words[i - 1].endMs);
    }
  }
}

TEST(WhisperTranscription, ThisComputersRecogniserUsesAModelForTheLanguageAndNamesIt) {
  QStandardPaths::setTestModeEnabled(true);  // the person's own memory stays out of it
  ScratchFolder support;
  const fs::path store = WhisperModelStore::directory(support.path());
  const fs::path take = writeTake(support / "take.wav");
  TranscriberEnvironment environment;
  environment.memoryFile = support / "memory.json";
  environment.temporaryFolder = support.path();
  environment.pieceSeconds = 10;
  // The engine is built while the store folder does not exist yet. The same object must name the
  // whisper model once one lies there, so the choice cannot be fixed at construction.
  const AppleSpeechEngine engine(environment, store);
  EXPECT_EQ(engine.id(), SpeechEngineID::apple);
  EXPECT_EQ(engine.name(std::string("en-US")), "this computer's recogniser (PocketSphinx)");

  fs::create_directories(store);
  testing::makeWhisperTestModel(store / "ggml-test.en.bin", kWords);
  const struct {
    std::optional<std::string> language;
    std::string name;
  } cases[] = {
      {std::string("en-US"), "this computer's recogniser (whisper.cpp, model test.en)"},
      {std::string("en_GB"), "this computer's recogniser (whisper.cpp, model test.en)"},
      {std::string("fr-FR"), "this computer's recogniser (PocketSphinx)"},  // not a language of the model
  };
  // An English model serves both regions and both separators, the hyphen and the underscore;
  // French falls back to PocketSphinx although a model is present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine.name(c.language), c.name);
  }
  AppleSpeechEngine working(environment, store);
  const auto result = working.transcribe(take, std::string("en-US"), {}, {});
  // The three words come from the synthetic model, so finding them shows that whisper.cpp did the
  // work and not merely gave its name.
  ASSERT_FALSE(result.words.empty());
  for (const auto& w : result.words) EXPECT_TRUE(w.text == "alpha" || w.text == "beta" || w.text == "gamma") << w.text;
  QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace brevanto
