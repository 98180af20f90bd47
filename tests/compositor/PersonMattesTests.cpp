// The compositor's person mattes: caching per frame time, per held-frame key and per
// camera buffer, when a segmentation sequence starts afresh, the keyed path; and,
// with the installed network on the astronaut photograph, the camera backgrounds
// and the facecam cut-out (screenshots in screenshots/mattes).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <QImage>

#include "compositor/FrameStages.h"
#include "foundation/Json.h"
#include "looks/ChromaKey.h"
#include "looks/PersonMatte.h"
#include "model/looks/PersonLook.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"
#include "picture/qt/PictureFiles.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Person wherever the red channel is above half; counts its sequences and frames.
class RedSegmenter : public PersonSegmenter {
 public:
  // The counts live in the segmenter, not in its sequences, so they run on when a sequence is
  // replaced. The tests read them to tell a kept matte from a newly made one: a matte with no rise
  // in frames came from a cache.
  int sequences = 0, frames = 0;
  // One entry per started sequence, in order, so back() is the quality of the latest one.
  std::vector<SegmentationQuality> qualities;
  // Holds a plain reference to the segmenter that made it and writes to its counter, so a sequence
  // must not be used after that segmenter is gone.
  class Sequence : public SegmentationSequence {
   public:
    Sequence(RedSegmenter& owner, SegmentationQuality q) : owner_(owner), q_(q) {}
    SegmentationQuality quality() const override { return q_; }
    // The mask has the size of the picture handed in, one value per pixel, top row first. It reads
    // only the first byte of each pixel and cuts hard: 127 gives 0 and 128 gives 1. With no soft
    // values in between, the tests on flat colours can expect exactly 0 or 255.
    std::optional<GreyMask> segment(const RgbaView& p) override {
      ++owner_.frames;
      // The width is widened before multiplying, so the product is not computed in int. Below, the
      // source row starts at y * bytesPerRow, which allows for padded rows, while the mask itself
      // has none.
      GreyMask m{p.width, p.height, std::vector<float>(static_cast<std::size_t>(p.width) * p.height)};
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
          m.values[static_cast<std::size_t>(y) * p.width + x] = p.pixels[y * p.bytesPerRow + 4 * x] > 127 ? 1.f : 0.f;
      return m;
    }

   private:
    RedSegmenter& owner_;
    SegmentationQuality q_;
  };
  std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality q) override {
    ++sequences;
    qualities.push_back(q);
    return std::make_unique<Sequence>(*this, q);
  }
};

// Channels are 0 to 255 but held as int, so that differences between two colours can go negative
// without wrapping round.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A frame whose left half is one colour and the right half another.
CameraFrame halves(int w, int h, Rgb left, Rgb right) {
  // Every call allocates its own pixels, so two frames of equal colours are still two different
  // buffers. The tests of the per-buffer cache depend on this.
  auto px = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With w = 32 the columns 0 to 15 are left and 16 to 31 right; the tests probe well away
      // from that seam.
      const Rgb c = x < w / 2 ? left : right;
      std::uint8_t* p = px->data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b), p[3] = 255;
    }
  auto f = std::make_shared<VideoFrame>();
  // The frame's pixels member is a bare pointer into the vector; owner shares the vector and so
  // keeps that pointer valid for as long as the frame lives.
  f->width = w, f->height = h, f->bytesPerRow = w * 4, f->pixels = px->data(), f->owner = px;
  return CameraFrame{f, {}};
}

CameraFrame fromImage(const QImage& source) {
  // The conversion fixes the byte order to red, green, blue, alpha whatever format the file was
  // loaded in.
  auto image = std::make_shared<QImage>(source.convertToFormat(QImage::Format_RGBA8888));
  auto f = std::make_shared<VideoFrame>();
  // A QImage may pad its rows, so the stride is asked for and not worked out as four times the
  // width.
  f->width = image->width(), f->height = image->height(), f->bytesPerRow = image->bytesPerLine();
  // constBits gives the image's own bytes without detaching a copy, and owner keeps that image
  // alive behind the pointer.
  f->pixels = image->constBits(), f->owner = image;
  return CameraFrame{f, {}};
}

