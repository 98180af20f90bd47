// What the drone treatments read from analysed frames: the reveal and its ramp, the
// steady horizon, and the framing points; the flight telemetry's climb and shape,
// and the camera move a clip shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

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

namespace brevanto {
namespace {

// Telemetry samples every 250 ms from positions in metres east and north of a point
// and altitudes.
DroneTelemetry flight(const std::vector<std::array<double, 3>>& eastNorthUp) {
  constexpr double kMetresPerDegree = 6371000 * 3.14159265358979 / 180;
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
  EXPECT_EQ(t.samples[0].t, 0) << "in time order";
  EXPECT_EQ(t.samples[0].latitude, 46.3);
  EXPECT_FALSE(t.samples[1].latitude);
  EXPECT_EQ(t.summary.maxAltitude, 12);
  EXPECT_EQ(DroneTelemetry::fromJson(t.toJson()), t);
  for (const char* bad : {R"([])", R"({"samples": {}})", R"({"samples": [{"relativeAltitude": 3}]})",
                          R"({"samples": [{"t": 0, "relativeAltitude": "high"}]})", R"({"samples": []})",
                          R"({"samples": [], "summary": {"distance": 0, "seconds": 1}})"})
    EXPECT_THROW(DroneTelemetry::fromJson(parseJson(bad)), DecodingError) << bad;
}

TEST(DroneTelemetry, ClimbNeedsThreeAltitudesAndTheShapeTwoPositions) {
  std::vector<DroneFrameSample> frames(3);
  frames[0].ms = 0;
  frames[1].ms = 600;
  frames[2].ms = 2000;
  DroneTelemetry two;
  auto at = [](double t, double altitude) {
    DroneTelemetry::Sample s;
    s.t = t;
    s.relativeAltitude = altitude;
    return s;
  };
  two.samples = {at(0, 10), at(1, 12)};
  EXPECT_TRUE(two.climbPerFrame(frames).empty());
  EXPECT_FALSE(two.flightGeometry());
  DroneTelemetry three = two;
  three.samples.push_back(at(2, 16));
  EXPECT_EQ(three.climbPerFrame(frames), (std::vector<double>{2, 2, 4})) << "metres a second around each frame";

  std::vector<std::array<double, 3>> circle;
  for (int i = 0; i <= 36; ++i) {
    const double a = i * 10 * 3.14159265358979 / 180;
    circle.push_back({30 * std::cos(a), 30 * std::sin(a), 40});
  }
  const auto orbit = flight(circle).flightGeometry();
  ASSERT_TRUE(orbit);
  EXPECT_NEAR(orbit->turningDegrees, 350, 5);
  EXPECT_NEAR(orbit->radiusMetres, 30, 1);
  EXPECT_NEAR(orbit->pathMetres, 2 * 3.14159265358979 * 30, 2);
  EXPECT_NEAR(orbit->climbMetres, 0, 1e-9);
  const auto away = flight({{0, 0, 2}, {5, 0, 6}, {10, 0, 10}, {15, 0, 14}}).flightGeometry();
  ASSERT_TRUE(away);
  EXPECT_NEAR(away->awayMetres, 15, 0.01);
  EXPECT_NEAR(away->turningDegrees, 0, 1e-6);
  EXPECT_EQ(away->climbMetres, 12);
}

TEST(DroneMoveOfAClip, FromThePicturesTheFlightAndTheReveals) {
  const auto withHorizon = [](std::vector<DroneFrameSample> samples) {
    for (auto& s : samples) s.horizon = 0.5;
    return samples;
  };
  const auto still = [&] {
    auto samples = withHorizon(calmClip(8));
    for (auto& s : samples) s.change = 0.002;
    return samples;
  }();
  const auto busierLater = [&] {
    auto samples = withHorizon(calmClip(8));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i].change = 0.02 + 0.001 * double(i);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i].focusX = i % 2 ? 0.2 : 0.8;
    return samples;
  }();
  auto calmerLater = busierLater;
  std::ranges::reverse(calmerLater);
  for (std::size_t i = 0; i < calmerLater.size(); ++i) calmerLater[i].ms = 200.0 * double(i);
  const auto following = [&] {
    auto samples = withHorizon(calmClip(8));
    for (auto& s : samples) s.change = 0.2;
    return samples;
  }();
  std::vector<std::array<double, 3>> circle;
  for (int i = 0; i <= 36; ++i)
    circle.push_back(
        {30 * std::cos(i * 10 * 3.14159265358979 / 180), 30 * std::sin(i * 10 * 3.14159265358979 / 180), 40});
  const auto orbit = flight(circle).flightGeometry();
  const auto dronie = flight({{0, 0, 2}, {5, 0, 6}, {10, 0, 10}, {15, 0, 14}}).flightGeometry();
  const auto rise = flight({{0, 0, 2}, {0, 0, 6}, {0, 0, 10}, {0, 0, 14}}).flightGeometry();
  const DroneReveal reveal{3000, 3, "the picture changes most here"};
  const DroneReveal risingReveal{3000, 3, "the picture changes most here as the drone rises"};

  struct Case {
    std::string name;
    std::vector<DroneFrameSample> samples;
    std::optional<FlightGeometry> geometry;
    std::vector<DroneReveal> reveals;
    DroneMove move;
  };
  const std::vector<Case> cases{
      {"no samples", {}, orbit, {}, DroneMove::still},
      {"a circle of the flight", busierLater, orbit, {reveal}, DroneMove::orbit},
      {"a reveal while rising", busierLater, std::nullopt, {risingReveal}, DroneMove::riseReveal},
      {"a reveal while climbing in place", busierLater, rise, {reveal}, DroneMove::riseReveal},
      {"a reveal flying on", busierLater, dronie, {reveal}, DroneMove::pushReveal},
      {"climbing away", busierLater, dronie, {}, DroneMove::dronie},
      {"a picture that barely changes", still, std::nullopt, {}, DroneMove::still},
      {"no horizon", calmClip(8), std::nullopt, {}, DroneMove::topDown},
      {"the eye held on a moving picture", following, std::nullopt, {}, DroneMove::tracking},
      {"calmer towards the end", calmerLater, std::nullopt, {}, DroneMove::pullOut},
      {"busier towards the end", busierLater, std::nullopt, {}, DroneMove::pushIn},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyDroneMove(c.samples, c.geometry, c.reveals), c.move) << c.name;

  // Reveals: a clear one, its reason naming the climb through it; none when unclear.
  const auto peaked = calmClip(10, 5000, 0.4);
  ASSERT_EQ(RevealFinder::find(peaked, {}, 0.12).size(), 1u);
  EXPECT_EQ(RevealFinder::find(peaked, {}, 0.12)[0].why, "the picture changes most here");
  const std::vector<double> climbing(peaked.size(), 1.0);
  EXPECT_EQ(RevealFinder::find(peaked, climbing, 0.12)[0].why, "the picture changes most here as the drone rises");
  EXPECT_TRUE(RevealFinder::find(calmClip(10, 5000, 0.06), {}, 0.12).empty()) << "1.2 times the usual change";
}

}  // namespace
}  // namespace brevanto
