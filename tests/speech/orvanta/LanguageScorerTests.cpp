#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "platform/audio/PcmAudioFile.h"
#include "speech/orvanta/IndicConformerEngine.h"
#include "speech/orvanta/LanguageScorer.h"
#include "speech/orvanta/OrvantaError.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

constexpr double kNone = -std::numeric_limits<double>::infinity();

// Logits of 6 classes (the last the blank) per frame: the given class at the given
// value, the blank at 1 (so it wins wherever none of a language's columns stands
// out), the rest at 0.
std::vector<float> logitsWithBest(const std::vector<std::pair<int, float>>& best) {
  std::vector<float> out;
  for (const auto& [b, value] : best)
    for (int c = 0; c < 6; ++c) out.push_back(c == b ? value : c == 5 ? 1.0f : 0.0f);
  return out;
}

TEST(LanguageScorer, ScoresEmittingFramesOfEachLanguagesOwnColumnsAndRanksThem) {
  // Frames: class 0, class 1, blank, class 2 less sure, blank.
  const auto logits = logitsWithBest({{0, 4.0f}, {1, 4.0f}, {5, 4.0f}, {2, 3.0f}, {5, 4.0f}});
  const std::vector<int> first = {0, 1, 5};   // explains frames 0 and 1
  const std::vector<int> second = {2, 3, 5};  // explains frame 3 only
  const std::vector<int> silent = {3, 4, 5};  // only the blank ever wins
  const std::vector<int> twin = {1, 0, 5};    // the same columns as first, in another order
  const std::vector<LanguageScorer::Candidate> candidates = {
      {IndicLanguage::ta, silent}, {IndicLanguage::mr, second}, {IndicLanguage::hi, first}, {IndicLanguage::bn, twin}};
  const auto scores = LanguageScorer::score(logits, 5, 6, candidates, 2);

  // Among 3 columns, a winner at v against the blank at 1 and one at 0.
  auto among = [](double v) { return std::log(std::exp(v) / (std::exp(v) + std::exp(1.0) + 1)); };
  ASSERT_EQ(scores.size(), 4u);
  EXPECT_EQ(scores[0].language, IndicLanguage::hi);
  EXPECT_NEAR(scores[0].score, among(4), 1e-6);
  EXPECT_DOUBLE_EQ(scores[0].emittingShare, 0.4);
  EXPECT_EQ(scores[1].language, IndicLanguage::bn) << "equal scores keep the candidates' order";
  EXPECT_EQ(scores[1].score, scores[0].score);
  EXPECT_EQ(scores[2].language, IndicLanguage::mr);
  EXPECT_NEAR(scores[2].score, among(3), 1e-6);
  EXPECT_DOUBLE_EQ(scores[2].emittingShare, 0.2);
  EXPECT_EQ(scores[3], (LanguageScore{IndicLanguage::ta, kNone, 0.0}));

  // Only the first frames count; no frames at all leave every language silent.
  EXPECT_NEAR(LanguageScorer::score(logits, 1, 6, candidates, 2)[0].emittingShare, 1.0, 1e-12);
  for (const auto& s : LanguageScorer::score({}, 0, 6, candidates, 2)) EXPECT_EQ(s.score, kNone);
}

// A stereo file of steady levels: the spoken model spells its Hindi words whatever it hears.
void writeLevels(const fs::path& file, double seconds) {
  PcmFileWriter writer(file, AudioFormat{44100, 2, AudioFormat::SampleType::float32, true});
  const auto count = static_cast<std::size_t>(seconds * 44100);
  std::vector<float> frames;
  for (std::size_t i = 0; i < count; ++i) {
    const float wobble = 0.05f * static_cast<float>(std::sin(0.04 * static_cast<double>(i)));
    frames.push_back(0.2f + wobble);
    frames.push_back(0.1f + wobble);
  }
  writer.append(frames.data(), count);
  writer.finish();
}

TEST(IndicConformerEngine, DetectsTheLanguageOnTheFirstWindowOnly) {
  ScratchFolder folder;
  testing::writeModelFolder(folder / "model", "spoken");
  const IndicConformerEngine engine(folder / "model");
  // The seven spelled frames score log(e^5 / (e^5 + e + 3)) each among the Hindi columns.
  const double spelled = std::log(std::exp(5.0) / (std::exp(5.0) + std::exp(1.0) + 3));

  struct Case {
    const char* name;
    double seconds;
    double share;  // 7 emitting frames of the encoder frames scored
  };
  for (const Case& c : {Case{"2 s: the whole recording, 201 mel frames, 26 encoder frames", 2.0, 7.0 / 26},
                        Case{"20 s: only its first 15.4 s, one full window of 192 frames", 20.0, 7.0 / 192}}) {
    SCOPED_TRACE(c.name);
    const fs::path audio = folder / "take.wav";
    fs::remove(audio);
    writeLevels(audio, c.seconds);
    const auto scores = engine.detectLanguage(audio);
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores[0].language, IndicLanguage::hi);
    EXPECT_NEAR(scores[0].score, spelled, 1e-5);
    EXPECT_NEAR(scores[0].emittingShare, c.share, 1e-12);
    EXPECT_EQ(scores[1], (LanguageScore{IndicLanguage::ta, kNone, 0.0}));
  }

  const std::vector<float> samples(32000, 0.1f);
  EXPECT_EQ(engine.detectLanguage(samples, std::vector<IndicLanguage>{IndicLanguage::ta}).size(), 1u);
  try {
    engine.detectLanguage(samples, std::vector<IndicLanguage>{IndicLanguage::hi, IndicLanguage::bn});
    FAIL() << "a language the model lacks was scored";
  } catch (const OrvantaError& e) {
    EXPECT_STREQ(e.what(), "Orvanta: the model has no language \"bn\"");
  }
  // Too short for a single frame: nothing emits.
  for (const auto& s : engine.detectLanguage(std::vector<float>(10, 0.1f))) EXPECT_EQ(s.score, kNone);
}

}  // namespace
}  // namespace brevanto
