/*
 * Checks the way from raw sample bytes to a level meter: bytes become one RMS value, that value
 * becomes a level from 0 to 1, and the monitor passes levels on at a limited rate. The rate test
 * hands in buffers and times itself, so it needs no waiting. The later tests run against a
 * SteadyMicrophone, whose own thread sends the buffers, and therefore wait through the Qt event
 * loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/QtTestSupport.h"
#include "capture/audio/AudioLevel.h"
#include "capture/audio/MicLevelMonitor.h"
#include "capture/audio/SteadyMicrophone.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::SteadyMicrophone;

std::vector<std::byte> bytesOf(const std::vector<float>& samples) {
  std::vector<std::byte> out(samples.size() * sizeof(float));
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

TEST(AudioLevel, RootMeanSquareOfAllSamples) {
  struct Case {
    const char* name;
    std::vector<std::byte> data;
    std::optional<float> expected;
  };
  // The two floats start one byte into the buffer, so a reader that casts the pointer to float
  // would break the alignment rule.
  std::vector<std::byte> unaligned(1 + 2 * sizeof(float));
  const float pair[2] = {0.6f, -0.8f};
  std::memcpy(unaligned.data() + 1, pair, sizeof pair);
  for (const auto& c : std::vector<Case>{
           {"two channels pooled", bytesOf({0.5f, -0.5f, 0.5f, -0.5f}), 0.5f},
           {"silence", bytesOf({0, 0, 0}), 0.0f},
           {"no data", {}, std::nullopt},
           {"fewer than four bytes", std::vector<std::byte>(3), std::nullopt},
           {"a trailing partial sample is left out",
            [] {
              auto b = bytesOf({1.0f});
              b.push_back(std::byte{0x7f});
              return b;
            }(),
            1.0f},
       }) {
    // For example, four samples of plus or minus 0.5 have a mean square of 0.25 and so a level of
    // 0.5, whatever channel they came from.
    SCOPED_TRACE(c.name);
    const auto got = rmsLevel(c.data);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-6);
    }
  }
  const auto odd = rmsLevel(std::span(unaligned).subspan(1));
  ASSERT_TRUE(odd);
  EXPECT_NEAR(*odd, std::sqrt((0.36 + 0.64) / 2), 1e-6);
}

TEST(AudioLevel, MetersFromMinusSixtyToZeroDecibels) {
  struct Case {
    float rms;
    float level;
  };
  // The scale is linear in decibels: 0.1 is -20 dB, and (60 - 20) / 60 = 0.6667. Zero has no
  // finite decibel value and must still give 0.
  for (const auto& c : {Case{0.001f, 0.0f}, Case{0.1f, 0.6667f}, Case{1.0f, 1.0f}, Case{2.0f, 1.0f}, Case{0.0f, 0.0f},
                        Case{0.0001f, 0.0f}, Case{0.5f, 0.8997f}}) {
    SCOPED_TRACE(c.rms);
    EXPECT_NEAR(meterLevel(c.rms), c.level, 1e-4);
  }
}

TEST(MicLevelMonitor, SendsAtMostFifteenLevelsASecond) {
  SteadyMicrophone none;
  MicLevelMonitor monitor(none);
  int levels = 0;
  // A buffer every 10 ms for one second.
  for (int i = 0; i < 100; ++i) {
    // Levels at least 1/15 s apart, about 67 ms, let every seventh of these buffers through:
    // numbers 0, 7 and so on up to 98, which makes 15.
    monitor.emitLevel(bytesOf(std::vector<float>(480, 0.1f)), 1000.0 + i * 0.01);
    if (const auto level = monitor.levels().take()) {
      ++levels;
      EXPECT_NEAR(*level, 0.6667f, 1e-4);
    }
  }
  EXPECT_EQ(levels, 15);
  // A buffer without samples neither gives a level nor uses up the moment.
  monitor.emitLevel({}, 2000.0);
  EXPECT_FALSE(monitor.levels().take());
  monitor.emitLevel(bytesOf(std::vector<float>(480, 0.0f)), 2000.0);
  // Silence is a level of 0, which is not the same as having no level to take.
  EXPECT_EQ(monitor.levels().take(), 0.0f);
}

TEST(MicLevelMonitor, WithoutAMicrophoneLogsAndStaysSilent) {
  testing::ensureQtApplication();
  SteadyMicrophone none;
  testing::LogCapture log("com.morvalen.Brevanto.capture");
  MicLevelMonitor monitor(none);
  monitor.start();
  ASSERT_TRUE(testing::waitFor(monitor.settled()));
  EXPECT_EQ(log.count("No microphone available for the level meter"), 1);
  EXPECT_FALSE(testing::waitFor(monitor.levels().next(), 200ms));
  // A later start looks again.
  monitor.start();
  ASSERT_TRUE(testing::waitFor(monitor.settled()));
  EXPECT_EQ(none.defaultAsked, 2);
}

TEST(MicLevelMonitor, StartsOnceStopsAndStartsAgain) {
  testing::ensureQtApplication();
  SteadyMicrophone mic;
  mic.source = AudioSourceInfo{"steady", "Steady", DeviceBus::usb, AudioDeviceType::external, false, 48000, 1};
  auto monitor = std::make_unique<MicLevelMonitor>(mic);
  monitor->start();
  monitor->start();
  // The outer optional is empty when the wait ran out, the inner one when the levels have ended.
  const auto level = testing::waitFor(monitor->levels().next(), 2s);
  ASSERT_TRUE(level && *level);
  EXPECT_NEAR(**level, 0.6667f, 1e-4);
  EXPECT_EQ(mic.defaultAsked, 1);
  EXPECT_EQ(mic.captures, 1);

  monitor->stop();
  monitor->stop();
  ASSERT_TRUE(testing::waitFor(monitor->settled()));
  // A level sent before the stop may still be lying there and would answer next() at once.
  monitor->levels().take();
  EXPECT_FALSE(testing::waitFor(monitor->levels().next(), 200ms)) << "nothing while stopped";
  monitor->start();
  EXPECT_TRUE(testing::waitFor(monitor->levels().next(), 2s));
  EXPECT_EQ(mic.captures, 2);
  // The microphone found first is kept over a stop, while a search that found none is repeated at
  // the next start.
  EXPECT_EQ(mic.defaultAsked, 1);

  // Releasing the monitor ends every reader's wait.
  monitor->stop();
  ASSERT_TRUE(testing::waitFor(monitor->settled()));
  monitor->levels().take();
  // This wait must begin before the reset, since the monitor owns the levels. It then finishes
  // with an empty inner value instead of running out.
  auto waiting = monitor->levels().next();
  monitor.reset();
  const auto ended = testing::waitFor(waiting, 1s);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
}

}  // namespace
}  // namespace brevanto
