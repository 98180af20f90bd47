// The freeze-frame callout over a synthetic frame and matte: the placement about
// the bottom centre with its clamped scale, the shadow's blur and offset by height,
// the white stroke only above its threshold, the matte widened like the stroke, and
// the backgrounds made from the frame as filmed (screenshots in screenshots/callout).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "looks/CalloutRender.h"
#include "looks/FrameEffects.h"
#include "looks/PersonLookRender.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using picture::Picture;

constexpr int W = 320, H = 216;
// The person: a block standing on the bottom edge, centred (plane y grows upwards).
constexpr int kLeft = 130, kRight = 190, kTop = 120;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Pixels {
  std::vector<std::uint8_t> rgba;
  // At plane position (x, y), y from the bottom.
  Rgb at(int x, int y) const {
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(H - 1 - y) * W + x) * 4;
    return {p[0], p[1], p[2]};
  }
  bool white(int x, int y) const { return at(x, y) == Rgb{255, 255, 255}; }
  bool black(int x, int y) const { return at(x, y) == Rgb{0, 0, 0}; }
};

Pixels rendered(const Picture& p, const std::string& screenshot = {}) {
  Pixels out{std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 4)};
  picture::renderRgba8(p, {0, 0, W, H}, out.rgba.data(), W * 4);
  if (!screenshot.empty()) {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "callout";
    fs::create_directories(folder);
    picture::writePng(out.rgba.data(), W, H, W * 4, folder / (screenshot + ".png"));
  }
  return out;
}

Picture personMatte() {
  const Picture black = Picture::color(picture::Color::linear(0, 0, 0)).cropped({0, 0, W, H});
  return Picture::color(picture::Color::linear(1, 1, 1)).cropped({kLeft, 0, kRight - kLeft, kTop}).composited(black);
}

// A blue room with a brighter stripe across the top, the person orange.
Picture frame() {
  const Picture room = Picture::color(picture::Color::srgb(0.2, 0.5, 0.8)).cropped({0, 0, W, H});
  const Picture stripe = Picture::color(picture::Color::srgb(0.9, 0.9, 0.3)).cropped({0, 180, W, 20});
  const Picture person = Picture::color(picture::Color::srgb(0.9, 0.5, 0.2)).cropped({kLeft, 0, kRight - kLeft, kTop});
  return person.composited(stripe.composited(room));
}

Callout callout(Callout::Background background, double outline, std::optional<double> scale = std::nullopt,
                std::string color = "#2040FF") {
  Callout c;
  c.background = background;
  c.color = std::move(color);
  c.outline = outline;
  c.scale = scale;
  return c;
}

Pixels draw(const Callout& c, const std::string& screenshot = {}) {
  return rendered(renderCallout(frame(), c, personMatte(), W, H), screenshot);
}
Pixels matte(const Callout& c) { return rendered(calloutMatte(personMatte(), c, W, H)); }

TEST(CalloutRender, ShadowAndMatteWideningFollowTheHeightAndTheOutline) {
  for (const auto& [height, sigma, right, down] :
       std::vector<std::tuple<double, double, double, double>>{{1080, 14, 10, 12}, {2160, 28, 20, 24}}) {
    SCOPED_TRACE(height);
    const CalloutShadow s = calloutShadow(height);
    EXPECT_DOUBLE_EQ(s.sigma, sigma);
    EXPECT_DOUBLE_EQ(s.right, right);
    EXPECT_DOUBLE_EQ(s.down, down);
  }
  struct Case {
    const char* name;
    double outline, width, height, radius;
  };
  for (const Case& c : std::vector<Case>{{"none", 0, 1920, 1080, 0},
                                         {"below the stroke's threshold", 0.0005, 1920, 1080, 1.5},
                                         {"outline 1 at 1080 lines", 1, 1920, 1080, 22},
                                         {"outline 0.5 at 2160 lines", 0.5, 3840, 2160, 22},
                                         {"stored beyond range", 40, 1920, 1080, 22},
                                         {"not a number", std::nan(""), 1920, 1080, 0},
                                         {"never past the canvas", 1, 1, 1, 1}}) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(calloutMatteRadius(callout(Callout::Background::color, c.outline), c.width, c.height), c.radius);
  }
}