// Screen, captured area and canvas share one size, so a picture of W by H maps to the canvas pixel
// for pixel and the tests can probe by plain coordinates. The backdrop and the cursor are off to
// keep other colours out of those probes.
CompositionPlan planOf(double W, double H) {
  CompositionPlan p;
  Timeline::Segment a;
  a.id = "a", a.sourceStartMs = 0, a.sourceEndMs = 10000;
  p.document.timeline.segments = {a};
  p.document.timeline.sourceDurationMs = 10000;
  p.document.canvas.backdrop.value = CanvasStyle::Backdrop::None{};
  p.document.cursor.isVisible = false;
  p.screenSize = p.capturedPoints = {W, H};
  p.canvasSize = {W, H};
  p.cameraTrackID = 2;
  return p;
}

BubbleLook bubble(Json look) { return BubbleLook::forgiving(std::move(look)); }

// Rows are packed without padding, width * 4 bytes each, which is the stride that rendered()
// passes on.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // There is no bounds check, and alpha is dropped: a see-through pixel is reported by its stored
  // colour alone.
  Rgb at(int x, int y) const {  // top-left origin
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

// Renders the rectangle from the origin to W by H, whatever the picture's own extent. Without a
// screenshot name nothing is written to disk.
Pixels rendered(const picture::Picture& p, int W, int H, const std::string& screenshot = {}) {
  Pixels out{W, H, std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 4)};
  picture::renderRgba8(p, {0, 0, W, H}, out.rgba.data(), W * 4);
  if (!screenshot.empty()) {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "mattes";
    // Does nothing when the folder is already there, so any test may be the first to write into
    // it.
    fs::create_directories(folder);
    picture::writePng(out.rgba.data(), W, H, W * 4, folder / (screenshot + ".png"));
  }
  return out;
}

// A matte has equal channels, so red alone stands for its value.
int grey(const Pixels& p, int x, int y) { return p.at(x, y).r; }

// Keeps the segmenter by its concrete type to read the counts, while the caches get the same
// object through the interface. Each Fixture starts with empty caches and zero counts, so a test
// that must not inherit a matte makes a new one.
struct Fixture {
  std::shared_ptr<RedSegmenter> segmenter = std::make_shared<RedSegmenter>();
  FrameStages stages;
  CompositorCaches caches;
  Fixture() { caches.mattes.segmenter = std::shared_ptr<PersonSegmenter>(segmenter); }
  std::optional<picture::Picture> canvasMatte(const picture::Picture& frame, const CompositionPlan& plan, double ms) {
    // The time is set in the caches as well as passed on, so that both agree on which frame is
    // being composed.
    caches.composingMs = ms;
    return stages.personMatte(caches, frame, plan, ms);
  }
};

// The crop gives the plain colour a definite extent, W by H from the origin.
picture::Picture solid(Rgb c, double W, double H) {
  return picture::Picture::color(picture::Color::srgb(c.r / 255.0, c.g / 255.0, c.b / 255.0)).cropped({0, 0, W, H});
}

// ---- caching -------------------------------------------------------------------------------

TEST(PersonMattes, TheCanvasMatteIsMadeOncePerFrameTimeFromTheFirstPicture) {
  Fixture f;
  const CompositionPlan plan = planOf(64, 36);
  const auto first = f.canvasMatte(solid({255, 0, 0}, 64, 36), plan, 1000);
  // Same time, other picture: blue would give a matte of 0, so the 255 expected below can only
  // come from the red one asked for first.
  const auto again = f.canvasMatte(solid({0, 0, 255}, 64, 36), plan, 1000);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(f.segmenter->frames, 1);
  EXPECT_EQ(grey(rendered(*again, 64, 36), 32, 18), 255);  // the first (red) picture's matte
  const auto next = f.canvasMatte(solid({0, 0, 255}, 64, 36), plan, 1033.3);
  ASSERT_TRUE(next);
  // A new time does look at the new picture: blue has no red in it, hence 0.
  EXPECT_EQ(grey(rendered(*next, 64, 36), 32, 18), 0);
  EXPECT_EQ(f.segmenter->frames, 2);
  EXPECT_EQ(next->extent(), (picture::Rect{0, 0, 64, 36}));
}

