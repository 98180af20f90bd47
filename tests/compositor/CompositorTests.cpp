// The frame pipeline on frames made in memory: failures, the screen it falls back
// to, the layout dissolve, transitions, output scaling, frames in flight and the
// per-instance caches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "compositor/Compositor.h"
#include "log/EditorLog.h"
#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/qt/PictureFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// Frames made in memory go through the real request interface, and the pixels that come back are
// compared with values worked out by hand. The helpers form one chain: a plan of segments is
// wrapped in an instruction, submitted with its source frames by track number, and the test thread
// blocks until the callback has delivered the result. Subclasses of FrameStages replace single
// steps to inject failures, delays or a call count. A compositor must be given a render context
// before it can draw. The mask and image caches and the face lookup are called directly, without
// drawing a frame.
constexpr int kW = 64, kH = 36;

struct Rgb {
  std::uint8_t r, g, b;
};

// A frame of one colour, or of four quarters (top left, top right, bottom left, bottom right).
std::shared_ptr<const VideoFrame> frame(Rgb tl, Rgb tr, Rgb bl, Rgb br, int w = kW, int h = kH) {
  // Rows are packed with no padding, four bytes a pixel: 64 x 36 takes 9216 bytes.
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(4 * static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The halves are whole-number divisions: at 64 x 36 the top left quarter is x 0-31 and y
      // 0-17. With an odd size the extra column or row goes to the right or bottom.
      const Rgb c = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
      std::uint8_t* p = pixels->data() + 4 * (y * w + x);
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
  auto f = std::make_shared<VideoFrame>();
  // The raw pixel pointer points into the vector, so the frame also holds the vector as its owner.
  // Without that the pixels would be freed when this function returns.
  f->width = w, f->height = h, f->bytesPerRow = 4 * w, f->pixels = pixels->data(), f->owner = pixels;
  return f;
}
std::shared_ptr<const VideoFrame> frame(Rgb c) { return frame(c, c, c, c); }

// A plan of a 64 x 36 take shown on a canvas of its size without a backdrop, so the
// screen fills every pixel.
CompositionPlan plan(std::vector<Timeline::Segment> segments) {
  CompositionPlan p;
  p.document.timeline.segments = std::move(segments);
  // Longer than the source range of each segment used here, the latest of which ends at 6000 ms.
  p.document.timeline.sourceDurationMs = 10000;
  p.document.canvas.backdrop.value = CanvasStyle::Backdrop::None{};
  p.document.canvas.defaultLayout = SegmentLayout::screen;
  p.document.cursor.isVisible = false;
  // With all three sizes equal the screen maps one to one onto the canvas, so a sampled colour is
  // the source colour and not a scaled blend.
  p.screenSize = p.capturedPoints = p.canvasSize = {kW, kH};
  return p;
}

// Times are positions in the take, in milliseconds. Segments play one after the other, so
// 5000-6000 placed after 0-1000 shows at 1000-2000 of the edit. Without a layout the segment takes
// the plan's default, the screen.
Timeline::Segment seg(const char* id, double from, double to, std::optional<SegmentLayout> layout = {}) {
  Timeline::Segment s;
  s.id = id, s.sourceStartMs = from, s.sourceEndMs = to, s.layout = layout;
  return s;
}

// Takes the plan by value and freezes it: changing the caller's plan afterwards has no effect on
// an instruction already made, so a changed plan needs a new one. It covers 0 to 10 s.
std::shared_ptr<const RenderInstruction> instruction(CompositionPlan p) {
  return std::make_shared<const RenderInstruction>(MediaTimeRange{MediaTime::zero(), MediaTime{10, 1}}, std::move(p));
}

RenderResult draw(Compositor& c, const std::shared_ptr<const RenderInstruction>& in, double ms,
                  std::map<std::int32_t, std::shared_ptr<const VideoFrame>> frames) {
  // The callback refers to this local promise, which works because the function does not return
  // until the result has arrived. A request that is never answered would therefore hang the test.
  std::promise<RenderResult> done;
  c.startRequest({MediaTime::fromMs(ms), in, std::move(frames)}, [&](RenderResult r) { done.set_value(std::move(r)); });
  return done.get_future().get();
}

std::array<int, 3> rgb(const RenderResult& r, int x, int y) {
  EXPECT_TRUE(r.frame);
  // The check above only records a failure and carries on, so a missing frame is answered with -1,
  // which no real pixel equals, and not dereferenced.
  if (!r.frame) return {-1, -1, -1};
  const std::uint8_t* p = r.frame->at(x, y);
  return {p[0], p[1], p[2]};
}

// The 8-bit level of a linear mix of two 8-bit levels.
int mixed(int a, int b, double t) {
  // Mixing is done in linear light, so an even mix of 255 and 0 comes out near 188, not 128.
  auto lin = [](int v) { return picture::srgbToLinear(static_cast<float>(v) / 255.0f); };
  return picture::linearToSrgb8(static_cast<float>(lin(a) * (1 - t) + lin(b) * t));
}

TEST(Compositor, FailsAFrameWithoutInstructionOrContextAndGoesOn) {
  std::vector<std::string> lines;
  setEditorLogSink([&](const std::string& l) { lines.push_back(l); });
  Compositor c;
  const auto in = instruction(plan({seg("s1", 0, 5000)}));
  RenderResult r = draw(c, in, 500, {{1, frame({255, 0, 0})}});  // no render context yet
  EXPECT_FALSE(r.frame);
  // Stops the test here, because the next check reads through the error.
  ASSERT_TRUE(r.error);
  EXPECT_NE(std::string(r.error->what()).find("Brevanto.compositor error 1"), std::string::npos);
  c.renderContextChanged(RenderContext{kW, kH});
  EXPECT_FALSE(draw(c, nullptr, 600, {}).frame);  // an instruction of another kind
  r = draw(c, in, 700, {{1, frame({255, 0, 0})}});
  EXPECT_EQ(rgb(r, 5, 5), (std::array<int, 3>{255, 0, 0}));
  setEditorLogSink({});
  // One line for each of the two failed requests, with 500 ms written as 0.500000 s. The frame
  // drawn at 700 ms adds none.
  EXPECT_EQ(lines, (std::vector<std::string>{"Compositor: missing instruction or output buffer at 0.500000",
                                             "Compositor: missing instruction or output buffer at 0.600000"}));
}

// A picture whose pixels cannot be made: every row runs out of memory, on whichever
// of the picture engine's threads it is asked.
class Unmakeable : public picture::Node {
 public:
  Unmakeable() : Node({0, 0, kW, kH}, {}) {}
  // Runs only when rows are asked for, so the exception appears during rendering, after the stage
  // that returned this picture has already ended normally.
  void row(const picture::RowInputs&, int, int, int, float*) const override { throw std::bad_alloc(); }
};

// Stages that fail as they are told to.
struct FailingStages : FrameStages {
  std::function<void()> whileComposing;
  bool unmakeable = false;
  picture::Picture composeSegment(CompositorCaches& caches, SegmentLayout layout, const picture::Picture& screen,
                                  const CameraFrame* camera, const CompositionPlan& plan, double s,
                                  double presence) override {
    // Called before the real stage, so whatever it throws leaves from inside composing. When it is
    // empty the stage behaves as usual.
    if (whileComposing) whileComposing();
    return FrameStages::composeSegment(caches, layout, screen, camera, plan, s, presence);
  }
  picture::Picture overlayItems(CompositorCaches& caches, const picture::Picture& frame, const CompositionPlan& plan,
                                double atMs, const std::optional<picture::Picture>& calloutMatte,
                                const TrackFrames& trackFrame) override {
    // Returning the picture succeeds; the failure waits until its rows are rendered.
    if (unmakeable) return picture::Picture(std::make_shared<Unmakeable>());
    return FrameStages::overlayItems(caches, frame, plan, atMs, calloutMatte, trackFrame);
  }
};

// An exception on the compositor's queues or the picture engine's workers once
// ended the process: it is the frame's error, and the next frame is drawn.
TEST(Compositor, AnyFailureWhileDrawingIsThatFramesErrorNeverTheEndOfTheProcess) {
  setEditorLogSink([](const std::string&) {});
  struct Case {
    std::string name;
    std::function<void()> whileComposing;
    bool unmakeable;
    std::string says;
  };
  // Running out of memory has a message of its own, the text of an Error is quoted, and another
  // exception gives only the general code: its own text, "vector", is not shown.
  const std::vector<Case> cases{
      {"out of memory while composing", [] { throw std::bad_alloc(); }, false,
       "The frame at 0.500 s needed more memory than there is."},
      {"a failure of ours while composing", [] { throw Error("The mask could not be made."); }, false,
       "The frame at 0.500 s could not be drawn: The mask could not be made."},
      {"a library's failure while composing", [] { throw std::runtime_error("vector"); }, false,
       "The frame at 0.500 s could not be drawn (Brevanto.compositor error 1)."},
      {"out of memory on the engine's workers", {}, true, "The frame at 0.500 s needed more memory than there is."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test keeps its own hold on the stages so that it can switch the failure on and off while
    // the compositor uses them.
    auto stages = std::make_shared<FailingStages>();
    Compositor compositor(stages);
    compositor.renderContextChanged(RenderContext{kW, kH});
    const auto in = instruction(plan({seg("s1", 0, 5000)}));
    stages->whileComposing = c.whileComposing;
    stages->unmakeable = c.unmakeable;
    const RenderResult failed = draw(compositor, in, 500, {{1, frame({255, 0, 0})}});
    EXPECT_FALSE(failed.frame);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(std::string(failed.error->what()), c.says);
    // No frame is being drawn at this point, since draw() has waited for its result, so the stages
    // can be changed without a race.
    stages->whileComposing = {};
    stages->unmakeable = false;
    // The same compositor and instruction must now draw normally, which shows that the failure
    // left nothing behind that spoils the next frame.
    EXPECT_EQ(rgb(draw(compositor, in, 600, {{1, frame({255, 0, 0})}}), 5, 5), (std::array<int, 3>{255, 0, 0}));
  }
  setEditorLogSink({});
}

TEST(Compositor, ShowsTheDarkScreenFirstAndThenRepeatsTheLastScreen) {
  Compositor c;
  c.renderContextChanged(RenderContext{kW, kH});
  const auto in = instruction(plan({seg("s1", 0, 5000)}));
  // This has to be the first request: the dark colour shows only while no screen frame has been
  // seen.
  EXPECT_EQ(rgb(draw(c, in, 0, {}), 30, 20), (std::array<int, 3>{20, 20, 23}));
  EXPECT_EQ(rgb(draw(c, in, 33, {{1, frame({0, 0, 255})}}), 30, 20), (std::array<int, 3>{0, 0, 255}));
  // No frame is supplied, so the blue one from 33 ms is shown again.
  EXPECT_EQ(rgb(draw(c, in, 66, {}), 30, 20), (std::array<int, 3>{0, 0, 255}));
}

TEST(Compositor, DissolvesBetweenArrangementsForTheFirst400Milliseconds) {
  // The edit cuts from camera to screen at 1000 ms, so the times below count from there.
  auto p = plan({seg("cam", 0, 1000, SegmentLayout::camera), seg("scr", 1000, 2000, SegmentLayout::screen)});
  p.cameraTrackID = kCameraTrackID;
  const std::map<std::int32_t, std::shared_ptr<const VideoFrame>> frames{{1, frame({0, 0, 255})},
                                                                         {2, frame({0, 255, 0})}};
  struct Case {
    // The weight eases in and out over 400 ms. At 399 the progress is 0.9975, so 1 - (2 - 1.995)²
    // / 2 = 0.9999875, which rounds to the same 8-bit colour as the finished dissolve.
    double after, weight;  // of the new arrangement (the screen)
  } cases[] = {{0, 0}, {200, 0.5}, {399, 1 - std::pow(2 - 2 * 399.0 / 400, 2) / 2}, {400, 1}};
  Compositor c;
  c.renderContextChanged(RenderContext{kW, kH});
  const auto in = instruction(p);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.after);
    // Green is the old camera picture and fades out as blue, the new screen, comes in. At 0 ms the
    // result is still pure green.
    EXPECT_EQ(rgb(draw(c, in, 1000 + k.after, frames), 30, 20),
              (std::array<int, 3>{0, mixed(255, 0, k.weight), mixed(0, 255, k.weight)}));
  }
  // A hard cut shows no dissolve.
  p.document.timeline.segments[1].hardCut = true;
  // 200 ms after the cut the dissolve would be at its even mix, so pure blue shows that it was
  // skipped.
  EXPECT_EQ(rgb(draw(c, instruction(p), 1200, frames), 30, 20), (std::array<int, 3>{0, 0, 255}));
}

