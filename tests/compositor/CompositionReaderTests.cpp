// Reading frames of a built composition in order, on a small real take, and the
// screen and the camera's bubble decoded at the size the frames show them.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "compositor/LayoutGeometry.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// Builds small takes from generated movies or a photograph, composes them, and checks the colours,
// sizes and sharpness of the frames CompositionReader hands to its sink. The two fixtures prepare
// a project once per suite and keep it in static members, so their tests vary just the edit
// document and the reader's options. Their draw() collects frames by index, and meanDifference()
// and detail() then compare the shown size with the stored size. The last test drives VideoDecoder
// directly. Stop is thrown by the first test's sink, a type of its own so that EXPECT_THROW tells
// it from an error of the reader.
struct Stop {};

TEST(CompositionReader, ASinkThatThrowsStopsTheReadingAndTheReaderGoesOn) {
  testing::ScratchFolder dir;
  const ProjectBundle bundle{dir / "take.brevn"};
  std::filesystem::create_directories(bundle.url);
  testing::makeMovie(bundle.url / "screen.mov", testing::solidSource("336699", 64, 36), 60);
  const Manifest manifest = testing::takeManifest(64, 36, {ProjectBundle::Track::screen}, 2);
  const BuiltComposition built =
      buildComposition(bundle, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 2000)}));
  CompositionReader reader(built);

  // Forty times are enough to reach the indices 30 and 31 used by the second read, well past the
  // point where the first one stops.
  const auto times = CompositionReader::frameTimes(built, MediaTime::zero(), 40);
  std::vector<std::size_t> seen;
  EXPECT_THROW(reader.read(times,
                           [&](std::size_t i, const RenderResult&) {
                             seen.push_back(i);
                             // The index is recorded before the throw, so the list has to end in
                             // 2; a 3 would mean the sink was called again after it threw.
                             if (i == 2) throw Stop{};
                           }),
               Stop);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));

  // The same reader now jumps from frame 2 to frame 30. The sink's index counts within the list
  // passed to this call, so 0 and 1 are expected and not 30 and 31.
  seen.clear();
  reader.read({times[30], times[31]}, [&](std::size_t i, const RenderResult& r) {
    EXPECT_TRUE(r.frame);
    seen.push_back(i);
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
}

// The screen's colour changes each second, so a stale or wrongly sought picture
// shows; the middle second is a pair shot of two solid camera angles.
TEST(CompositionReader, APairShotLeavesTheScreenUnreadAndTheScreenAfterItIsRight) {
  testing::ScratchFolder dir;
  const ProjectBundle bundle{dir / "take.brevn"};
  std::filesystem::create_directories(bundle.url);
  // N is ffmpeg's frame number: at 30 frames a second, frames 0 to 29 are red, 30 to 59 green and
  // 60 to 89 blue. No frame below is expected to be green, so green would show either the screen
  // leaking into the pair shot or a stale picture after it.
  testing::makeMovie(bundle.url / "screen.mov",
                     "color=c=black:s=64x36:r=30,format=rgb24,"
                     "geq=r='255*lt(N,30)':g='255*gte(N,30)*lt(N,60)':b='255*gte(N,60)'",
                     90);
  testing::makeMovie(bundle.url / "camera.mov", testing::solidSource("ffff00", 64, 36), 90);
  testing::makeMovie(bundle.url / "angle2.mov", testing::solidSource("ff00ff", 64, 36), 90);
  const Manifest manifest =
      testing::takeManifest(64, 36, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 3);
  EditDocument d = testing::plainEdit(manifest, {testing::seg("s1", 0, 3000)});
  Multicam mc;
  // The switches fall on 0, 1000 and 2000 ms, which are frames 0, 30 and 60, the same places where
  // the screen changes colour. Just the middle one names a partner angle.
  mc.switches = {{0, "camera.mov", std::nullopt, std::nullopt},
                 {1000, "camera.mov", std::string("angle2.mov"), Multicam::Pair::inset},
                 {2000, "camera.mov", std::nullopt, std::nullopt}};
  d.multicam = mc;
  const BuiltComposition built = buildComposition(bundle, manifest, d);
  ASSERT_TRUE(built.plan().partnerTrackID);
  EXPECT_FALSE(built.plan().showsCamerasOnlyAt(MediaTime::fromMs(500)));
  EXPECT_TRUE(built.plan().showsCamerasOnlyAt(MediaTime::fromMs(1500)));

  CompositionReader reader(built);
  const auto times = CompositionReader::frameTimes(built, MediaTime::zero(), 90);
  // The list has its full size before reading, so the sink can store each sample by its index.
  std::vector<std::array<int, 3>> centre(times.size());
  reader.read(times, [&](std::size_t i, const RenderResult& r) {
    ASSERT_TRUE(r.frame);
    // Four bytes a pixel, so this is column 8 of the middle row, towards the left edge. In the
    // pair shot the yellow main angle is expected there and not the magenta inset.
    const std::uint8_t* p = r.frame->data.get() + r.frame->bytesPerRow * (r.frame->height / 2) + 4 * 8;
    centre[i] = {p[0], p[1], p[2]};
  });
  // A channel may be 12 levels off, which leaves room for conversion and coding, while the colours
  // told apart here differ by 255 in at least one channel.
  auto near = [](const std::array<int, 3>& a, std::array<int, 3> b) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(a[c] - b[c]) > 12) return false;
    return true;
  };
  // The frames on both sides of each switch (29 and 30, 59 and 60) catch a change that comes one
  // frame early or late; 61 and 89 show that the screen stays right once it is read again.
  for (const std::size_t i : {std::size_t{0}, std::size_t{29}, std::size_t{30}, std::size_t{45}, std::size_t{59},
                              std::size_t{60}, std::size_t{61}, std::size_t{89}}) {
    SCOPED_TRACE(i);
    const std::array<int, 3> want = i < 30   ? std::array{255, 0, 0}
                                    : i < 60 ? std::array{255, 255, 0}
                                             : std::array{0, 0, 255};
    EXPECT_TRUE(near(centre[i], want)) << centre[i][0] << " " << centre[i][1] << " " << centre[i][2];
  }
}

