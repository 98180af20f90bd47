// Stills of the edit at exact times: which times are drawn, at what size, and that
// each is the very frame the player shows there, not the nearest key frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QImage>

#include "compositor/FrameGrab.h"
#include "compositor/ProjectFixtures.h"
#include "platform/media/MediaInput.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FrameGrab, TimesAreClampedSortedAndSpacedFromTheLastKeptOne) {
  struct Case {
    std::vector<double> times;
    double durationMs;
    std::vector<double> kept;
  };
  const std::vector<Case> cases{
      {{5000, 5010, 5040}, 60000, {5000, 5040}},
      {{-300, 70000}, 60000, {0, 59960}},
      {{0, 20, 40}, 60000, {0, 40}},  // against the last kept time, not the one before
      {{900, 100, 500, 100}, 60000, {100, 500, 900}},
      {{10, 20, 500}, 30, {0}},  // shorter than the end margin: everything at 0
      {{kNaN, 1000}, 60000, {0, 1000}},
      {{1000}, kNaN, {0}},
      {{}, 60000, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameGrab::clampedTimes(c.times, c.durationMs), c.kept);
}

TEST(FrameGrab, FramesAreNeverLargerThanTheCanvasNorLongerThan1280) {
  struct Case {
    double width, height, maxSide;
    FrameGrab::Size size;
  };
  const std::vector<Case> cases{
      {1920, 1080, 1280, {1280, 720}}, {1080, 1920, 1280, {720, 1280}}, {640, 360, 1280, {640, 360}},
      {1920, 1080, 4000, {1280, 720}}, {1920, 1080, 640, {640, 360}},   {3840, 2160, kNaN, {1280, 720}},
      {1001, 1000, 500, {500, 500}},  // 499.5 rounds away from zero
  };
  for (const auto& c : cases)
    EXPECT_EQ(FrameGrab::frameSize(c.width, c.height, c.maxSide), c.size)
        << c.width << "x" << c.height << " " << c.maxSide;
}

// A take whose screen is H.264 with a key frame every 50 pictures and B-frames, each
// picture drawing its own number in eight black or white blocks, one bit a block.
struct NumberedTake {
  static constexpr int kWidth = 160, kHeight = 90, kFrames = 100;
  testing::ScratchFolder dir;
  ProjectBundle bundle{dir / "take.brevn"};
  Manifest manifest = testing::takeManifest(kWidth, kHeight, {ProjectBundle::Track::screen}, kFrames / 30.0);
  EditDocument edit = testing::plainEdit(manifest, {testing::seg("s1", 0, kFrames * 1000.0 / 30)});

  NumberedTake() {
    std::filesystem::create_directories(bundle.url);
    const std::string bit = "255*mod(floor(N/pow(2,floor(X/20))),2)";
    testing::ffmpeg({"-f", "lavfi", "-i",
                     fmt::format("color=c=black:s={}x{}:r=30,format=rgb24,geq=r='{}':g='{}':b='{}'", kWidth, kHeight,
                                 bit, bit, bit),
                     "-frames:v", std::to_string(kFrames), "-c:v", "libx264", "-g", "50", "-keyint_min", "50",
                     "-sc_threshold", "0", "-bf", "2", "-pix_fmt", "yuv420p", (bundle.url / "screen.mov").string()});
  }

  static int numberIn(const FrameGrab::Frame& frame) {
    const QImage image = QImage::fromData(frame.jpeg, "JPEG");
    if (image.isNull()) return -1;
    int n = 0;
    for (int b = 0; b < 8; ++b)
      if (qGray(image.pixel(b * image.width() / 8 + image.width() / 16, image.height() / 2)) > 128) n |= 1 << b;
    return n;
  }
};

TEST(FrameGrab, EachTimeBetweenKeyFramesGivesExactlyItsOwnFrame) {
  NumberedTake take;
  // In the middle of each picture's 33.3 ms, asked in no order.
  const std::vector<int> wanted{77, 7, 49, 51, 23, 50, 98, 1};
  std::vector<double> times;
  for (const int n : wanted) times.push_back((n + 0.5) * 1000 / 30);
  const auto frames = FrameGrab::grab(take.bundle, take.manifest, take.edit, times, 1280, 0.9);
  ASSERT_EQ(frames.size(), wanted.size());
  std::vector<int> numbers;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].width, NumberedTake::kWidth);
    EXPECT_EQ(frames[i].height, NumberedTake::kHeight);
    if (i > 0) {
      EXPECT_GT(frames[i].ms, frames[i - 1].ms);
    }
    numbers.push_back(NumberedTake::numberIn(frames[i]));
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 7, 23, 49, 50, 51, 77, 98}));
}

TEST(FrameGrab, AnEmptyEditBuildsNothingAndAnEmptyRequestStillBuilds) {
  testing::ScratchFolder dir;
  const ProjectBundle bundle{dir / "take.brevn"};
  std::filesystem::create_directories(bundle.url);  // no screen.mov: a build fails
  const Manifest manifest = testing::takeManifest(160, 90, {ProjectBundle::Track::screen}, 2);
  EXPECT_TRUE(FrameGrab::grab(bundle, manifest, testing::plainEdit(manifest, {}), {0, 500}, 1280, 0.7).empty());
  EXPECT_THROW(
      FrameGrab::grab(bundle, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 2000)}), {}, 1280, 0.7),
      MediaError);
}

TEST(FrameGrab, AStoppedGrabEndsWithoutFrames) {
  NumberedTake take;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(FrameGrab::grab(take.bundle, take.manifest, take.edit, {0, 500, 1000}, 1280, 0.7, stop.get_token()),
               FrameGrab::Cancelled);
}

TEST(FrameGrab, AJpegKeepsTheImagesSizeAndANullImageGivesNothing) {
  QImage image(37, 21, QImage::Format_ARGB32);
  image.fill(Qt::red);
  const auto bytes = FrameGrab::jpeg(image, 0.75);
  ASSERT_TRUE(bytes);
  const QImage back = QImage::fromData(*bytes, "JPEG");
  EXPECT_EQ(back.size(), image.size());
  EXPECT_GT(qRed(back.pixel(18, 10)), 200);
  EXPECT_FALSE(FrameGrab::jpeg(QImage(), 0.75));
}

}  // namespace
}  // namespace brevanto
