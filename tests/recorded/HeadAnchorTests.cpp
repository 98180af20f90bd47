// The head anchor: the mapping of a face box onto the output frame, and faces
// found in a camera made with ffmpeg.
#include <gtest/gtest.h>

#include "recorded/HeadAnchor.h"
#include "recorded/RecordedFixtures.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

TEST(HeadAnchorMapping, MapsTheFaceOntoAFilledFrame) {
  struct Case {
    const char* name;
    QRectF face;
    double w, h, W, H;
    HeadAnchor expected;
  };
  const Case cases[] = {
      // The wide image is cut at both sides of an upright frame.
      {"wide into upright", {0.45, 0.4, 0.1, 0.2}, 1920, 1080, 1080, 1920, {0.5, 0.476, 0.144}},
      {"off centre, cut at the sides",
       {0.6, 0.4, 0.1, 0.2},
       1920,
       1080,
       1080,
       1920,
       {(3413.333333 * 0.65 - 1166.666667) / 1080, 0.476, 0.144}},
      {"the same shape", {0.2, 0.6, 0.1, 0.2}, 1280, 720, 1920, 1080, {0.25, 0.276, 0.144}},
      // An upright image into a wide frame is cut at the top and bottom.
      {"upright into wide",
       {0.4, 0.45, 0.2, 0.1},
       1080,
       1920,
       1920,
       1080,
       {0.5, (540 - 0.12 * 3413.333 * 0.1) / 1080, 0.72 * 3413.333 * 0.1 / 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadAnchor a = headAnchor(c.face, c.w, c.h, c.W, c.H);
    EXPECT_NEAR(a.x, c.expected.x, 1e-4);
    EXPECT_NEAR(a.y, c.expected.y, 1e-4);
    EXPECT_NEAR(a.size, c.expected.size, 1e-4);
  }
}

class HeadAnchorFile : public testing::ScratchTest {
 protected:
  std::filesystem::path camera = testing::movingAstronaut(dir / "camera.mov");
};

TEST_F(HeadAnchorFile, FindsTheFaceOrNothing) {
  auto detector = HaarFaceDetector::shared();
  ASSERT_TRUE(detector);
  // At 500 ms the face's centre is at about 0.355 across and 0.22 down.
  const auto found = headAnchor(camera, 500, 1280, 720, *detector);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->x, 0.355, 0.02);
  EXPECT_LT(found->y, 0.22);
  EXPECT_GT(found->y, 0.1);
  EXPECT_GT(found->size, 0.08);
  EXPECT_LT(found->size, 0.3);

  EXPECT_FALSE(headAnchor(camera, 2500, 1280, 720, *detector)) << "the photograph is gone";
  EXPECT_FALSE(headAnchor(camera, 10000, 1280, 720, *detector)) << "past the end";
  EXPECT_FALSE(headAnchor(testing::makeTone(dir / "tone.m4a", 1, 48000, 1, "aac"), 500, 1280, 720, *detector));
}

TEST_F(HeadAnchorFile, OfEqualFacesTheFirstCounts) {
  testing::FixedFaces two(
      {testing::faceAt(0.1, 0.5, 0.2, 0.2), testing::faceAt(0.6, 0.5, 0.2, 0.2), testing::faceAt(0.4, 0.1, 0.1, 0.1)});
  const auto found = headAnchor(camera, 500, 1280, 720, two);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->x, 0.2, 1e-9);
}

}  // namespace
}  // namespace brevanto
