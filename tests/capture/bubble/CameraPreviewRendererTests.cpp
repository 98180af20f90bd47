#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QImage>

#include <opencv2/core.hpp>

extern "C" {
#include <libswscale/swscale.h>
}

#include "capture/bubble/CameraPreviewRenderer.h"
#include "looks/PersonMatte.h"
#include "picture/Color.h"
#include "picture/Rgba8.h"
#include "platform/segmentation/OpenCVThreads.h"
#include "platform/segmentation/PersonSegmenter.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// Finds "the person" in the middle half of every picture, after waiting at the gate
// while it is closed; or finds nothing at all.
struct FakeSegmenter : PersonSegmenter {
  std::mutex mutex;
  std::condition_variable opened;
  bool gateOpen = true;
  std::atomic<bool> fails{false};
  std::atomic<int> rowsSeen{0};
  std::atomic<int> sequences{0};

  void close() {
    std::lock_guard lock(mutex);
    gateOpen = false;
  }
  void open() {
    {
      std::lock_guard lock(mutex);
      gateOpen = true;
    }
    opened.notify_all();
  }

  struct Sequence : SegmentationSequence {
    FakeSegmenter& owner;
    explicit Sequence(FakeSegmenter& o) : owner(o) {}
    SegmentationQuality quality() const override { return SegmentationQuality::balanced; }
    std::optional<GreyMask> segment(const RgbaView& picture) override {
      {
        std::unique_lock lock(owner.mutex);
        owner.opened.wait(lock, [&] { return owner.gateOpen; });
      }
      owner.rowsSeen = picture.height;
      if (owner.fails) return std::nullopt;
      GreyMask m{picture.width, picture.height, std::vector<float>(std::size_t(picture.width) * picture.height, 0)};
      for (int y = picture.height / 4; y < picture.height * 3 / 4; ++y)
        for (int x = picture.width / 4; x < picture.width * 3 / 4; ++x) m.values[std::size_t(y) * m.width + x] = 1;
      return m;
    }
  };
  std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality) override {
    ++sequences;
    return std::make_unique<Sequence>(*this);
  }
};

