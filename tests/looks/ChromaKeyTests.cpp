// Keying cubes: what survives a key at the band's edge, the fade, the hue wrap,
// the colours never keyed, the spill cube's cells, the bounded cache; and a green
// screen keyed through the compositor's camera picture (screenshot in
// screenshots/mattes).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <vector>

#include "looks/ChromaKey.h"
#include "looks/PersonMatte.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {
namespace {

ChromaKey keyOf(ChromaKey::Screen s, double tolerance, double softness) { return ChromaKey{s, tolerance, softness}; }
constexpr auto kGreen = ChromaKey::Screen::green;
constexpr auto kBlue = ChromaKey::Screen::blue;

// Each case expects the share of a colour that stays: 0 inside the band, 1 past the fade, and
// between them a straight climb with the degrees beyond the band. Pure blue lies 15 degrees from
// the blue key; at tolerance 0.24 the band ends at 14.4, so 0.6 of the 12 fading degrees are used
// and 0.05 survives.
TEST(ChromaKey, WhatSurvivesAKey) {
  struct Case {
    const char* name;
    ChromaKey key;
    double r, g, b;
    double survives;
  };
  // The dark and grey cases take a wide band of 54 degrees, so their hue cannot be what keeps
  // them: (0, 0.12, 0) has the green key's own hue of 120 and still survives whole.
  const std::vector<Case> cases = {
      {"pure green, no band", keyOf(kGreen, 0, 0.4), 0, 1, 0, 0},
      {"pure blue is 15 degrees from the blue key", keyOf(kBlue, 0.24, 0.4), 0, 0, 1, 0.6 / 12},
      {"pure blue inside a band of 15", keyOf(kBlue, 0.25, 0.4), 0, 0, 1, 0},
      {"black", keyOf(kGreen, 0.9, 0.4), 0, 0, 0, 1},
      {"near black (value 0.12)", keyOf(kGreen, 0.9, 0.4), 0, 0.12, 0, 1},
      {"grey", keyOf(kGreen, 0.9, 0.4), 0.5, 0.5, 0.5, 1},
      {"white", keyOf(kGreen, 0.9, 0.4), 1, 1, 1, 1},
      // Hue 150: 30 degrees from green.
      {"at the band's edge", keyOf(kGreen, 0.5, 0.4), 0, 1, 0.5, 0},
      {"just beyond it", keyOf(kGreen, 0.49, 0.4), 0, 1, 0.5, 0.6 / 12},
      {"softness 0 fades over one degree", keyOf(kGreen, 0.49, 0), 0, 1, 0.5, 0.6},
      {"past the fade", keyOf(kGreen, 0.1, 0.4), 0, 1, 0.5, 1},
      // Hue 350 is 130 degrees from green, not 230.
      {"hue wraps, inside", keyOf(kGreen, 130.0 / 60, 0.4), 1, 0, 1.0 / 6, 0},
      {"hue wraps, in the fade", keyOf(kGreen, 2.1, 0.4), 1, 0, 1.0 / 6, 4.0 / 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.key.survives(c.r, c.g, c.b), c.survives, 1e-9);
  }
}

TEST(ChromaKey, TheCubesHoldTheMatteAndTheSpillCellByCell) {
  // The cache belongs to the process, not to one test, so it is emptied first and the cubes read
  // below are built here.
  clearChromaKeyCache();
  // Red runs fastest, then green, then blue, with three floats to a cell: cell (10, 40, 20) starts
  // at 3 * (10 + 1920 + 46080) = 144030.
  auto cell = [](const picture::ColorCube& cube, int i, int j, int k) {
    const std::size_t at = 3 * (static_cast<std::size_t>(i) + 48 * j + 48 * 48 * k);
    return std::array<float, 3>{cube.rgb[at], cube.rgb[at + 1], cube.rgb[at + 2]};
  };
  const auto green = chromaKeyCubes(keyOf(kGreen, 0.45, 0.4));
  ASSERT_EQ(green.spill->size, 48);
  ASSERT_EQ(green.spill->rgb.size(), 3 * kChromaKeyCells);
  // The green key's spill cube holds green down to the larger of red and blue: 40 falls to 20
  // here. In the next cell green 20 is already below red 40, so nothing changes.
  EXPECT_EQ(cell(*green.spill, 10, 40, 20), (std::array<float, 3>{10 / 47.f, 20 / 47.f, 20 / 47.f}));
  EXPECT_EQ(cell(*green.spill, 40, 20, 10), (std::array<float, 3>{40 / 47.f, 20 / 47.f, 10 / 47.f}));
  // The matte is grey, the same share in all three channels. Pure green is keyed out; pure red is
  // 120 degrees away, far past a band of 27 and its fade of 12.
  EXPECT_EQ(cell(*green.matte, 0, 47, 0), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(cell(*green.matte, 47, 0, 0), (std::array<float, 3>{1, 1, 1}));
  const auto blue = chromaKeyCubes(keyOf(kBlue, 0.45, 0.4));
  // With a blue key the limit applies to blue instead. The cell that the green key changed stays
  // as it is, since blue 20 is below green 40; in the next one blue falls from 40 to 10.
  EXPECT_EQ(cell(*blue.spill, 10, 40, 20), (std::array<float, 3>{10 / 47.f, 40 / 47.f, 20 / 47.f}));
  EXPECT_EQ(cell(*blue.spill, 10, 5, 40), (std::array<float, 3>{10 / 47.f, 5 / 47.f, 10 / 47.f}));
  // The grid value of index n is n / 47.
  const ChromaKey k = keyOf(kGreen, 0.3, 0.2);
  const auto cubes = chromaKeyCubes(k);
  // The band is 18 degrees here, and the three cells lie about 20, 26 and 60 degrees from green.
  // All are outside the band, so a matte that was merely black could not pass.
  for (const auto& [i, j, m] : std::vector<std::array<int, 3>>{{3, 30, 12}, {20, 40, 5}, {47, 47, 0}}) {
    SCOPED_TRACE(fmt::format("{},{},{}", i, j, m));
    EXPECT_FLOAT_EQ(cell(*cubes.matte, i, j, m)[0], static_cast<float>(k.survives(i / 47.0, j / 47.0, m / 47.0)));
  }
}

// The filter is the cube looked up with sRGB-encoded values, as the engine's own
// cube filter does, at the precision of 8-bit pixels.
TEST(ChromaKey, TheFilterLooksTheCubeUpAsTheEnginesCubeFilterDoes) {
  // The gradient gives 256 different colours in one row. It is laid over black and cropped to
  // whole pixels, so both filters read the same input.
  const picture::Picture colours =
      picture::linearGradient({0, 0}, picture::Color::srgb(0, 1, 0.2), {255, 0}, picture::Color::srgb(1, 0.1, 0.9))
          .composited(picture::Picture::color(picture::Color::srgb(0, 0, 0)))
          .cropped({0, 0, 256, 4});
  for (const ChromaKey::Screen screen : {kGreen, kBlue}) {
    const auto cubes = chromaKeyCubes(keyOf(screen, 0.3, 0.4));
    for (const auto& cube : {cubes.matte, cubes.spill}) {
      const picture::Raster ours = picture::render(chromaKeyFilter(colours, cube), {0, 0, 256, 4});
      const picture::Raster engine = picture::render(picture::colorCube(colours, cube), {0, 0, 256, 4});
      for (int x = 0; x < 256; ++x) {
        SCOPED_TRACE(x);
        const picture::Color a = ours.pixel(x, 1), b = engine.pixel(x, 1);
        // Rendered pixels are linear, so both sides are encoded again before comparing; 0.01 is
        // then about two and a half steps of 8 bits.
        EXPECT_NEAR(picture::linearToSrgb(a.r), picture::linearToSrgb(b.r), 0.01);
        EXPECT_NEAR(picture::linearToSrgb(a.g), picture::linearToSrgb(b.g), 0.01);
        EXPECT_NEAR(picture::linearToSrgb(a.b), picture::linearToSrgb(b.b), 0.01);
      }
    }
  }
}

TEST(ChromaKey, TheCacheKeepsNineKeysAndATenthStartsItAfresh) {
  clearChromaKeyCache();
  const auto a = chromaKeyCubes(keyOf(kGreen, 0.45, 0.4));
  EXPECT_EQ(chromaKeyCubes(keyOf(kGreen, 0.45, 0.4)).matte, a.matte);  // the same cubes, not rebuilt
  // Softness is part of what the cache looks up by. The first check shows that a second cube was
  // made, the next that its contents differ too.
  const auto softer = chromaKeyCubes(keyOf(kGreen, 0.45, 0.5));
  EXPECT_NE(softer.matte, a.matte);
  EXPECT_NE(softer.matte->rgb, a.matte->rgb);
  EXPECT_EQ(cachedChromaKeys(), 2u);
  // Seven blue keys, with tolerances 0.2 to 0.8, join the two green ones and make nine. The next
  // new key empties the cache before it is stored, which leaves one.
  for (int i = 2; i < 9; ++i) chromaKeyCubes(keyOf(kBlue, 0.1 * i, 0.4));
  EXPECT_EQ(cachedChromaKeys(), 9u);
  chromaKeyCubes(keyOf(kBlue, 0.95, 0.4));
  EXPECT_EQ(cachedChromaKeys(), 1u);
  EXPECT_NE(chromaKeyCubes(keyOf(kGreen, 0.45, 0.4)).matte, a.matte);  // rebuilt after the cache emptied
}

TEST(ChromaKey, RecordsReadOnlyWithAllThreeKeys) {
  EXPECT_EQ(ChromaKey::fromJson({{"screen", "blue"}, {"tolerance", 0.3}, {"softness", 0.2}}), keyOf(kBlue, 0.3, 0.2));
  // A missing softness, an unknown screen and a number written as text each refuse the whole
  // record; no default is filled in.
  EXPECT_FALSE(ChromaKey::fromJson({{"screen", "blue"}, {"tolerance", 0.3}}));
  EXPECT_FALSE(ChromaKey::fromJson({{"screen", "red"}, {"tolerance", 0.3}, {"softness", 0.2}}));
  EXPECT_FALSE(ChromaKey::fromJson({{"screen", "green"}, {"tolerance", "0.3"}, {"softness", 0.2}}));
  EXPECT_EQ(ChromaKey::fromJson(keyOf(kGreen, 0.45, 0.4).toJson()), keyOf(kGreen, 0.45, 0.4));
}

// A person-coloured figure on a green screen: the matte keeps the figure, the
// screen turns into the background, and the green fringe loses its spill.
TEST(ChromaKey, AGreenScreenIsKeyedOutBehindTheFigure) {
  const double W = 320, H = 180;
  const picture::Picture screen = picture::Picture::color(picture::Color::srgb(0.15, 0.75, 0.25)).cropped({0, 0, W, H});
  const picture::Picture figure =
      picture::roundedRectangle({110, 0, 100, 140}, 40, picture::Color::srgb(0.85, 0.6, 0.5));
  // The figure's rim catches the screen's light.
  const picture::Picture rim = picture::roundedRectangle({106, 0, 108, 144}, 42, picture::Color::srgb(0.6, 0.8, 0.5));
  const picture::Picture frame = figure.composited(rim.composited(screen)).cropped({0, 0, W, H});
  const ChromaKey key = keyOf(kGreen, 0.45, 0.4);
  const auto cubes = chromaKeyCubes(key);
  // Matte and spill cubes both read the same untouched frame. Keying the despilled picture instead
  // would fail, because its green no longer stands out for the matte to find.
  const picture::Picture matte = chromaKeyFilter(frame, cubes.matte);
  const picture::Picture despilled = chromaKeyFilter(frame, cubes.spill);
  CameraBackground purple;
  purple.value = CameraBackground::Colour{0.4, 0.1, 0.6};
  const picture::Picture out = applyCameraBackground(purple, despilled, matte);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(W * H * 4));
  picture::renderRgba8(out, {0, 0, static_cast<int>(W), static_cast<int>(H)}, px.data(), static_cast<int>(W) * 4);
  const std::filesystem::path folder = std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "mattes";
  std::filesystem::create_directories(folder);
  picture::writePng(px.data(), static_cast<int>(W), static_cast<int>(H), static_cast<int>(W) * 4,
                    folder / "green-screen.png");
  auto at = [&](int x, int y) {  // top-left origin
    const std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * static_cast<int>(W) + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // One step of 8 bits is allowed for rounding: 0.1 * 255 is 25.5 and 0.5 * 255 is 127.5, which
  // may go either way.
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) <= 1 && std::abs(a[1] - b[1]) <= 1 && std::abs(a[2] - b[2]) <= 1;
  };
  EXPECT_TRUE(near(at(20, 20), {102, 26, 153}));     // the screen: the new background
  EXPECT_TRUE(near(at(160, 120), {217, 153, 128}));  // the figure, untouched
  const auto fringe = at(108, 170);
  EXPECT_LE(fringe[1], std::max(fringe[0], fringe[2]));  // no green cast left
}

}  // namespace
}  // namespace brevanto
