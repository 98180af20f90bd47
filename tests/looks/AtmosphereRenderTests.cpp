// The atmosphere over a synthetic room: fog and focus pulls only where nothing is
// near, the light rising from behind the person in the tint, and the blurs doubling
// at 2160 lines (screenshots in screenshots/atmosphere).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "looks/AtmosphereRender.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using picture::Picture;

constexpr int W = 320, H = 216;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Pixels {
  std::vector<std::uint8_t> rgba;
  Rgb at(int x, int y) const {  // top-left origin
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * W + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

Pixels rendered(const Picture& p, const std::string& screenshot = {}) {
  Pixels out{std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 4)};
  picture::renderRgba8(p, {0, 0, W, H}, out.rgba.data(), W * 4);
  if (!screenshot.empty()) {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "atmosphere";
    fs::create_directories(folder);
    picture::writePng(out.rgba.data(), W, H, W * 4, folder / (screenshot + ".png"));
  }
  return out;
}

Picture white(const picture::Rect& r) { return Picture::color(picture::Color::linear(1, 1, 1)).cropped(r); }
Picture black() { return Picture::color(picture::Color::linear(0, 0, 0)).cropped({0, 0, W, H}); }

// Vertical stripes of 8 pixels, dark and light: a blur shows as grey.
Picture room() {
  Picture p = Picture::color(picture::Color::srgb(0.1, 0.1, 0.1)).cropped({0, 0, W, H});
  for (int x = 0; x < W; x += 16)
    p = Picture::color(picture::Color::srgb(0.9, 0.9, 0.9)).cropped({double(x), 0, 8, H}).composited(p);
  return p;
}

// The person is the middle third, lower half (engine coordinates: y up); near is the
// person and a box on the left.
const picture::Rect kPerson{W / 3.0, 0, W / 3.0, H / 2.0};
Picture personMatte() { return white(kPerson).composited(black()); }
Picture nearMatte() { return white({8, 8, 48, 48}).composited(personMatte()); }

Pixels draw(const Atmosphere& a, double atMs, const std::string& screenshot = {}) {
  return rendered(renderAtmosphere(room(), a, nearMatte(), personMatte(), W, H, atMs), screenshot);
}

int contrast(const Pixels& p, int y, int x0, int x1) {
  int c = 0;
  for (int x = x0 + 1; x < x1; ++x) c += std::abs(p.at(x, y).r - p.at(x - 1, y).r);
  return c;
}

TEST(AtmosphereRender, FogAndPullsKeepOffWhatIsNear) {
  const Pixels plain = rendered(room());
  const Pixels fog = draw(Atmosphere{.fog = 1, .light = 0, .color = "#FF8000", .pulls = std::nullopt}, 0, "fog");
  const Pixels pull =
      draw(Atmosphere{.fog = 0, .light = 0, .color = "#FF8000", .pulls = std::vector<PersonLook::Window>{{0, 1000}}},
           500, "pull");
  // Top-left origin: the near box spans rows 160-207 and columns 8-55, the person
  // columns 107-212 of rows 108-215.
  for (const Pixels* p : {&fog, &pull}) {
    EXPECT_EQ(contrast(*p, 180, 12, 52), contrast(plain, 180, 12, 52)) << "the near box stays sharp";
    EXPECT_EQ(contrast(*p, 190, 115, 205), contrast(plain, 190, 115, 205)) << "the person stays sharp";
    EXPECT_LT(contrast(*p, 40, 100, 300) * 2, contrast(plain, 40, 100, 300)) << "the room is soft";
  }
  // The fog leans to the tint; the pull alone adds no colour.
  const Rgb f = fog.at(250, 40);
  EXPECT_GT(f.r, f.b + 30);
  const Rgb q = pull.at(250, 40);
  EXPECT_NEAR(q.r, q.b, 2);
}

TEST(AtmosphereRender, TheLightRisesFromBehindThePersonInTheTint) {
  const Pixels plain = rendered(room());
  const Pixels lit = draw(Atmosphere{.fog = 0, .light = 1, .color = "#00FF00", .pulls = std::nullopt}, 0, "light");
  // Above her head, just over the top of the matte, the room turns green.
  const Rgb above = lit.at(160, 100), was = plain.at(160, 100);
  EXPECT_GT(above.g, was.g);
  EXPECT_EQ(above.r, was.r);
  // On her the picture is her own, and light 0 adds nothing whatever the colour.
  EXPECT_EQ(lit.at(160, 180), plain.at(160, 180));
  EXPECT_EQ(draw(Atmosphere{.fog = 0, .light = 0, .color = "#00FF00", .pulls = std::nullopt}, 0).rgba, plain.rgba);
  // Stored beyond range it draws as at full strength.
  EXPECT_EQ(draw(Atmosphere{.fog = 0, .light = 40, .color = "#00FF00", .pulls = std::nullopt}, 0).rgba, lit.rgba);
}

// The one-pass mix works out what is far itself, two pixels a step, and draws the
// reduced-size layers back up inside its loop: the pixels must be those of the engine's
// own inversion, masked blends and addition over each layer drawn back up on its own,
// on a canvas where every layer is made small (the haze and pull at half, the glow at a
// quarter, lifted 15 rows).
TEST(AtmosphereRender, TheFusedMixDrawsTheSamePixelsAsTheLayersDrawnOnTheirOwn) {
  constexpr int w = 960;
  // At 540 lines the light is lifted 15 rows; at 500 by part of a row, which the mix
  // leaves to a moved picture drawn back up on its own.
  for (const int h : {540, 500}) {
    const picture::Rect c{0, 0, w, double(h)};
    const Picture canvas = picture::randomNoise().cropped(c);
    // A soft-edged person low in the middle, and a half-covered band as near as well, so
    // what is far takes every value between 0 and 1.
    const Picture person = picture::roundedRectangle({300, -40, 360, 300}, 120, picture::Color::linear(1, 1, 1))
                               .composited(Picture::color(picture::Color::linear(0, 0, 0)).cropped(c));
    const Picture near = picture::linearGradient({0, 400}, picture::Color::linear(0, 0, 0, 0), {0, 540},
                                                 picture::Color::linear(0.7, 0.7, 0.7, 0.7))
                             .cropped(c)
                             .composited(person);
    const std::vector<std::pair<std::string, Atmosphere>> cases = {
        {"fog", {.fog = 1, .light = 0, .color = "#FF8000", .pulls = std::nullopt}},
        {"pull", {.fog = 0, .light = 0, .color = "#FF8000", .pulls = std::vector<PersonLook::Window>{{0, 1000}}}},
        {"light", {.fog = 0, .light = 0.8, .color = "#20C0FF", .pulls = std::nullopt}},
        {"all", {.fog = 0.7, .light = 1, .color = "#FF8000", .pulls = std::vector<PersonLook::Window>{{0, 1000}}}},
    };
    for (const auto& [name, a] : cases) {
      SCOPED_TRACE(name);
      // Rows of an odd number of pixels: the pairs and the last pixel alone.
      const picture::IRect region{1, 0, w - 1, h};
      const picture::Raster fused = picture::render(renderAtmosphere(canvas, a, near, person, w, h, 500), region);
      const picture::Raster apart =
          picture::render(renderAtmosphereUnfused(canvas, a, near, person, w, h, 500), region);
      int differing = 0;
      float largest = 0;
      for (int y = 0; y < h; ++y)
        for (int i = 0; i < 4 * region.width; ++i) {
          const float d = std::abs(fused.row(y)[i] - apart.row(y)[i]);
          differing += d > 0;
          largest = std::max(largest, d);
        }
      EXPECT_EQ(differing, 0) << h << " lines, largest difference " << largest;
    }
  }
}

TEST(AtmosphereRender, BlursAndTheLiftDoubleAt2160LinesAndStayWithinTheCanvas) {
  const Atmosphere a{.fog = 0.5, .light = 1, .color = "#FFFFFF", .pulls = std::nullopt};
  const AtmosphereSizes hd = atmosphereSizes(a, 0.5, 1080, 1920), uhd = atmosphereSizes(a, 0.5, 2160, 3840);
  EXPECT_DOUBLE_EQ(hd.fogSigma, 7);
  EXPECT_DOUBLE_EQ(hd.pullSigma, 11);
  EXPECT_DOUBLE_EQ(hd.glowSigma, 60);
  EXPECT_DOUBLE_EQ(hd.glowLift, 30);
  EXPECT_DOUBLE_EQ(uhd.fogSigma, 2 * hd.fogSigma);
  EXPECT_DOUBLE_EQ(uhd.pullSigma, 2 * hd.pullSigma);
  EXPECT_DOUBLE_EQ(uhd.glowSigma, 2 * hd.glowSigma);
  EXPECT_DOUBLE_EQ(uhd.glowLift, 2 * hd.glowLift);
  const AtmosphereSizes huge =
      atmosphereSizes(Atmosphere{.fog = 1e9, .light = 1, .color = "", .pulls = std::nullopt}, 1e9, 1e9, 640);
  EXPECT_DOUBLE_EQ(huge.fogSigma, 640);
  EXPECT_DOUBLE_EQ(huge.glowSigma, 640);
}

}  // namespace
}  // namespace brevanto