// A mid-grey camera frame.
CameraSample frame(int width, int height, std::int64_t t = 0) {
  auto b = std::make_shared<PixelBuffer>(width, height);
  std::fill(b->luma(), b->luma() + std::size_t(b->lumaStride()) * height, std::uint8_t(126));
  std::fill(b->chroma(), b->chroma() + std::size_t(b->chromaStride()) * (height / 2), std::uint8_t(128));
  return {b, t};
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

const CameraBackground kRed{CameraBackground::Colour{1, 0, 0}};

TEST(CameraPreviewRendererTest, WithoutAnEffectEveryFrameGoesOnUntouched) {
  auto segmenter = std::make_shared<FakeSegmenter>();
  CameraPreviewRenderer renderer(segmenter);
  int told = 0;
  renderer.setOnShown([&] { ++told; });
  for (int i = 0; i < 3; ++i) {
    const CameraSample s = frame(1920, 1080, i);
    renderer.consume(s, 0);
    const auto shown = renderer.newest();
    EXPECT_EQ(shown.camera, s.pixelBuffer) << "the very buffer, at the camera's size";
    EXPECT_FALSE(shown.picture);
    EXPECT_EQ(shown.presentationTimeNs, i);
  }
  EXPECT_EQ(told, 3);
  EXPECT_EQ(segmenter->sequences, 0) << "no image work";
  EXPECT_TRUE(renderer.effectsAvailable());
}

TEST(CameraPreviewRendererTest, AnEffectIsDrawnAtMost540RowsFromAtMost360) {
  struct Case {
    int width, height, rows, segmentationRows;
    int displayWidth = 0, displayHeight = 0;
  };
  const Case cases[] = {{1920, 1080, 540, 360},
                        {1280, 720, 540, 360},
                        {640, 360, 360, 360},
                        {320, 240, 240, 240},
                        // A small bubble needs only its own rows; a wide one more, to fill its width.
                        {1280, 720, 240, 240, 240, 240},
                        {1280, 720, 338, 338, 600, 200},
                        {1920, 1080, 540, 360, 1200, 1200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.height << " shown at " << c.displayWidth << " x " << c.displayHeight);
    auto segmenter = std::make_shared<FakeSegmenter>();
    CameraPreviewRenderer renderer(segmenter);
    renderer.setBackground(kRed);
    renderer.setDisplaySize(c.displayWidth, c.displayHeight);
    renderer.consume(frame(c.width, c.height), 0);
    ASSERT_TRUE(eventually([&] { return renderer.framesProcessed() == 1 && !renderer.isProcessing(); }));
    const auto shown = renderer.newest();
    ASSERT_TRUE(shown.picture);
    EXPECT_FALSE(shown.camera);
    EXPECT_EQ(shown.picture->height, c.rows);
    EXPECT_EQ(shown.picture->width, c.width * c.rows / c.height);
    EXPECT_EQ(segmenter->rowsSeen, c.segmentationRows);
    // Red behind the person, the camera's grey on them.
    const auto pixel = [&](int x, int y) {
      return &shown.picture->bytes[std::size_t(y) * shown.picture->bytesPerRow + x * 4];
    };
    const std::uint8_t* corner = pixel(2, 2);
    EXPECT_GT(corner[0], 240);
    EXPECT_LT(corner[1], 15);
    const std::uint8_t* middle = pixel(shown.picture->width / 2, shown.picture->height / 2);
    EXPECT_NEAR(middle[0], middle[1], 6);
    EXPECT_NEAR(middle[1], 126, 20);
  }
}

// Each background drawn by the renderer from a packed camera frame, against the
// picture the picture engine draws from the same working picture and mask, at the
// working size and with the mask scaled up to it: `check` gets, for each, the worst
// levels apart in colour and in opacity, and the least opacity shown.
void compareWithThePictureEngine(
    const std::vector<CameraBackground>& backgrounds,
    const std::function<void(int worstColour, int worstOpacity, int leastOpacity)>& check) {
  struct Case {
    int width, height, display;
  };
  // 569 x 320 working pixels (an odd width) in a 320 px bubble; 567 x 319 (odd both
  // ways) in a 319 px one; 960 x 540 with the mask scaled up.
  const Case cases[] = {{1280, 720, 320}, {1280, 720, 319}, {1920, 1080, 0}};
  for (const auto& c : cases) {
    // Steps across and down in the background (where a blur drawn up half a pixel
    // off shows) and stripes a blur must smooth, so every blend weight shows.
    QImage camera(c.width, c.height, QImage::Format_RGB32);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        camera.setPixel(x, y,
                        qRgb(x < c.width / 8 ? 20 : 230, y < c.height / 8 ? 20 : 230, (x / 13 + y / 9) % 2 ? 200 : 40));
    auto buffer =
        std::make_shared<PixelBuffer>(c.width, c.height, int(camera.bytesPerLine()), const_cast<uchar*>(camera.bits()));
    auto segmenter = std::make_shared<FakeSegmenter>();
    CameraPreviewRenderer renderer(segmenter);
    renderer.setDisplaySize(c.display, c.display);
    long processed = 0;
    // Every background through one renderer: each is made anew, not the one before kept.
    for (const auto& background : backgrounds) {
      SCOPED_TRACE(::testing::Message() << c.height << " rows in a " << c.display << " px bubble, "
                                        << background.label());
      renderer.setBackground(background);
      renderer.consume({buffer, 0}, 0);
      ++processed;
      ASSERT_TRUE(eventually([&] { return renderer.framesProcessed() == processed && !renderer.isProcessing(); }));
      const auto shown = renderer.newest().picture;
      ASSERT_TRUE(shown);
      const int w = shown->width, h = shown->height;
      std::vector<std::uint8_t> working(std::size_t(w) * h * 4);
      shrinkPicture({c.width, c.height, camera.bytesPerLine(), camera.constBits()}, true, w, h, working.data(), 4 * w);
      const int rows = std::min(h, CameraPreviewRenderer::kMostSegmentationRows), cols = w * rows / h;
      std::vector<std::uint8_t> vision(std::size_t(cols) * rows * 4);
      shrinkPicture({w, h, 4 * w, working.data()}, false, cols, rows, vision.data(), 4 * cols);
      const RgbaView visionView{cols, rows, 4 * cols, vision.data()};
      ASSERT_EQ(segmenter->rowsSeen, rows);
      const auto mask = FakeSegmenter::Sequence(*segmenter).segment(visionView);
      const picture::Picture frame = picture::rgba8Picture({w, h, 4 * w, working.data(), nullptr});
      const picture::Picture matte =
          refinePersonMask(*mask, visionView, double(rows) / h, {0, 0, double(w), double(h)});
      std::vector<std::uint8_t> expected(working.size());
      picture::renderRgba8(applyCameraBackground(background, frame, matte), {0, 0, w, h}, expected.data(), 4 * w);
      int worstColour = 0, worstOpacity = 0, leastOpacity = 255;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const int apart = std::abs(int(expected[i]) - int(shown->bytes[i]));
        if (i % 4 == 3) {
          worstOpacity = std::max(worstOpacity, apart);
          leastOpacity = std::min(leastOpacity, int(shown->bytes[i]));
        } else {
          worstColour = std::max(worstColour, apart);
        }
      }
      check(worstColour, worstOpacity, leastOpacity);
    }
  }
}