TEST(PersonMattes, ASeekBackOrALongStepOrAQualityChangeStartsANewSequence) {
  // Each case is a second request after one at 1000 ms; fresh tells whether it must start another
  // sequence. The limit is inclusive: 1250 is 250 ms on and continues, 1251 does not. A repeated
  // time counts as no step forward and starts afresh.
  struct Case {
    const char* name;
    double ms;
    bool accurate;
    bool fresh;
  };
  const std::vector<Case> cases = {
      {"one frame on", 1033.3, false, false}, {"250 ms on", 1250, false, false},
      {"251 ms on", 1251, false, true},       {"back by 1 ms", 999, false, true},
      {"the same time", 1000, false, true},   {"one frame on, accurate", 1033.3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool camera : {false, true}) {
      SCOPED_TRACE(camera ? "camera" : "canvas");
      Fixture f;
      CompositionPlan plan = planOf(64, 36);
      // Equal pixels in two buffers. Asking twice with the same buffer would be answered from the
      // camera matte's cache, and the second request would never reach the segmenter.
      const CameraFrame a = halves(32, 18, {255, 0, 0}, {0, 0, 0}), b = halves(32, 18, {255, 0, 0}, {0, 0, 0});
      // Captures the plan by reference, so the quality set between the two requests is seen by the
      // second one. The camera path learns the time only from composingMs.
      auto ask = [&](const CameraFrame& frame, double ms) {
        f.caches.composingMs = ms;
        if (camera)
          return f.stages.cameraMatte(f.caches, frame, framePicture(*frame.buffer), bubble(Json::object()), plan);
        // A different picture each time so that no frame time is served from the cache.
        f.caches.mattes.canvasMatteCache.reset();
        return f.stages.personMatte(f.caches, solid({255, 0, 0}, 64, 36), plan, ms);
      };
      ASSERT_TRUE(ask(a, 1000));
      plan.accurateSegmentation = c.accurate;
      ASSERT_TRUE(ask(b, c.ms));
      // Both requests are segmented in every case; only the number of sequences tells a continued
      // one from a fresh one.
      EXPECT_EQ(f.segmenter->frames, 2);
      EXPECT_EQ(f.segmenter->sequences, c.fresh ? 2 : 1);
      EXPECT_EQ(f.segmenter->qualities.back(),
                c.accurate ? SegmentationQuality::accurate : SegmentationQuality::balanced);
    }
  }
}

TEST(PersonMattes, TheCameraMatteIsKeptPerDecodedBufferAndTheKeyedOneNever) {
  Fixture f;
  const CompositionPlan plan = planOf(64, 36);
  const CameraFrame cam = halves(32, 18, {255, 0, 0}, {0, 0, 255});
  const picture::Picture p = framePicture(*cam.buffer);
  const BubbleLook plain = bubble(Json::object());
  ASSERT_TRUE(f.stages.cameraMatte(f.caches, cam, p, plain, plan));
  // The time moves on while the buffer stays, as when the camera runs slower than the output; the
  // matte must still be the kept one.
  f.caches.composingMs = 33.3;
  const auto repeated = f.stages.cameraMatte(f.caches, cam, p, plain, plan);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(f.segmenter->frames, 1);
  const Pixels m = rendered(*repeated, 32, 18);
  EXPECT_EQ(grey(m, 4, 9), 255);  // red: the person
  EXPECT_EQ(grey(m, 28, 9), 0);
  EXPECT_TRUE(f.caches.mattes.matteCache);

  // A fixture of its own, so that the zero frames and the empty cache checked at the end are not
  // mixed up with the segmented path above.
  Fixture keyed;
  const BubbleLook green = bubble({{"chromaKey", {{"screen", "blue"}, {"tolerance", 0.45}, {"softness", 0.4}}}});
  // Asked twice, so that a keyed matte stored by the first round would show up in the checks after
  // the loop.
  for (int i = 0; i < 2; ++i) {
    const auto k = keyed.stages.cameraMatte(keyed.caches, cam, p, green, plan);
    ASSERT_TRUE(k);
    const Pixels km = rendered(*k, 32, 18);
    EXPECT_EQ(grey(km, 4, 9), 255);  // red survives a blue key
    EXPECT_EQ(grey(km, 28, 9), 0);   // blue is keyed out
  }
  EXPECT_EQ(keyed.segmenter->frames, 0);
  EXPECT_FALSE(keyed.caches.mattes.matteCache);
}

