// The level dictation shows: buffers become readings no faster than every 66 ms, each
// the loudest buffer since the last, and the meter rises at once and falls by 30 %.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice/DictationLevel.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// Follows sound from samples to the meter: bufferLevel turns one buffer into a level,
// DictationLevelReadings holds levels back and lets the loudest through, and DictationMeter turns
// raw readings into the level shown. Time points are passed in by hand, so the spacing is tested
// without waiting.
TEST(DictationLevel, ABuffersLevelIsTwiceTheLoudestSampleOfItsFirstChannelAtMostOne) {
  struct Case {
    std::vector<float> samples;
    int channels;
    float level;
  } cases[] = {
      {{}, 1, 0.0f},
      {{0.1f, -0.2f, 0.05f}, 1, 0.4f},
      {{0.1f, 0.9f, -0.3f, 0.9f}, 2, 0.6f},  // the second channel is not heard
      {{-0.8f}, 1, 1.0f},
      {{NAN, 0.25f}, 1, 0.5f},
  };
  // Channels are interleaved: in the stereo case samples 0 and 2 count, and twice 0.3 gives 0.6.
  // Doubling 0.8 would give 1.6, which is capped at 1, and a NaN sample is passed over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples.size());
    EXPECT_FLOAT_EQ(bufferLevel(c.samples, c.channels), c.level);
  }
}

TEST(DictationLevel, ReadingsComeAtMostEvery66MsEachTheLoudestBufferSinceTheLast) {
  DictationLevelReadings readings;
  const auto t0 = DictationLevelReadings::Clock::time_point{} + 10s;
  const std::vector<float> quiet{0.05f}, loud{0.3f}, silent{0.0f};
  EXPECT_EQ(readings.add(quiet, 1, t0), 0.1f) << "the first buffer is read at once";
  EXPECT_EQ(readings.add(loud, 1, t0 + 20ms), std::nullopt);
  EXPECT_EQ(readings.add(silent, 1, t0 + 40ms), std::nullopt);
  EXPECT_FLOAT_EQ(readings.add(silent, 1, t0 + 66ms).value_or(-1), 0.6f) << "the loudest since the last reading";
  EXPECT_EQ(readings.add(loud, 1, t0 + 100ms), std::nullopt);
  // 74 ms after the last reading; the loud buffer held at 100 ms wins over this quiet one, and the
  // next reading starts afresh.
  EXPECT_FLOAT_EQ(readings.add(quiet, 1, t0 + 140ms).value_or(-1), 0.6f);
  EXPECT_FLOAT_EQ(readings.add(silent, 1, t0 + 300ms).value_or(-1), 0.0f);
}

TEST(DictationLevel, TheMeterRisesAtOnceFallsByThirtyPercentAndKeepsThePeak) {
  DictationMeter meter;
  const float raw[] = {0.1f, 0.5f, 0.0f, 0.0f};
  // Raw 0.1 shows as 0.4 and 0.5 reaches the top; each silence then keeps 70 %: 1.0, 0.7, 0.49.
  const float shown[] = {0.4f, 1.0f, 0.7f, 0.49f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(meter.read(raw[i]));
    EXPECT_NEAR(meter.level(), shown[i], 1e-6);
  }
  // The peak is kept from the raw readings, so it is 0.5 although the meter showed 1.0.
  EXPECT_FLOAT_EQ(meter.peak(), 0.5f);
  EXPECT_FALSE(DictationMeter().read(0.0f)) << "silence at rest changes nothing";
  meter.reset();
  EXPECT_EQ(meter.level(), 0.0f);
  EXPECT_EQ(meter.peak(), 0.0f);
}

}  // namespace
}  // namespace brevanto
