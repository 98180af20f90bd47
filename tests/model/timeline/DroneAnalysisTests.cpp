// What the drone treatments read from analysed frames: the reveal and its ramp, the
// steady horizon, and the framing points.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/timeline/DroneAnalysis.h"

namespace brevanto {
namespace {

// Samples every 200 ms over `seconds`, changing by 0.05 except at `peakMs`.
std::vector<DroneFrameSample> calmClip(double seconds, double peakMs = -1, double peak = 0) {
  std::vector<DroneFrameSample> samples;
  for (double ms = 0; ms <= seconds * 1000; ms += 200) {
    DroneFrameSample s;
    s.ms = ms;
    s.change = ms == peakMs ? peak : 0.05;
    s.saliencyChange = 0.05;
    samples.push_back(s);
  }
  return samples;
}

TrackItem droneItem(std::optional<double> fileFps, double inMs = 0, double durationMs = 10000) {
  TrackItem item;
  item.id = "clip";
  item.kind = TrackItem::Kind::video;
  item.inMs = inMs;
  item.durationMs = durationMs;
  item.mediaDurationMs = 30000;
  if (fileFps) {
    DroneInfo info;
    info.fileFps = fileFps;
    item.drone = info;
  }
  return item;
}

TEST(DroneReveal, TheStrongestRiseAgainstTheUsualChange) {
  const auto found = findReveal(calmClip(10, 5000, 0.2), 0.12);
  ASSERT_TRUE(found);
  EXPECT_DOUBLE_EQ(found->ms, 4500);
  EXPECT_DOUBLE_EQ(found->strength, 4);
  EXPECT_EQ(found->why, "the picture changes most here");
  // Near the ends, nothing competes; five samples are too few.
  EXPECT_DOUBLE_EQ(findReveal(calmClip(10, 400, 0.2), 0.12)->strength, 1);
  EXPECT_FALSE(findReveal(calmClip(0.8), 0.12));
}

TEST(DroneReveal, TheRampSitsOnAClearRevealOrInTheMiddle) {
  struct Case {
    const char* name;
    double peak;
    double atMs;
    std::string description;
  };
  const std::vector<Case> cases{
      {"clear", 0.08, 4500, "the reveal at 4.5 s: the picture changes most here (1.6\u00D7 the clip's usual change)"},
      {"too weak", 0.0795, 5000, "no clear reveal in the picture: the ramp sits in the middle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RevealRamp r = revealRamp(droneItem(60), calmClip(10, 5000, c.peak), 30000, std::nullopt, 30);
    EXPECT_DOUBLE_EQ(r.ramp.atMs, c.atMs);
    EXPECT_EQ(r.description, c.description);
    EXPECT_EQ(r.ramp.holdMs, 700);
    EXPECT_EQ(r.ramp.easeMs, 1000);
    EXPECT_EQ(r.item.ramp, r.ramp);
    EXPECT_GT(r.item.durationMs, 10000);  // the dip lengthens the item
  }
  // Trimmed to start at 10 s: the ramp counts from the in point, the note in file time.
  const RevealRamp trimmed = revealRamp(droneItem(60, 10000), calmClip(20, 14800, 0.3), 30000, std::nullopt, 30);
  EXPECT_DOUBLE_EQ(trimmed.ramp.atMs, 4300);
  EXPECT_EQ(trimmed.description.substr(0, 19), "the reveal at 14.3 ");
  // A moment asked for, and a clip that was fast before plays at 1× around the dip.
  TrackItem fast = droneItem(60);
  fast.speed = 2;
  const RevealRamp asked = revealRamp(fast, {}, 30000, 2000.0, 30);
  EXPECT_DOUBLE_EQ(asked.ramp.atMs, 2000);
  EXPECT_EQ(asked.description, "at the moment asked for");
  EXPECT_FALSE(asked.item.speed);
}

TEST(DroneReveal, RampSpeedFromTheFileRate) {
  DroneInfo conformed;
  conformed.fileFps = 60;
  conformed.conformed = true;
  struct Case {
    const char* name;
    std::optional<DroneInfo> drone;
    double timeline;
    double speed;
  };
  const std::vector<Case> cases{
      {"60 fps file", droneItem(60).drone, 30, 0.5},
      {"240 fps file", droneItem(240).drone, 30, 0.25},
      {"30 fps file", droneItem(30).drone, 30, 0.4},
      {"already slowed", conformed, 30, 0.4},
      {"no file rate", DroneInfo{}, 30, 0.4},
      {"no drone facts", std::nullopt, 30, 0.4},
      {"a timeline of no rate", droneItem(60).drone, 0, 0.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(revealRampSpeed(c.drone, c.timeline), c.speed);
  }
}

TEST(DroneHorizon, SteadyTiltFromAgreeingMeasures) {
  auto tilted = [](double tilt, double sky, double confidence = 0.8) {
    std::vector<DroneFrameSample> samples;
    for (int i = 0; i < 10; ++i) {
      DroneFrameSample s;
      s.ms = i * 200.0;
      s.horizon = tilt;
      s.skyLine = sky;
      s.horizonConfidence = confidence;
      samples.push_back(s);
    }
    return samples;
  };
  for (double roll : levelPoints(tilted(3, 3.4))) EXPECT_DOUBLE_EQ(roll, 3.2);
  for (double roll : levelPoints(tilted(-2, -2))) EXPECT_DOUBLE_EQ(roll, -2);
  for (double roll : levelPoints(tilted(3, 7))) EXPECT_EQ(roll, 0);       // the measures disagree
  for (double roll : levelPoints(tilted(3, 3, 0.2))) EXPECT_EQ(roll, 0);  // too unsure
  EXPECT_EQ(levelPoints(calmClip(2)), std::vector<double>(11, 0.0));      // no horizon at all
  // 7 of 10 near the median is steady, 6 is not.
  auto mixed = [&](int agreeing) {
    auto samples = tilted(2, 2);
    for (int i = agreeing; i < 10; ++i)
      samples[static_cast<std::size_t>(i)].horizon = samples[static_cast<std::size_t>(i)].skyLine = -4.0 + i * 0.3;
    return samples;
  };
  EXPECT_EQ(levelPoints(mixed(7))[5], 2);
  EXPECT_EQ(levelPoints(mixed(6))[5], 0);
  // A steady 7° tilt turns the picture no more than 5°.
  auto steep = tilted(7, 7);
  const auto smoothed = AerialFrame::smoothedPoints(framingPoints(steep, AerialFrame::Follow::scene));
  for (const auto& p : smoothed) EXPECT_DOUBLE_EQ(p.roll, 5);
}

TEST(DroneFraming, ScenePointsFollowTheEyeAndTheSubjectTheTracker) {
  auto samples = calmClip(1);
  for (auto& s : samples) s.focusX = 0.8, s.focusY = 0.3;
  const auto scene = framingPoints(samples, AerialFrame::Follow::scene);
  EXPECT_DOUBLE_EQ(scene.front().x, 0.8);
  const auto centre = framingPoints(samples, AerialFrame::Follow::center);
  EXPECT_DOUBLE_EQ(centre.front().x, 0.5);
  const auto subject = followingSubject(centre, {{0, 0.1, 0.2}, {400, 0.3, 0.2}, {1000, 0.9, 0.6}});
  EXPECT_DOUBLE_EQ(subject[1].x, 0.1);  // at 200 ms both are as near: the earlier wins
  EXPECT_DOUBLE_EQ(subject[2].x, 0.3);
  EXPECT_DOUBLE_EQ(subject[5].x, 0.9);
  EXPECT_EQ(subject.size(), samples.size());
}

}  // namespace
}  // namespace brevanto