// The mean difference of two frames' colours (0…255), and the fine detail of one:
// the mean difference of horizontally neighbouring pixels.
double meanDifference(const ComposedFrame& a, const ComposedFrame& b) {
  // The loops run over the first frame's size and read the second at the same places, so both must
  // be equally large. The divisor counts three colour values a pixel; alpha is left out.
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
  return sum / (3.0 * a.width * a.height);
}
// Each pixel is compared with its left neighbour, so x starts at 1 and a row has one pair fewer
// than pixels; the frame must be at least two pixels wide. A flat picture gives 0 and columns
// alternating between black and white give 255, so blurring lowers the result.
double detail(const ComposedFrame& f) {
  double sum = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 1; x < f.width; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(f.at(x, y)[c] - f.at(x - 1, y)[c]);
  return sum / (3.0 * (f.width - 1) * f.height);
}

// A detailed screen (ffmpeg's test pattern: fine lines, text, gradients) drawn at
// preview sizes: decoded at the size the frame shows it, and at the stored size
// while a zoom magnifies it, it draws the picture the stored size draws.
class ShownSizeScreen : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, because making the movie is the slow part. The folder
  // has to outlive the single tests, hence a pointer that TearDownTestSuite() deletes.
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchFolder;
    bundle_ = ProjectBundle{dir_->path() / "take.brevn"};
    std::filesystem::create_directories(bundle_.url);
    testing::makeMovie(bundle_.url / "screen.mov", "testsrc2=s=960x540:r=30", 60);
    manifest_ = testing::takeManifest(960, 540, {ProjectBundle::Track::screen}, 2);
  }
  static void TearDownTestSuite() { delete dir_; }

  static BuiltComposition build(bool zoomed) {
    EditDocument d = testing::plainEdit(manifest_, {testing::seg("s1", 0, 2000)});
    if (zoomed) {
      // With these times the tests meet the zoom in three states: not begun at 0 ms, easing in at
      // 400 ms, and held at twice the size at 1000 ms. The centre lies off the middle, so the
      // magnified part is not simply the middle of the screen.
      Timeline::Zoom z;
      z.id = "z1";
      z.sourceStartMs = 200;  // eased in by 650 ms, out from 1550 ms
      z.sourceEndMs = 2000;
      z.scale = 2;
      z.centerX = 0.3;
      z.centerY = 0.6;
      d.timeline.zooms.push_back(z);
    }
    return buildComposition(bundle_, manifest_, d);
  }

  // The frames at the times, drawn at a size with the screen decoded at its shown
  // size or its stored one.
  static std::vector<std::shared_ptr<const ComposedFrame>> draw(const BuiltComposition& built, RenderContext size,
                                                                bool shownSize, const std::vector<MediaTime>& times) {
    CompositionReader::Options options;
    options.size = size;
    options.screenAtShownSize = shownSize;
    CompositionReader reader(built, options);
    std::vector<std::shared_ptr<const ComposedFrame>> frames(times.size());
    // Keeping the shared pointer keeps the frame alive after the reader is destroyed at the end of
    // this function.
    reader.read(times, [&](std::size_t i, const RenderResult& r) { frames[i] = r.frame; });
    return frames;
  }

  // GoogleTest makes a new fixture object for each test, so what the whole suite shares has to be
  // static.
  static inline testing::ScratchFolder* dir_ = nullptr;
  static inline ProjectBundle bundle_;
  static inline Manifest manifest_;
};

