// The loudness meter against libebur128 on the same samples (integrated loudness
// within 0.01 LU, the same sample peak), its gates and block counts, and the
// limiter's ceiling, attack and release.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <ebur128.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "audio/Loudness.h"
#include "audio/Signals.h"

namespace brevanto {
namespace {

using testing::appendPinkNoise;
using testing::appendSilence;
using testing::appendSine;
using testing::fromDB;

struct Reference {
  std::optional<double> lufs;  // none where libebur128 gives minus infinity
  double peak = 0;
};

Reference reference(const std::vector<float>& samples) {
  ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
  ebur128_add_frames_float(st, samples.data(), samples.size() / 2);
  Reference r;
  double lufs = 0;
  ebur128_loudness_global(st, &lufs);
  if (std::isfinite(lufs)) r.lufs = lufs;
  for (unsigned c = 0; c < 2; ++c) {
    double p = 0;
    ebur128_sample_peak(st, c, &p);
    r.peak = std::max(r.peak, p);
  }
  ebur128_destroy(&st);
  return r;
}

// Fed in uneven pieces, as a reader hands them over.
LoudnessMeter measured(const std::vector<float>& samples) {
  LoudnessMeter meter(2);
  std::size_t at = 0, piece = 1000;
  while (at < samples.size()) {
    const std::size_t n = std::min(piece, samples.size() - at);
    meter.add(samples.data() + at, n);
    at += n;
    piece = (piece * 7 % 8191 + 2) & ~std::size_t{1};  // whole frames, of many sizes
  }
  return meter;
}

TEST(LoudnessMeter, AgreesWithLibebur128) {
  struct Case {
    const char* name;
    std::vector<float> samples;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto make) {
    Case c{name, {}};
    make(c.samples);
    cases.push_back(std::move(c));
  };
  add("1 kHz sine at -23 dBFS", [](auto& s) { appendSine(s, 20, 1000, fromDB(-23)); });
  add("100 Hz sine, where the high pass bites", [](auto& s) { appendSine(s, 10, 100, 0.5); });
  add("10 kHz sine, where the shelf lifts", [](auto& s) { appendSine(s, 10, 10000, 0.25); });
  add("pink noise", [](auto& s) { appendPinkNoise(s, 30, 0.5); });
  add("gated: -36, -23, -36", [](auto& s) {
    appendSine(s, 10, 1000, fromDB(-36));
    appendSine(s, 60, 1000, fromDB(-23));
    appendSine(s, 10, 1000, fromDB(-36));
  });
  add("gated: -72, -36, -23, -36, -72", [](auto& s) {
    for (double db : {-72, -36, -23, -36, -72}) appendSine(s, 10, 1000, fromDB(db));
  });
  add("speech-like bursts between silence", [](auto& s) {
    for (int i = 0; i < 8; ++i) {
      appendPinkNoise(s, 1.3, 0.6, 7 + i);
      appendSilence(s, 0.9);
    }
  });
  add("full scale with a peak of -1", [](auto& s) {
    appendPinkNoise(s, 2, 0.3);
    s[1001] = -1.0f;
  });
  add("0.4 s: exactly one block", [](auto& s) { appendSine(s, 0.4, 440, 0.5); });
  add("0.35 s: too short", [](auto& s) { appendSine(s, 0.35, 440, 0.5); });
  add("silence", [](auto& s) { appendSilence(s, 5); });
  add("below the absolute gate", [](auto& s) { appendSine(s, 5, 1000, fromDB(-75)); });
  add("a 0.45 s tail after the last block", [](auto& s) { appendSine(s, 3.45, 997, 0.4); });

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LoudnessMeter meter = measured(c.samples);
    const Reference ref = reference(c.samples);
    const auto lufs = meter.integratedLUFS();
    ASSERT_EQ(lufs.has_value(), ref.lufs.has_value()) << (lufs ? *lufs : 0) << " vs " << (ref.lufs ? *ref.lufs : 0);
    if (lufs) {
      EXPECT_NEAR(*lufs, *ref.lufs, 0.01);
    }
    EXPECT_EQ(meter.peak(), ref.peak);
  }
}

TEST(LoudnessMeter, KnownLevels) {
  // A stereo 1 kHz sine with its peak at -23 dBFS reads -23 LUFS: each channel's
  // -26 dB of power, two channels, and the K-weighting's gain at 1 kHz with the
  // -0.691 offset cancelling to within a hundredth.
  std::vector<float> s;
  appendSine(s, 20, 1000, fromDB(-23));
  EXPECT_NEAR(*measured(s).integratedLUFS(), -23.0, 0.01);
  // The quiet ends of an EBU-style sequence fall under the relative gate: the loud
  // middle decides.
  std::vector<float> seq;
  appendSine(seq, 10, 1000, fromDB(-36));
  appendSine(seq, 60, 1000, fromDB(-23));
  appendSine(seq, 10, 1000, fromDB(-36));
  EXPECT_NEAR(*measured(seq).integratedLUFS(), -23.0, 0.02);
}

TEST(LoudnessMeter, BlocksFramesAndPeak) {
  // Four sub-blocks make one gating block, five make two; the unfinished one never counts.
  for (const auto& [frames, blocks] :
       std::vector<std::pair<int, std::size_t>>{{4 * 4800 - 1, 3}, {4 * 4800, 4}, {5 * 4800 + 4799, 5}}) {
    SCOPED_TRACE(frames);
    std::vector<float> s(static_cast<std::size_t>(2 * frames), 0.25f);
    LoudnessMeter meter(2);
    meter.add(s.data(), s.size());
    EXPECT_EQ(meter.subBlockCount(), blocks);
    EXPECT_EQ(meter.integratedLUFS().has_value(), blocks >= 4);
  }
  // A trailing half frame is dropped, and a call of less than one frame does
  // nothing, not even to the peak.
  LoudnessMeter meter(2);
  const float odd[3] = {0.1f, 0.2f, -0.9f};
  meter.add(odd, 3);
  EXPECT_FLOAT_EQ(meter.peak(), 0.2f);
  const float lone = -1.0f;
  meter.add(&lone, 1);
  EXPECT_FLOAT_EQ(meter.peak(), 0.2f);
  // The peak is taken before filtering.
  const float full[2] = {-1.0f, 0.0f};
  meter.add(full, 2);
  EXPECT_EQ(meter.peak(), 1.0);
}

TEST(LoudnessMeter, SamplesThatAreNoNumbersCountAsSilence) {
  // A tone with a few broken samples reads as the tone with silence there, and the
  // peak stays the tone's.
  std::vector<float> tone(2 * 48000), broken;
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * M_PI * 1000 * double(i / 2) / 48000);
  broken = tone;
  std::vector<float> silenced = tone;
  for (const std::size_t i : {100u, 101u, 20000u, 50001u}) {
    broken[i] = i % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    silenced[i] = 0;
  }
  LoudnessMeter withBroken(2), withSilence(2);
  withBroken.add(broken.data(), broken.size());
  withSilence.add(silenced.data(), silenced.size());
  ASSERT_TRUE(withBroken.integratedLUFS());
  EXPECT_EQ(withBroken.integratedLUFS(), withSilence.integratedLUFS());
  EXPECT_EQ(withBroken.peak(), withSilence.peak());
}

