// The layouts drawn from made-up frames with known pixels: the bubble with the
// camera's presence, split beside or stacked, the stack's seam, the full camera cut
// around the face track, the facecam band, designs (stages, arrangements, slot
// order, radii, the mock-up scene), the camera picture's steps and device frames.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compositor/DeviceFrame.h"
#include "compositor/FrameStages.h"
#include "foundation/Json.h"
#include "model/composition/BubbleGeometry.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0, a = 255;
};

// A camera frame whose left half is one colour and right half another.
CameraFrame halves(int w, int h, Rgb left, Rgb right, std::string angle = {}) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = x < w / 2 ? left : right;
      std::uint8_t* p = px->data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b), p[3] = 255;
    }
  auto f = std::make_shared<VideoFrame>();
  f->width = w, f->height = h, f->bytesPerRow = w * 4, f->pixels = px->data(), f->owner = px;
  return CameraFrame{f, std::move(angle)};
}

CameraFrame plain(int w, int h, Rgb c, std::string angle = {}) { return halves(w, h, c, c, std::move(angle)); }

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

picture::Picture screenOf(double W, double H) {
  return picture::Picture::color(picture::Color::srgb(0, 0, 1)).cropped({0, 0, W, H});
}

// The canvas as 8-bit RGBA, top row first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Rgb at(int x, int y) const {  // top-left origin
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

Pixels rendered(const picture::Picture& p, int W, int H, const std::string& screenshot = {}) {
  Pixels out{W, H, std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 4)};
  picture::renderRgba8(p, {0, 0, W, H}, out.rgba.data(), W * 4);
  if (!screenshot.empty()) {
    const std::filesystem::path folder = std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "layouts";
    std::filesystem::create_directories(folder);
    picture::writePng(out.rgba.data(), W, H, W * 4, folder / (screenshot + ".png"));
  }
  return out;
}

