// The camera enhancement's settings from measured frames, its stored form, and the
// ranges drawing holds hand-written values to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Json.h"
#include "model/looks/CameraEnhance.h"

namespace brevanto {
namespace {

using Sample = CameraEnhance::Sample;

// The key light is 0.8 × log2(0.9 × frame / face), held to 0 to 0.6. Shadows, noise and sharpness
// move together as the frame darkens below 0.45: at 0.3, half of the way to 0.15, they are 0.2 +
// 0.075, 0.012 + 0.01 and 0.45 - 0.075.
TEST(CameraEnhance, SettingsFollowTheFacesLightAgainstTheFrames) {
  EXPECT_FALSE(CameraEnhance::settings({}));
  struct Case {
    double face, frame, keyLight, shadows, noise, sharpness;
  };
  for (const Case& c : {Case{0.25, 0.5, 0.6, 0.2, 0.012, 0.45},  // 0.8 log2(1.8) = 0.678, held to 0.6
                        Case{0.3, 0.3, 0.8 * std::log2(0.9), 0.275, 0.022, 0.375},
                        Case{0.5, 0.15, 0, 0.35, 0.032, 0.3},  // a face brighter than 0.9 of the frame
                        Case{0.005, 0.4, 0, 0.225, 0.012 + 0.02 / 6, 0.425}}) {
    SCOPED_TRACE(c.face);
    const auto e = CameraEnhance::settings({Sample{c.face, c.frame, 0.4, 0.3, 0.2}});
    ASSERT_TRUE(e);
    // The table may hold the raw value, such as the negative one in the second row, because the
    // limits are applied here.
    EXPECT_NEAR(e->keyLight, std::clamp(c.keyLight, 0.0, 0.6), 1e-9);
    EXPECT_NEAR(e->shadows, c.shadows, 1e-9);
    EXPECT_NEAR(e->noise, c.noise, 1e-9);
    EXPECT_NEAR(e->sharpness, c.sharpness, 1e-9);
    EXPECT_EQ(e->highlights, 0.85);
    EXPECT_EQ(e->contrast, 0.02);
    EXPECT_EQ(e->vibrance, 0.15);
    EXPECT_EQ(e->amount, 1);
    EXPECT_EQ(e->faceX, 0.4);
    EXPECT_EQ(e->faceY, 0.3);
  }
}

// With four samples the third smallest is taken, and each measure is sorted by itself: the widths
// 0.1, 0.3, 0.2, 0.4 give 0.3.
TEST(CameraEnhance, EachMeasureTakesItsUpperMedian) {
  const auto e = CameraEnhance::settings({Sample{0.3, 0.4, 0.1, 0.5, 0.1}, Sample{0.3, 0.4, 0.2, 0.6, 0.3},
                                          Sample{0.3, 0.4, 0.3, 0.7, 0.2}, Sample{0.3, 0.4, 0.4, 0.8, 0.4}});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->faceWidth, 0.3);
  EXPECT_EQ(e->faceX, 0.3);
  EXPECT_EQ(e->faceY, 0.7);
}

TEST(CameraEnhance, StoredWithAllElevenFieldsAndHeldToRangesForDrawing) {
  const CameraEnhance e = *CameraEnhance::settings({Sample{0.2, 0.3, 0.5, 0.4, 0.25}});
  const Json j = e.toJson();
  EXPECT_EQ(j.size(), 11u);
  EXPECT_EQ(CameraEnhance::fromJson(j), e);
  Json missing = j;
  missing.erase("amount");
  EXPECT_THROW(CameraEnhance::fromJson(missing), DecodingError);

  // Finite values go to the nearest limit, but NaN and infinity get a fallback of their own: faceX
  // becomes 0.5, and an infinite amount becomes 0 rather than its upper limit.
  CameraEnhance wild = e;
  wild.keyLight = 1e9, wild.noise = -4, wild.faceX = std::numeric_limits<double>::quiet_NaN();
  wild.amount = std::numeric_limits<double>::infinity(), wild.sharpness = 50, wild.highlights = -2;
  const CameraEnhance b = wild.bounded();
  EXPECT_EQ(b.keyLight, 2);
  EXPECT_EQ(b.noise, 0);
  EXPECT_EQ(b.faceX, 0.5);
  EXPECT_EQ(b.amount, 0);  // not a number: draws nothing
  EXPECT_EQ(b.sharpness, 2);
  EXPECT_EQ(b.highlights, 0);
}

}  // namespace
}  // namespace brevanto