// A picture background whose file cannot be read shows the camera as it is, no
// person looked for; written there later, the picture goes behind the person.
TEST(CameraPreviewRendererTest, AnUnreadablePictureShowsTheCameraUntilThePictureIsThere) {
  testing::ScratchFolder folder;
  const auto path = folder / "behind.png";
  std::ofstream(path) << "not a picture";
  auto segmenter = std::make_shared<FakeSegmenter>();
  CameraPreviewRenderer renderer(segmenter);
  renderer.setBackground({CameraBackground::Image{path}});
  const auto corner = [&](long processed) -> std::array<int, 3> {
    renderer.consume(frame(1280, 720), 0);
    if (!eventually([&] { return renderer.framesProcessed() == processed && !renderer.isProcessing(); })) return {};
    const auto shown = renderer.newest().picture;
    if (!shown) return {};
    return {shown->bytes[0], shown->bytes[1], shown->bytes[2]};
  };
  for (long i = 1; i <= 3; ++i) {
    const auto c = corner(i);
    EXPECT_NEAR(c[0], 126, 20);
    EXPECT_NEAR(c[1], c[0], 6);
  }
  EXPECT_EQ(segmenter->sequences, 0);
  QImage red(64, 36, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(path.string()), "PNG"));
  const auto c = corner(4);
  EXPECT_GT(c[0], 240);
  EXPECT_LT(c[1], 15);
}

// A backdrop that is the same every frame is made once and the camera blended over
// it row by row.
TEST(CameraPreviewRendererTest, AFixedBackdropBlendsAsThePictureEngineDoes) {
  compareWithThePictureEngine(
      {{CameraBackground::Gradient{GradientPreset::ocean}}, {CameraBackground::Colour{0.2, 0.7, 0.4}}},
      [](int worstColour, int worstOpacity, int) {
        EXPECT_LE(worstColour, 2);
        EXPECT_LE(worstOpacity, 2);
      });
}