bool near(Rgb a, Rgb b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
#define EXPECT_RGB(actual, expected)                                                                             \
  do {                                                                                                           \
    const Rgb a_ = (actual), e_ = (expected);                                                                    \
    EXPECT_TRUE(near(a_, e_)) << "got " << a_.r << "," << a_.g << "," << a_.b << " want " << e_.r << "," << e_.g \
                              << "," << e_.b;                                                                    \
  } while (0)

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

BubbleLook bubble(Json look) { return BubbleLook::forgiving(std::move(look)); }

struct Fixture {
  FrameStages stages;
  CompositorCaches caches;
  // Made-up frames hold no person: the layouts are drawn without a segmenter.
  Fixture() { caches.mattes.segmenter = std::shared_ptr<PersonSegmenter>(); }
  picture::Picture compose(SegmentLayout layout, const CompositionPlan& plan, const CameraFrame* camera,
                           double presence = 1, double s = 0) {
    return stages.composeSegment(caches, layout, screenOf(plan.screenSize.width, plan.screenSize.height), camera, plan,
                                 s, presence);
  }
};

// ---- classic layouts -------------------------------------------------------------------

TEST(SegmentLayouts, EveryLayoutWithoutACameraFrameIsTheScreenCanvas) {
  const CompositionPlan plan = planOf(64, 36);
  Fixture f;
  const Pixels screen = rendered(f.compose(SegmentLayout::screen, plan, nullptr), 64, 36);
  for (SegmentLayout l : {SegmentLayout::pip, SegmentLayout::split, SegmentLayout::camera, SegmentLayout::stack,
                          SegmentLayout::facecam}) {
    SCOPED_TRACE(static_cast<int>(l));
    EXPECT_EQ(rendered(f.compose(l, plan, nullptr), 64, 36).rgba, screen.rgba);
  }
}

TEST(SegmentLayouts, TheBubbleFadesWithTheCamerasPresence) {
  CompositionPlan plan = planOf(320, 180);
  plan.document.bubble = bubble({{"shape", "rectangle"}, {"size", "small"}, {"corner", "bottomRight"}});
  const CameraFrame cam = plain(40, 40, kRed);
  Fixture f;
  const Pixels screen = rendered(f.compose(SegmentLayout::pip, plan, &cam, 0), 320, 180);
  const Pixels full = rendered(f.compose(SegmentLayout::pip, plan, &cam, 1), 320, 180, "pip");
  // The bubble's middle: 160 of 180 units wide from the bottom-right corner, 24 in.
  const LayoutRect R = BubbleGeometry::of(*plan.document.bubble).frame(screenArea(plan), 180);
  const int cx = static_cast<int>(R.x + R.width / 2), cy = static_cast<int>(R.y + R.height / 2);
  EXPECT_RGB(full.at(cx, cy), kRed);
  EXPECT_RGB(screen.at(cx, cy), kBlue);
  EXPECT_EQ(rendered(f.compose(SegmentLayout::pip, plan, &cam, 0.0005), 320, 180).rgba, screen.rgba);
  EXPECT_EQ(rendered(f.compose(SegmentLayout::pip, plan, &cam, 0.9995), 320, 180).rgba, full.rgba);
  const Rgb half = rendered(f.compose(SegmentLayout::pip, plan, &cam, 0.5), 320, 180).at(cx, cy);
  EXPECT_GT(half.r, 100);
  EXPECT_GT(half.b, 100);
  // Without a look of its own the edit shows no bubble.
  plan.document.bubble.reset();
  EXPECT_EQ(rendered(f.compose(SegmentLayout::pip, plan, &cam, 1), 320, 180).rgba, screen.rgba);
}

TEST(SegmentLayouts, ABubbleHeldStillDrawsTheSameFramesAsWhenFirstPlaced) {
  // From its second frame in one place the bubble's mask, placed between pixels, is
  // kept: the frames it cuts stay the same bytes, at each place it moves to.
  CompositionPlan plan = planOf(640, 360);
  plan.capturedPoints = {1000, 562.5};
  const CameraFrame cam = plain(48, 40, kRed);
  Fixture f;
  for (const char* corner : {"bottomRight", "topLeft"}) {
    SCOPED_TRACE(corner);
    plan.document.bubble = bubble({{"size", "small"}, {"corner", corner}});
    const Pixels first = rendered(f.compose(SegmentLayout::pip, plan, &cam), 640, 360);
    for (int frame = 2; frame <= 3; ++frame)
      EXPECT_EQ(rendered(f.compose(SegmentLayout::pip, plan, &cam), 640, 360).rgba, first.rgba) << frame;
    // Cut round: the corner of the bubble's square shows the screen under it.
    const LayoutRect R = BubbleGeometry::of(*plan.document.bubble).frame(screenArea(plan), 562.5);
    EXPECT_NE(R.x, std::floor(R.x));
    EXPECT_RGB(first.at(static_cast<int>(R.x + 1), static_cast<int>(R.y + 1)), kBlue);
    EXPECT_RGB(first.at(static_cast<int>(R.x + R.width / 2), static_cast<int>(R.y + R.height / 2)), kRed);
  }
}

TEST(SegmentLayouts, SplitSitsSideBySideUpToSquareAndStacksWhenTaller) {
  const CameraFrame cam = plain(32, 32, kRed);
  {
    CompositionPlan plan = planOf(200, 200);
    plan.document.canvas.padding = 0;
    Fixture f;
    const Pixels p = rendered(f.compose(SegmentLayout::split, plan, &cam), 200, 200, "split-square");
    EXPECT_RGB(p.at(180, 100), kRed);  // the camera at the right
    EXPECT_RGB(p.at(20, 100), kBlue);  // the screen at the left, fitted to its width
    EXPECT_RGB(p.at(180, 5), kBlack);  // margin of 3 % of the width at padding 0
    EXPECT_RGB(p.at(180, 9), kRed);
  }
  {
    const CompositionPlan plan = planOf(200, 201);
    Fixture f;
    const Pixels p = rendered(f.compose(SegmentLayout::split, plan, &cam), 200, 201, "split-portrait");
    EXPECT_RGB(p.at(100, 150), kRed);  // the camera below
    EXPECT_RGB(p.at(100, 50), kBlue);
  }
}

TEST(SegmentLayouts, TheStackDarkensTheTopOfTheCameraUnderTheSeam) {
  const CompositionPlan plan = planOf(100, 200);
  const CameraFrame cam = plain(50, 50, {200, 200, 200});
  Fixture f;
  const Pixels p = rendered(f.compose(SegmentLayout::stack, plan, &cam), 100, 200, "stack");
  EXPECT_RGB(p.at(50, 50), kBlue);
  EXPECT_LT(p.at(50, 100).r, p.at(50, 104).r);  // the band is 2.5 % of the height: 5 px
  EXPECT_RGB(p.at(50, 150), (Rgb{200, 200, 200}));
}

TEST(SegmentLayouts, TheFullCameraIsCutAroundTheFaceTrackMirroredToo) {
  CompositionPlan plan = planOf(90, 160);
  plan.faceTracks["camera.mov"] = FaceTrack{{{0, 0.2, 0.5}, {10000, 0.2, 0.5}}, std::nullopt};
  const CameraFrame cam = halves(160, 90, kRed, kGreen);
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    plan.document.bubble = bubble({{"mirrored", mirrored}});
    Fixture f;
    const Pixels p = rendered(f.compose(SegmentLayout::camera, plan, &cam, 1, 1000), 90, 160,
                              mirrored ? "camera-face-mirrored" : "camera-face");
    // The face sits in the left (red) half of the take; the crop keeps to it.
    EXPECT_RGB(p.at(10, 80), kRed);
    EXPECT_RGB(p.at(80, 80), kRed);
  }
  plan.faceTracks.clear();
  plan.document.bubble = bubble({{"mirrored", false}});
  Fixture f;
  const Pixels p = rendered(f.compose(SegmentLayout::camera, plan, &cam, 1, 1000), 90, 160);
  EXPECT_RGB(p.at(10, 80), kRed);  // centred: the seam between the halves in the middle
  EXPECT_RGB(p.at(80, 80), kGreen);
}

