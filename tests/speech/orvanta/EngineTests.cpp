/*
 * Runs the recogniser from audio file to words, on small generated model folders and synthetic
 * tones. Each test writes a model folder, opens an engine on it and checks either the
 * transcription or the sentence with which opening fails. The graph named when the folder is
 * written decides what the model outputs and its shape. The last test takes the audio loader
 * alone, the step that brings a file to the recogniser's 16000 samples a second in one channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stop_token>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "platform/audio/PcmAudioFile.h"
#include "speech/orvanta/IndicConformerEngine.h"
#include "speech/orvanta/OrvantaError.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// A stereo file: a quiet tone over a steady level, `left` on one side and `right` on the other.
void writeStereo(const fs::path& file, double seconds, double rate, float left, float right) {
  // The samples are laid out left, right, left, right, so the buffer holds twice as many floats as
  // there are frames.
  PcmFileWriter writer(file, AudioFormat{rate, 2, AudioFormat::SampleType::float32, true});
  std::vector<float> frames;
  const auto count = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < count; ++i) {
    // The same tone goes to both sides, so averaging them keeps it and the level becomes the mean
    // of left and right.
    const float wobble = 0.05f * static_cast<float>(std::sin(2 * std::numbers::pi * 300.0 * i / rate));
    frames.push_back(left + wobble);
    frames.push_back(right + wobble);
  }
  // The count is in frames, not in floats: half of what the vector holds.
  writer.append(frames.data(), count);
  // Completes the file, which the tests read as soon as this function returns.
  writer.finish();
}

// Only OrvantaError is caught, so a failure that reaches the caller as another exception type
// fails the test.
std::string failure(auto&& make) {
  try {
    make();
    return "made";
  } catch (const OrvantaError& e) {
    return e.what();
  }
}

TEST(IndicConformerEngine, SpokenFileBecomesItsKnownWords) {
  ScratchFolder folder;
  testing::writeModelFolder(folder / "model", "spoken");
  const fs::path audio = folder / "speech.wav";
  // Stereo at 44100 Hz on purpose, so the engine has to convert the file before it can recognise
  // anything.
  writeStereo(audio, 2.0, 44100, 0.2f, 0.1f);

  const IndicConformerEngine engine(folder / "model");
  EXPECT_EQ(engine.languages(), (std::vector<IndicLanguage>{IndicLanguage::hi, IndicLanguage::ta}));
  const IndicTranscription hindi = engine.transcribe(audio, IndicLanguage::hi);
  EXPECT_EQ(hindi.text(), "नमस्ते दुनिया");
  ASSERT_EQ(hindi.words.size(), 2u);
  // Times fall on output frames of 0.08 s: 1536 mel frames become 192 outputs, so one output
  // covers 8 hops of 160 samples, 1280 / 16000 s. The first word spans frames 3 to 8, 0.24 to
  // 0.64, and the second 11 to 14, 0.88 to 1.12.
  EXPECT_NEAR(hindi.words[0].start, 0.24, 1e-9);
  EXPECT_NEAR(hindi.words[0].end, 0.64, 1e-9);
  EXPECT_NEAR(hindi.words[1].start, 0.88, 1e-9);
  EXPECT_NEAR(hindi.words[1].end, 1.12, 1e-9);
  // Five on the piece against one on the blank and nothing on the other three columns.
  EXPECT_NEAR(hindi.words[0].confidence, std::exp(5.0) / (std::exp(5.0) + std::exp(1.0) + 3), 1e-5);
  EXPECT_EQ(hindi.language, IndicLanguage::hi);
  EXPECT_EQ(hindi.windowCount, 1);
  EXPECT_NEAR(hindi.audioSeconds, 2.0, 1e-3);
  EXPECT_GT(hindi.computeSeconds, 0.0);

  // The Tamil columns only ever score the blank: only the language's own columns count.
  EXPECT_TRUE(engine.transcribe(audio, IndicLanguage::ta).words.empty());

  EXPECT_EQ(failure([&] { engine.transcribe(audio, IndicLanguage::bn); }), "Orvanta: the model has no language \"bn\"");
  EXPECT_EQ(failure([&] { engine.transcribe(folder / "missing.wav", IndicLanguage::bn); }),
            "Orvanta: the model has no language \"bn\"")
      << "the language is checked before the file is read";
}

TEST(IndicConformerEngine, WindowsFollowTheLengthOfTheSamples) {
  ScratchFolder folder;
  testing::writeModelFolder(folder.path(), "linear");
  const IndicConformerEngine engine(folder.path());

  // One sample short of two 160-sample hops. The audio is too short for a window, so the model
  // isn't run and the compute time stays exactly zero, but the length is still reported: 319 /
  // 16000 = 0.0199375 s.
  const std::vector<float> short_(319, 0.1f);
  const auto none = engine.transcribe(short_, IndicLanguage::hi);
  EXPECT_TRUE(none.words.empty());
  EXPECT_EQ(none.windowCount, 0);
  EXPECT_EQ(none.audioSeconds, 0.0199375);
  EXPECT_EQ(none.computeSeconds, 0.0);

  // 1536 hops are 1537 mel frames: one frame more than a window holds.
  const auto signal = testing::testSignal(1536 * 160, 3);
  const auto two = engine.transcribe(signal, IndicLanguage::hi);
  EXPECT_EQ(two.windowCount, 2);
  EXPECT_FALSE(two.words.empty());
  // Words from the second window must not go back behind those of the first.
  for (std::size_t i = 1; i < two.words.size(); ++i) EXPECT_GE(two.words[i].start, two.words[i - 1].start);
  // The signal is 1536 × 160 / 16000 = 15.36 s long; a word may end at most one output frame of
  // 0.08 s later.
  EXPECT_LE(two.words.back().end, 15.36 + 0.08);

  std::stop_source stop;
  // Requested before the call, so the outcome does not depend on how fast the model runs.
  stop.request_stop();
  EXPECT_THROW(engine.transcribe(signal, IndicLanguage::hi, stop.get_token()), RecognitionCancelled);
}

TEST(IndicConformerEngine, RefusesModelsThatDoNotFitTheVocabularyOrTheWindows) {
  struct Case {
    const char* graph;
    // When set, the folder gets the vocabulary that goes with "spoken", while the model package is
    // the case's graph.
    bool spokenVocabulary;
    std::string sentence;
  };
  // The first model takes windows of 3000 mel frames where 1536 are planned. The second has the
  // right window, but its 12 columns don't fit the other vocabulary. The third fits both and
  // yields 96 output frames instead of 1536 / 8 = 192.
  for (const Case& c : {
           Case{"window3000", false,
                "Orvanta model files: model shape [3000 \u2192 375 \u00D7 12] doesn't match the vocabulary or the "
                "window plan"},
           Case{"linear", true,
                "Orvanta model files: model shape [1536 \u2192 192 \u00D7 12] doesn't match the vocabulary or the "
                "window plan"},
           Case{"short-output", false,
                "Orvanta model files: model shape [1536 \u2192 96 \u00D7 12] gives fewer than the 192 output frames a "
                "window needs"},
       }) {
    SCOPED_TRACE(c.graph);
    ScratchFolder folder;
    testing::writeModelFolder(folder.path(), c.spokenVocabulary ? "spoken" : c.graph);
    // Written after the folder, so that it takes the place of the matching package.
    if (c.spokenVocabulary) testing::writePackage(folder.path(), "IndicConformerCTC-pal8", c.graph);
    EXPECT_EQ(failure([&] { IndicConformerEngine engine(folder.path()); }), c.sentence);
  }

  ScratchFolder rate;
  testing::writeModelFolder(rate.path(), "linear");
  auto constants = testing::standardConstants();
  constants.sampleRate = 44100;
  // Also has to follow writeModelFolder, so that the changed sample rate is the one left in the
  // folder.
  testing::writePreprocessor(rate.path(), constants);
  EXPECT_EQ(failure([&] { IndicConformerEngine engine(rate.path()); }),
            "Orvanta model files: preprocessor.json has sample rate 44100; the recogniser needs 16000");
}

TEST(IndicConformerEngine, PrefersThePackageAndUsesTheCompiledCopyBesideIt) {
  ScratchFolder folder;
  testing::writeModelFolder(folder.path(), "linear");
  {
    const IndicConformerEngine first(folder.path());
    // No compiled copy exists yet, so this first opening has to compile the package.
    EXPECT_GT(first.model().compileSeconds(), 0.0);
  }
  // The first opening left its compiled copy beside the package; the rest of the test depends on
  // it.
  ASSERT_TRUE(fs::exists(folder / "IndicConformerCTC-pal8.mlmodelc"));
  {
    SCOPED_TRACE("both forms: the package is opened, its compiled copy spares the compiling");
    const IndicConformerEngine second(folder.path());
    EXPECT_EQ(second.model().url(), folder / "IndicConformerCTC-pal8.mlpackage");
    // Exactly zero, which shows that the copy was reused and not just compiled faster.
    EXPECT_EQ(second.model().compileSeconds(), 0.0);
  }
  {
    SCOPED_TRACE("only the compiled form: loaded directly");
    // The engine opened above is gone by now, as its block has ended, so nothing holds the package
    // being deleted.
    fs::remove_all(folder / "IndicConformerCTC-pal8.mlpackage");
    const IndicConformerEngine third(folder.path());
    EXPECT_EQ(third.model().url(), folder / "IndicConformerCTC-pal8.mlmodelc");
  }
  fs::remove_all(folder / "IndicConformerCTC-pal8.mlmodelc");
  // With neither form left, the message names the compiled path.
  EXPECT_EQ(failure([&] { IndicConformerEngine engine(folder.path()); }),
            "Orvanta model files: no model at " + (folder / "IndicConformerCTC-pal8.mlmodelc").string());
}

TEST(AudioLoader, ConvertsToSixteenKilohertzMonoWithinItsLimit) {
  ScratchFolder folder;
  const fs::path stereo = folder / "stereo.wav";
  writeStereo(stereo, 3.0, 44100, 0.4f, 0.2f);

  const auto all = AudioLoader::load(stereo);
  // 3 s × 16000 = 48000 samples; resampling may be off by up to 16 of them, one millisecond.
  EXPECT_NEAR(static_cast<double>(all.size()), 48000.0, 16.0);
  // One channel, the average of both sides.
  double mean = 0;
  // Averages the span from 0.5 s to 2.5 s, away from the ends. The 300 Hz tone completes 600 whole
  // cycles in it and cancels out, which leaves (0.4 + 0.2) / 2 = 0.3.
  for (std::size_t i = 8000; i < 40000; ++i) mean += all[i];
  EXPECT_NEAR(mean / 32000, 0.3, 0.01);

  // The limit is in seconds of audio and is kept to the sample: 1.5 × 16000 = 24000. A limit of
  // zero gives no samples and no error.
  EXPECT_EQ(AudioLoader::load(stereo, 1.5).size(), 24000u);
  EXPECT_EQ(AudioLoader::load(stereo, 0.0).size(), 0u);

  const fs::path empty = folder / "empty.wav";
  // A finished file with no frames loads as empty audio and is not a failure.
  writeStereo(empty, 0.0, 44100, 0, 0);
  EXPECT_TRUE(AudioLoader::load(empty).empty());

  const std::string missing = failure([&] { AudioLoader::load(folder / "missing.wav"); });
  // Only the beginning is fixed; the reason that follows is printed if the check fails.
  EXPECT_TRUE(missing.starts_with("Orvanta audio: can't open missing.wav: ")) << missing;
  // The name ends in .wav but the contents are text, so the failure must come from the contents.
  testing::writeText(folder / "text.wav", "not audio at all");
  const std::string text = failure([&] { AudioLoader::load(folder / "text.wav"); });
  EXPECT_TRUE(text.starts_with("Orvanta audio: can't open text.wav: ")) << text;
}

}  // namespace
}  // namespace brevanto