TEST(CalloutRender, ThePersonGrowsAndShrinksAboutTheBottomCentreWithinTheScaleRange) {
  // Absent and 1 are the same picture, with no move at all.
  EXPECT_TRUE(calloutPlacement(callout(Callout::Background::color, 0), W).isIdentity());
  EXPECT_TRUE(calloutPlacement(callout(Callout::Background::color, 0, 1.0), W).isIdentity());
  EXPECT_EQ(draw(callout(Callout::Background::color, 0.5)).rgba,
            draw(callout(Callout::Background::color, 0.5, 1.0)).rgba);
  EXPECT_EQ(matte(callout(Callout::Background::color, 0)).rgba, rendered(personMatte()).rgba);

  struct Case {
    double scale, drawn;
  };
  for (const Case& c : std::vector<Case>{{2, 1.4}, {0.2, 0.5}, {1.2, 1.2}}) {
    SCOPED_TRACE(c.scale);
    const Pixels m = matte(callout(Callout::Background::color, 0, c.scale));
    const double half = (kRight - kLeft) / 2.0 * c.drawn, top = kTop * c.drawn;
    const int inL = static_cast<int>(std::ceil(160 - half)) + 1, inR = static_cast<int>(std::floor(160 + half)) - 2;
    const int outL = static_cast<int>(std::floor(160 - half)) - 2, outR = static_cast<int>(std::ceil(160 + half)) + 1;
    // The feet stay on the bottom edge, at the same centre (the lowest row is
    // sampled half off the frame).
    for (int x : {inL, 160, inR}) {
      EXPECT_TRUE(m.white(x, 1)) << x;
      EXPECT_GT(m.at(x, 0).r, 128) << x;
    }
    for (int x : {outL, outR}) EXPECT_TRUE(m.black(x, 1)) << x;
    EXPECT_TRUE(m.white(160, static_cast<int>(top) - 2));
    EXPECT_TRUE(m.black(160, static_cast<int>(top) + 2));
  }
}

TEST(CalloutRender, TheWhiteStrokeShowsOnlyAboveItsThresholdAndTheMatteWidensLikeIt) {
  const Pixels none = draw(callout(Callout::Background::color, 0), "color-no-stroke");
  const Pixels faint = draw(callout(Callout::Background::color, 0.0005));
  EXPECT_EQ(none.rgba, faint.rgba) << "no stroke below the threshold";
  // Beside the person, level with the middle of the block.
  const int y = kTop / 2;
  EXPECT_TRUE(matte(callout(Callout::Background::color, 0)).black(kRight, y));
  EXPECT_TRUE(matte(callout(Callout::Background::color, 0.0005)).white(kRight, y)) << "widened by 1.5";
  EXPECT_TRUE(matte(callout(Callout::Background::color, 0.0005)).black(kRight + 2, y));

  // Outline 1 on 216 lines: 4.4 pixels of white stroke, and the matte as wide.
  const Pixels stroked = draw(callout(Callout::Background::color, 1, std::nullopt, "#2040FF"), "color-stroke");
  const Pixels wide = matte(callout(Callout::Background::color, 1));
  for (int x : {kRight, kRight + 3, kLeft - 4}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(stroked.white(x, y));
    EXPECT_TRUE(wide.white(x, y));
  }
  for (int x : {kRight + 6, kLeft - 7}) {
    SCOPED_TRACE(x);
    EXPECT_FALSE(stroked.white(x, y));
    EXPECT_TRUE(wide.black(x, y));
  }
  // The person keeps their own pixels; the callout's colour never colours the stroke.
  EXPECT_EQ(stroked.at(160, 60), rendered(frame()).at(160, 60));
}

TEST(CalloutRender, BackgroundsAreTheColourOrTheFrameAsFilmedWithADropShadow) {
  const Pixels plain = rendered(frame());
  const Pixels blue = draw(callout(Callout::Background::color, 0, std::nullopt, "#2040FF"));
  EXPECT_EQ(blue.at(5, H - 5), (Rgb{0x20, 0x40, 0xFF}));
  const Pixels yellow = draw(callout(Callout::Background::color, 0, std::nullopt, "yellowish"));
  EXPECT_EQ(yellow.at(5, H - 5), (Rgb{255, 214, 10}));
  // The shadow falls right of the person and is black at 45 percent at most.
  // (On 216 lines it is blurred by 2.8 and moved 2 right and 2.4 down.)
  const Rgb shade = blue.at(kRight, kTop / 2), open = blue.at(W - 5, kTop / 2);
  EXPECT_EQ(open, (Rgb{0x20, 0x40, 0xFF}));
  EXPECT_LT(shade.b, open.b - 30);
  EXPECT_GE(shade.b, 190) << "45 percent of the light taken at most";
  EXPECT_EQ(blue.at(kLeft - 12, kTop / 2), open) << "nothing to the left";

  const Pixels noirFrame = rendered(noir(frame()));
  FrameEffectLook print;
  print.kind = FrameEffectLook::Kind::halftone;
  print.amount = 1;
  const Pixels printed = rendered(renderFrameEffect(frame(), print, W, H));
  for (double scale : {0.5, 1.4}) {
    SCOPED_TRACE(scale);
    const Pixels mono = draw(callout(Callout::Background::mono, 1, scale), scale == 1.4 ? "mono-1.4" : "");
    const Pixels dots = draw(callout(Callout::Background::halftone, 1, scale), scale == 0.5 ? "halftone-0.5" : "");
    // Well away from the person and the shadow, the background is the frame's own.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, H - 5}, {W - 5, H - 20}, {20, 190}}) {
      SCOPED_TRACE(fmt::format("{},{}", x, y));
      EXPECT_EQ(mono.at(x, y), noirFrame.at(x, y));
      EXPECT_EQ(dots.at(x, y), printed.at(x, y));
    }
    EXPECT_NE(mono.at(5, H - 5), plain.at(5, H - 5));
  }
}

}  // namespace
}  // namespace brevanto
