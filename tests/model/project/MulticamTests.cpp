#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/project/Multicam.h"

namespace brevanto {
namespace {

TEST(Multicam, ANewRecordHasNoCutsNoColoursAndEmptyOffsets) {
  const Multicam fresh;
  EXPECT_TRUE(fresh.switches.empty());
  EXPECT_TRUE(fresh.color.empty());
  ASSERT_TRUE(fresh.offsets);
  EXPECT_TRUE(fresh.offsets->empty());
  EXPECT_EQ(fresh.toJson(), parseJson(R"({"switches": [], "color": {}, "offsets": {}})"));
}

TEST(Multicam, ReadsAndWritesItsJsonForm) {
  const std::string text = R"({"switches": [{"sourceMs": 0, "camera": "camera.mov"},
      {"sourceMs": 1500.5, "camera": "camera-2.mov", "partner": "camera.mov", "pair": "inset"}],
      "color": {"camera-2.mov": {"red": 1.1, "green": 1, "blue": 0.9}},
      "offsets": {"camera-2.mov": -250}})";
  const auto m = decodeJson<Multicam>(parseJson(text));
  ASSERT_EQ(m.switches.size(), 2u);
  EXPECT_FALSE(m.switches[0].partner || m.switches[0].pair);
  EXPECT_EQ(m.switches[1], (Multicam::Switch{1500.5, "camera-2.mov", "camera.mov", Multicam::Pair::inset}));
  EXPECT_EQ(m.color.at("camera-2.mov"), (Multicam::ColorFix{1.1, 1, 0.9}));
  EXPECT_EQ(m.offsets, (std::map<std::string, double>{{"camera-2.mov", -250}}));
  EXPECT_EQ(m.toJson(), parseJson(text));
}

TEST(Multicam, MissingOffsetsStayAbsentAndDifferFromEmpty) {
  const auto absent = decodeJson<Multicam>(parseJson(R"({"switches": [], "color": {}})"));
  EXPECT_FALSE(absent.offsets);
  EXPECT_FALSE(absent.toJson().contains("offsets"));
  EXPECT_NE(absent, Multicam{});
}

TEST(Multicam, RefusesMissingKeysWrongTypesAndUnknownPairs) {
  const std::vector<std::string> bad = {
      R"({"color": {}})",
      R"({"switches": []})",
      R"({"switches": [], "color": []})",
      R"({"switches": [{"camera": "camera.mov"}], "color": {}})",
      R"({"switches": [{"sourceMs": 0}], "color": {}})",
      R"({"switches": [{"sourceMs": 0, "camera": "c", "partner": "d", "pair": "overlap"}], "color": {}})",
      R"({"switches": [], "color": {"c": {"red": 1, "green": 1}}})",
      R"({"switches": [], "color": {}, "offsets": {"c": "late"}})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeJson<Multicam>(parseJson(text)), DecodingError);
  }
}

}  // namespace
}  // namespace brevanto