TEST(PersonMattes, AHeldFrameIsSegmentedOncePerKeyAlwaysAccurately) {
  Fixture f;
  const CompositionPlan plan = planOf(64, 36);
  ASSERT_TRUE(f.stages.stillMatte(f.caches, solid({255, 0, 0}, 64, 36), "a@1000", plan));
  // A black picture under the key already used: its key decides, not its pixels, so the count
  // stays at 1.
  ASSERT_TRUE(f.stages.stillMatte(f.caches, solid({0, 0, 0}, 64, 36), "a@1000", plan));
  EXPECT_EQ(f.segmenter->frames, 1);
  ASSERT_TRUE(f.stages.stillMatte(f.caches, solid({0, 0, 0}, 64, 36), "a@2000", plan));
  EXPECT_EQ(f.segmenter->frames, 2);
  // The plan does not ask for accurate segmentation, yet both are accurate. Two entries also mean
  // that each held frame started a sequence of its own.
  EXPECT_EQ(f.segmenter->qualities, (std::vector{SegmentationQuality::accurate, SegmentationQuality::accurate}));
}

TEST(PersonMattes, WithoutASegmenterThereIsNoMatte) {
  Fixture f;
  // The pointer is explicitly set to empty. That differs from leaving it untouched: the astronaut
  // tests below do so and still expect a matte.
  f.caches.mattes.segmenter = std::shared_ptr<PersonSegmenter>();
  const CompositionPlan plan = planOf(64, 36);
  const CameraFrame cam = halves(32, 18, {255, 0, 0}, {0, 0, 255});
  EXPECT_FALSE(f.stages.personMatte(f.caches, solid({255, 0, 0}, 64, 36), plan, 0));
  EXPECT_FALSE(f.stages.cameraMatte(f.caches, cam, framePicture(*cam.buffer), bubble(Json::object()), plan));
}

TEST(PersonMattes, AnItemBehindThePersonLeavesThePersonInFront) {
  CompositionPlan plan = planOf(64, 36);
  TrackItem item;
  item.id = "card", item.kind = TrackItem::Kind::image, item.durationMs = 10000;
  Track track;
  track.id = "t", track.items = {item};
  plan.document.timeline.tracks = {track};
  // Pictures are looked up by the item's id, so this key must match item.id.
  plan.overlayImages["card"] = solid({0, 255, 0}, 64, 36);
  // The person (red) on the left half, the screen (blue) on the right.
  const CameraFrame frame = halves(64, 36, {255, 0, 0}, {0, 0, 255});
  // left is the colour expected where the person stands: green when the item covers them, red when
  // they stay in front. With no segmenter the item is still drawn, over the person.
  struct Case {
    const char* name;
    std::optional<bool> behind;
    bool segmenter;
    Rgb left;
  };
  for (const Case& c : std::vector<Case>{{"in front", std::nullopt, true, {0, 255, 0}},
                                         {"behind", true, true, {255, 0, 0}},
                                         {"behind, no person found", true, false, {0, 255, 0}}}) {
    SCOPED_TRACE(c.name);
    // The cases share one plan, so the flag is set anew in each pass, including back to unset.
    plan.document.timeline.tracks[0].items[0].behindPerson = c.behind;
    Fixture f;
    if (!c.segmenter) f.caches.mattes.segmenter = std::shared_ptr<PersonSegmenter>();
    f.caches.composingMs = 500;
    const Pixels p =
        rendered(f.stages.overlayItems(f.caches, framePicture(*frame.buffer), plan, 500, std::nullopt, {}), 64, 36);
    EXPECT_EQ(p.at(10, 18).r, c.left.r);
    EXPECT_EQ(p.at(10, 18).g, c.left.g);
    EXPECT_EQ(p.at(54, 18).g, 255);  // the item covers the screen either way
  }
}