TEST(Compositor, BlendsTheOtherSideOfATransition) {
  auto p = plan({seg("a", 0, 1000), seg("b", 5000, 6000)});
  // The window lies around the cut at 1000 ms and reaches 200 ms to each side, from 800 to 1200.
  p.transitions = {TransitionWindow{1000, 200, Transition::Kind::dissolve, 0, 1}};
  p.altScreenTrackID = kAltScreenTrackID;
  // The colours do not change with time, so only the blend weight can alter the result. Track 1 is
  // the main screen and track 3 the other side of the transition.
  const std::map<std::int32_t, std::shared_ptr<const VideoFrame>> frames{{1, frame({255, 0, 0})},
                                                                         {3, frame({0, 0, 255})}};
  Compositor c;
  c.renderContextChanged(RenderContext{kW, kH});
  const auto in = instruction(p);
  // At the window's start the outgoing picture; at the cut an even mix; after it
  // the main track alone.
  EXPECT_EQ(rgb(draw(c, in, 800, frames), 30, 20), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(draw(c, in, 1000, frames), 30, 20), (std::array<int, 3>{mixed(0, 255, 0.5), 0, mixed(255, 0, 0.5)}));
  EXPECT_EQ(rgb(draw(c, in, 1200, frames), 30, 20), (std::array<int, 3>{255, 0, 0}));
}

