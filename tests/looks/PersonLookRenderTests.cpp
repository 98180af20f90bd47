// The person look over synthetic frames and mattes: the ring's radius by height and
// strength, the outline band just outside the person, the halo kept off the person,
// mono and dim backgrounds, the spotlight over time, stored values beyond range, and
// the spotlight windows made from a take (screenshots in screenshots/person-look).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "looks/PersonLookRender.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using picture::Picture;

// 216 lines is a fifth of 1080, so sizes that follow the height are a fifth of their 1080-line
// values: an outline of 22 becomes 4.4 pixels.
constexpr int W = 320, H = 216;
constexpr double kCx = 160, kCy = 108, kR = 50;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Pixels {
  std::vector<std::uint8_t> rgba;
  // x must lie in 0...319 and y in 0...215, since the offset is computed with the row length W; a
  // buffer of another width cannot be read through this.
  Rgb at(int x, int y) const {
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * W + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

Pixels rendered(const Picture& p, const std::string& screenshot = {}) {
  Pixels out{std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 4)};
  picture::renderRgba8(p, {0, 0, W, H}, out.rgba.data(), W * 4);
  if (!screenshot.empty()) {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "person-look";
    fs::create_directories(folder);
    picture::writePng(out.rgba.data(), W, H, W * 4, folder / (screenshot + ".png"));
  }
  return out;
}

// A disc of person in the middle of the canvas.
Picture discMatte() {
  // White is person. The matte falls from 1 to 0 between radius 49.5 and 50.5, one pixel of soft
  // edge centred on kR.
  return picture::radialGradient({kCx, kCy}, kR - 0.5, kR + 0.5, picture::Color::linear(1, 1, 1),
                                 picture::Color::linear(0, 0, 0))
      .cropped({0, 0, W, H});
}

// Blue on the left, orange on the right.
Picture twoColourFrame() {
  const Picture left = Picture::color(picture::Color::srgb(0.2, 0.5, 0.8)).cropped({0, 0, W / 2.0, H});
  const Picture right = Picture::color(picture::Color::srgb(0.9, 0.5, 0.2)).cropped({W / 2.0, 0, W / 2.0, H});
  return left.composited(right);
}

// A pixel at a distance from the disc's centre, to the left (blue) side.
std::pair<int, int> atDistance(double d) { return {static_cast<int>(kCx - d), static_cast<int>(kCy)}; }

Pixels draw(const PersonLook& look, double atMs = 0, const std::string& screenshot = {}) {
  return rendered(renderPersonLook(twoColourFrame(), look, discMatte(), W, H, atMs), screenshot);
}

// The weights add up to 1, so a grey keeps its own level; the input is encoded 0...255 values.
double luma(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

TEST(PersonLookRender, RingRadiiAndBlurFollowTheHeightWithTheirMinimumsAndCaps) {
  struct Case {
    const char* name;
    PersonLook look;
    double height, longer;
    double outline, glowRadius, glowSigma;
  };
  const double nan = std::nan("");
  // The rows fit outline = 22 x height/1080 x strength, at least 1.5; glow radius = 18 x
  // height/1080, at least 3; sigma = 13 x height/1080 x (1 + 2 x glow). For 2160 lines at 0.5 that
  // gives 22 x 2 x 0.5 = 22, 18 x 2 = 36 and 13 x 2 x 2 = 52. Strengths above 1 count as 1 and NaN
  // as 0. The longer side caps all three, as the last row shows with 8.
  const std::vector<Case> cases = {
      {"1080 lines, outline 1", PersonLook{.outline = 1}, 1080, 1920, 22, 18, 13},
      {"540 lines, outline 0.1", PersonLook{.outline = 0.1}, 540, 960, 1.5, 9, 6.5},
      {"a stored outline of 7 is 1", PersonLook{.outline = 7, .glow = 1}, 1080, 1920, 22, 18, 39},
      {"2160 lines, glow 0.5", PersonLook{.outline = 0.5, .glow = 0.5}, 2160, 3840, 22, 36, 52},
      {"tiny canvas", PersonLook{.outline = 1, .glow = 1}, 10, 12, 1.5, 3, 0.3611111111},
      {"not a number", PersonLook{.outline = nan, .glow = nan}, 1080, 1920, 1.5, 18, 13},
      {"huge height, small longer side", PersonLook{.outline = 1, .glow = 1}, 1e12, 8, 8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PersonLookSizes s = personLookSizes(c.look, c.height, c.longer);
    EXPECT_NEAR(s.outlineRadius, c.outline, 1e-9);
    EXPECT_NEAR(s.glowRadius, c.glowRadius, 1e-9);
    EXPECT_NEAR(s.glowSigma, c.glowSigma, 1e-6);
  }
}

TEST(PersonLookRender, TheOutlineIsABandJustOutsideThePersonAndNothingElseChanges) {
  const Pixels frame = rendered(twoColourFrame());
  // On 216 lines outline 1 is 4.4 pixels wide.
  const Pixels p = draw(PersonLook{.outline = 1, .outlineColor = "#FF0000"}, 0, "outline");
  for (double d : {0.0, 20.0, 47.0, 58.0, 100.0}) {
    SCOPED_TRACE(d);
    const auto [x, y] = atDistance(d);
    EXPECT_EQ(p.at(x, y), frame.at(x, y));
  }
  // The band runs from 50 to 54.4. Truncation puts 51.5 at x = 108 and 53 at x = 107, whose
  // centres are 51.5 and 52.5 from the middle, both well inside; 47 and 58 above fall on either
  // side of it.
  for (double d : {51.5, 53.0}) {
    SCOPED_TRACE(d);
    const auto [x, y] = atDistance(d);
    EXPECT_EQ(p.at(x, y), (Rgb{255, 0, 0}));
  }
  EXPECT_EQ(p.at(0, 0), frame.at(0, 0));
  // Stored beyond range it draws as at full strength; an unreadable colour is white.
  EXPECT_EQ(draw(PersonLook{.outline = 1e9, .outlineColor = "#FF0000"}).rgba, p.rgba);
  const auto [bx, by] = atDistance(52);
  EXPECT_EQ(draw(PersonLook{.outline = 1, .outlineColor = "red"}).at(bx, by), (Rgb{255, 255, 255}));
}

TEST(PersonLookRender, TheHaloShinesOnlyOutsideThePersonWhoKeepsTheirOwnPixels) {
  const Pixels frame = rendered(twoColourFrame());
  const Pixels p = draw(PersonLook{.glow = 1, .glowColor = "#00FF00"}, 0, "glow");
  for (double d : {0.0, 30.0, 45.0}) {
    SCOPED_TRACE(d);
    const auto [x, y] = atDistance(d);
    EXPECT_EQ(p.at(x, y), frame.at(x, y));
  }
  // Just outside the person the halo is green; far away the background is darkened.
  const auto [nx, ny] = atDistance(54);
  EXPECT_GT(p.at(nx, ny).g, frame.at(nx, ny).g + 20);
  // The frame has more blue than green here (204 against 128), so green can only lead because of
  // the halo.
  EXPECT_GT(p.at(nx, ny).g, p.at(nx, ny).b);
  // The corner is about 190 pixels from the centre, too far for a halo with a sigma of 39 / 5 =
  // 7.8, so only the darkening shows.
  EXPECT_LT(luma(p.at(2, 2)), luma(frame.at(2, 2)) - 20);
  EXPECT_EQ(draw(PersonLook{.glow = 50, .glowColor = "#00FF00"}).rgba, p.rgba);
  // The outline goes over the halo.
  const Pixels both = draw(PersonLook{.outline = 1, .outlineColor = "#FF0000", .glow = 1, .glowColor = "#00FF00"}, 0,
                           "outline-over-glow");
  const auto [bx, by] = atDistance(52);
  EXPECT_EQ(both.at(bx, by), (Rgb{255, 0, 0}));
}

// The halo is made on block means of the matte; on a 1080-line frame it stays within
// 12 levels (of 255) of the halo made at full size, which a matte whose extent the
// blocks do not fit takes, and within 4 levels nearly everywhere.
TEST(PersonLookRender, TheHaloMadeOnBlockMeansStaysCloseToTheFullSizeHalo) {
  constexpr int w = 1920, h = 1080;
  const Picture disc = picture::radialGradient({900, 560}, 249.5, 250.5, picture::Color::linear(1, 1, 1),
                                               picture::Color::linear(0, 0, 0))
                           .cropped({0, 0, w, h});
  // The same matte inside the frame, one pixel larger on each side: the extra border holds no
  // person and serves only to give an extent the blocks do not fit.
  const Picture fullSize =
      disc.composited(Picture::color(picture::Color::linear(0, 0, 0)).cropped({-1, -1, w + 2.0, h + 2.0}));
  const Picture frame =
      picture::linearGradient({0, 0}, picture::Color::srgb(0.2, 0.5, 0.8), {w, h}, picture::Color::srgb(0.9, 0.5, 0.2))
          .cropped({0, 0, w, h});
  auto draw8 = [&](const PersonLook& look, const Picture& matte) {
    std::vector<std::uint8_t> out(std::size_t{4} * w * h);
    picture::renderRgba8(renderPersonLook(frame, look, matte, w, h, 0), {0, 0, w, h}, out.data(), w * 4);
    return out;
  };
  // Sigma grows with the strength, so a narrower and a wider halo are both tried: 13 x 1.6 = 20.8
  // and 39 pixels.
  for (const double glow : {0.3, 1.0}) {
    SCOPED_TRACE(glow);
    const PersonLook look{.glow = glow, .glowColor = "#00FF00"};
    const std::vector<std::uint8_t> small = draw8(look, disc), full = draw8(look, fullSize);
    int worst = 0;
    std::size_t over4 = 0;
    for (std::size_t i = 0; i < small.size(); ++i) {
      const int d = std::abs(small[i] - full[i]);
      worst = std::max(worst, d);
      over4 += d > 4;
    }
    EXPECT_LE(worst, 12);
    EXPECT_GT(worst, 0);  // the two ways were taken
    // size() counts bytes, alpha included: 8,294,400 / 200 allows just under 41,472 of them, half
    // a percent.
    EXPECT_LT(over4, small.size() / 200);
  }
}

TEST(PersonLookRender, MonoAndDimTreatOnlyWhatIsBehindThePerson) {
  const Pixels frame = rendered(twoColourFrame());
  const Pixels mono = draw(PersonLook{.background = PersonLook::Background::mono}, 0, "mono");
  const Pixels dim = draw(PersonLook{.background = PersonLook::Background::dim}, 0, "dim");
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {W - 3, H - 3}}) {
    SCOPED_TRACE(fmt::format("{},{}", x, y));
    const Rgb m = mono.at(x, y);
    EXPECT_EQ(m.r, m.g);
    EXPECT_EQ(m.g, m.b);
    const Rgb d = dim.at(x, y), f = frame.at(x, y);
    EXPECT_LT(luma(d), luma(f) - 20);
    EXPECT_LT(std::max({d.r, d.g, d.b}) - std::min({d.r, d.g, d.b}),
              std::max({f.r, f.g, f.b}) - std::min({f.r, f.g, f.b}));
  }
  const auto [x, y] = atDistance(20);
  EXPECT_EQ(mono.at(x, y), frame.at(x, y));
  EXPECT_EQ(dim.at(x, y), frame.at(x, y));
}

TEST(PersonLookRender, TheSpotlightDarkensTheBackgroundAsItFadesInHoldsAndFadesOut) {
  const Pixels frame = rendered(twoColourFrame());
  const PersonLook look{.spotlight = {{1000, 2000}}};
  std::vector<double> lumas;
  // The window is 1000 to 2000 ms and the fades lie outside it: 875 is 125 ms before the start and
  // 2125 is 125 ms after the end, so they match, while 700 and 2300 are beyond both fades.
  for (double t : {700.0, 875.0, 1000.0, 1500.0, 2000.0, 2125.0, 2300.0}) {
    const Pixels p = draw(look, t, t == 1500 ? "spotlight" : "");
    EXPECT_EQ(p.at(static_cast<int>(kCx), static_cast<int>(kCy)),
              frame.at(static_cast<int>(kCx), static_cast<int>(kCy)));
    lumas.push_back(luma(p.at(2, 2)));
  }
  const double full = luma(frame.at(2, 2));
  SCOPED_TRACE(fmt::format("{}", fmt::join(lumas, " ")));
  EXPECT_EQ(lumas[0], full);
  EXPECT_LT(lumas[1], full);
  EXPECT_LT(lumas[2], lumas[1]);
  EXPECT_EQ(lumas[2], lumas[3]);
  EXPECT_EQ(lumas[3], lumas[4]);
  EXPECT_NEAR(lumas[5], lumas[1], 1);
  EXPECT_EQ(lumas[6], full);
}

TEST(PersonLookRender, WithNothingDrawnTheFrameIsTheVeryFrame) {
  const Picture frame = twoColourFrame();
  // Comparing nodes is stricter than comparing pixels: it shows that nothing was added to the
  // picture, even when effectBehind is set alone.
  EXPECT_EQ(renderPersonLook(frame, PersonLook{}, discMatte(), W, H, 0).node(), frame.node());
  EXPECT_EQ(renderPersonLook(frame, PersonLook{.effectBehind = true}, discMatte(), W, H, 0).node(), frame.node());
}

Word word(double from, double to) { return Word{"w", from, to, 1.0, {}}; }

TEST(PersonLookRender, SpotlightWindowsComeFromTheHookAndTheKeyPhrasesSentences) {
  // Three sentences split by long pauses: words 0-2, 3-5, 6-8.
  std::vector<Word> words;
  // Words last 300 ms with gaps of 100 ms; sentence s starts at s x 5000 and ends 1100 ms later,
  // leaving 3900 ms of silence before the next, and that pause is what splits them.
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 3; ++i) words.push_back(word(s * 5000 + i * 400, s * 5000 + i * 400 + 300));
  // Both indices are inclusive: a hook of words 0 to 1 ends with word 1, at 400 + 300 = 700 ms.
  auto phrase = [](int first, int last) { return TakeMoments::Phrase{{first, last}, "p"}; };
  auto moments = [](std::optional<TakeMoments::Phrase> hook, std::vector<TakeMoments::Phrase> phrases = {}) {
    TakeMoments m;
    m.hook = std::move(hook);
    m.keyPhrases = std::move(phrases);
    return m;
  };
  struct Case {
    const char* name;
    TakeMoments moments;
    std::vector<PersonLook::Window> windows;
  };
  // The hook keeps just its own words, while a phrase widens to its whole sentence. So phrases 3
  // and 5 both give 5000 to 6100 and count once, and phrase 0 widens to 0 to 1100, which overlaps
  // the hook at 400 to 1100 and is dropped. In the last case index 9 is past the nine words, so
  // the hook goes and the phrase stays.
  std::vector<Case> cases = {
      {"the hook alone", moments(phrase(0, 1)), {{0, 700}}},
      {"two phrases in one sentence", moments(std::nullopt, {phrase(3, 3), phrase(5, 5)}), {{5000, 6100}}},
      {"a phrase inside the hook is dropped", moments(phrase(1, 2), {phrase(0, 0)}), {{400, 1100}}},
      {"sorted by start", moments(phrase(6, 7), {phrase(0, 0)}), {{0, 1100}, {10000, 10700}}},
      {"a hook past the words is skipped", moments(phrase(7, 9), {phrase(4, 4)}), {{5000, 6100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spotlightWindows(words, c.moments), c.windows);
  }
  // Ten sentences with a phrase each give the eight earliest.
  std::vector<Word> many;
  TakeMoments ten;
  for (int s = 0; s < 10; ++s) {
    many.push_back(word(s * 5000, s * 5000 + 300));
    // Phrases go in from last to first, so taking the first eight as they come would leave 10,000
    // ms as the earliest start; the choice has to go by time, giving starts from 0 to 35,000.
    ten.keyPhrases.push_back(phrase(9 - s, 9 - s));
  }
  const auto w = spotlightWindows(many, ten);
  ASSERT_EQ(w.size(), 8u);
  EXPECT_EQ(w.front().fromMs, 0);
  EXPECT_EQ(w.back().fromMs, 35000);
}

}  // namespace
}  // namespace brevanto
