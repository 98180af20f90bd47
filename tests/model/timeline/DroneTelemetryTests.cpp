// A drone's SRT flight log read into telemetry: the subtitle forms, the readings of
// its values, thinning, the capture rate, the summary and the map track.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Json.h"
#include "model/timeline/DroneAnalysis.h"

namespace brevanto {
namespace {

using Sample = DroneTelemetry::Sample;

// One subtitle at `start` seconds holding `body`.
std::string subtitle(int number, double start, const std::string& body) {
  // Writes seconds as an SRT time: 62.5 becomes "00:01:02.500", and the point at index 8 turns
  // into the comma SRT uses. The hour is fixed at 00, so starts must stay below 3600.
  auto clock = [](double s) {
    char text[32];
    std::snprintf(text, sizeof text, "00:%02d:%06.3f", int(s / 60), std::fmod(s, 60));
    std::string out(text);
    out[8] = ',';
    return out;
  };
  // The closing blank line lets subtitles be joined by plain appending.
  return std::to_string(number) + "\n" + clock(start) + " --> " + clock(start + 0.033) + "\n" + body + "\n\n";
}

// Parses one subtitle as a single part with offset 0 and no thinning. On failure it records the
// error and returns an empty sample, so the remaining cases still run.
Sample first(const std::string& body) {
  const auto t = DroneTelemetry::parse({{subtitle(1, 0, body), 0}}, 0);
  EXPECT_TRUE(t) << body;
  return t ? t->samples.front() : Sample{};
}

TEST(DroneTelemetry, SubtitleForms) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<double> latitude, longitude, relative, absolute;
  };
  // The GPS triple puts longitude first, and its third number is the absolute altitude. A position
  // at 0, 0 counts as no fix, yet its altitude is kept. A latitude off the globe takes the
  // longitude with it, while an unreadable one leaves the longitude alone. The misspelt longtitude
  // is accepted too.
  const std::vector<Case> cases{
      {"bracketed pairs", "[latitude: 37.5] [longtitude: -122.25] [rel_alt: 12.3 abs_alt: 48.1]", 37.5, -122.25, 12.3,
       48.1},
      {"a GPS triple", "GPS(-122.25,37.5,19) BAROMETER:12.3", 37.5, -122.25, 12.3, 19},
      {"no fix", "GPS(0.0,0.0,0) ISO:100", std::nullopt, std::nullopt, std::nullopt, 0},
      {"off the globe", "[latitude: 91] [longitude: 10] [iso: 100]", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"case-blind keys, the first wins", "LATITUDE: 10 latitude: 20 longitude: 5", 10, 5, std::nullopt, std::nullopt},
      {"markup around the pairs", "<font size=\"28\">[latitude: 1.5] [longitude: 2.5]</font>", 1.5, 2.5, std::nullopt,
       std::nullopt},
      {"a number that is not finite stays absent", "[latitude: 1.2.3] [longitude: 2] [iso: 100]", std::nullopt, 2,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sample s = first(c.body);
    EXPECT_EQ(s.latitude, c.latitude);
    EXPECT_EQ(s.longitude, c.longitude);
    EXPECT_EQ(s.relativeAltitude, c.relative);
    EXPECT_EQ(s.absoluteAltitude, c.absolute);
  }
  EXPECT_FALSE(DroneTelemetry::parse({{subtitle(1, 0, "Hello there"), 0}}, 5)) << "a plain subtitle";
  EXPECT_FALSE(DroneTelemetry::parse({{"", 0}}, 5));
  // Neither value is finite, so no reading is left and the result is empty, not a telemetry
  // without samples.
  EXPECT_FALSE(DroneTelemetry::parse({{subtitle(1, 0, "[iso: inf] [latitude: nan]"), 0}}, 5));
}

TEST(DroneTelemetry, ValueReadings) {
  struct Case {
    const char* value;
    std::optional<double> number, shutter, fnumber;
  };
  // A plain shutter number of 2 or more is read as a denominator, so 240 means 1/240 s, while 1.5
  // stays 1.5 s. Large f-numbers are taken as hundredths: 280 gives 2.8, but 49 stays 49.
  const std::vector<Case> cases{
      {"33ms", 33, std::nullopt, std::nullopt},
      {"1/100", 1, 0.01, std::nullopt},
      {"1.2.3", std::nullopt, std::nullopt, std::nullopt},
      {"1/240.0", 1, 1.0 / 240, std::nullopt},
      {"240", 240, 1.0 / 240, 2.4},
      {"0.5", 0.5, 0.5, 0.5},
      {"2", 2, 0.5, 2},
      {"1.5", 1.5, 1.5, 1.5},
      {"280", 280, 1.0 / 280, 2.8},
      {"F2.8", std::nullopt, std::nullopt, 2.8},
      {"49", 49, 1.0 / 49, 49},
      {"+5", 5, 0.2, 5},
      {"inf", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DroneTelemetry::number(c.value), c.number);
    EXPECT_EQ(DroneTelemetry::shutterSeconds(c.value), c.shutter);
    EXPECT_EQ(DroneTelemetry::fNumber(c.value), c.fnumber);
  }
}

TEST(DroneTelemetry, EntriesAndTimes) {
  // No blank line between subtitles; CR LF and a point or a comma in the times.
  const auto entries = DroneTelemetry::entries(
      "1\r\n00:01:02,500 --> 00:01:02,533\r\nFrameCnt: 1\r\n2\r\n00:01:02.533 --> 00:01:02.566\r\nFrameCnt: 2\r\n"
      "00:01 --> 00:02\r\n\r\nstray\r\n3\n0:0:1:0 --> 0:0:2\nx");
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].start, 62.5);
  EXPECT_EQ(entries[0].body, "FrameCnt: 1 2") << "the next number ends the body";
  EXPECT_EQ(entries[1].start, 62.533);
  EXPECT_EQ(entries[1].body, "FrameCnt: 2 00:01 --> 00:02") << "a time of two pieces is text";
}