#if defined(__SSE2__)
TEST(LoudnessMeter, FlushesItsTinyResultsButGivesTheCallerItsModeBack) {
  // A burst then a long digital silence: the filters decay through the subnormal
  // numbers, which the meter makes zero only while it runs.
  std::vector<float> s;
  appendPinkNoise(s, 1, 0.6);
  appendSilence(s, 6);
  for (const unsigned mode : {0u, unsigned{_MM_FLUSH_ZERO_ON}}) {
    SCOPED_TRACE(mode);
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~unsigned{_MM_FLUSH_ZERO_MASK}) | mode);
    LoudnessMeter meter = measured(s);
    const unsigned after = _mm_getcsr() & _MM_FLUSH_ZERO_MASK;
    _mm_setcsr(saved);
    EXPECT_EQ(after, mode);
    EXPECT_NEAR(*meter.integratedLUFS(), *reference(s).lufs, 0.01);
    // A subnormal sample still counts in the peak.
    const float tiny[2] = {1e-40f, 0.0f};
    LoudnessMeter quiet(2);
    quiet.add(tiny, 2);
    EXPECT_EQ(quiet.peak(), double(1e-40f));
  }
}
#endif

TEST(LoudnessLimiter, NeverPassesTheCeiling) {
  const double ceiling = LoudnessLimiter::kCeiling;
  struct Case {
    const char* name;
    double gainDB;
    std::vector<float> samples;
  };
  std::vector<Case> cases;
  {
    Case c{"+30 dB on pink noise", 30, {}};
    appendPinkNoise(c.samples, 5, 0.9);
    cases.push_back(std::move(c));
  }
  {
    Case c{"+30 dB on a full-scale square wave", 30, {}};
    for (int i = 0; i < 48000; ++i) c.samples.insert(c.samples.end(), 2, (i / 24) % 2 ? 1.0f : -1.0f);
    cases.push_back(std::move(c));
  }
  {
    Case c{"+6 dB on full scale", 6, {}};
    appendSine(c.samples, 2, 1000, 1.0);
    cases.push_back(std::move(c));
  }
  {
    Case c{"+30 dB on samples beyond full scale", 30, std::vector<float>(9600, 0.0f)};
    for (std::size_t i = 0; i < c.samples.size(); ++i) c.samples[i] = (i % 3 == 0 ? 7.5f : -3e5f);
    cases.push_back(std::move(c));
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoudnessLimiter limiter(c.gainDB);
    limiter.process(c.samples.data(), c.samples.size());
    double most = 0;
    for (const float v : c.samples) most = std::max(most, std::fabs(double(v)));
    EXPECT_LE(most, ceiling);
    EXPECT_GT(most, ceiling * 0.99);  // and it does not pull everything down
  }
}

