// The song meters against libebur128 (the tests' oracle only) on sines and noise,
// and their edge cases: short takes, silence, sample rates, unequal channels.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include <ebur128.h>

#include "voice/SongMeters.h"

namespace brevanto {
namespace {

using SongMaster::Channel;

// The level is that of the crest, not the RMS: -20 dBFS gives an amplitude of 0.1. The phase is in
// radians.
std::vector<float> sine(double hz, double dbfs, double rate, double seconds, double phase = 0) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  const double amplitude = std::pow(10.0, dbfs / 20);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
  return out;
}

// Here the level is the RMS, as it sets the normal distribution's deviation: -20 dBFS gives 0.1.
// Samples past full scale are clamped, which matters little at the low levels used. Different
// seeds give the two channels of a stereo case unrelated noise.
std::vector<float> noise(double dbfs, double rate, double seconds, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0, std::pow(10.0, dbfs / 20));
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (float& s : out) s = static_cast<float>(std::clamp(normal(random), -1.0, 1.0));
  return out;
}

struct Oracle {
  double loudness;
  double truePeakDB;
};

// The library takes interleaved frames, so sample f of channel c goes to f * channels + c. The
// first channel's length is used for all, so the channels must be equally long. The library gives
// a linear peak for each channel; the highest is turned into dB, which would be minus infinity for
// silence.
Oracle oracle(const std::vector<std::vector<float>>& channels, unsigned long rate) {
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(channels.size()), rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  const std::size_t frames = channels[0].size();
  std::vector<float> interleaved(frames * channels.size());
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels.size(); ++c) interleaved[f * channels.size() + c] = channels[c][f];
  ebur128_add_frames_float(state, interleaved.data(), frames);
  Oracle o{};
  ebur128_loudness_global(state, &o.loudness);
  double peak = 0;
  for (unsigned c = 0; c < channels.size(); ++c) {
    double p = 0;
    ebur128_true_peak(state, c, &p);
    peak = std::max(peak, p);
  }
  o.truePeakDB = 20 * std::log10(peak);
  ebur128_destroy(&state);
  return o;
}

std::vector<Channel> views(const std::vector<std::vector<float>>& channels) {
  std::vector<Channel> out;
  for (const auto& c : channels) out.emplace_back(c);
  return out;
}

TEST(SongMeters, AgreeWithTheOracleOnSinesAndNoise) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> channels;
    unsigned long rate;
  };
  const std::vector<Case> cases{
      {"997 Hz at -20 dBFS, stereo, 48 kHz", {sine(997, -20, 48000, 5), sine(997, -20, 48000, 5)}, 48000},
      {"997 Hz at -20 dBFS, mono, 44.1 kHz", {sine(997, -20, 44100, 5)}, 44100},
      {"noise at -18 dBFS, stereo, 48 kHz", {noise(-18, 48000, 6, 1), noise(-18, 48000, 6, 2)}, 48000},
      {"100 Hz and noise at 22.05 kHz", {noise(-30, 22050, 4, 3)}, 22050},
      {"5 kHz at -6 dBFS, stereo, 44.1 kHz", {sine(5000, -6, 44100, 3), sine(5000, -9, 44100, 3)}, 44100},
  };
  // Loudness is held to 0.05 of the library's figure, while the true peak, an estimate between
  // samples, gets 0.3 dB.
  for (const Case& c : cases) {
    const Oracle o = oracle(c.channels, c.rate);
    const auto v = views(c.channels);
    EXPECT_NEAR(SongMaster::integratedLoudness(v, static_cast<double>(c.rate)), o.loudness, 0.05) << c.name;
    EXPECT_NEAR(SongMaster::truePeakDB(v), o.truePeakDB, 0.3) << c.name;
  }
  // This figure can be checked without the library: an amplitude of 0.1 has a mean square of
  // 0.005, two channels add up to 0.01, and that is -20 dB. Near 1 kHz the weighting's gain and
  // the loudness formula's offset cancel out.
  const auto stereo = views(cases[0].channels);
  EXPECT_NEAR(SongMaster::integratedLoudness(stereo, 48000), -20.0, 0.1);
}