TEST(PersonMattes, TheBubbleLooksForThePersonOnlyWhenABackgroundGoesBehindThem) {
  // The camera: red (the person) on the left half, blue on the right.
  const CameraFrame cam = halves(64, 64, {255, 0, 0}, {0, 0, 255});
  // segmented is both the expected number of segmented frames and, below, the switch between
  // expecting blue and expecting green.
  struct Case {
    const char* name;
    Json background;
    int segmented;
  };
  for (const Case& c : std::vector<Case>{{"no background", nullptr, 0},
                                         {"none", "none", 0},
                                         {"a colour", {{"color", {{"red", 0}, {"green", 1}, {"blue", 0}}}}, 1}}) {
    SCOPED_TRACE(c.name);
    CompositionPlan plan = planOf(640, 360);
    Json look = {{"mirrored", false}, {"shape", "rectangle"}, {"size", "large"}};
    // A null background leaves the key out altogether, which is a different input from the written
    // value "none"; both must avoid the segmenter.
    if (!c.background.is_null()) look["background"] = c.background;
    plan.document.bubble = bubble(look);
    Fixture f;
    const Pixels p = rendered(
        f.stages.composeSegment(f.caches, SegmentLayout::pip, solid({0, 0, 0}, 640, 360), &cam, plan, 0, 1), 640, 360);
    EXPECT_EQ(f.segmenter->frames, c.segmented);
    // The bubble's right half shows the camera's blue, or the green behind the person.
    int blue = 0, green = 0;
    // The whole canvas is searched, so the test does not depend on where the bubble sits. The
    // black screen and the red person count as neither blue nor green.
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
      blue += p.rgba[i + 2] > 200 && p.rgba[i + 1] < 50;
      green += p.rgba[i + 1] > 200 && p.rgba[i + 2] < 50;
    }
    // With a background not one clearly blue pixel may remain: the camera's right half is outside
    // the matte and has to be replaced entirely.
    EXPECT_EQ(blue > 0, c.segmented == 0);
    EXPECT_EQ(green > 0, c.segmented == 1);
  }
}

// ---- the network on a photograph ------------------------------------------------------------

const fs::path kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const fs::path kCameraman = "/usr/lib/python3/dist-packages/skimage/data/camera.png";

// Callers assert on the result first, so a missing network fails the test instead of skipping it.
std::shared_ptr<PersonSegmenter> network() {
  const auto s = DnnPersonSegmenter::shared();
  return s;
}

TEST(PersonMattes, TheNetworkFindsTheAstronautInsideHerOutline) {
  ASSERT_TRUE(network()) << "the segmentation networks were not built";
  const QImage photo(QString::fromStdString(kAstronaut.string()));
  ASSERT_FALSE(photo.isNull());
  const CameraFrame cam = fromImage(photo);
  FrameStages stages;
  CompositorCaches caches;
  const CompositionPlan plan = planOf(1280, 720);
  const auto matte = stages.cameraMatte(caches, cam, framePicture(*cam.buffer), bubble(Json::object()), plan);
  ASSERT_TRUE(matte);
  // The matte is in the camera picture's own 512 by 512 pixels, although the plan's canvas is 1280
  // by 720.
  const Pixels m = rendered(*matte, 512, 512, "astronaut-matte");
  const auto face = stages.detectFace(*cam.buffer);
  ASSERT_TRUE(face);
  // The face box (bottom-left origin, shares) lies on the person.
  const int fx = static_cast<int>((face->x + face->width / 2) * 512);
  // Turns the bottom-left origin into rows from the top. For y = 0.6 and height = 0.2 the middle
  // is at 1 - 0.6 - 0.1 = 0.3, which is row 153.
  const int fy = static_cast<int>((1 - face->y - face->height / 2) * 512);
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{fx, fy},
                                        {static_cast<int>(face->x * 512) + 4, fy},
                                        {static_cast<int>((face->x + face->width) * 512) - 4, fy}}) {
    SCOPED_TRACE(fmt::format("{},{}", x, y));
    // The network gives soft values, so the checks leave room at both ends: above 200 on the face,
    // below 40 on the background.
    EXPECT_GT(grey(m, x, y), 200);
  }
  // The picture's top corners and the top edge are background.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {509, 2}, {256, 2}, {509, 256}}) {
    SCOPED_TRACE(fmt::format("{},{}", x, y));
    EXPECT_LT(grey(m, x, y), 40);
  }
}

