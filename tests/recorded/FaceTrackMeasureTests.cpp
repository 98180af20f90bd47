// Face tracks measured from camera files: which steps are wanted, a real face
// moving across a camera made with ffmpeg, and two measurements of one file at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/Files.h"
#include "platform/faces/FaceDetector.h"
#include "recorded/FaceTrackMeasure.h"
#include "recorded/RecordedFixtures.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

using testing::faceAt;
using testing::FixedFaces;

// Steps lie on a grid of 250 ms. A range begins at the grid step at or before its start and runs
// up to its end, so 260 to 1000 begins at 250.
TEST(FaceSteps, WantedStepsOfRanges) {
  FaceTrack known;
  // A step counts as known whether a face was found there (500) or not (750), so both drop out of
  // the wanted list.
  known.points = {{500, 0.5, 0.5}};
  known.empty = std::vector<double>{750};
  struct Case {
    const char* name;
    std::vector<FaceMeasureRange> ranges;
    FaceTrack known;
    std::vector<double> steps;
  };
  const Case cases[] = {
      {"from the step before the start, the end included", {{260, 1000}}, {}, {250, 500, 750, 1000}},
      {"a range inside one step", {{1000, 1100}}, {}, {1000}},
      {"the step at or before the start only", {{1100, 1200}}, {}, {1000}},
      {"overlapping ranges once", {{0, 500}, {250, 750}}, {}, {0, 250, 500, 750}},
      {"known steps left out", {{260, 1000}}, known, {250, 1000}},
      {"a range that ends before it starts", {{1000, 500}}, {}, {}},
      {"a bound that is not a number", {{0, std::nan("")}}, {}, {}},
      {"a start before zero", {{-600, 250}}, {}, {0, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wantedFaceSteps(c.ranges, c.known), c.steps);
  }
  // Four steps a second for 86,400 seconds, plus the one at zero, make 345,601. Without the limit
  // a huge end time would ask for an endless list.
  EXPECT_EQ(wantedFaceSteps({{0, 1e300}}, {}).size(), 24u * 60 * 60 * 4 + 1) << "at most a day";
}

// The base class is constructed first, so dir is ready when the bundle path is built from it. Each
// test gets its own bundle with a camera movie and no faces folder.
class FaceMeasure : public testing::ScratchTest {
 protected:
  fs::path bundle = dir / "take.brevn";
  void SetUp() override {
    fs::create_directories(bundle);
    testing::movingAstronaut(bundle / "camera.mov");
  }
};

TEST_F(FaceMeasure, FollowsTheFaceAndMeasuresEachStepOnce) {
  auto detector = HaarFaceDetector::shared();
  ASSERT_TRUE(detector);
  ASSERT_FALSE(fs::exists(bundle / "faces"));
  FaceMeasureReport report;
  const FaceTrack track = measureFaceTrack("camera.mov", bundle, {{0, 3000}}, *detector, &report);
  // Both ends count: 3000 / 250 is 12 intervals, so 13 steps.
  EXPECT_EQ(report.wantedSteps, 13);
  EXPECT_TRUE(report.saved);
  EXPECT_GT(report.decodedFrames, 0);
  EXPECT_EQ(track, storedFaceTrack("camera.mov", bundle)) << "the faces folder is made and the track stored";

  // The photograph moves 280 of 1280 pixels a second, so 0.0547 of the frame a step.
  ASSERT_GE(track.points.size(), 7u);
  for (std::size_t i = 0; i < track.points.size(); ++i) {
    const auto& p = track.points[i];
    SCOPED_TRACE(p.ms);
    EXPECT_LT(p.ms, 2000);
    EXPECT_NEAR(p.y, 0.22, 0.05);
    // The expected shift grows with the time between two points, so a step without a point does
    // not break the check: 500 ms apart means 0.1094.
    if (i > 0) {
      EXPECT_NEAR(p.x - track.points[i - 1].x, 0.0547 * (p.ms - track.points[i - 1].ms) / 250, 0.02);
    }
  }
  ASSERT_TRUE(track.empty);
  EXPECT_EQ(*track.empty, (std::vector<double>{2000, 2250, 2500, 2750, 3000})) << "the photograph is gone";

  // Taken before the second measurement, so that any later write to the track file would show.
  const auto written = fs::last_write_time(FaceTrack::fileURL("camera.mov", bundle));
  // This detector would report a face in a different place, so using it even once would change the
  // track as well as the count.
  FixedFaces counting({faceAt(0.1, 0.1, 0.2, 0.2)});
  FaceMeasureReport again;
  EXPECT_EQ(measureFaceTrack("camera.mov", bundle, {{0, 3000}}, counting, &again), track);
  EXPECT_EQ(again.wantedSteps, 0);
  EXPECT_EQ(again.decodedFrames, 0);
  EXPECT_EQ(counting.calls, 0);
  EXPECT_FALSE(again.saved);
  EXPECT_EQ(fs::last_write_time(FaceTrack::fileURL("camera.mov", bundle)), written) << "nothing is written";
}

TEST_F(FaceMeasure, TakesTheWidestFaceAndStartsOverFromAnUnreadableTrack) {
  fs::create_directories(bundle / "faces");
  writeFileAtomically(bundle / "faces" / "camera.json", "{not json");
  // Boxes have their origin at the bottom left; the point's y is from the top.
  FixedFaces two({faceAt(0.1, 0.1, 0.2, 0.2), faceAt(0.5, 0.6, 0.3, 0.1), faceAt(0.0, 0.0, 0.3, 0.3)});
  // The second and third faces are both 0.3 wide, and the earlier one is taken although the third
  // is larger in area. Its centre is 0.5 + 0.3 / 2 = 0.65 across and 0.6 + 0.1 / 2 = 0.65 up,
  // which is 0.35 from the top.
  const FaceTrack track = measureFaceTrack("camera.mov", bundle, {{0, 250}}, two);
  ASSERT_EQ(track.points.size(), 2u);
  EXPECT_DOUBLE_EQ(track.points[0].x, 0.65);
  EXPECT_DOUBLE_EQ(track.points[0].y, 1 - 0.65);
  // The list must be present and empty; an optional without a value would not compare equal.
  EXPECT_EQ(track.empty, std::vector<double>{});
}

TEST_F(FaceMeasure, AStepWithoutAFaceIsNotTriedAgain) {
  FixedFaces none({});
  measureFaceTrack("camera.mov", bundle, {{0, 500}}, none);
  EXPECT_EQ(none.calls, 3);
  FixedFaces one({faceAt(0.4, 0.4, 0.2, 0.2)});
  // The range holds five steps, but 0, 250 and 500 are already stored as empty, so they stay empty
  // even though this detector would find a face there.
  const FaceTrack track = measureFaceTrack("camera.mov", bundle, {{0, 1000}}, one);
  EXPECT_EQ(one.calls, 2) << "only 750 and 1000";
  EXPECT_EQ(track.points.size(), 2u);
  EXPECT_EQ(track.empty, (std::vector<double>{0, 250, 500}));
}

// Each reads the stored track (none) before the other saves; the second save
// still holds the first one's points.
TEST_F(FaceMeasure, TwoMeasurementsOfOneFileAtOnceKeepEachOthersPoints) {
  // The delay keeps both measurements running long enough to overlap. Their ranges share no step,
  // so the stored track must hold five points from one and four from the other.
  FixedFaces slow({faceAt(0.4, 0.4, 0.2, 0.2)}, std::chrono::milliseconds(40));
  FaceTrack first, second;
  std::thread a([&] { first = measureFaceTrack("camera.mov", bundle, {{0, 1000}}, slow); });
  std::thread b([&] { second = measureFaceTrack("camera.mov", bundle, {{1250, 2000}}, slow); });
  a.join();
  b.join();
  const FaceTrack stored = storedFaceTrack("camera.mov", bundle);
  std::vector<double> times;
  for (const auto& p : stored.points) times.push_back(p.ms);
  // The exact list also checks the order: points are stored by time, whichever thread saves last,
  // and none appears twice.
  EXPECT_EQ(times, (std::vector<double>{0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000}));
  // Whichever saves first may return a track without the other's points, so only one of the two
  // has to match.
  EXPECT_TRUE(first == stored || second == stored) << "the later one returns what it stored";
}

TEST_F(FaceMeasure, AFileThatCannotBeReadGivesEmptySteps) {
  FixedFaces any({faceAt(0.4, 0.4, 0.2, 0.2)});
  const FaceTrack track = measureFaceTrack("missing.mov", bundle, {{0, 250}}, any);
  EXPECT_TRUE(track.points.empty());
  // The steps are recorded as empty although no picture ever reached the detector.
  EXPECT_EQ(track.empty, (std::vector<double>{0, 250}));
  EXPECT_EQ(any.calls, 0);

  fs::create_directories(dir / "elsewhere");
  testing::movingAstronaut(dir / "elsewhere" / "camera.mov");
  // The movie does exist there, so the empty result comes from its place outside the bundle and
  // not from a failed read.
  const FaceTrack outside = measureFaceTrack("../elsewhere/camera.mov", bundle, {{0, 250}}, any);
  EXPECT_EQ(outside, FaceTrack{});
  EXPECT_EQ(any.calls, 0) << "a file outside the bundle is not read";
  // That name belongs to the track of the bundle's own camera.mov, whose steps would otherwise be
  // taken as already measured.
  EXPECT_FALSE(fs::exists(bundle / "faces" / "camera.json")) << "nor marked as measured";
}

}  // namespace
}  // namespace brevanto