TEST_F(ShownSizeScreen, TheDecodedSideFollowsTheFrameSizeAndTheZoom) {
  const BuiltComposition plain = build(false), zoomed = build(true);
  const MediaTime start = MediaTime::zero(), inZoom = MediaTime::fromMs(1000);
  struct Case {
    RenderContext size;
    int side;  // unzoomed
  } cases[] = {{{320, 180}, 320}, {{480, 270}, 480}, {{640, 360}, 640}, {{960, 540}, 960}, {{1920, 1080}, 1920}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width);
    EXPECT_EQ(CompositionReader::screenSideAt(plain.plan(), c.size, start), c.side);
    EXPECT_EQ(CompositionReader::screenSideAt(plain.plan(), c.size, inZoom), c.side) << "no zoom there";
    EXPECT_EQ(CompositionReader::screenSideAt(zoomed.plan(), c.size, start), c.side);
    // Magnified twice: twice the pixels, so the zoomed part is as sharp as it was.
    EXPECT_EQ(CompositionReader::screenSideAt(zoomed.plan(), c.size, inZoom), 2 * c.side);
  }
  EXPECT_EQ(CompositionReader::screenSideAt(plain.plan(), {0, 0}, start), 0) << "no size: the stored one";
}

TEST_F(ShownSizeScreen, FramesDrawnFromTheShownSizeLookAsSharpAsFromTheStoredSize) {
  const BuiltComposition built = build(true);
  // One time before the zoom, one while it eases in and one at full magnification, so the decoded
  // size has to change within a single read.
  const std::vector<MediaTime> times{MediaTime::zero(), MediaTime::fromMs(400), MediaTime::fromMs(1000)};
  for (const RenderContext size : {RenderContext{320, 180}, RenderContext{480, 270}}) {
    SCOPED_TRACE(size.width);
    const auto stored = draw(built, size, false, times), shown = draw(built, size, true, times);
    for (std::size_t i = 0; i < times.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(stored[i] && shown[i]);
      ASSERT_EQ(shown[i]->width, size.width);
      // A slightly blurred picture can still have a small mean difference, so the fine detail is
      // compared as well.
      EXPECT_LT(meanDifference(*stored[i], *shown[i]), 4.0);
      EXPECT_GT(detail(*shown[i]), 0.9 * detail(*stored[i])) << "as sharp";
    }
  }
}

