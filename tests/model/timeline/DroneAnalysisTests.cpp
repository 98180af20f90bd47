// What the drone treatments read from analysed frames: the reveal and its ramp, the
// steady horizon, and the framing points; the flight telemetry's climb and shape,
// and the camera move a clip shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "foundation/Json.h"
#include "model/timeline/DroneAnalysis.h"

namespace brevanto {
namespace {

// Samples every 200 ms over `seconds`, the picture changing by 0.05 except at
// `peakMs`, what draws the eye by `saliency`.
std::vector<DroneFrameSample> calmClip(double seconds, double peakMs = -1, double peak = 0, double saliency = 0.05) {
  std::vector<DroneFrameSample> samples;
  // Both ends are included, so 2 s gives 11 samples.
  for (double ms = 0; ms <= seconds * 1000; ms += 200) {
    DroneFrameSample s;
    s.ms = ms;
    // Exact comparison works because the times are whole multiples of 200. A peak off that grid,
    // like the default of -1, leaves the clip without a spike.
    s.change = ms == peakMs ? peak : 0.05;
    s.saliencyChange = saliency;
    samples.push_back(s);
  }
  return samples;
}

// Samples every `stepMs` from `fromMs` to `toMs`, nothing changing but `change` and
// `saliency` at the times given.
std::vector<DroneFrameSample> spiked(double fromMs, double toMs, double stepMs,
                                     const std::vector<std::pair<double, double>>& change,
                                     const std::vector<std::pair<double, double>>& saliency = {}) {
  std::vector<DroneFrameSample> samples;
  for (double ms = fromMs; ms <= toMs; ms += stepMs) {
    DroneFrameSample s;
    s.ms = ms;
    // A time that does not fall on a step is passed over silently, so the spikes given must be
    // reachable from `fromMs` in steps of `stepMs`.
    for (const auto& [at, v] : change)
      if (at == ms) s.change = v;
    for (const auto& [at, v] : saliency)
      if (at == ms) s.saliencyChange = v;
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
  // Without a file rate the item has no drone facts at all, which is a different case from facts
  // that lack a rate.
  if (fileFps) {
    DroneInfo info;
    info.fileFps = fileFps;
    item.drone = info;
  }
  return item;
}

TEST(DroneReveal, TheSmoothedPeakOfWhatDrawsTheEyeAndThePictureBetweenTheEdges) {
  using Reveal = RevealFinder::Reveal;
  const std::vector<std::pair<double, double>> atFive{{5000, 1}};
  struct Case {
    const char* name;
    std::vector<DroneFrameSample> samples;
    std::optional<Reveal> reveal;
  };
  // A reveal is reported 500 ms before the frame chosen, and its strength is the smoothed peak
  // over the candidates' median. A spike of both at 5000 is spread over 4500 to 5500, so the
  // earliest frame gives 4000, and a third over the floor of 0.02 gives 16.67. The wording follows
  // the chosen frame's own values, and a tie names the eye: with six samples, neither value
  // changed at 2000 ms itself. A 1 s clip has no candidates, because the 1000 ms floor lies past
  // its upper edge of 880.
  const std::vector<Case> cases{
      {"five samples", spiked(0, 4000, 1000, atFive), std::nullopt},
      // The frames around 3000 ms tie at 2000 ms, and most candidates are as strong.
      {"six samples", spiked(0, 5000, 1000, {{3000, 1}}), Reveal{1500, 1, "what draws the eye changes most here"}},
      {"samples that do not advance", std::vector<DroneFrameSample>(6), std::nullopt},
      // The three frames around the spike share its third; the earliest wins, the
      // candidates' median of 0 becomes 0.02.
      {"a spike of both", spiked(0, 10000, 500, atFive, atFive),
       Reveal{4000, 16.67, "what draws the eye changes most here"}},
      {"three frames of the picture", spiked(0, 10000, 500, {{4500, 1}, {5000, 1}, {5500, 1}}),
       Reveal{4500, 18.75, "the picture changes most here"}},
      // Nothing changes: the first candidate, 1200 ms into a 10 s clip.
      {"all still", spiked(0, 10000, 100, {}), Reveal{700, 0, "what draws the eye changes most here"}},
      {"a spike before the lower edge", spiked(0, 10000, 100, {{1000, 1}}, {{1000, 1}}),
       Reveal{700, 0, "what draws the eye changes most here"}},
      // A 2 s clip: from 1000 ms (the second's floor over 240 ms) to 1760 ms.
      {"a short clip", spiked(0, 2000, 100, {{1900, 1}}, {{1900, 1}}),
       Reveal{500, 0, "what draws the eye changes most here"}},
      {"a short clip's spike inside", spiked(0, 2000, 100, {{1300, 1}}, {{1300, 1}}),
       Reveal{700, 16.67, "what draws the eye changes most here"}},
      {"a clip too short for candidates", spiked(0, 1000, 100, {}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RevealFinder::find(c.samples, nullptr), c.reveal);
  }
  // Values are divided by the largest one, here 4. When none is above zero they all become 0,
  // which avoids a division by zero or by a negative number.
  EXPECT_EQ(RevealFinder::normalized({1, 4, 2}), (std::vector<double>{0.25, 1, 0.5}));
  EXPECT_EQ(RevealFinder::normalized({0, -1}), (std::vector<double>{0, 0}));
  EXPECT_TRUE(RevealFinder::normalized({}).empty());
}

TEST(DroneReveal, ClimbsCountOnlyOneToASampleAndDescentsAsNone) {
  // The picture and the eye change alike everywhere: the climb decides.
  auto even = spiked(0, 10000, 500, {});
  // With equal values everywhere the first two measures cannot favour a frame, so whatever moves
  // the peak must come from the climbs.
  for (auto& s : even) s.change = s.saliencyChange = 0.1;
  // Climbs are matched to samples by index, 500 ms apart here, so index 12 is the sample at 6000
  // ms.
  std::vector<double> climbs(even.size(), 0.0);
  climbs[6] = -5;  // a descent at 3000 ms counts as no climb
  climbs[12] = 2;  // the climb at 6000 ms
  const auto climbed = RevealFinder::find(even, &climbs);
  ASSERT_TRUE(climbed);
  // The climb is smoothed over 5500, 6000 and 6500 ms. The earliest of these, less the 500 ms
  // lead, is 5000.
  EXPECT_EQ(climbed->ms, 5000) << "the earliest of the three frames around the climb";
  EXPECT_EQ(climbed->why, "what draws the eye changes most here, with the climb");
  const std::vector<double> none(even.size(), -1.0);
  // The mention of the climb depends on a fitting list being given, not on anything in it rising.
  EXPECT_EQ(RevealFinder::find(even, &none)->why, "what draws the eye changes most here, with the climb");
  // A list of another length belongs to other frames and is passed over.
  const std::vector<double> short_(3, 10.0);
  EXPECT_EQ(RevealFinder::find(even, &short_)->why, "what draws the eye changes most here");
  EXPECT_EQ(RevealFinder::find(even, &short_), RevealFinder::find(even, nullptr));
}

TEST(DroneReveal, TheRampSitsOnAClearRevealOrInTheMiddle) {
  struct Case {
    const char* name;
    double peak;
    double atMs;
    std::string description;
  };
  // With a peak of 0.15 the calm frames count as 0.05 ÷ 0.15 = 0.333 and the smoothed peak as (1 +
  // 0.333 + 0.333) ÷ 3 = 0.556, which is 1.67 times as much. The earliest tied frame is 4800, less
  // 500 gives 4300. A peak of 0.13 reaches only about 1.53 times, so the ramp goes to the middle
  // of the 10 s item.
  const std::vector<Case> cases{
      {"clear", 0.15, 4300, "the reveal at 4.3 s: the picture changes most here (1.67\u00D7 the clip's usual change)"},
      {"too weak", 0.13, 5000, "no clear reveal in the picture: the ramp sits in the middle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RevealRamp r = revealRamp(droneItem(60), calmClip(10, 5000, c.peak, 0), 30000, std::nullopt, 30);
    EXPECT_DOUBLE_EQ(r.ramp.atMs, c.atMs);
    EXPECT_EQ(r.description, c.description);
    EXPECT_EQ(r.ramp.holdMs, 700);
    EXPECT_EQ(r.ramp.easeMs, 1000);
    EXPECT_EQ(r.item.ramp, r.ramp);
    EXPECT_GT(r.item.durationMs, 10000);  // the dip lengthens the item
  }
  // Trimmed to start at 10 s: the ramp counts from the in point, the note in file time.
  const RevealRamp trimmed = revealRamp(droneItem(60, 10000), calmClip(20, 14800, 0.3, 0), 30000, std::nullopt, 30);
  EXPECT_DOUBLE_EQ(trimmed.ramp.atMs, 4100);
  EXPECT_EQ(trimmed.description.substr(0, 19), "the reveal at 14.1 ");
  // A moment asked for, and a clip that was fast before plays at 1× around the dip.
  TrackItem fast = droneItem(60);
  fast.speed = 2;
  // No samples are passed: a moment asked for is used as it is, without looking for a reveal.
  const RevealRamp asked = revealRamp(fast, {}, 30000, 2000.0, 30);
  EXPECT_DOUBLE_EQ(asked.ramp.atMs, 2000);
  EXPECT_EQ(asked.description, "at the moment asked for");
  // The constant speed has to be removed, or the clip would still play at double speed outside the
  // dip.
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
  // The speed is the timeline's rate over the file's, so each file frame is shown once: 30 ÷ 60 =
  // 0.5. For 240 fps the quotient of 0.125 is raised to 0.25. Where the file has no frames to
  // spare, was already slowed, or a rate is missing or zero, the speed is 0.4.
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

// A sky mask whose sky ends in each column at the row `ends(x)` gives (H or more:
// sky all the way down).
std::vector<bool> skyTo(int width, int height, const std::function<int(int)>& ends) {
  // The mask is stored row by row from the top, so column x of row y is at y * width + x.
  // `skyLineAngle` reads it the same way and needs the matching width and height.
  std::vector<bool> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < std::min(ends(x), height); ++y) mask[static_cast<std::size_t>(y * width + x)] = true;
  return mask;
}

TEST(DroneHorizon, TheSkyLinesTiltFromTheColumnsLowestSky) {
  struct Case {
    const char* name;
    int width, height;
    std::function<int(int)> ends;
    std::optional<double> tilt;
  };
  const double rising = std::atan(0.2) * 180 / 3.14159265358979;
  // Rows count downwards, so a sky line whose row number falls towards the right is rising and has
  // a positive tilt. One row in five columns is atan(0.2), about 11.31°. Columns without a usable
  // edge may make up half the width, 8 of 16, but not 9. An edge on row 1 or on the last row gives
  // no angle, while row 2 does.
  const std::vector<Case> cases{
      {"level", 16, 12, [](int) { return 5; }, 0.0},
      {"one row up for every five columns", 60, 30, [](int x) { return 20 - x / 5; }, rising},
      {"one row down for every five columns", 60, 30, [](int x) { return 8 + x / 5; }, -rising},
      {"half the columns sky all the way down", 16, 12, [](int x) { return x < 8 ? 99 : 5; }, 0.0},
      {"more than half sky all the way down", 16, 12, [](int x) { return x < 9 ? 99 : 5; }, std::nullopt},
      {"ending on row 1", 16, 12, [](int) { return 1; }, std::nullopt},
      {"ending on row 2", 16, 12, [](int) { return 2; }, 0.0},
      {"ending on the last row", 16, 12, [](int) { return 11; }, std::nullopt},
      {"no sky", 16, 12, [](int) { return 0; }, std::nullopt},
      {"scattered", 40, 40, [](int x) { return 3 + (x * 17) % 30; }, std::nullopt},
      {"too narrow", 7, 12, [](int) { return 5; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tilt = DroneFrameSample::skyLineAngle(skyTo(c.width, c.height, c.ends), c.width, c.height);
    // Stops the test here on a mismatch, before the expected value is read from an optional that
    // may be empty.
    ASSERT_EQ(tilt.has_value(), c.tilt.has_value());
    if (tilt) {
      EXPECT_NEAR(*tilt, *c.tilt, 0.01);
    }
  }
  // The mask holds 100 values where 16 × 12 needs 192, so it is refused instead of being read past
  // its end.
  EXPECT_FALSE(DroneFrameSample::skyLineAngle(std::vector<bool>(100, false), 16, 12)) << "a mask of another size";
}

TEST(DroneHorizon, SteadyTiltFromAgreeingMeasures) {
  // Ten frames carry the same two independent measures of the tilt, the horizon and the sky line,
  // along with how sure the horizon is.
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
  // When the two measures agree the roll is their mean, (3 + 3.4) ÷ 2 = 3.2. At 3 and 7 they are
  // too far apart, and the picture is left unturned rather than turned by a guess.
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
  // The limit is checked at the end of the chain, after `framingPoints` and then `smoothedPoints`,
  // since that is the roll the picture gets.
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
  // Each framing point takes the tracked position nearest to it in time, with no blending between
  // them. The points are 200 ms apart, so index 2 is 400 ms and index 5 is 1000 ms, and the number
  // of points stays that of the samples.
  const auto subject = followingSubject(centre, {{0, 0.1, 0.2}, {400, 0.3, 0.2}, {1000, 0.9, 0.6}});
  EXPECT_DOUBLE_EQ(subject[1].x, 0.1);  // at 200 ms both are as near: the earlier wins
  EXPECT_DOUBLE_EQ(subject[2].x, 0.3);
  EXPECT_DOUBLE_EQ(subject[5].x, 0.9);
  EXPECT_EQ(subject.size(), samples.size());
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Telemetry samples every 250 ms from positions in metres east and north of a point
// and altitudes.
DroneTelemetry flight(const std::vector<std::array<double, 3>>& eastNorthUp) {
  // One factor serves both latitude and longitude. That holds only near the equator, where a
  // degree of longitude is about as long as one of latitude, so the flights are laid out around 0,
  // 0.
  constexpr double kMetresPerDegree = 111320;
  DroneTelemetry t;
  for (std::size_t i = 0; i < eastNorthUp.size(); ++i) {
    DroneTelemetry::Sample s;
    s.t = 0.25 * double(i);
    s.latitude = eastNorthUp[i][1] / kMetresPerDegree;
    s.longitude = eastNorthUp[i][0] / kMetresPerDegree;
    s.relativeAltitude = eastNorthUp[i][2];
    t.samples.push_back(s);
  }
  return t;
}

TEST(DroneTelemetry, ReadsSamplesAndRefusesOtherShapes) {
  const DroneTelemetry t = DroneTelemetry::fromJson(parseJson(
      R"({"samples": [{"t": 0.5, "relativeAltitude": 12}, {"t": 0, "relativeAltitude": 10, "latitude": 46.3,
          "longitude": 14.1}], "summary": {"maxAltitude": 12, "distance": 0, "seconds": 1, "frames": 2}})"));
  ASSERT_EQ(t.samples.size(), 2u);
  // The input lists 0.5 s before 0 s on purpose. Reading has to sort the samples, because later
  // steps interpolate between neighbours in time.
  EXPECT_EQ(t.samples[0].t, 0) << "in time order";
  EXPECT_EQ(t.samples[0].latitude, 46.3);
  EXPECT_FALSE(t.samples[1].latitude);
  EXPECT_EQ(t.summary.maxAltitude, 12);
  EXPECT_EQ(DroneTelemetry::fromJson(t.toJson()), t);
  // These must throw instead of yielding an empty flight: a top level that is not an object,
  // samples that are not a list, a sample without its time, an altitude given as text, no summary
  // at all, and a summary with only distance and seconds.
  for (const char* bad : {R"([])", R"({"samples": {}})", R"({"samples": [{"relativeAltitude": 3}]})",
                          R"({"samples": [{"t": 0, "relativeAltitude": "high"}]})", R"({"samples": []})",
                          R"({"samples": [], "summary": {"distance": 0, "seconds": 1}})"})
    EXPECT_THROW(DroneTelemetry::fromJson(parseJson(bad)), DecodingError) << bad;
}

TEST(DroneTelemetry, ClimbNeedsThreeAltitudesAndTheShapeFivePositions) {
  std::vector<DroneFrameSample> frames(3);
  frames[0].ms = 0;
  frames[1].ms = 600;
  frames[2].ms = 2000;
  DroneTelemetry two;
  auto at = [](double t, std::optional<double> relative, std::optional<double> absolute = std::nullopt) {
    DroneTelemetry::Sample s;
    s.t = t;
    s.relativeAltitude = relative;
    s.absoluteAltitude = absolute;
    return s;
  };
  two.samples = {at(0, 10), at(1, 12)};
  // An empty list stands for "no climb known". `RevealFinder::find` passes over a list whose
  // length does not match its samples.
  EXPECT_TRUE(two.climbPerFrame(frames).empty());
  // These samples have altitudes but no positions, and the shape of the flight cannot be told from
  // heights alone.
  EXPECT_FALSE(two.flightGeometry());
  // Metres from 500 ms before to 500 ms after each frame, held at the ends: at 0 ms
  // from 10 (the first) to 11, at 600 ms from 10.2 to 12.4, at 2000 ms from 14 to 16
  // (the last).
  DroneTelemetry three = two;
  // This sample has both altitudes, so the 2 m expected for the last frame also shows that the 900
  // was not used.
  three.samples.push_back(at(2, 16, 900));
  const auto climb = three.climbPerFrame(frames);
  ASSERT_EQ(climb.size(), 3u);
  EXPECT_NEAR(climb[0], 1, 1e-9);
  EXPECT_NEAR(climb[1], 2.2, 1e-9);
  EXPECT_NEAR(climb[2], 2, 1e-9);
  // The relative altitude first, the absolute one where it is all there is.
  DroneTelemetry mixed;
  mixed.samples = {at(0, std::nullopt, 100), at(1, 0, 500), at(2, std::nullopt, 104)};
  // The frame at 600 ms looks at 100 ms and 1100 ms, where the altitudes come to 90 and 10.4. The
  // result of -79.6 is a descent and keeps its sign here.
  const auto mixedClimb = mixed.climbPerFrame({frames[1]});
  ASSERT_EQ(mixedClimb.size(), 1u);
  EXPECT_NEAR(mixedClimb[0], (0 + 0.1 * (104 - 0)) - (100 + 0.1 * (0 - 100)), 1e-9) << "0 m at 1 s, not 500";

  std::vector<std::array<double, 3>> circle;
  // 37 positions 10° apart close the circle, which makes 36 chords. The summed chords come to
  // about 188.25 m, slightly under the true 188.5 m, hence the tolerance of 1 on the length.
  for (int i = 0; i <= 36; ++i) {
    const double a = i * 10 * 3.14159265358979 / 180;
    circle.push_back({30 * std::cos(a), 30 * std::sin(a), 40});
  }
  const auto orbit = flight(circle).flightGeometry();
  ASSERT_TRUE(orbit);
  EXPECT_NEAR(orbit->turn, 350, 1) << "35 turns of 10° between 36 chords";
  EXPECT_LT(orbit->spread, 0.05);
  EXPECT_NEAR(orbit->length, 2 * 3.14159265358979 * 30, 1);
  EXPECT_NEAR(orbit->climb, 0, 1e-9);
  EXPECT_NEAR(orbit->displacement, 0, 1e-6);
  // 36 steps of 0.25 s last 9 s.
  EXPECT_NEAR(orbit->speed, orbit->length / 9, 1e-9);
  // Five positions are the fewest that give a shape. They span 1 s, so 20 m of travel is also 20
  // m/s, and the climb is the last altitude less the first, 18 - 2 = 16.
  const auto away = flight({{0, 0, 2}, {5, 0, 6}, {10, 0, 10}, {15, 0, 14}, {20, 0, 18}}).flightGeometry();
  ASSERT_TRUE(away);
  EXPECT_NEAR(away->displacement, 20, 1e-6);
  EXPECT_NEAR(away->length, 20, 1e-6);
  EXPECT_NEAR(away->turn, 0, 1e-6);
  EXPECT_NEAR(away->speed, 20, 1e-6);
  EXPECT_EQ(away->climb, 16);
  EXPECT_FALSE(flight({{0, 0, 2}, {5, 0, 6}, {10, 0, 10}, {15, 0, 14}}).flightGeometry()) << "four positions";
  // Back and forth on one spot: every position within a metre of the middle.
  const auto hover = flight({{0, 0, 5}, {0.2, 0, 5}, {0, 0, 5}, {0.2, 0, 5}, {0, 0, 5}}).flightGeometry();
  ASSERT_TRUE(hover);
  // A spread of 1 stands for "no steady radius". A value near 0, as in the circle above, would
  // make a hover look like an orbit.
  EXPECT_EQ(hover->spread, 1);
  EXPECT_EQ(hover->turn, 0) << "steps of 0.3 m or less give no direction";
}

TEST(DroneMoveOfAClip, EachRuleAtItsBoundaries) {
  using M = DroneMove;
  using Reveal = RevealFinder::Reveal;
  // Seven samples 200 ms apart with one flow, a horizon each unless told otherwise.
  const auto flowing = [](BlockFlow::Motion flow, bool horizon = true) {
    // The flow's numbers are, in order, the slide sideways, the slide up or down with positive
    // sinking, the zoom with positive growing, and the turn.
    std::vector<DroneFrameSample> samples(7);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i].ms = 200.0 * double(i);
      // Flow is the motion since the frame before, so the first sample has none and seven samples
      // give six values.
      if (i > 0) samples[i].flow = flow;
      if (horizon) samples[i].horizonConfidence = 0.5;
    }
    return samples;
  };
  const auto path = [](double climb, double length, double displacement, double turn, double spread, double speed) {
    FlightGeometry g;
    g.climb = climb;
    g.length = length;
    g.displacement = displacement;
    g.turn = turn;
    g.spread = spread;
    g.speed = speed;
    return g;
  };
  // 1.6 is the lowest strength that counts as strong. The pair on either side of it shows that the
  // limit is inclusive.
  const Reveal strong{3000, 1.6, "what draws the eye changes most here"};
  const Reveal almost{3000, 1.59, "what draws the eye changes most here"};
  auto wandering = flowing({0.05, 0, 0, 0});
  // The focus jumps from side to side, so there is no subject that stays put and the slide cannot
  // be read as an orbit.
  for (std::size_t i = 0; i < wandering.size(); ++i) wandering[i].focusX = i % 2 ? 0.2 : 0.8;
  // Three of five zoom values forward: an agreement of exactly 0.6.
  auto split = flowing({0, 0, 0.03, 0});
  // Six samples leave five flow values. Two are turned negative, and since the result is no
  // push-in, an agreement of 0.6 is not enough: it has to be higher.
  split.resize(6);
  split[1].flow.zoom = split[2].flow.zoom = -0.03;

  struct Case {
    const char* name;
    std::vector<DroneFrameSample> samples;
    std::optional<FlightGeometry> geometry;
    std::optional<Reveal> reveal;
    DroneMoveGuess guess;
  };
  // The flight's geometry is tried first, and the picture's flow decides when no geometry rule
  // fits: the straight line at 3 m/s is too slow for tracking and ends as an orbit by its slide.
  // The flow limits are exclusive, so exactly 0.02 of zoom or 0.03 of sinking counts as little
  // motion. In the texts, 12.9 m and 359.8° are cut down to 12 and 359, while 7.6 m/s is rounded
  // to 8. The climb of 1e300 is held at a limit, because converting a double beyond an integer's
  // range is undefined.
  const std::vector<Case> cases{
      {"a circled point",
       flowing({}),
       path(0, 250, 5, 359.8, 0.1, 5),
       std::nullopt,
       {M::orbit, "the flight circles a point (359\u00B0 around, radius steady)", 0.9}},
      {"a circle too wide in its spread",
       flowing({}),
       path(0, 250, 5, 359.8, 0.35, 5),
       std::nullopt,
       {M::still, "little motion: a hover or a slow drift", 0.6}},
      {"a climb zooming out",
       flowing({0, 0, -0.05, 0}),
       path(30, 5, 5, 0, 1, 1),
       std::nullopt,
       {M::dronie, "it climbs 30 m while flying back", 0.8}},
      {"a climb over exactly 10 m of travel",
       flowing({}),
       path(12.9, 10, 10, 0, 1, 1),
       std::nullopt,
       {M::riseReveal, "it climbs 12 m", 0.75}},
      {"the climb with a strong reveal",
       flowing({}),
       path(12.9, 10, 10, 0, 1, 1),
       strong,
       {M::riseReveal, "it climbs 12 m and the view opens up", 0.9}},
      {"the climb with an almost strong reveal",
       flowing({}),
       path(12.9, 10, 10, 0, 1, 1),
       almost,
       {M::riseReveal, "it climbs 12 m", 0.75}},
      {"a climb flying away",
       flowing({}),
       path(12, 20, 20, 0, 1, 2),
       std::nullopt,
       {M::dronie, "it climbs 12 m while flying back", 0.8}},
      {"a straight line sliding",
       flowing({0.05, 0, 0, 0}),
       path(0, 100, 95, 0, 0.5, 7.6),
       std::nullopt,
       {M::tracking, "a straight line at 8 m/s with the view sliding sideways", 0.75}},
      {"a straight line too slow",
       flowing({0.05, 0, 0, 0}),
       path(0, 100, 95, 0, 0.5, 3),
       std::nullopt,
       {M::orbit, "the scene slides sideways around a subject that stays put", 0.55}},
      {"turning without a horizon",
       flowing({0, 0, 0, 0.05}, false),
       std::nullopt,
       std::nullopt,
       {M::topDown, "no horizon and the picture turns: the camera looks straight down", 0.7}},
      {"turning with a horizon",
       flowing({0, 0, 0, 0.05}),
       std::nullopt,
       std::nullopt,
       {M::still, "little motion: a hover or a slow drift", 0.6}},
      {"growing",
       flowing({0, 0, 0.03, 0}),
       std::nullopt,
       std::nullopt,
       {M::pushIn, "flying forward, the picture grows from the middle", 0.65}},
      {"growing to a strong reveal",
       flowing({0, 0, 0.03, 0}),
       std::nullopt,
       strong,
       {M::pushReveal, "flying forward and the view opens up", 0.7}},
      {"growing by exactly 0.02",
       flowing({0, 0, 0.02, 0}),
       std::nullopt,
       std::nullopt,
       {M::still, "little motion: a hover or a slow drift", 0.6}},
      {"growing in three of five",
       split,
       std::nullopt,
       std::nullopt,
       {M::still, "little motion: a hover or a slow drift", 0.6}},
      {"shrinking",
       flowing({0, 0, -0.03, 0}),
       std::nullopt,
       std::nullopt,
       {M::pullOut, "flying back, the picture shrinks to the middle", 0.65}},
      {"shrinking by exactly 0.02",
       flowing({0, 0, -0.02, 0}),
       std::nullopt,
       std::nullopt,
       {M::still, "little motion: a hover or a slow drift", 0.6}},
      {"shrinking and sinking",
       flowing({0, 0.03, -0.03, 0}),
       std::nullopt,
       std::nullopt,
       {M::dronie, "flying back and the picture sinks: back and up", 0.55}},
      {"sinking",
       flowing({0, 0.04, 0, 0}),
       std::nullopt,
       std::nullopt,
       {M::riseReveal, "the scene sinks in the frame: climbing", 0.5}},
      {"sinking to a strong reveal",
       flowing({0, 0.04, 0, 0}),
       std::nullopt,
       strong,
       {M::riseReveal, "the scene sinks in the frame: climbing to a reveal", 0.65}},
      {"sinking by exactly 0.03",
       flowing({0, 0.03, 0, 0}),
       std::nullopt,
       std::nullopt,
       {M::still, "little motion: a hover or a slow drift", 0.6}},
      {"sliding around a steady focus",
       flowing({-0.05, 0, 0, 0}),
       std::nullopt,
       std::nullopt,
       {M::orbit, "the scene slides sideways around a subject that stays put", 0.55}},
      {"sliding with the eye wandering",
       wandering,
       std::nullopt,
       std::nullopt,
       {M::tracking, "the scene slides sideways", 0.5}},
      {"still without a horizon",
       flowing({}, false),
       std::nullopt,
       std::nullopt,
       {M::topDown, "no horizon and little motion: looking down", 0.45}},
      {"still with a horizon",
       flowing({}),
       std::nullopt,
       std::nullopt,
       {M::still, "little motion: a hover or a slow drift", 0.6}},
      {"no samples at all",
       {},
       std::nullopt,
       std::nullopt,
       {M::topDown, "no horizon and little motion: looking down", 0.45}},
      {"a climb beyond any number",
       flowing({}),
       path(1e300, 1, 1, 0, 1, 1),
       std::nullopt,
       {M::riseReveal, "it climbs 1000000000000000 m", 0.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole guess is compared, so the wording and the confidence are fixed along with the
    // move. Changing a text or a score means changing its case here.
    EXPECT_EQ(classifyDroneMove(c.samples, c.geometry, c.reveal), c.guess);
  }
}

TEST(DroneMoveOfAClip, AgreementAndMatchScores) {
  // The agreement is the share of values with the same sign as the median. For 1, 2, -1, 3 the
  // median is positive and three of four agree, giving 0.75. In the last list the median is -1 and
  // three of five are negative. No values, or a median of 0, have no direction and give 0.
  EXPECT_EQ(droneMoveAgreement({}), 0);
  EXPECT_EQ(droneMoveAgreement({-1, 0, 0, 2}), 0) << "a median of 0";
  EXPECT_EQ(droneMoveAgreement({1, 2, -1, 3}), 0.75);
  EXPECT_EQ(droneMoveAgreement({-1, -2, 1, 3, -4}), 0.6);
  struct Case {
    DroneMove detected;
    std::optional<std::string_view> requested;
    double score;
  };
  // The same move scores 1, and related moves score in between, such as 0.6 for a dronie where a
  // pull-out was asked for. Names must match exactly: "Push-In" is unknown and gets the neutral
  // 0.5, the same as no request. An unrelated request scores 0.1 against a push-in but 0.3 against
  // a still clip.
  const std::vector<Case> cases{
      {DroneMove::pushIn, "push-in", 1},       {DroneMove::pushIn, "rise-reveal", 0.45},
      {DroneMove::pushIn, "static", 0.45},     {DroneMove::pushIn, "orbit", 0.1},
      {DroneMove::pushIn, "Push-In", 0.5},     {DroneMove::pushIn, std::nullopt, 0.5},
      {DroneMove::still, "orbit", 0.3},        {DroneMove::still, "top-down", 0.45},
      {DroneMove::still, "push-reveal", 0.3},  {DroneMove::dronie, "pull-out", 0.6},
      {DroneMove::riseReveal, "dronie", 0.45},
  };
  for (const Case& c : cases)
    EXPECT_EQ(droneMoveMatchScore(c.requested, c.detected), c.score)
        << droneMoveValue(c.detected) << " for " << c.requested.value_or("no name");
}

}  // namespace
}  // namespace brevanto
