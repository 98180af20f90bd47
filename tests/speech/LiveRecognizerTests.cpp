// The recogniser of live dictation and voice following: the installed whisper.cpp
// model (of synthetic weights, tests/support/WhisperTestModel.h) when it recognises
// the language, the other recogniser otherwise, looked for again at every run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/speech/WhisperRecognizer.h"
#include "speech/LiveRecognizer.h"
#include "speech/models/WhisperModelStore.h"
#include "support/ScratchFolder.h"
#include "support/WhisperTestModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A recogniser that hears one word in whatever it is given.
class OneWord : public SpeechRecognizer {
 public:
  std::vector<std::string> supportedLocales() const override { return {"en-US", "fr-FR"}; }
  std::optional<std::string> supportedLocale(std::string_view id) const override {
    for (const auto& l : supportedLocales())
      if (l == id) return l;
    return std::nullopt;
  }
  void ensureModelInstalled(const std::string&) const override {}
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string&) const override {
    return AudioFormat{16000, 1, AudioFormat::SampleType::int16, true};
  }
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string&) const override {
    struct Analysis : SpeechAnalysis {
      void setContextualStrings(const std::vector<std::string>&) override {}
      std::optional<double> analyzeFile(const fs::path&, const FrameRange&, const ResultHandler&,
                                        std::stop_token) override {
        return 0.0;
      }
      void appendStream(std::span<const std::int16_t>, const ResultHandler&) override {}
      void finishStream(const ResultHandler& onResult) override { onResult({{{"other", std::nullopt, std::nullopt}}}); }
    };
    return std::make_unique<Analysis>();
  }
};

// What a listening run in the locale hears of 1.8 s of a tone (the test model writes
// its three words in every two seconds).
std::string heard(const LiveRecognizer& recognizer, const std::string& locale) {
  auto analysis = recognizer.makeAnalysis(locale);
  std::vector<std::int16_t> tone(28800);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(9000 * std::sin(0.2 * static_cast<double>(i)));
  std::string words;
  const auto onResult = [&](const RecognizedText& text) {
    for (const auto& run : text.runs) words += (words.empty() ? "" : " ") + run.text;
  };
  analysis->appendStream(tone, onResult);
  analysis->finishStream(onResult);
  return words;
}

TEST(LiveRecognizer, TheInstalledWhisperModelListensWhereItKnowsTheLanguage) {
  testing::ScratchFolder support;
  const fs::path store = WhisperModelStore::directory(support.path());
  const LiveRecognizer recognizer(store, std::make_shared<OneWord>());
  EXPECT_EQ(heard(recognizer, "en-US"), "other") << "no model: the other recogniser";

  fs::create_directories(store);
  testing::makeWhisperTestModel(store / "ggml-test.en.bin", {" alpha", " beta", " gamma"});
  EXPECT_NE(dynamic_cast<const WhisperRecognizer*>(recognizer.chosen("en-US").get()), nullptr);
  EXPECT_EQ(recognizer.supportedLocale("en-US"), "en-US");
  EXPECT_EQ(recognizer.bestAvailableAudioFormat("en-US"),
            (AudioFormat{16000, 1, AudioFormat::SampleType::float32, true}))
      << "whisper.cpp's own format";
  EXPECT_EQ(heard(recognizer, "en-US"), "alpha beta gamma");
  EXPECT_EQ(heard(recognizer, "fr-FR"), "other") << "an English model does not hear French";

  fs::remove_all(store);
  EXPECT_EQ(heard(recognizer, "en-US"), "other") << "a removed model is no longer used";
}

}  // namespace
}  // namespace brevanto
