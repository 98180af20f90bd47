// The aerial clips' sound: the placements table (beds, fades, the quiet switch,
// whooshes on reveals only) and the air loop (the same every time, seamless where
// it loops, two different channels), written once as a 6-second stereo CAF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/DroneAudio.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using A = DroneAudio::Aerial;
using P = DroneAudio::Placement;
constexpr auto bed = P::Kind::ambience;
constexpr auto whoosh = P::Kind::whoosh;

// A placement reads as kind, start, length, level and fade, with times in milliseconds.
TEST(DroneAudioPlacements, TheRulesTable) {
  struct Case {
    const char* name;
    std::vector<A> aerials;
    bool quiet;
    std::vector<P> want;
  };
  // Both fade rows fit a third of the clip, at most 400 ms: 900 / 3 is 300, while 3000 / 3 is held
  // at 400. A whoosh starts 300 ms before its reveal, so 5000 gives 4700; at 200 it would start at
  // -100, is moved to 0 and keeps its 600 ms. Quiet takes the bed from a voiced reveal but leaves
  // its whoosh. A clip with zero or negative length gets neither, even if it is a reveal.
  const std::vector<Case> cases{
      {"a 3 s clip fades over 400 ms", {{1000, 3000, DroneMove::orbit, false}}, false, {{bed, 1000, 3000, 0.35, 400}}},
      {"a 900 ms clip over 300 ms", {{1000, 900, std::nullopt, false}}, false, {{bed, 1000, 900, 0.35, 300}}},
      {"quiet: a voiced clip gets no bed, an unvoiced one a softer bed",
       {{0, 3000, DroneMove::still, true}, {4000, 3000, DroneMove::tracking, false}},
       true,
       {{bed, 4000, 3000, 0.2, 400}}},
      {"not quiet: every clip a bed", {{0, 3000, DroneMove::still, true}}, false, {{bed, 0, 3000, 0.35, 400}}},
      {"a reveal at 200 ms: its whoosh from 0",
       {{200, 3000, DroneMove::riseReveal, false}},
       false,
       {{bed, 200, 3000, 0.35, 400}, {whoosh, 0, 600, 0.3, 0}}},
      {"a reveal at 5 s: from 4.7 s", {{5000, 3000, DroneMove::pushReveal, true}}, true, {{whoosh, 4700, 600, 0.3, 0}}},
      {"no length, nothing", {{5000, 0, DroneMove::pushReveal, false}, {6000, -5, std::nullopt, false}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison includes the order: a clip's bed comes before its whoosh.
    EXPECT_EQ(DroneAudio::placements(c.aerials, c.quiet), c.want);
  }
}

TEST(DroneAudioAir, TheLoopIsTheSameEveryTimeAndRunsIntoItselfWithoutAJump) {
  const auto [left, right] = DroneAudio::airSamples();
  // Six seconds at 48,000 samples a second.
  ASSERT_EQ(left.size(), 288'000u);
  ASSERT_EQ(right.size(), 288'000u);
  EXPECT_EQ(DroneAudio::airSamples().first, left);
  EXPECT_NE(left, right);
  for (const auto* channel : {&left, &right}) {
    const std::vector<float>& s = *channel;
    // The largest step between neighbours anywhere in the loop bounds the seam's.
    float step = 0;
    for (std::size_t i = 1; i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
    // When looping, the last sample is followed by the first, a pair that the loop above doesn't
    // measure.
    EXPECT_LE(std::abs(s.front() - s.back()), step) << "the end runs into the start as any two samples do";
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::abs(v));
    // The air is neither silent nor at full scale.
    EXPECT_GT(peak, 0.001f);
    EXPECT_LT(peak, 1.0f);
  }
}

class DroneAudioAsset : public testing::ScratchTest {};

TEST_F(DroneAudioAsset, WrittenOnceAsSixSecondsOfStereoFloat) {
  // The returned path is relative to the folder passed in.
  EXPECT_EQ(DroneAudio::writeAirAsset(dir), "assets/sfx/air.caf");
  const fs::path file = dir / "assets/sfx/air.caf";
  const Json probe = testing::ffprobe(file, {"-show_streams", "-show_format", "-count_packets"});
  const Json& stream = probe["streams"][0];
  EXPECT_EQ(probe["format"]["format_name"], "caf");
  EXPECT_EQ(stream["codec_name"], "pcm_f32le");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(stream["channel_layout"], "stereo");
  // ffprobe gives the duration as text.
  EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 6.0, 1e-6);
  const std::string bytes = readFile(file);
  const auto written = fs::last_write_time(file);
  EXPECT_EQ(DroneAudio::writeAirAsset(dir), "assets/sfx/air.caf");
  // Equal bytes alone wouldn't show that the second call left the file alone, since the loop is
  // the same every time; the unchanged time does.
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(readFile(file), bytes);
}

}  // namespace
}  // namespace brevanto
