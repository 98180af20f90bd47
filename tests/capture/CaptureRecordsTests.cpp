/*
 * Checks that a recording preset and a capture geometry decode from their stored JSON, that the
 * geometry encodes back to the same text, and that malformed input throws.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/project/CaptureGeometry.h"
#include "model/project/RecordingPreset.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

TEST(CaptureRecordsTest, PresetAndGeometryUseTheirStoredForms) {
  EXPECT_EQ(decodeJson<RecordingPreset>(Json("master")), RecordingPreset::master);
  EXPECT_THROW(decodeJson<RecordingPreset>(Json("low")), DecodingError);

  // The rectangle is stored as an origin pair and a size pair; 1750.5 shows that fractions
  // survive.
  const Json stored = Json::parse(R"({"screenRect":[[0,25],[1440,875]],"videoSize":[2880,1750.5]})");
  const auto g = CaptureGeometry::fromJson(stored);
  EXPECT_EQ(g.screenRect, (CaptureGeometry::Rect{0, 25, 1440, 875}));
  EXPECT_EQ(g.videoSize, (CaptureGeometry::Size{2880, 1750.5}));
  EXPECT_EQ(g.toJson().dump(), stored.dump());

  // In turn: a size with one number, a flat rectangle, and no video size.
  for (const char* bad :
       {R"({"screenRect":[[0,25],[1440]],"videoSize":[1,1]})", R"({"screenRect":[0,25,1440,875],"videoSize":[1,1]})",
        R"({"screenRect":[[0,25],[1440,875]]})"})
    EXPECT_THROW(CaptureGeometry::fromJson(Json::parse(bad)), DecodingError) << bad;
}

}  // namespace
}  // namespace brevanto