// The full-camera layout of the astronaut with a background behind her.
Pixels fullCamera(const Json& background, const std::string& screenshot) {
  const QImage photo(QString::fromStdString(kAstronaut.string()));
  const CameraFrame cam = fromImage(photo);
  CompositionPlan plan = planOf(512, 512);
  Json look = {{"mirrored", false}};
  if (!background.is_null()) look["background"] = background;
  plan.document.bubble = bubble(look);
  // New stages and caches for every call, so no matte or background is carried from one look to
  // the next.
  FrameStages stages;
  CompositorCaches caches;
  // Blue marks the screen: it would show wherever the camera failed to cover the canvas.
  const picture::Picture screen = solid({0, 0, 255}, 512, 512);
  return rendered(stages.composeSegment(caches, SegmentLayout::camera, screen, &cam, plan, 0, 1), 512, 512, screenshot);
}

// The tolerance is inclusive and holds for each channel by itself.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
// Both arguments are evaluated once and kept, since they are used again in the message. The
// do-while makes it one statement, fit for an if without braces. A braced Rgb argument needs
// parentheses round it, or the preprocessor splits it at its commas.
#define EXPECT_NEAR_RGB(actual, expected, tolerance)                                                                \
  do {                                                                                                              \
    const Rgb a_ = (actual), e_ = (expected);                                                                       \
    EXPECT_TRUE(near(a_, e_, tolerance)) << "got " << a_.r << "," << a_.g << "," << a_.b << " want " << e_.r << "," \
                                         << e_.g << "," << e_.b;                                                    \
  } while (0)

Rgb srgb8(double r, double g, double b) {
  return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
          static_cast<int>(std::lround(b * 255))};
}

// The gradient's colour at a pixel of a square picture of the side (top-left origin),
// mixed in linear light from the top-left corner to the bottom-right one.
Rgb gradientAt(const GradientColors& c, int x, int y, double side) {
  // Measured at pixel centres along the diagonal. In a square of 512 the first pixel gives 1 /
  // 1024, nearly the first colour, and (509, 2) gives 512 / 1024, exactly half way.
  const double t = ((x + 0.5) + (y + 0.5)) / (2 * side);
  std::array<int, 3> out{};
  for (int k = 0; k < 3; ++k) {
    const double v = (1 - t) * picture::srgbToLinear(static_cast<float>(c.first[k])) +
                     t * picture::srgbToLinear(static_cast<float>(c.second[k]));
    // The mix is encoded only at the end. Half way between 0 and 1 this gives 188, where mixing
    // the encoded values would give 128.
    out[k] = static_cast<int>(std::lround(picture::linearToSrgb(static_cast<float>(v)) * 255));
  }
  return {out[0], out[1], out[2]};
}

