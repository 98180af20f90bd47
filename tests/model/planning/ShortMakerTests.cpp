#include <gtest/gtest.h>

#include "model/planning/ShortMaker.h"

namespace brevanto {
namespace {

Manifest::CameraInfo camera(std::string file, std::int64_t width, std::int64_t height, bool main = false,
                            bool deskView = false) {
  Manifest::CameraInfo c;
  c.file = std::move(file);
  c.name = "Camera " + c.file;
  c.size = {width, height};
  c.isMain = main;
  c.isDeskView = deskView;
  return c;
}

TEST(ShortMakerTest, TheUprightCameraIsTheMainOneElseTheFirst) {
  struct Case {
    const char* name;
    std::vector<Manifest::CameraInfo> cameras;
    std::optional<std::string> upright;
  } cases[] = {
      {"no cameras", {}, std::nullopt},
      {"landscape only", {camera("a.mov", 1920, 1080, true)}, std::nullopt},
      {"square is not upright", {camera("a.mov", 1080, 1080)}, std::nullopt},
      {"an upright desk view does not count", {camera("desk.mov", 1080, 1920, true, true)}, std::nullopt},
      {"the first upright one",
       {camera("wide.mov", 1920, 1080), camera("p1.mov", 1080, 1920), camera("p2.mov", 720, 1280)},
       "p1.mov"},
      {"the main upright one before an earlier one",
       {camera("p1.mov", 1080, 1920), camera("wide.mov", 1920, 1080, true), camera("p2.mov", 720, 1280, true)},
       "p2.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortMaker::uprightCamera(c.cameras), c.upright);
  }
}

}  // namespace
}  // namespace brevanto