TEST(LoudnessLimiter, AttackReleaseAndUntouchedSamples) {
  const double ceiling = LoudnessLimiter::kCeiling;
  // Without any gain, samples under the ceiling pass exactly; a frame whose largest
  // gained sample equals the ceiling is not reduced.
  {
    LoudnessLimiter limiter(0);
    std::vector<float> s{0.1f, -0.25f, 0.5f, 0.0f};
    const auto before = s;
    limiter.process(s.data(), s.size());
    EXPECT_EQ(s, before);
    EXPECT_EQ(limiter.envelope(), 1.0);
    LoudnessLimiter exact(0);
    float at[2] = {static_cast<float>(ceiling), 0};
    const double p = std::fabs(double(at[0]));
    exact.process(at, 2);
    EXPECT_EQ(exact.envelope(), p > ceiling ? ceiling / p : 1.0);
  }
  // A burst pulls the envelope down at once; then it climbs back with the 80 ms
  // time constant, never jumping up.
  LoudnessLimiter limiter(0);
  std::vector<float> burst{1.0f, 1.0f};
  limiter.process(burst.data(), burst.size());
  EXPECT_NEAR(limiter.envelope(), ceiling, 1e-12);
  std::vector<float> quiet(2 * 3840, 0.01f);
  double last = limiter.envelope();
  for (std::size_t f = 0; f < quiet.size(); f += 2) {
    limiter.process(quiet.data() + f, 2);
    EXPECT_GE(limiter.envelope(), last);
    EXPECT_LT(limiter.envelope() - last, 0.001);
    last = limiter.envelope();
  }
  // After one time constant (3840 frames) 1 - 1/e of the distance is made up.
  EXPECT_NEAR(1 - limiter.envelope(), (1 - ceiling) * std::exp(-1.0), 1e-4);
  // The envelope carries across calls; a part frame changes nothing.
  float part = 0.99f;
  limiter.process(&part, 1);
  EXPECT_EQ(part, 0.99f);
}

}  // namespace
}  // namespace brevanto