TEST(PersonMattes, EachCameraBackgroundShowsBehindTheAstronaut) {
  ASSERT_TRUE(network());
  const Pixels original = fullCamera(nullptr, "background-none");
  // A point on her face, taken without a background. It must stay within 6 under each background,
  // which shows that the person is laid over it and not mixed into it.
  const Rgb face = original.at(250, 130);
  {
    const Pixels p = fullCamera({{"color", {{"red", 0.1}, {"green", 0.8}, {"blue", 0.3}}}}, "background-colour");
    EXPECT_NEAR_RGB(p.at(3, 3), srgb8(0.1, 0.8, 0.3), 2);
    EXPECT_NEAR_RGB(p.at(508, 200), srgb8(0.1, 0.8, 0.3), 2);
    EXPECT_NEAR_RGB(p.at(250, 130), face, 6);
  }
  for (const GradientPreset preset : allCases<GradientPreset>()) {
    const std::string name(toText(preset));
    SCOPED_TRACE(name);
    const Pixels p = fullCamera({{"gradient", {{"_0", name}}}}, "background-gradient-" + name);
    const GradientColors c = gradientColors(preset);
    EXPECT_NEAR_RGB(p.at(0, 0), srgb8(c.first[0], c.first[1], c.first[2]), 2);
    EXPECT_NEAR_RGB(p.at(509, 2), gradientAt(c, 509, 2, 512), 2);
    EXPECT_NEAR_RGB(p.at(250, 130), face, 6);
  }
  const Pixels blur = fullCamera({{"blur", Json::object()}}, "background-blur");
  EXPECT_NEAR_RGB(blur.at(250, 130), face, 6);
  // The window frames at the left are sharp in the photograph and soft when blurred.
  int sharp = 0, soft = 0;
  // Adds up the steps in red between neighbours along row 40, starting at 1 because each pixel is
  // compared with the one before it. Blurring must bring the sum below a third: for 900 in the
  // photograph, at most 299.
  for (int x = 1; x < 100; ++x) {
    sharp += std::abs(original.at(x, 40).r - original.at(x - 1, 40).r);
    soft += std::abs(blur.at(x, 40).r - blur.at(x - 1, 40).r);
  }
  EXPECT_LT(soft * 3, sharp);
  {
    const Pixels p = fullCamera({{"image", {{"path", kCameraman.string()}}}}, "background-picture");
    const QImage man = QImage(QString::fromStdString(kCameraman.string())).convertToFormat(QImage::Format_RGBA8888);
    const QRgb c = man.pixel(5, 5);
    EXPECT_NEAR_RGB(p.at(5, 5), (Rgb{qRed(c), qGreen(c), qBlue(c)}), 4);
    EXPECT_NEAR_RGB(p.at(250, 130), face, 6);
  }
  const Pixels missing = fullCamera({{"image", {{"path", "/no/such/picture.png"}}}}, {});
  // A picture that cannot be read falls back to the blur. The comparison is exact, with no
  // tolerance, as both must take the same path.
  EXPECT_EQ(missing.rgba, blur.rgba);
}

TEST(PersonMattes, TheFacecamCutOutStandsOnTheBottomEdge) {
  ASSERT_TRUE(network());
  const QImage photo(QString::fromStdString(kAstronaut.string()));
  const CameraFrame cam = fromImage(photo);
  for (const char* edge : {"none", "glow", "shadow"}) {
    SCOPED_TRACE(edge);
    CompositionPlan plan = planOf(1280, 720);
    plan.document.bubble = bubble({{"mirrored", false}, {"facecamEdge", edge}});
    FrameStages stages;
    CompositorCaches caches;
    const picture::Picture screen = solid({0, 0, 255}, 1280, 720);
    const Pixels p = rendered(stages.composeSegment(caches, SegmentLayout::facecam, screen, &cam, plan, 0, 1), 1280,
                              720, std::string("facecam-") + edge);
    // The cut-out is 360 px tall at the right edge: her body reaches the bottom,
    // the photograph's background does not show above her shoulders.
    const int x = 1280 - 180;
    // Four pixels above the bottom edge, in the middle of the cut-out: blue here would mean that
    // she floats above the edge.
    EXPECT_FALSE(near(p.at(x, 716), {0, 0, 255}, 30));
    EXPECT_FALSE(near(p.at(x, 440), {0, 0, 255}, 30));  // her head
    // The screen shows beside her, up to the bottom edge, and above her shoulders.
    EXPECT_NEAR_RGB(p.at(400, 716), (Rgb{0, 0, 255}), 2);
    EXPECT_NEAR_RGB(p.at(400, 600), (Rgb{0, 0, 255}), 2);
    // This point is 5 px in and 10 px down from the cut-out's top-left corner, where the
    // photograph's background must be gone. A glow or shadow may colour the screen outside her
    // outline, so it is checked for the plain edge only.
    if (std::string(edge) == "none") EXPECT_NEAR_RGB(p.at(1280 - 355, 370), (Rgb{0, 0, 255}), 6);
  }
}