// The blur of the camera's own background is made at half size each frame and
// drawn back up within the blend, the half picture's edge pixels repeated outward
// (at an odd side its last half pixel is the one full pixel there): both pictures
// stay opaque to their edges and agree there too.
TEST(CameraPreviewRendererTest, TheBlurredBackgroundIsThePictureEnginesBlur) {
  compareWithThePictureEngine(
      {{CameraBackground::Blur{}}, {CameraBackground::Colour{0.2, 0.7, 0.4}}, {CameraBackground::Blur{}}},
      [](int worstColour, int worstOpacity, int leastOpacity) {
        EXPECT_LE(worstColour, 2);
        EXPECT_LE(worstOpacity, 2);
        EXPECT_EQ(leastOpacity, 255);
      });
}

// Where the mask is all the person's the blend hands on the camera's own pixels
// instead of mixing them: every level must come back unchanged through the 16-bit
// light the mix works in, or those pixels would differ from their neighbours.
TEST(CameraPreviewRendererTest, EveryCameraLevelComesBackThroughTheBlendsLight) {
  const std::uint16_t* linear = picture::srgb8Linear16Table();
  const std::uint8_t* encode = picture::srgb8EncodeTable();
  for (int v = 0; v < 256; ++v) EXPECT_EQ(int(encode[linear[v]]), v);
}

TEST(CameraPreviewRendererTest, PoolsAreMadeAgainOnlyWhenTheSizeChanges) {
  auto segmenter = std::make_shared<FakeSegmenter>();
  CameraPreviewRenderer renderer(segmenter);
  renderer.setBackground(kRed);
  long processed = 0;
  const auto one = [&](int w, int h) {
    renderer.consume(frame(w, h), 0);
    ++processed;
    return eventually([&] { return renderer.framesProcessed() == processed && !renderer.isProcessing(); });
  };
  ASSERT_TRUE(one(1920, 1080));
  EXPECT_EQ(renderer.poolsMade(), 3) << "working picture, segmentation input, output";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(one(1920, 1080));
  ASSERT_TRUE(one(1280, 720));  // the same 960 x 540 at work
  EXPECT_EQ(renderer.poolsMade(), 3);
  ASSERT_TRUE(one(640, 480));
  EXPECT_EQ(renderer.poolsMade(), 6);
  EXPECT_EQ(segmenter->sequences, 1) << "one sequence for every frame";
}

TEST(CameraPreviewRendererTest, AFrameComingWhileOneIsInWorkIsDropped) {
  auto segmenter = std::make_shared<FakeSegmenter>();
  CameraPreviewRenderer renderer(segmenter);
  renderer.setBackground({CameraBackground::Blur{}});
  segmenter->close();
  renderer.consume(frame(640, 360, 1), 0);
  ASSERT_TRUE(renderer.isProcessing());
  const auto before = renderer.newest();
  renderer.consume(frame(640, 360, 2), 0);
  EXPECT_EQ(renderer.framesDropped(), 1);
  // The background changes while the first is in work: it finishes with blur, the
  // next frame goes on untouched.
  renderer.setBackground({});
  segmenter->open();
  ASSERT_TRUE(eventually([&] { return !renderer.isProcessing(); }));
  EXPECT_EQ(renderer.framesProcessed(), 1);
  EXPECT_EQ(renderer.newest().presentationTimeNs, 1);
  EXPECT_TRUE(renderer.newest().picture);
  const CameraSample third = frame(640, 360, 3);
  renderer.consume(third, 0);
  EXPECT_EQ(renderer.newest().camera, third.pixelBuffer);
  EXPECT_EQ(renderer.framesDropped(), 1);
  EXPECT_FALSE(before.picture);
}

// The threads an OpenCV job of many pieces ran on, the calling one first.
std::set<std::thread::id> threadsOfAnOpenCVJob() {
  std::mutex mutex;
  std::set<std::thread::id> ran;
  cv::parallel_for_(cv::Range(0, 256), [&](const cv::Range& r) {
    volatile double sum = 0;
    for (int i = 0; i < 20000 * r.size(); ++i) sum = sum + i;
    std::lock_guard lock(mutex);
    ran.insert(std::this_thread::get_id());
  });
  return ran;
}