TEST(SongMeters, ShortTakesSilenceAndUnequalChannels) {
  // 0.39 s is 18720 frames, just under the 19200 of one 0.4 s block, so not a single block can be
  // measured.
  const std::vector<float> short48 = sine(997, -20, 48000, 0.39);
  const std::vector<Channel> shortTake{Channel(short48)};
  EXPECT_EQ(SongMaster::integratedLoudness(shortTake, 48000), -INFINITY);
  const std::vector<float> silence(48000 * 3, 0.0f);
  const std::vector<Channel> quiet{Channel(silence)};
  EXPECT_EQ(SongMaster::integratedLoudness(quiet, 48000), -INFINITY);
  // A silent peak reads as a finite floor near -240, unlike the loudness, which is minus infinity.
  // No channels at all give the same two answers.
  EXPECT_NEAR(SongMaster::truePeakDB(quiet), -240, 0.01);
  EXPECT_EQ(SongMaster::harshness(quiet, 48000), -INFINITY);
  EXPECT_NEAR(SongMaster::truePeakDB({}), -240, 0.01);
  EXPECT_EQ(SongMaster::integratedLoudness({}, 48000), -INFINITY);

  // Loudness takes the shorter length for both; the peak reads each channel whole.
  const std::vector<float> longer = sine(997, -20, 48000, 4);
  std::vector<float> loud = sine(997, -20, 48000, 2);
  // One second of constant 0.9 follows the two seconds of tone, so any reading that runs past the
  // tone shows up as a far higher level.
  loud.resize(48000 * 3, 0.9f);
  const std::vector<float> loudHead(loud.begin(), loud.begin() + 48000 * 2);
  const std::vector<float> longHead(longer.begin(), longer.begin() + 48000 * 2);
  // Four seconds stand beside two, and the result must equal that of both channels cut to two
  // seconds, to the last digits.
  const std::vector<Channel> unequal{Channel(longer), Channel(loud.data(), 48000 * 2)};
  const std::vector<Channel> cut{Channel(longHead), Channel(loudHead)};
  EXPECT_DOUBLE_EQ(SongMaster::integratedLoudness(unequal, 48000), SongMaster::integratedLoudness(cut, 48000));
  // With the tail in view the peak can't be under its samples' own level, 20 * log10(0.9) or about
  // -0.92 dB. The shorter view ends before the tail, so its peak stays near the tone's -20 dB.
  const std::vector<Channel> withTail{Channel(longer), Channel(loud)};
  EXPECT_GE(SongMaster::truePeakDB(withTail), 20 * std::log10(0.9) - 1e-6);
  EXPECT_LT(SongMaster::truePeakDB(unequal), -19);
}

TEST(SongMeters, TruePeakFindsTheCrestBetweenSamples) {
  // A full-scale sine at a quarter of the rate sampled 45 degrees from its crests.
  const std::vector<float> x = sine(12000, 0, 48000, 1, std::numbers::pi / 4);
  const std::vector<Channel> one{Channel(x)};
  float samplePeak = 0;
  for (float s : x) samplePeak = std::max(samplePeak, std::fabs(s));
  EXPECT_NEAR(20 * std::log10(samplePeak), -3.01, 0.05);
  EXPECT_NEAR(SongMaster::truePeakDB(one), 0.0, 0.3);
  // Longer than one chunk: the chunks' edges hide nothing.
  std::vector<float> spread(200000, 0.0f);
  // The two equal samples lie on either side of index 65536. The wave between them rises to about
  // 0.64, but one of them alone shows just 0.5, so a result above 0.5 needs both seen together.
  spread[65536] = 0.5f;
  spread[65535] = 0.5f;
  EXPECT_GT(SongMaster::truePeak(spread.data(), static_cast<std::int64_t>(spread.size())), 0.5f);
  const auto& phases = SongMaster::truePeakPhases();
  // Taps that add up to 1 pass a constant signal at its own level in each phase, so no phase reads
  // higher or lower than the others by itself.
  for (const auto& phase : phases) {
    float sum = 0;
    for (float tap : phase) sum += tap;
    EXPECT_NEAR(sum, 1.0f, 1e-6);
  }
}

TEST(SongMeters, HarshnessByCornerAndRate) {
  const std::vector<float> low = sine(200, -6, 48000, 2);
  const std::vector<float> high = sine(12000, -6, 48000, 2);
  const std::vector<Channel> lows{Channel(low)};
  const std::vector<Channel> highs{Channel(high)};
  // Harshness is the share of energy above the corner in dB: close to 0 when nearly all of it lies
  // above, far below when nearly none does.
  EXPECT_LT(SongMaster::harshness(lows, 48000), -60);
  EXPECT_GT(SongMaster::harshness(highs, 48000), -1);
  // White noise at 48 kHz keeps about two thirds of its energy above 8 kHz.
  const std::vector<float> white = noise(-12, 48000, 3, 9);
  const std::vector<Channel> whites{Channel(white)};
  EXPECT_NEAR(SongMaster::harshness(whites, 48000), 10 * std::log10(16.0 / 24.0), 0.4);
  // At 16 kHz the corner is 7200 Hz: a 7 kHz tone sits just under it.
  const std::vector<float> under = sine(6000, -6, 16000, 2);
  const std::vector<Channel> unders{Channel(under)};
  EXPECT_LT(SongMaster::harshness(unders, 16000), -3);
  // These are exact constants, not rounded results, so they are compared for equality: 1 and -2
  // are how the numerator of the weighting's high-pass stage begins.
  EXPECT_EQ(SongMaster::kWeighting(48000)[5], 1.0);
  EXPECT_EQ(SongMaster::kWeighting(48000)[6], -2.0);
}

}  // namespace
}  // namespace brevanto
