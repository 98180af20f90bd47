// Mastering a take in memory: the chain's alignment, the limiter's drive, the
// last trim, and takes loud, quiet, harsh, silent and too short for a loudness.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "voice/SongMaster.h"
#include "voice/SongMeters.h"

namespace brevanto {
namespace {

using namespace SongMaster;

// A take of a few tones with a soft noise floor, scaled to a peak.
Buffer take(double seconds, double peak, std::size_t channels = 2, double rate = 48000, double noise = 0.05) {
  // The fixed seed makes each call with the same arguments give the same noise, so the loudness
  // figures don't wander between runs.
  std::mt19937 random(7);
  std::normal_distribution<double> normal(0, 1);
  Buffer b{rate,
           std::vector<std::vector<float>>(channels, std::vector<float>(static_cast<std::size_t>(rate * seconds)))};
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < b.frames(); ++i) {
      const double t = static_cast<double>(i) / rate;
      // The swell runs between 0.2 and 1.0 twice a second.
      const double beat = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 2 * t);
      // The channel number is added to the second tone's phase in radians, and the noise generator
      // runs on from one channel to the next, so two channels of a take differ.
      const double v =
          beat * (0.5 * std::sin(2 * std::numbers::pi * 220 * t) + 0.3 * std::sin(2 * std::numbers::pi * 330 * t + c)) +
          noise * normal(random);
      b.channels[c][i] = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
  // One peak is found over all channels and one gain applied to them, which keeps their balance:
  // with a peak of 0.02 the largest sample of the whole take lands on 0.02.
  double most = 0;
  for (const auto& ch : b.channels)
    for (float s : ch) most = std::max(most, static_cast<double>(std::fabs(s)));
  for (auto& ch : b.channels)
    for (float& s : ch) s = static_cast<float>(s * peak / most);
  return b;
}

// A plain delay of channel 0, enough for the mono take it is used on. Each slot is read before it
// is overwritten, so a sample comes out line_.size() frames after it went in. The position is kept
// between calls, so a take may arrive in blocks of any length. It needs at least one frame, as the
// position is taken modulo the line's size.
class Delay : public AudioEffect {
 public:
  explicit Delay(std::size_t frames) : line_(frames, 0.0f) {}
  std::size_t latencyFrames() const override { return line_.size(); }
  void process(std::vector<float*>& channels, std::size_t frames) override {
    for (std::size_t i = 0; i < frames; ++i) {
      const float out = line_[at_];
      line_[at_] = channels[0][i];
      channels[0][i] = out;
      at_ = (at_ + 1) % line_.size();
    }
  }

