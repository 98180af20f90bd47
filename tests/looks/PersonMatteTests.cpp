// The matte's hardening curve and its radii by picture height, the background's
// blur radius, `none` leaving the very frame, an all-background frame under the
// blur staying finite, the stored forms of the background, and a segmentation
// network file that is not one being refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/Error.h"
#include "looks/PersonMatte.h"
#include "picture/Filters.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

TEST(PersonMatte, TheHardeningCurveAndTheRadiiFollowTheHeight) {
  for (const auto& [in, out] : std::vector<std::pair<float, float>>{
           {0, 0}, {0.35f, 0}, {0.5f, 0.5f}, {0.65f, 1}, {1, 1}, {0.2f, 0}, {0.9f, 1}}) {
    SCOPED_TRACE(in);
    EXPECT_NEAR(hardenedMaskValue(in), out, 1e-6);
  }
  EXPECT_LT(hardenedMaskValue(0.45f), 0.5f);
  EXPECT_EQ(matteShrinkRadius(1080), 2);
  EXPECT_EQ(matteShrinkRadius(360), 1);
  EXPECT_EQ(backgroundBlurRadius(1080), 36);
  EXPECT_EQ(backgroundBlurRadius(200), 8);
}

TEST(PersonMatte, NoneIsTheVeryFrameAndBlurBehindNoPersonStaysFinite) {
  const picture::Picture frame = picture::Picture::color(picture::Color::srgb(0.2, 0.4, 0.6)).cropped({0, 0, 64, 48});
  const picture::Picture black = picture::Picture::color(picture::Color::linear(0, 0, 0)).cropped({0, 0, 64, 48});
  EXPECT_EQ(applyCameraBackground(CameraBackground{}, frame, black).node(), frame.node());
  CameraBackground blur;
  blur.value = CameraBackground::Blur{};
  const picture::Raster out = picture::render(applyCameraBackground(blur, frame, black), {0, 0, 64, 48});
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_TRUE(std::isfinite(out.pixel(x, y).r)) << x << "," << y;
  EXPECT_NEAR(out.pixel(32, 24).b, picture::srgbToLinear(0.6f), 0.01);
}

TEST(PersonMatte, StoredBackgroundsReadAsTheirCases) {
  EXPECT_TRUE(CameraBackground::forgiving(Json{{"none", Json::object()}}).isNone());
  EXPECT_TRUE(std::holds_alternative<CameraBackground::Blur>(CameraBackground::forgiving("blur").value));
  const auto g = CameraBackground::forgiving({{"gradient", {{"_0", "sea"}}}});
  ASSERT_TRUE(std::holds_alternative<CameraBackground::Gradient>(g.value));
  EXPECT_EQ(std::get<CameraBackground::Gradient>(g.value).preset, GradientPreset::sea);
  EXPECT_TRUE(CameraBackground::forgiving({{"gradient", {{"_0", "nowhere"}}}}).isNone());
  EXPECT_TRUE(CameraBackground::forgiving({{"color", 3}}).isNone());
  const auto i = CameraBackground::forgiving({{"image", {{"path", "/a.png"}}}});
  ASSERT_TRUE(std::holds_alternative<CameraBackground::Image>(i.value));
}

TEST(PersonMatte, ANetworkFileThatIsNotOneIsRefused) {
  testing::ScratchFolder folder;
  EXPECT_THROW(DnnPersonSegmenter{folder.path()}, Error);
  std::ofstream(folder / DnnPersonSegmenter::kSquareFile) << "not a network";
  std::ofstream(folder / DnnPersonSegmenter::kWideFile) << "not a network";
  EXPECT_THROW(DnnPersonSegmenter{folder.path()}, Error);
}

}  // namespace
}  // namespace brevanto