// The astronaut photograph (512 x 512, fine hair and fabric) as a large bubble over
// a plain 1280 x 720 screen.
class ShownSizeCamera : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchFolder;
    project_ = testing::astronautTake(dir_->path(), SegmentLayout::pip, {{"shape", "circle"}, {"size", "large"}});
  }
  static void TearDownTestSuite() { delete dir_; }

  // Decoded from the project's file on each call, so a test can change its document without
  // touching another's.
  static EditDocument edit() { return EditDocument::decode(readFile(project_ / ProjectBundle::editFile)); }
  static BuiltComposition build(const EditDocument& d) {
    return buildComposition(ProjectBundle{project_}, Manifest::load(project_), d);
  }
  static std::vector<std::shared_ptr<const ComposedFrame>> draw(const BuiltComposition& built, bool shownSize,
                                                                const std::vector<MediaTime>& times) {
    CompositionReader::Options options;
    options.size = RenderContext{1280, 720};
    // The screen's option keeps its default in both drawings, so a difference between them comes
    // from the camera alone.
    options.cameraAtShownSize = shownSize;
    CompositionReader reader(built, options);
    std::vector<std::shared_ptr<const ComposedFrame>> frames(times.size());
    reader.read(times, [&](std::size_t i, const RenderResult& r) { frames[i] = r.frame; });
    return frames;
  }
  // The frame's pixels inside a rectangle (top-left coordinates).
  static ComposedFrame part(const ComposedFrame& f, int x, int y, int w, int h) {
    ComposedFrame p;
    p.width = w, p.height = h, p.bytesPerRow = 4 * w;
    p.data = picture::pooledBytes(p.byteCount());
    // Copied row by row because the source's rows are as long as the whole frame's, while the
    // copy's are exactly 4 * w bytes. Nothing is clipped: the rectangle must lie inside the frame.
    for (int r = 0; r < h; ++r) std::memcpy(p.data.get() + r * p.bytesPerRow, f.at(x, y + r), 4 * std::size_t(w));
    return p;
  }

  static inline testing::ScratchFolder* dir_ = nullptr;
  static inline std::filesystem::path project_;
};