 private:
  std::vector<float> line_;
  std::size_t at_ = 0;
};

// Both effects delay the take, so their latencies add up: for 4096 it is 4096 + 2049 = 6145
// frames. The output must match the input sample for sample, which fails if the cut is one frame
// off or the take's tail is lost in the delay lines.
TEST(SongMaster, RenderingCutsTheLatencySoTheOutputLinesUp) {
  Buffer b = take(1.3, 0.5, 1);
  for (std::size_t latency : {1u, 1000u, 4096u, 9000u}) {
    Delay a(latency / 2 + 1);
    Delay d(latency);
    const Buffer out = render(b, {&d, &a});
    ASSERT_EQ(out.frames(), b.frames());
    EXPECT_EQ(out.channels[0], b.channels[0]) << latency;
  }
  auto limiter = peakLimiter(48000, 1, 0);
  EXPECT_EQ(limiter->latencyFrames(), 240u);
}

TEST(SongMaster, TheLimitersDriveAndTheLastTrimTable) {
  struct Drive {
    double l1, g;
  };
  for (const Drive& c :
       std::vector<Drive>{{-INFINITY, 1.5}, {-14, 1.5}, {-50, 31.5}, {-20, 7.5}, {20, -28.5}, {16, -28.5}})
    EXPECT_DOUBLE_EQ(limiterPreGain(c.l1), c.g) << c.l1;
  struct Trim {
    double loudness, peak, gain;
  };
  // The trim is the smaller of the way to -14 and the room under -1: at -20 with a peak of -4 that
  // is min(6, 3) = 3. Without a loudness it may only lower, so a peak of -6 gives 0 and a peak of
  // 2 gives -3.
  for (const Trim& c : std::vector<Trim>{
           {-20, -10, 6}, {-20, -4, 3}, {-10, -2, -4}, {-INFINITY, -240, 0}, {-INFINITY, -6, 0}, {-INFINITY, 2, -3}})
    EXPECT_DOUBLE_EQ(finalGain(c.loudness, c.peak), c.gain) << c.loudness << " " << c.peak;
}

TEST(SongMaster, TakesReachTheTargetUnderTheCeilingAndKeepTheirLength) {
  struct Case {
    const char* name;
    Buffer buffer;
  };
  std::vector<Case> cases;
  cases.push_back({"a quiet stereo take", take(8, 0.02)});
  cases.push_back({"a loud stereo take", take(8, 1.0)});
  cases.push_back({"a mono take at 44.1 kHz", take(6, 0.3, 1, 44100)});
  cases.push_back({"a noisy, harsh take", take(6, 0.7, 2, 48000, 0.6)});
  for (Case& c : cases) {
    // The length is taken before the buffer is moved into process.
    const std::size_t frames = c.buffer.frames();
    const Mastered m = process(std::move(c.buffer));
    EXPECT_EQ(m.buffer.frames(), frames) << c.name;
    const auto& r = m.report;
    EXPECT_LE(r.outputTruePeak, -1 + 0.02) << c.name;
    // A take may stop short of -14 only if its peak already sits on the ceiling; quieter than that
    // with room to spare is a failure.
    const bool onTarget = std::fabs(r.outputLUFS + 14) < 0.05;
    const bool onCeiling = std::fabs(r.outputTruePeak + 1) < 0.02 && r.outputLUFS < -14;
    EXPECT_TRUE(onTarget || onCeiling) << c.name << ": " << r.toJson();
    EXPECT_TRUE(std::isfinite(r.inputLUFS)) << c.name;
  }
  Buffer harsh = take(4, 0.7, 2, 48000, 0.6);
  EXPECT_TRUE(process(std::move(harsh)).report.harsh);
  EXPECT_FALSE(process(take(4, 0.7, 2, 48000, 0.0)).report.harsh);
}

TEST(SongMaster, SilenceAndTooShortTakesAreNeverRaised) {
  Buffer silent{48000, {std::vector<float>(48000 * 2, 0.0f), std::vector<float>(48000 * 2, 0.0f)}};
  const Mastered quiet = process(std::move(silent));
  EXPECT_EQ(quiet.report.inputLUFS, -INFINITY);
  EXPECT_EQ(quiet.report.outputLUFS, -INFINITY);
  EXPECT_NEAR(quiet.report.outputTruePeak, -240, 0.01);
  for (const auto& c : quiet.buffer.channels)
    for (float s : c) ASSERT_EQ(s, 0.0f);

  // 0.3 s is 14400 frames, less than the 0.4 s block a gated loudness needs, so there is no
  // loudness to aim from.
  const Mastered brief = process(take(0.3, 0.1));
  EXPECT_EQ(brief.report.inputLUFS, -INFINITY);
  EXPECT_LE(brief.report.outputTruePeak, brief.report.inputTruePeak + 0.5) << brief.report.toJson();
  EXPECT_EQ(brief.buffer.frames(), 14400u);

  // A buffer without channels and one whose only channel is empty are both refused.
  EXPECT_THROW(process(Buffer{48000, {}}), MasterError);
  try {
    process(Buffer{48000, {std::vector<float>{}}});
    ADD_FAILURE();
  } catch (const MasterError& e) {
    EXPECT_STREQ(e.what(), "The take couldn't be read for mastering.");
  }
  EXPECT_STREQ(MasterError::render("no buffer").what(), "Mastering failed: no buffer.");
}

TEST(SongMaster, ReportsRoundTripWithUnmeasurableLoudness) {
  // JSON has no number for infinity, so the unmeasured loudness needs a form of its own to come
  // back equal.
  const Report r{-INFINITY, -240, -INFINITY, -240, false};
  EXPECT_EQ(Report::fromJson(r.toJson()), r);
  Json missing = r.toJson();
  missing.erase("harsh");
  EXPECT_THROW(Report::fromJson(missing), JsonError);
}

}  // namespace
}  // namespace brevanto