// The largest channel difference in linear light, from 0 to 1. The same five steps weigh far more
// when bright: 250 against 255 is about 0.044, 0 against 5 about 0.0015.
double linearDistance(Rgb a, Rgb b) {
  auto lin = [](int v) { return picture::srgbToLinear(static_cast<float>(v / 255.0)); };
  return std::max({std::abs(lin(a.r) - lin(b.r)), std::abs(lin(a.g) - lin(b.g)), std::abs(lin(a.b) - lin(b.b))});
}

// The person look over the full-camera astronaut, with the matte the compositor
// makes of the composed frame.
TEST(PersonMattes, ThePersonLookDecoratesTheAstronautAndKeepsHerOwnPixels) {
  ASSERT_TRUE(network());
  const QImage photo(QString::fromStdString(kAstronaut.string()));
  const CameraFrame cam = fromImage(photo);
  CompositionPlan plan = planOf(512, 512);
  plan.document.bubble = bubble({{"mirrored", false}});
  FrameStages stages;
  CompositorCaches caches;
  caches.mattes.segmenter = network();
  // The matte below is made from this composed frame, not from the camera picture, so both share
  // the canvas's pixels and can be compared point by point.
  const picture::Picture frame =
      stages.composeSegment(caches, SegmentLayout::camera, solid({0, 0, 255}, 512, 512), &cam, plan, 0, 1);
  caches.composingMs = 0;
  const auto matte = stages.personMatte(caches, frame, plan, 0);
  ASSERT_TRUE(matte);
  const Pixels m = rendered(*matte, 512, 512);
  const Pixels original = rendered(frame, 512, 512);
  struct Case {
    const char* name;
    PersonLook look;
  };
  const std::vector<Case> cases = {
      {"outline", PersonLook{.outline = 1}},
      {"glow", PersonLook{.glow = 0.8}},
      {"mono", PersonLook{.outline = 0.5, .background = PersonLook::Background::mono}},
      {"dim-spotlight", PersonLook{.background = PersonLook::Background::dim, .spotlight = {{0, 1000}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drawn at 500 ms, which lies within the 0 to 1000 given as the spotlight in the last case.
    const Pixels p =
        rendered(stages.personLook(frame, *matte, c.look, plan, 500), 512, 512, std::string("person-look-") + c.name);
    int changedOutside = 0, changedOnPerson = 0;
    // Every second pixel in both directions is sampled, 256 by 256 points, and the counts below
    // are of these samples.
    for (int y = 0; y < 512; y += 2)
      for (int x = 0; x < 512; x += 2) {
        // Differences of up to 3 in every channel pass as rounding and count for neither side.
        if (near(p.at(x, y), original.at(x, y), 3)) continue;
        // Where the matte is all but white, a trace of the look may show: compared in
        // linear light, it stays below a hundredth.
        if (grey(m, x, y) == 255 && linearDistance(p.at(x, y), original.at(x, y)) > 0.01) ++changedOnPerson;
        // Samples with a matte from 128 to 254 count nowhere: along her edge the look and her own
        // pixels may mix.
        if (grey(m, x, y) < 128) ++changedOutside;
      }
    EXPECT_GT(changedOutside, 200);
    EXPECT_EQ(changedOnPerson, 0) << "she keeps her own pixels";
  }
  // Mono leaves the room grey.
  const Pixels mono = rendered(stages.personLook(frame, *matte, cases[2].look, plan, 0), 512, 512);
  const Rgb corner = mono.at(3, 3);
  // Only the equality of the channels is required; how light the grey is stays open.
  EXPECT_EQ(corner.r, corner.g);
  EXPECT_EQ(corner.g, corner.b);
}

}  // namespace
}  // namespace brevanto