TEST(SegmentLayouts, FacecamWithoutAMatteIsABandAlongTheBottom) {
  CompositionPlan plan = planOf(160, 90);
  plan.document.bubble = bubble({{"facecamScale", 0.2}, {"facecamX", -3.0}});
  const CameraFrame cam = plain(32, 18, kRed);
  Fixture f;
  const Pixels p = rendered(f.compose(SegmentLayout::facecam, plan, &cam), 160, 90, "facecam");
  EXPECT_RGB(p.at(5, 85), kRed);
  EXPECT_RGB(p.at(155, 64), kRed);
  EXPECT_RGB(p.at(80, 60), kBlue);
}

TEST(SegmentLayouts, FacecamHoldsItsScaleAndPlaceToTheirRanges) {
  // Where the facecam's person stands is what the caption stage keeps clear of.
  struct Case {
    Json look;
    double W, H, x, h;
  };
  const std::vector<Case> cases{
      {{{"facecamScale", 0.2}}, 160, 90, 160 - 0.5 * 45 * 16 / 9, 0.5 * 45},
      {{{"facecamScale", 2.0}}, 160, 90, 160 - std::min(160.0, 72.0 * 16 / 9), 72},
      {Json::object(), 90, 160, (90 - std::min(90.0, 0.42 * 160 * 16 / 9)) / 2, 0.42 * 160},
      {{{"facecamX", 5.0}}, 160, 90, 160 - 80, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look.dump());
    CompositionPlan plan = planOf(c.W, c.H);
    plan.document.bubble = bubble(c.look);
    plan.document.canvas.defaultLayout = SegmentLayout::facecam;
    const auto r = cameraRect(plan, 100);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->x, c.x, 1e-9);
    EXPECT_NEAR(r->height, c.h, 1e-9);
  }
}

// ---- the camera picture -------------------------------------------------------------------

TEST(CameraPicture, TheColourFixNeedsAGainOffByAHundredthAndATaggedAngle) {
  struct Case {
    double red;
    std::string angle;
    bool changes;
  };
  for (const Case& c : {Case{1.005, "camera-2.mov", false}, Case{1.01, "camera-2.mov", true}, Case{0.5, "", false},
                        Case{0.5, "camera-2.mov", true}}) {
    SCOPED_TRACE(c.red);
    CompositionPlan plan = planOf(16, 16);
    Multicam m;
    m.color["camera-2.mov"] = Multicam::ColorFix{c.red, 1, 1};
    m.color["camera.mov"] = Multicam::ColorFix{c.red, 1, 1};
    plan.document.multicam = m;
    const CameraFrame cam = plain(16, 16, {128, 128, 128}, c.angle);
    Fixture f;
    const Pixels p = rendered(f.stages.cameraPicture(f.caches, cam, bubble({{"mirrored", false}}), plan), 16, 16);
    EXPECT_EQ(p.at(8, 8).r != 128, c.changes);
    EXPECT_EQ(p.at(8, 8).g, 128);
  }
}

