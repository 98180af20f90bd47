// The callout's stored form on a segment and the scale it is drawn at.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "foundation/Json.h"
#include "model/looks/Callout.h"

namespace brevanto {
namespace {

// Builds a new object on each call, so a test can erase or change keys without touching what the
// next one reads.
Json storedCallout() {
  return Json::parse(R"({"background": "halftone", "color": "#112233", "outline": 0.8, "scale": 1.2})");
}

// Background, color and outline must be there; only the scale may be missing, and it must then
// stay missing when written back.
TEST(Callout, ReadsAndWritesItsKeysWithTheScaleOnlyWhenThereAndRefusesAMissingOne) {
  const Callout c = Callout::fromJson(storedCallout());
  EXPECT_EQ(c.background, Callout::Background::halftone);
  EXPECT_EQ(c.color, "#112233");
  EXPECT_EQ(c.outline, 0.8);
  EXPECT_EQ(c.scale, 1.2);
  EXPECT_EQ(c.toJson(), storedCallout());

  Json noScale = storedCallout();
  noScale.erase("scale");
  const Callout unscaled = Callout::fromJson(noScale);
  EXPECT_FALSE(unscaled.scale);
  EXPECT_EQ(unscaled.toJson(), noScale) << "no scale is written when there is none";

  for (const char* key : {"background", "color", "outline"}) {
    SCOPED_TRACE(key);
    Json j = storedCallout();
    j.erase(key);
    EXPECT_ANY_THROW(Callout::fromJson(j));
  }
  // The key is there this time, but its value names no background, which is refused rather than
  // replaced.
  Json sepia = storedCallout();
  sepia["background"] = "sepia";
  EXPECT_ANY_THROW(Callout::fromJson(sepia));
}

// The range runs from 0.5 to 1.4. Infinity lands on the upper end, but a NaN needs a rule of its
// own, since comparing it with the limits decides nothing; it is drawn at 1, like an absent scale.
TEST(Callout, TheScaleIsHeldWithinItsRangeAndAbsentMeansOne) {
  struct Case {
    std::optional<double> scale;
    double drawn;
  };
  for (const Case& k : std::vector<Case>{{std::nullopt, 1},
                                         {1, 1},
                                         {2, 1.4},
                                         {0.2, 0.5},
                                         {0.75, 0.75},
                                         {std::numeric_limits<double>::quiet_NaN(), 1},
                                         {std::numeric_limits<double>::infinity(), 1.4}}) {
    // In the trace, -1 marks the row without a scale.
    SCOPED_TRACE(k.scale ? *k.scale : -1);
    Callout c;
    c.scale = k.scale;
    EXPECT_EQ(c.drawnScale(), k.drawn);
  }
}

}  // namespace
}  // namespace brevanto