TEST_F(ShownSizeCamera, TheCameraIsDecodedAtTheBubblesSizeOnlyWhereNothingShowsItLarger) {
  const EditDocument d = edit();
  const BuiltComposition pip = build(d);
  const auto bubble = cameraRect(pip.plan(), 0);
  ASSERT_TRUE(bubble);
  const RenderContext size{1280, 720};
  // The camera's middle square at the bubble's pixels, the whole picture around it.
  const int side = CompositionReader::cameraSide(pip.plan(), size, 512, 512);
  // Together the two checks say that the side is the bubble's width rounded up: a width of 230.4
  // would give 231, and 230 would stay 230.
  EXPECT_GE(side, bubble->width);
  EXPECT_LT(side, bubble->width + 1);
  EXPECT_NEAR(CompositionReader::cameraSide(pip.plan(), {640, 360}, 512, 512), side / 2.0, 1) << "half the output";
  // The bubble shows a square of the camera, so a wide picture's height has to fill it and its
  // longer side grows in proportion: a side of 240 would become about 427. The tolerance of 1
  // covers the rounding.
  EXPECT_NEAR(CompositionReader::cameraSide(pip.plan(), size, 1280, 720), side * 1280.0 / 720, 1) << "a wide camera";
  EXPECT_EQ(CompositionReader::cameraSide(pip.plan(), size, 100, 100), 0) << "smaller than the bubble: as stored";

  // Anything that reads more of the camera keeps its stored size.
  struct Case {
    const char* name;
    void (*change)(EditDocument&);
  } cases[] = {
      {"a segment showing the camera whole",
       [](EditDocument& e) {
         // The first segment still shows the bubble. cameraSide() takes no time and answers for
         // the whole plan, so one added half second is enough to keep the stored size.
         e.timeline.segments.push_back(testing::seg("s2", 0, 500));
         e.timeline.segments.back().layout = SegmentLayout::camera;
       }},
      {"a segment side by side",
       [](EditDocument& e) {
         e.timeline.segments.push_back(testing::seg("s2", 0, 500));
         e.timeline.segments.back().layout = SegmentLayout::split;
       }},
      {"a background behind the person",
       [](EditDocument& e) { e.bubble->background.value = CameraBackground::Blur{}; }},
      {"the camera enhanced", [](EditDocument& e) { e.cameraEnhance = CameraEnhance{}; }},
      {"no bubble", [](EditDocument& e) { e.bubble.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a fresh copy, so the changes don't add up.
    EditDocument changed = d;
    c.change(changed);
    EXPECT_EQ(CompositionReader::cameraSide(build(changed).plan(), size, 512, 512), 0);
  }
}

TEST_F(ShownSizeCamera, ABubbleDrawnFromTheShownSizeLooksLikeOneFromTheStoredSize) {
  const BuiltComposition built = build(edit());
  const auto r = cameraRect(built.plan(), 0);
  ASSERT_TRUE(r);
  // The bubble's middle, inside its round edge (the plan's rectangle is bottom-up).
  const int w = static_cast<int>(r->width * 0.6);
  const int x = static_cast<int>(r->x + r->width * 0.2), y = static_cast<int>(720 - r->maxY() + r->height * 0.2);
  const std::vector<MediaTime> times{MediaTime::zero(), MediaTime::fromMs(400)};
  const auto stored = draw(built, false, times), shown = draw(built, true, times);
  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(stored[i] && shown[i]);
    const ComposedFrame a = part(*stored[i], x, y, w, w), b = part(*shown[i], x, y, w, w);
    EXPECT_LT(meanDifference(a, b), 4.0);
    EXPECT_GT(detail(b), 0.85 * detail(a)) << "as sharp";
  }
}

// One decoder goes through the cases in order, at the same time in the movie, so each step has to
// convert anew after a change of side. Zero means the stored size, and it comes first and last to
// show that the way back works. A side of 100 gives a height of 180 * 100 / 320 = 56.25, so 56; a
// side of 1000 does not enlarge the picture.
TEST(VideoDecoderSize, PicturesAreConvertedToTheSideAskedForAndBackToTheStoredSize) {
  testing::ScratchFolder dir;
  const auto movie = testing::makeMovie(dir / "screen.mov", testing::quartersSource(320, 180), 10);
  VideoDecoder decoder(movie, 0, {});
  struct Case {
    int side, width, height;
  } cases[] = {{0, 320, 180}, {160, 160, 90}, {100, 100, 56}, {320, 320, 180}, {1000, 320, 180}, {0, 320, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    decoder.setLargestSide(c.side);
    // The same picture again: the one converted at the last side is not handed out.
    const auto f = decoder.frameAt(MediaTime::fromMs(100));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, c.width);
    EXPECT_EQ(f->height, c.height);
    // The stored size is filled in just when the picture was made smaller; otherwise both fields
    // are 0.
    const bool smaller = c.width < 320;
    EXPECT_EQ(f->storedWidth, smaller ? 320 : 0);
    EXPECT_EQ(f->storedHeight, smaller ? 180 : 0);
    // The top-left quarter is red whatever the size.
    const std::uint8_t* p = f->pixels + f->bytesPerRow * (f->height / 4) + 4 * (f->width / 4);
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 50);
  }
}

}  // namespace
}  // namespace brevanto