TEST(CameraPreviewRendererTest, TheEffectsKeepOpenCVsWorkOnTheirOwnThread) {
  struct Watching : FakeSegmenter {
    std::atomic<bool> alone{false};
    std::atomic<int> threads{0}, reported{0};
    struct Sequence : FakeSegmenter::Sequence {
      Watching& watcher;
      explicit Sequence(Watching& w) : FakeSegmenter::Sequence(w), watcher(w) {}
      std::optional<GreyMask> segment(const RgbaView& picture) override {
        const auto ran = threadsOfAnOpenCVJob();
        watcher.alone = ran.size() == 1 && *ran.begin() == std::this_thread::get_id();
        watcher.reported = cv::getNumThreads();
        watcher.threads = int(ran.size());
        return FakeSegmenter::Sequence::segment(picture);
      }
    };
    std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality) override {
      return std::make_unique<Sequence>(*this);
    }
  };
  auto segmenter = std::make_shared<Watching>();
  CameraPreviewRenderer renderer(segmenter);
  renderer.setBackground(kRed);
  renderer.consume(frame(640, 360), 0);
  ASSERT_TRUE(eventually([&] { return renderer.framesProcessed() == 1 && !renderer.isProcessing(); }));
  EXPECT_TRUE(segmenter->alone) << "ran on " << segmenter->threads << " threads";
  EXPECT_EQ(segmenter->reported, 1);
  // Every other thread keeps OpenCV's pool.
  EXPECT_FALSE(OpenCVOnThisThread::active());
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(cv::getNumThreads(), 1);
  }
  {
    const OpenCVOnThisThread here;
    EXPECT_TRUE(OpenCVOnThisThread::active());
    EXPECT_EQ(threadsOfAnOpenCVJob().size(), 1u);
  }
  EXPECT_FALSE(OpenCVOnThisThread::active());
}

TEST(CameraPreviewRendererTest, ACameraFrameShrinksToTheColoursTheScalerGives) {
  struct Case {
    int width, height, toWidth, toHeight;
  };
  // Whole factors of two, three and six, one that is none, a kept size, and blocks
  // that do not cover the picture whole (three into 1280).
  const Case cases[] = {{1280, 720, 569, 320}, {1920, 1080, 960, 540}, {1920, 1080, 569, 320}, {640, 480, 427, 240},
                        {640, 360, 640, 360},  {1280, 720, 1138, 640}, {3840, 2160, 568, 320}, {1280, 720, 391, 220}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " to " << c.toWidth << " x " << c.toHeight);
    // Luma across, blue-difference across the other way and red-difference down:
    // swapped chroma or a wrong matrix shows at once.
    PixelBuffer b(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) b.luma()[y * b.lumaStride() + x] = std::uint8_t(20 + 200 * x / c.width);
    for (int y = 0; y < c.height / 2; ++y)
      for (int x = 0; x < c.width / 2; ++x) {
        std::uint8_t* pair = b.chroma() + y * b.chromaStride() + 2 * x;
        pair[0] = std::uint8_t(200 - 150 * x / (c.width / 2));
        pair[1] = std::uint8_t(60 + 150 * y / (c.height / 2));
      }
    const int rowBytes = 4 * c.toWidth;
    std::vector<std::uint8_t> ours(std::size_t(rowBytes) * c.toHeight), scaler(ours.size());
    shrinkNv12Picture({c.width, c.height, b.luma(), b.lumaStride(), b.chroma(), b.chromaStride()}, c.toWidth,
                      c.toHeight, ours.data(), rowBytes);
    SwsContext* sws = sws_getContext(c.width, c.height, AV_PIX_FMT_NV12, c.toWidth, c.toHeight, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const std::uint8_t* src[4] = {b.luma(), b.chroma(), nullptr, nullptr};
    const int srcStrides[4] = {b.lumaStride(), b.chromaStride(), 0, 0};
    std::uint8_t* dst[4] = {scaler.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {rowBytes, 0, 0, 0};
    sws_scale(sws, src, srcStrides, 0, c.height, dst, dstStrides);
    sws_freeContext(sws);
    double total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int d = std::abs(int(ours[i]) - int(scaler[i]));
      total += d;
      worst = std::max(worst, d);
    }
    EXPECT_LT(total / double(ours.size()), 2.0);
    EXPECT_LE(worst, 6);
  }
}

