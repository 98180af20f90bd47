#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/speech/PocketSphinxRecognizer.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;

TEST(PocketSphinxRecognizer, DropsTheDecodersOwnTokensAndPronunciationSuffixes) {
  struct Case {
    std::string token;
    std::optional<std::string> word;
  } cases[] = {
      {"hello", "hello"},       {"the(2)", "the"},     {"read(12)", "read"}, {"<s>", std::nullopt},
      {"</s>", std::nullopt},   {"<sil>", std::nullopt}, {"[NOISE]", std::nullopt}, {"[SPEECH]", std::nullopt},
      {"++UM++", std::nullopt}, {"", std::nullopt},      {"(2)", "(2)"},        {"a(b)", "a(b)"},
      {"o'clock", "o'clock"},   {"x()", "x()"},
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
  testing::ffmpeg({"-i", testing::kSpeechShort.string(), "-f", "lavfi", "-t", "1", "-i", "anullsrc=r=16000:cl=mono",
                   "-i", testing::kSpeechOther.string(), "-filter_complex", "[0][1][2]concat=n=3:v=0:a=1[a]", "-map",
                   "[a]", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", audio.string()});
  const PocketSphinxRecognizer recognizer;
  auto analysis = recognizer.makeAnalysis("en-US");
  EXPECT_THROW(analysis->setContextualStrings({"Zorbit"}), Error);

  std::vector<RecognizedText> results;
  const auto last = analysis->analyzeFile(
      audio, [&](const RecognizedText& t) { results.push_back(t); }, {});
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

TEST(PocketSphinxRecognizer, StopsWhenAsked) {
  const PocketSphinxRecognizer recognizer;
  auto analysis = recognizer.makeAnalysis("en-US");
  std::stop_source stop;
  stop.request_stop();
  int results = 0;
  EXPECT_EQ(analysis->analyzeFile(testing::kSpeechShort, [&](const RecognizedText&) { ++results; }, stop.get_token()),
            std::nullopt);
  EXPECT_EQ(results, 0);
}

TEST(PocketSphinxRecognizer, RefusesAudioInAnotherFormat) {
  ScratchFolder folder;
  const auto audio = testing::makeTone(folder / "tone.wav", 0.5, 44100, 1);
  auto analysis = PocketSphinxRecognizer().makeAnalysis("en-US");
  EXPECT_THROW(analysis->analyzeFile(audio, [](const RecognizedText&) {}, {}), Error);
}

}  // namespace
}  // namespace brevanto