TEST(Compositor, AHalfSizeContextHalvesTheFrame) {
  Compositor c;
  // Half of 64 x 36 is 32 x 18, so each coloured quarter becomes 16 x 9 pixels.
  c.renderContextChanged(RenderContext{kW / 2, kH / 2});
  const auto r = draw(c, instruction(plan({seg("s1", 0, 5000)})), 0,
                      {{1, frame({255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255})}});
  ASSERT_TRUE(r.frame);
  EXPECT_EQ(r.frame->width, kW / 2);
  EXPECT_EQ(r.frame->height, kH / 2);
  // The four samples lie well inside their quarters, away from the borders where scaling may blend
  // neighbours. Four different colours also reveal a flipped or mirrored picture.
  EXPECT_EQ(rgb(r, 7, 4), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(r, 24, 4), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(rgb(r, 7, 13), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(rgb(r, 24, 13), (std::array<int, 3>{255, 255, 255}));
}

// Layouts whose pictures take a while to render, one row at a time.
struct SlowStages : FrameStages {
  struct SlowRows : picture::RowKernel {
    // Mutable because row() is const yet has to lock it.
    mutable std::mutex one;
    void row(int, int, int n, float* out) const override {
      // One kernel serves all frames, so their rows take turns. With 36 rows of at least 0.3 ms, a
      // frame needs about 11 ms or more, long enough for requests to overlap.
      std::lock_guard lock(one);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      for (int i = 0; i < 4 * n; ++i) out[i] = 0.5f;
    }
  };
  std::shared_ptr<SlowRows> rows = std::make_shared<SlowRows>();
  picture::Picture composeSegment(CompositorCaches&, SegmentLayout, const picture::Picture&, const CameraFrame*,
                                  const CompositionPlan&, double, double) override {
    // The inputs are ignored, so requests can be sent without any source frames.
    return picture::kernel({0, 0, kW, kH}, rows);
  }
};

TEST(Compositor, RendersAtMostThreeFramesAtOnceAndFinishesEveryRequest) {
  // Raised in the callbacks while this thread polls it, hence atomic. It is declared outside the
  // block so that it outlives the compositor.
  std::atomic<int> finished{0};
  int largest = 0;
  {
    Compositor c(std::make_shared<SlowStages>());
    c.renderContextChanged(RenderContext{kW, kH});
    const auto in = instruction(plan({seg("s1", 0, 5000)}));
    for (int i = 0; i < 12; ++i)
      c.startRequest({MediaTime{i, 30}, in, {}}, [&](RenderResult r) { finished += r.frame ? 1 : 0; });
    c.cancelAllPendingRequests();  // queued requests are still drawn
    while (finished < 12) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before the block ends, as the count belongs to the compositor.
    largest = c.largestFramesInFlight();
  }
  EXPECT_EQ(finished, 12);
  EXPECT_LE(largest, 3);
  // The lower bound shows that frames really overlapped; drawing one at a time would also satisfy
  // the upper one.
  EXPECT_GE(largest, 2);
}

// With a pool of its own (as an export's), a compositor ended while frames are still
// being drawn finishes them first, and draws what the shared pool draws.
TEST(Compositor, APoolOfItsOwnDrawsTheSameAndOutlastsTheFramesUnderWay) {
  std::atomic<int> finished{0};
  {
    // Nothing waits for the callbacks in this block. Only the compositor's destructor stands
    // between the requests and the count below, so it has to finish all six.
    Compositor c(std::make_shared<SlowStages>(), 2);
    c.renderContextChanged(RenderContext{kW, kH});
    const auto in = instruction(plan({seg("s1", 0, 5000)}));
    for (int i = 0; i < 6; ++i)
      c.startRequest({MediaTime{i, 30}, in, {}}, [&](RenderResult r) { finished += r.frame ? 1 : 0; });
  }
  EXPECT_EQ(finished, 6);

  Compositor shared, own(nullptr, 2);
  for (Compositor* c : {&shared, &own}) c->renderContextChanged(RenderContext{kW / 2, kH / 2});
  const auto in = instruction(plan({seg("s1", 0, 5000)}));
  const auto screen = frame({255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255});
  const auto a = draw(shared, in, 0, {{1, screen}}), b = draw(own, in, 0, {{1, screen}});
  ASSERT_TRUE(a.frame && b.frame);
  // Compared byte for byte: the choice of pool may not change a single pixel value.
  EXPECT_EQ(std::memcmp(a.frame->pixels(), b.frame->pixels(), a.frame->byteCount()), 0);
}

TEST(CompositorCaches, ShapeMasksByRoundedSideAndExponent) {
  CompositorCaches caches;
  // The key is the rounded side and the exponent with one decimal, so sizes that differ by less
  // than a pixel can share a mask.
  EXPECT_EQ(CompositorCaches::shapeMaskKey(240, 5), "240-5.0");
  EXPECT_EQ(CompositorCaches::shapeMaskKey(239.5, 2.5), "240-2.5");
  // A side of 0.4 rounds to 0, which gives an empty picture and leaves no entry in the cache.
  EXPECT_TRUE(caches.shapeMask(0.4, 5).isEmpty());
  EXPECT_EQ(caches.maskCount(), 0u);
  const auto mask = caches.shapeMask(20, 2);
  EXPECT_EQ(mask.extent(), (picture::Rect{0, 0, 20, 20}));
  EXPECT_EQ(caches.shapeMask(20.3, 2).node(), mask.node());  // the same key: the same picture
  const auto r = picture::render(mask, picture::IRect{0, 0, 20, 20});
  EXPECT_NEAR(r.pixel(10, 10).a, 1, 1e-6);
  // Exponent 2 gives a circle of radius 10. The centre of the corner pixel is about 13.4 from the
  // middle, so it is fully outside.
  EXPECT_NEAR(r.pixel(0, 0).a, 0, 1e-6);
  // The circle above is already one entry, so sides 1 to 63 fill the cache to 64. The other
  // exponent keeps side 20 from matching the circle's key.
  for (int side = 1; caches.maskCount() < 64; ++side) caches.shapeMask(side, 5);
  caches.shapeMask(500, 5);  // past its bound the cache starts again
  EXPECT_EQ(caches.maskCount(), 1u);
}

TEST(CompositorCaches, CompositionFramesLoadOnce) {
  testing::ScratchFolder dir;
  picture::Raster r(picture::IRect{0, 0, 2, 2});
  picture::writePng(r, dir / "frame-0.png");
  CompositorCaches caches;
  const auto first = caches.compositionFrameImage(dir / "frame-0.png");
  ASSERT_TRUE(first);
  // Comparing nodes tells a cached picture from an equal one loaded again.
  EXPECT_EQ(caches.compositionFrameImage(dir / "frame-0.png")->node(), first->node());
  EXPECT_FALSE(caches.compositionFrameImage(dir / "frame-1.png"));
}

// Face detection that counts its calls and finds one face in the middle.
struct CountingFaces : FrameStages {
  int calls = 0;
  std::optional<picture::Rect> detectFace(const VideoFrame&) override {
    ++calls;
    // Given as fractions of the frame. On the 64 x 36 canvas this becomes x 16, y 9, width 32 and
    // height 18, as expected below.
    return picture::Rect{0.25, 0.25, 0.5, 0.5};
  }
};

TEST(Compositor, DetectsTheFaceOncePerHalfSecondOfEachCameraFile) {
  auto stages = std::make_shared<CountingFaces>();
  Compositor c(stages);
  const auto p = plan({seg("s1", 0, 5000, SegmentLayout::camera)});
  const CameraFrame camera{frame({1, 2, 3}), {}};
  const SegmentShown fills{SegmentLayout::camera};
  EXPECT_EQ(c.faceRect(&camera, fills, p, 100), (picture::Rect{16, 9, 32, 18}));
  // 100 and 499 ms fall in the same half second, so the second call reuses the first detection;
  // 500 ms begins the next and detects again.
  EXPECT_TRUE(c.faceRect(&camera, fills, p, 499));
  EXPECT_EQ(stages->calls, 1);
  c.faceRect(&camera, fills, p, 500);
  EXPECT_EQ(stages->calls, 2);
  // Only when the camera fills the canvas.
  EXPECT_FALSE(c.faceRect(&camera, SegmentShown::classic(SegmentLayout::pip), p, 700));
  EXPECT_FALSE(c.faceRect(nullptr, fills, p, 700));
}

}  // namespace
}  // namespace brevanto