// The person's mask is drawn up from the network's size to the working picture's
// within its hardening: a mask and a guide the same mirrored either way give a
// refined mask the same mirrored, at every size (a sample half a pixel off shows
// as a lopsided edge).
TEST(CameraPreviewRendererTest, TheRefinedMaskIsDrawnUpWithoutAShift) {
  GreyMask small{256, 144, std::vector<float>(256 * 144)};
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 256; ++x)
      small.values[std::size_t(y) * 256 + x] = std::hypot(x - 127.5, (y - 71.5) * 1.5) < 60 ? 1.0f : 0.0f;
  for (const auto& [w, h] : {std::pair{569, 320}, {568, 320}, {960, 540}, {256, 144}, {333, 187}}) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    const std::vector<std::uint8_t> grey(std::size_t(w) * h * 4, 128);
    GreyMask refined;
    refinedPersonMask(small, {w, h, 4 * w, grey.data()}, 144.0 / h, h, refined);
    ASSERT_EQ(refined.width, w);
    ASSERT_EQ(refined.height, h);
    const auto at = [&](int x, int y) { return refined.values[std::size_t(y) * w + x]; };
    EXPECT_GT(at(w / 2, h / 2), 0.99f);
    EXPECT_LT(at(0, 0), 0.01f);
    float worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        worst = std::max({worst, std::abs(at(x, y) - at(w - 1 - x, y)), std::abs(at(x, y) - at(x, h - 1 - y))});
    EXPECT_LT(worst, 1e-4f);
  }
}

TEST(CameraPreviewRendererTest, WithoutASegmenterOrAfterThirtyFailuresFramesPassThrough) {
  CameraPreviewRenderer without(nullptr);
  without.setBackground(kRed);
  EXPECT_FALSE(without.effectsAvailable());
  const CameraSample s = frame(640, 360);
  without.consume(s, 0);
  EXPECT_EQ(without.newest().camera, s.pixelBuffer);

  auto segmenter = std::make_shared<FakeSegmenter>();
  segmenter->fails = true;
  CameraPreviewRenderer failing(segmenter);
  failing.setBackground(kRed);
  for (int i = 0; i < CameraPreviewRenderer::kFailuresBeforeGivingUp; ++i) {
    ASSERT_TRUE(failing.effectsAvailable()) << i;
    failing.consume(frame(640, 360, i), 0);
    ASSERT_TRUE(eventually([&] { return !failing.isProcessing(); }));
  }
  EXPECT_FALSE(failing.effectsAvailable());
  EXPECT_TRUE(failing.newest().camera) << "the last frame shows instead of nothing";
  const CameraSample next = frame(640, 360);
  failing.consume(next, 0);
  EXPECT_EQ(failing.newest().camera, next.pixelBuffer);
}