TEST(DroneTelemetry, ThinningRatesAndTheSecondPart) {
  std::string part1, part2;
  // Both parts run from 0 to 29/30 s; the offset of 300 given to parse moves the second one. Only
  // the first carries a colour mode and a date, which the summary must still report.
  for (int i = 0; i < 30; ++i) {
    part1 += subtitle(i + 1, i / 30.0, "[iso: 100] [difftime: 33ms] [color_md: D_LOG_M] 2024-07-12 09:30:15.123");
    part2 += subtitle(i + 1, i / 30.0, "[iso: 100] [difftime: 33ms]");
  }
  const auto t = DroneTelemetry::parse({{part1, 0}, {part2, 300}}, 5);
  ASSERT_TRUE(t);
  std::vector<double> times;
  // Rounds to milliseconds so that the exact comparison below is not upset by floating-point sums.
  for (const auto& s : t->samples) times.push_back(std::round(s.t * 1000) / 1000);
  EXPECT_EQ(times, (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 300, 300.2, 300.4, 300.6, 300.8, 300.967}))
      << "0.2 s apart over both parts, the very last always kept";
  // Frames are counted before thinning: 60 subtitles, though only 11 samples remain.
  EXPECT_EQ(t->summary.frames, 60);
  // 1000 / 33 is 30.3, which is brought to the usual rate of 30.
  EXPECT_EQ(t->summary.captureFps, 30);
  EXPECT_EQ(t->summary.colorMode, "D_LOG_M");
  EXPECT_EQ(t->summary.startedAt, "2024-07-12 09:30:15.123");
  // The last subtitle ends at 0.9997 s, printed as 1.000, and the offset of 300 makes it 301.
  EXPECT_NEAR(t->summary.seconds, 301, 0.001);
  EXPECT_EQ(t->summary.distance, 0);
  EXPECT_FALSE(t->summary.startLatitude);
  EXPECT_FALSE(t->summary.averageSpeed);

  EXPECT_EQ(DroneTelemetry::captureFps({41.7, 41.7}), 23.976);
  // 1000 / 7 = 142.857 has no usual rate near it and is only rounded to hundredths.
  EXPECT_EQ(DroneTelemetry::captureFps({7}), 142.86);
  EXPECT_EQ(DroneTelemetry::captureFps({std::nan(""), 0.5, 2000}), std::nullopt);
}

TEST(DroneTelemetry, SpeedsSummaryAndTrack) {
  std::string srt;
  // North at 10 m a second (0.00009 degrees ≈ 10 m), then standing still.
  for (int i = 0; i < 5; ++i) {
    // The last two points share a latitude, which gives the standing still, while the altitude
    // keeps rising by 1 m a second.
    const double lat = 46 + 0.00009 * std::min(i, 3);
    srt += subtitle(
        i + 1, i, "[latitude: " + std::to_string(lat) + "] [longitude: 14] [rel_alt: " + std::to_string(10 + i) + "]");
  }
  const auto t = DroneTelemetry::parse({{srt, 0}}, 0);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->samples.size(), 5u);
  // Speed includes the climb: 10 m north and 1 m up in a second give about 10.05.
  EXPECT_NEAR(*t->samples[1].speed, std::sqrt(1 + 10.0 * 10.0), 0.05);
  EXPECT_EQ(t->samples[0].speed, t->samples[1].speed) << "the first takes the second's speed";
  EXPECT_NEAR(*t->samples[1].heading, 0, 0.01) << "due north";
  EXPECT_FALSE(t->samples[4].heading) << "no move, no heading";
  // Distance is measured over the ground, three moves of 10 m; adding the climb would push it past
  // the tolerance.
  EXPECT_NEAR(t->summary.distance, 30, 0.1);
  EXPECT_EQ(t->summary.minAltitude, 10);
  EXPECT_EQ(t->summary.maxAltitude, 14);
  // The centre is the mean of all samples, so the spot where the drone stood counts twice. The
  // middle of the range would be 1.5 steps, not 1.8.
  EXPECT_NEAR(*t->summary.centerLatitude, 46 + 0.00009 * (0 + 1 + 2 + 3 + 3) / 5, 1e-9);
  EXPECT_EQ(DroneTelemetry::fromJson(t->toJson()), *t);

  DroneTelemetry many;
  for (int i = 0; i < 1000; ++i) {
    Sample s;
    s.t = i;
    s.latitude = 46 + i * 0.0000001;
    s.longitude = 14;
    many.samples.push_back(s);
  }
  const auto track = many.track(60);
  // 1000 samples into 60 points needs a step of 17: indices 0 to 986 give 59 points, and 999 is
  // added.
  ASSERT_EQ(track.size(), 60u) << "every 17th, then the last";
  // Coordinates are rounded to six decimals: sample 986 lies at 46.0000986.
  EXPECT_EQ(track[58][0], 46.000099);
  EXPECT_EQ(track[59][0], 46.0001);
  EXPECT_EQ(track[59][2], 0);
  EXPECT_TRUE(DroneTelemetry{}.track(60).empty());
}

}  // namespace
}  // namespace brevanto