// The gains come from the face's stored levels, so they scale those levels: a side
// camera's cast undone brings its face to the main camera's, not part of the way.
TEST(CameraPicture, TheColourFixScalesTheStoredLevels) {
  struct Case {
    const char* name;
    std::array<int, 3> level;
    Multicam::ColorFix fix;
    std::array<int, 3> want;
  };
  const std::vector<Case> cases{
      {"red dimmed, blue raised, undone", {148, 154, 154}, {1.25, 1, 0.87}, {185, 154, 134}},
      {"a dark level keeps its proportion", {20, 40, 60}, {1.5, 0.75, 1}, {30, 30, 60}},
      {"levels past white stay white", {230, 200, 100}, {1.6, 1, 0.6}, {255, 200, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompositionPlan plan = planOf(16, 16);
    Multicam m;
    m.color["camera-2.mov"] = c.fix;
    plan.document.multicam = m;
    const CameraFrame cam = plain(16, 16, {c.level[0], c.level[1], c.level[2]}, "camera-2.mov");
    Fixture f;
    const Pixels p = rendered(f.stages.cameraPicture(f.caches, cam, bubble({{"mirrored", false}}), plan), 16, 16);
    EXPECT_NEAR(p.at(8, 8).r, c.want[0], 1);
    EXPECT_NEAR(p.at(8, 8).g, c.want[1], 1);
    EXPECT_NEAR(p.at(8, 8).b, c.want[2], 1);
  }
}

TEST(CameraPicture, TheEnhancementFollowsTheAnglesFaceAndMirroringComesLast) {
  CompositionPlan plan = planOf(100, 50);
  CameraEnhance e;
  e.keyLight = 0.6, e.faceX = 0.2, e.faceY = 0.5, e.faceWidth = 0.1, e.amount = 1;
  plan.document.cameraEnhance = e;
  const CameraFrame cam = plain(100, 50, {100, 100, 100});
  Fixture f;
  f.caches.composingMs = 1000;
  // Lit at the measured face (x 0.2), not on the far side.
  Pixels p = rendered(f.stages.cameraPicture(f.caches, cam, bubble({{"mirrored", false}}), plan), 100, 50);
  EXPECT_GT(p.at(20, 25).r, p.at(80, 25).r + 10);
  // Mirrored after enhancing: the light ends up on the right.
  p = rendered(f.stages.cameraPicture(f.caches, cam, bubble({{"mirrored", true}}), plan), 100, 50, "enhanced");
  EXPECT_GT(p.at(80, 25).r, p.at(20, 25).r + 10);
  // A face track moves it; a second angle reads its track at its offset.
  plan.faceTracks["camera-2.mov"] = FaceTrack{{{2400, 0.8, 0.5}, {2600, 0.8, 0.5}}, std::nullopt};
  Multicam m;
  m.offsets = std::map<std::string, double>{{"camera-2.mov", 1500}};
  plan.document.multicam = m;
  const CameraFrame second = plain(100, 50, {100, 100, 100}, "camera-2.mov");
  p = rendered(f.stages.cameraPicture(f.caches, second, bubble({{"mirrored", false}}), plan), 100, 50);
  EXPECT_GT(p.at(80, 25).r, p.at(20, 25).r + 10);
  // Without a track of its own a second angle gets no key light at all.
  plan.faceTracks.clear();
  p = rendered(f.stages.cameraPicture(f.caches, second, bubble({{"mirrored", false}}), plan), 100, 50);
  EXPECT_NEAR(p.at(80, 25).r, p.at(20, 25).r, 1);
  // Amount 0 leaves the picture alone.
  plan.document.cameraEnhance->amount = 0;
  p = rendered(f.stages.cameraPicture(f.caches, cam, bubble({{"mirrored", false}}), plan), 100, 50);
  EXPECT_EQ(p.at(20, 25).r, 100);
}

// ---- designs -------------------------------------------------------------------------------

LayoutDesign designWith(LayoutDesign::Stage stage, LayoutDesign::Arrangement tall,
                        std::optional<LayoutDesign::Arrangement> wide = std::nullopt) {
  LayoutDesign d;
  d.id = "test";
  d.stage = stage;
  d.tall = std::move(tall);
  d.wide = std::move(wide);
  return d;
}

LayoutDesign::Arrangement only(std::optional<LayoutDesign::Slot> screen, std::optional<LayoutDesign::Slot> camera,
                               bool cameraOnTop = true) {
  LayoutDesign::Arrangement a;
  a.screen = std::move(screen);
  a.camera = std::move(camera);
  a.cameraOnTop = cameraOnTop;
  return a;
}

TEST(DesignedLayouts, StagesAreFlatColoursTheBackdropOrTheScreenBlurredAndDarkened) {
  const CompositionPlan plan = planOf(64, 36);
  Fixture f;
  auto stageOnly = [&](LayoutDesign::Stage s) {
    return rendered(f.stages.composeDesigned(f.caches, designWith(s, only(std::nullopt, std::nullopt)),
                                             screenOf(64, 36), nullptr, plan, 0),
                    64, 36)
        .at(32, 18);
  };
  EXPECT_RGB(stageOnly(LayoutDesign::Stage::dark), (Rgb{9, 9, 10}));
  EXPECT_RGB(stageOnly(LayoutDesign::Stage::light), (Rgb{237, 237, 240}));
  const Rgb blurred = stageOnly(LayoutDesign::Stage::blur);
  EXPECT_LT(blurred.b, 220);  // darkened
  EXPECT_GT(blurred.b, 100);
  EXPECT_LT(blurred.r, 40);
}

TEST(DesignedLayouts, TallOnSquareAndPortraitWideOnLandscapeAndTheLaterSlotCovers) {
  const auto left = LayoutDesign::Slot::at(0, 0, 0.6, 1, 0);
  const auto right = LayoutDesign::Slot::at(0.4, 0, 0.6, 1, 0);
  const LayoutDesign d = designWith(LayoutDesign::Stage::dark, only(left, right, true), only(right, left, false));
  const CameraFrame cam = plain(16, 16, kRed);
  struct Case {
    double W, H;
    int x;
    Rgb expected;
  };
  for (const Case& c : {Case{100, 100, 50, kRed}, Case{100, 150, 50, kRed}, Case{200, 100, 100, kBlue}}) {
    SCOPED_TRACE(c.W);
    CompositionPlan plan = planOf(c.W, c.H);
    plan.document.canvas.screenFit = CanvasStyle::ScreenFit::fill;
    Fixture f;
    const Pixels p = rendered(f.stages.composeDesigned(f.caches, d, screenOf(c.W, c.H), &cam, plan, 0),
                              static_cast<int>(c.W), static_cast<int>(c.H));
    EXPECT_RGB(p.at(c.x, static_cast<int>(c.H / 2)), c.expected);
  }
}

TEST(DesignedLayouts, ClassicStackCropsTheScreenOnFillCanvasesAndOtherFitSlotsShowItWhole) {
  const auto top = LayoutDesign::Slot::at(0, 0, 1, 0.5, 0, LayoutDesign::Slot::Fit::fit);
  CompositionPlan plan = planOf(100, 200);
  plan.screenSize = {200, 100};
  plan.document.canvas.screenFit = CanvasStyle::ScreenFit::fill;
  const picture::Picture Z = screenOf(200, 100);
  for (const char* id : {"classic-stack", "other"}) {
    SCOPED_TRACE(id);
    LayoutDesign d = designWith(LayoutDesign::Stage::dark, only(top, std::nullopt));
    d.id = id;
    Fixture f;
    const Pixels p = rendered(f.stages.composeDesigned(f.caches, d, Z, nullptr, plan, 0), 100, 200);
    // Cropped to the slot, the screen fills it to its top; shown whole it is a
    // band of half the slot's height in its middle.
    EXPECT_EQ(near(p.at(50, 5), kBlue), std::string(id) == "classic-stack");
    EXPECT_RGB(p.at(50, 50), kBlue);
  }
}

TEST(DesignedLayouts, SlotRadiiAreHeldFromSquareCornersToAPill) {
  struct Case {
    double radius;
    bool cornerShows;
  };
  for (const Case& c : {Case{0.7, false}, Case{-1, true}, Case{0.5, false}}) {
    SCOPED_TRACE(c.radius);
    const CompositionPlan plan = planOf(100, 100);
    const LayoutDesign d =
        designWith(LayoutDesign::Stage::dark, only(LayoutDesign::Slot::at(0, 0, 1, 1, c.radius), std::nullopt));
    Fixture f;
    const Pixels p = rendered(f.stages.composeDesigned(f.caches, d, screenOf(100, 100), nullptr, plan, 0), 100, 100);
    EXPECT_EQ(near(p.at(1, 1), kBlue), c.cornerShows);
    EXPECT_RGB(p.at(50, 50), kBlue);
  }
}

TEST(DesignedLayouts, TheMockupScreenLandsOnTheScenesQuadAndABadQuadLeavesTheSceneOut) {
  CompositionPlan plan = planOf(200, 100);
  plan.mockupScenes["desk"] = picture::Picture::color(picture::Color::srgb(0, 1, 0)).cropped({0, 0, 400, 200});
  LayoutDesign d = designWith(LayoutDesign::Stage::dark, only(std::nullopt, std::nullopt));
  LayoutDesign::Mockup m;
  m.scene = "desk", m.sceneWidth = 400, m.sceneHeight = 200;
  m.quad = {0.25, 0.2, 0.75, 0.3, 0.75, 0.7, 0.25, 0.8};
  d.mockup = m;
  Fixture f;
  Pixels p = rendered(f.stages.composeDesigned(f.caches, d, screenOf(200, 100), nullptr, plan, 0), 200, 100, "mockup");
  EXPECT_RGB(p.at(100, 50), kBlue);   // inside the quad
  EXPECT_RGB(p.at(20, 50), kGreen);   // the scene around it
  EXPECT_RGB(p.at(140, 22), kGreen);  // above the quad's sloping top edge
  EXPECT_RGB(p.at(60, 22), kBlue);
  d.mockup->quad.resize(6);
  p = rendered(f.stages.composeDesigned(f.caches, d, screenOf(200, 100), nullptr, plan, 0), 200, 100);
  EXPECT_RGB(p.at(100, 50), (Rgb{9, 9, 10}));
}

// ---- device frames -------------------------------------------------------------------------

TEST(DeviceFrames, PhoneIslandLaptopDeckEntranceAndFade) {
  const picture::Picture image = picture::Picture::color(picture::Color::srgb(1, 0, 0)).cropped({0, 0, 90, 160});
  const double H = 300;
  auto draw = [&](DeviceFrame::Kind kind, picture::Rect r, double progress, double opacity, const char* shot = "") {
    return rendered(drawDeviceFrame(image, kind, r, H, progress, opacity), 300, 300, shot);
  };
  // Upright phone: the island near the top, in the middle.
  Pixels p = draw(DeviceFrame::Kind::phone, {100, 20, 100, 200}, 1, 1, "phone");
  EXPECT_RGB(p.at(150, 27), kBlack);
  EXPECT_RGB(p.at(150, 120), kRed);
  // Square phone: the island at the left edge.
  p = draw(DeviceFrame::Kind::phone, {50, 50, 200, 200}, 1, 1, "phone-side");
  EXPECT_RGB(p.at(63, 150), kBlack);
  EXPECT_RGB(p.at(150, 63), kRed);
  // Laptop: the deck below the screen.
  p = draw(DeviceFrame::Kind::laptop, {20, 50, 260, 160}, 1, 1, "laptop");
  EXPECT_RGB(p.at(25, 205), (Rgb{189, 191, 196}));
  EXPECT_RGB(p.at(150, 120), kRed);
  // Progress 0: transparent; opacity 0.001: nothing at all.
  p = draw(DeviceFrame::Kind::phone, {100, 20, 100, 200}, 0, 1);
  EXPECT_EQ(p.at(150, 120).a, 0);
  EXPECT_TRUE(drawDeviceFrame(image, DeviceFrame::Kind::phone, {100, 20, 100, 200}, H, 1, 0.001).isEmpty());
  EXPECT_TRUE(drawDeviceFrame(image, DeviceFrame::Kind::phone, {100, 20, 4, 200}, H, 1, 1).isEmpty());
  // Part way in: smaller than the full device, and faded.
  p = draw(DeviceFrame::Kind::phone, {100, 20, 100, 200}, 0.5, 1);
  const Rgb mid = p.at(150, 120);
  EXPECT_LT(mid.a, 200);
}

}  // namespace
}  // namespace brevanto