TEST(CameraPreviewRendererTest, TheSegmenterIsAskedForOnTheFirstFrameWithAnEffect) {
  int asked = 0;
  auto renderer = CameraPreviewRenderer::withSegmenterFrom([&]() -> std::shared_ptr<PersonSegmenter> {
    ++asked;
    return nullptr;
  });
  EXPECT_TRUE(renderer->effectsAvailable());
  renderer->consume(frame(640, 360), 0);
  EXPECT_EQ(asked, 0) << "not for frames without an effect";
  renderer->setBackground(kRed);
  const CameraSample s = frame(640, 360, 7);
  renderer->consume(s, 0);
  ASSERT_TRUE(eventually([&] { return !renderer->isProcessing(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(renderer->effectsAvailable());
  EXPECT_EQ(renderer->newest().camera, s.pixelBuffer) << "the frame shows as it came";
  renderer->consume(frame(640, 360), 0);
  EXPECT_EQ(asked, 1);
}

// The astronaut photograph of python3-skimage, its person marked by hand: her head
// and her suit down to the picture's foot lie inside; the picture's edges above and
// beside her, away from the helmet she holds, lie outside.
const char* const kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const QRect kHead(175, 45, 105, 110), kSuit(70, 235, 250, 260);
bool outsideHer(int x, int y) { return (y < 12 || x < 12 || (x > 470 && y < 330)) && !(x > 270 && y > 330); }

TEST(CameraPreviewRendererTest, TheNetworkKeepsThePersonAndReplacesTheRest) {
  const auto network = DnnPersonSegmenter::shared();
  ASSERT_TRUE(network) << "the segmentation networks were not built";
  QImage photo(kAstronaut);
  ASSERT_FALSE(photo.isNull());
  photo = photo.convertToFormat(QImage::Format_RGB32);  // B, G, R, unused bytes
  auto buffer = std::make_shared<PixelBuffer>(photo.width(), photo.height(), int(photo.bytesPerLine()), photo.bits());

  struct Case {
    const char* name;
    CameraBackground background;
  };
  const Case cases[] = {{"magenta", {CameraBackground::Colour{1, 0, 1}}},
                        {"ocean", {CameraBackground::Gradient{GradientPreset::ocean}}},
                        {"blur", {CameraBackground::Blur{}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraPreviewRenderer renderer(network);
    renderer.setBackground(c.background);
    renderer.consume({buffer, 1}, 0);
    ASSERT_TRUE(eventually([&] { return !renderer.isProcessing(); }));
    const auto shown = renderer.newest();
    ASSERT_TRUE(shown.picture);
    const auto& out = *shown.picture;
    ASSERT_EQ(out.height, 512);
    const QImage drawn(out.bytes.data(), out.width, out.height, out.bytesPerRow, QImage::Format_RGBA8888);
    testing::saveScreenshot(drawn.copy(), std::string("bubble-effect-astronaut-") + c.name);
    // Kept: the photograph's own colour; replaced: anything else.
    const auto kept = [&](int x, int y) {
      const QRgb a = photo.pixel(x, y), b = drawn.pixel(x, y);
      return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 30;
    };
    long inside = 0, keptInside = 0, outside = 0, keptOutside = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        if (kHead.contains(x, y) || kSuit.contains(x, y)) {
          ++inside;
          keptInside += kept(x, y);
        } else if (outsideHer(x, y)) {
          ++outside;
          keptOutside += kept(x, y);
        }
      }
    EXPECT_GE(double(keptInside) / inside, 0.9);
    // A blur of the wall behind her looks much like the wall itself.
    if (!std::holds_alternative<CameraBackground::Blur>(c.background.value)) {
      EXPECT_LE(double(keptOutside) / outside, 0.1);
    }
  }
}

TEST(BubbleBufferPoolTest, ThreeBuffersOfOneSizeEachFreeAgainWhenLetGo) {
  BubbleBufferPool pool;
  EXPECT_FALSE(pool.buffer(0, 10));
  auto a = pool.buffer(4, 2), b = pool.buffer(4, 2), c = pool.buffer(4, 2);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->bytes.size(), 32u);
  EXPECT_FALSE(pool.buffer(4, 2)) << "all three held";
  const auto* first = a.get();
  a.reset();
  EXPECT_EQ(pool.buffer(4, 2).get(), first);
  EXPECT_EQ(pool.poolsMade(), 1);
}

}  // namespace
}  // namespace brevanto
