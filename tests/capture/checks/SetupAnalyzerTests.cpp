/*
 * Checks how SetupAnalyzer turns camera frames into readings: frame rate, face box, eye line,
 * light, skin colour and effects. One test attaches it to a running synthetic feed and collects
 * what its callback gets; the others call analyse() directly on drawn images, mostly with faces
 * placed by the test so that the expected numbers can be worked out by hand. Callback results are
 * guarded by the fixture's mutex, and a consumer must be detached and settled before they are
 * judged.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "capture/QtTestSupport.h"
#include "capture/camera/CameraFeed.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/checks/ChecksTestSupport.h"
#include "capture/checks/SetupAnalyzer.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Kind = CameraReading::Kind;
using testing::PlacedFaces;

class SetupAnalysis : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureQtApplication(); }

  // Adds the camera and returns its feed already started; the test that asked for it stops it at
  // its end. The ID is copied first because the camera is moved into the system on the next line.
  std::shared_ptr<CameraFeed> start(SyntheticCamera camera) {
    const std::string id = camera.uniqueID;
    cameras.add(std::move(camera));
    auto feed = CameraFeed::make(cameras, id, 720);
    EXPECT_TRUE(testing::waitFor(feed->start()));
    return feed;
  }

  SyntheticCameraSystem cameras;
  // Guards readings and previews, which the analyzer's callback fills while the test polls them.
  std::mutex mutex;
  std::vector<CameraReading> readings;
  std::vector<std::optional<QImage>> previews;
};

// Lightness does not follow the sRGB value in a straight line: 0.5 is about 0.214 in linear light,
// which gives an L of 53.39. Greys have no colour, so their a and b stay at 0.
TEST(SetupAnalyzerColour, LabOfKnownColours) {
  const struct {
    const char* name;
    double r, g, b;
    std::array<double, 3> lab;
  } cases[] = {
      {"white", 1, 1, 1, {100, 0, 0}},
      {"black", 0, 0, 0, {0, 0, 0}},
      {"red", 1, 0, 0, {53.24, 80.09, 67.20}},
      {"mid grey", 0.5, 0.5, 0.5, {53.39, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lab = labFromSRGB(c.r, c.g, c.b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 0.05);
  }
}

TEST_F(SetupAnalysis, ReadsAboutTwoFramesASecondWithTheRateOfEveryFrame) {
  auto feed = start(
      {"cam", "Desk Camera", {syntheticFormat(640, 480)}, DeviceBus::usb, CameraDeviceType::external, true, true});
  auto analyzer = std::make_shared<SetupAnalyzer>(feed, cameras, HaarFaceDetector::shared(),
                                                  [this](const CameraReading& r, const std::optional<QImage>& p) {
                                                    std::lock_guard lock(mutex);
                                                    readings.push_back(r);
                                                    previews.push_back(p);
                                                  });
  EXPECT_EQ(analyzer->kind(), Kind::webcam);
  // Taken before the analyzer is attached, so the measured span covers every reading. The bound
  // further down allows one reading at the start and one per half second after it: over 1.6 s that
  // is 1 + 1.7 / 0.5 = 4.4, hence at most 4.
  const auto began = std::chrono::steady_clock::now();
  feed->setConsumer(CameraFeed::Position::analysis, analyzer);
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        std::lock_guard lock(mutex);
        return readings.size() >= 4;
      },
      10s));
  // Detaching comes first so that no new frame arrives, then settled() waits for the analysis
  // under way. In the other order a reading could still be added after the wait.
  feed->setConsumer(CameraFeed::Position::analysis, nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  testing::waitFor(analyzer->settled());
  std::lock_guard lock(mutex);
  EXPECT_EQ(readings.front().framesPerSecond, 0) << "one frame time known";
  // The rate counts the frames delivered, not just those analysed; from the analysed ones alone it
  // would come out near 2.
  EXPECT_NEAR(readings.back().framesPerSecond, 30, 4);
  // Frames half a second apart at least: a slow analysis may finish just before
  // the next one, so the readings' own times say less than their number.
  EXPECT_LE(double(readings.size()), 1 + (seconds + 0.1) / 0.5) << "at most two a second over " << seconds << " s";
  const auto& r = readings.back();
  EXPECT_EQ(r.deviceID, "cam");
  EXPECT_EQ(r.name, "Desk Camera");
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_FALSE(r.face) << "a test pattern";
  EXPECT_FALSE(r.faceLuma || r.faceLab || r.backgroundLuma);
  EXPECT_GT(r.frameLuma, 0.05);
  // This camera sets both of its last two flags, yet one effect is expected. The desk view in the
  // next test sets only the second flag and reports Portrait.
  EXPECT_EQ(r.effects, std::vector<std::string>{"Background replacement"}) << "never also Portrait";
  ASSERT_TRUE(previews.back());
  // The 640 by 480 frame is halved for the preview and keeps its shape.
  EXPECT_EQ(previews.back()->width(), 320);
  EXPECT_EQ(previews.back()->height(), 240);
  testing::waitFor(feed->stop());
}

TEST_F(SetupAnalysis, ADeskViewCameraGetsNoFaceFields) {
  auto feed = start(
      {"desk", "Desk View", {syntheticFormat(640, 480)}, DeviceBus::usb, CameraDeviceType::deskView, false, true});
  // This detector reports a face for any image, so the empty face fields below come from the kind
  // of camera and not from a failed detection.
  PlacedFaces always({{QRectF(0.3, 0.3, 0.4, 0.4), {}, {}, {}}});
  SetupAnalyzer analyzer(feed, cameras, std::make_shared<PlacedFaces>(always), {});
  EXPECT_EQ(analyzer.kind(), Kind::deskView);
  QImage frame = testing::drawnFace(640, 480, QRectF(220, 120, 200, 260));
  std::optional<QImage> preview;
  const auto r = analyzer.analyse(frame, 30, &preview);
  EXPECT_FALSE(r.face || r.faceLuma || r.faceLab || r.backgroundLuma);
  EXPECT_GT(r.frameLuma, 0);
  EXPECT_EQ(r.effects, std::vector<std::string>{"Portrait"});
  EXPECT_TRUE(preview);
  testing::waitFor(feed->stop());
}

TEST_F(SetupAnalysis, TheLargestFaceGivesItsBoxEyesLightAndColour) {
  auto feed = start({"cam", "Camera", {syntheticFormat(640, 480)}});
  const QImage frame = testing::drawnFace(640, 480, QRectF(220, 120, 200, 260));
  // Detector boxes count from the bottom left, readings from the top left: a box at y 0.2 with
  // height 0.5 has its top at 1 - 0.7 = 0.3. Eye points are relative to their box, so 0.6 lies at
  // 0.2 + 0.6 * 0.5 = 0.5 of the frame.
  const struct {
    const char* name;
    std::vector<DetectedFace> faces;
    QRectF rect;  // top-left origin
    std::optional<double> eyeY;
    bool background;
  } cases[] = {
      {"the larger of two, eyes at 0.6 of its box",
       {{QRectF(0.0, 0.0, 0.1, 0.1), {}, {}, {}}, {QRectF(0.3, 0.2, 0.4, 0.5), {{0.3, 0.6}, {0.7, 0.6}}, {}, {}}},
       QRectF(0.3, 0.3, 0.4, 0.5),
       1 - (0.2 + 0.6 * 0.5),
       true},
      {"no eyes found", {{QRectF(0.3, 0.2, 0.4, 0.5), {}, {}, {}}}, QRectF(0.3, 0.3, 0.4, 0.5), std::nullopt, true},
      {"a face filling the frame: no background",
       {{QRectF(0.0, 0.0, 0.98, 0.98), {}, {}, {}}},
       QRectF(0.0, 0.02, 0.98, 0.98),
       std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupAnalyzer analyzer(feed, cameras, std::make_shared<PlacedFaces>(c.faces), {});
    const auto r = analyzer.analyse(frame, 30);
    ASSERT_TRUE(r.face);
    EXPECT_NEAR(r.face->rect.x(), c.rect.x(), 1e-9);
    EXPECT_NEAR(r.face->rect.y(), c.rect.y(), 1e-9);
    EXPECT_NEAR(r.face->rect.width(), c.rect.width(), 1e-9);
    // A face without eye points must leave eyeY empty, not 0, so presence is compared before the
    // value is read.
    ASSERT_EQ(r.face->eyeY.has_value(), c.eyeY.has_value());
    if (c.eyeY) {
      EXPECT_NEAR(*r.face->eyeY, *c.eyeY, 1e-9);
    }
    EXPECT_FALSE(r.face->yaw || r.face->pitch) << "the Haar cascades give no angles";
    ASSERT_TRUE(r.faceLuma && r.faceLab);
    // A box of 0.98 by 0.98 covers about 96 % of the frame, which leaves too little around it for
    // a background value.
    EXPECT_EQ(r.backgroundLuma.has_value(), c.background);
    if (r.backgroundLuma) {
      EXPECT_TRUE(*r.backgroundLuma >= 0 && *r.backgroundLuma <= 1);
    }
  }
  // The drawn face through the real cascades: skin-toned, warmer than grey.
  SetupAnalyzer haar(feed, cameras, HaarFaceDetector::shared(), {});
  const auto r = haar.analyse(frame, 30);
  ASSERT_TRUE(r.face);
  EXPECT_NEAR(r.face->rect.center().x(), 0.5, 0.05);
  ASSERT_TRUE(r.faceLab);
  // Lab's second value is positive towards red, and a neutral grey would give 0.
  EXPECT_GT((*r.faceLab)[1], 5) << "a*: reddish skin";
  EXPECT_GT(*r.faceLuma, *r.backgroundLuma) << "a lit face before a darker wall";
  testing::waitFor(feed->stop());
}

// The box spans pixels 40 to 360. Its inner 60 % runs from 104 to 296 and so lies wholly in the
// white square, which makes the face luma 1 although the box also holds black.
TEST_F(SetupAnalysis, ABackgroundLumaOutsideItsRangeIsClamped) {
  auto feed = start({"cam", "Camera", {syntheticFormat(640, 480)}});
  // A white face box on a black frame: (frame - a * face) / (1 - a) falls below 0.
  QImage frame(400, 400, QImage::Format_RGB32);
  frame.fill(Qt::black);
  for (int y = 100; y < 300; ++y)
    for (int x = 100; x < 300; ++x) frame.setPixel(x, y, qRgb(255, 255, 255));
  // The box is larger than the white square: the inner 60 % is white, the rest black.
  SetupAnalyzer analyzer(
      feed, cameras, std::make_shared<PlacedFaces>(std::vector<DetectedFace>{{QRectF(0.1, 0.1, 0.8, 0.8), {}, {}, {}}}),
      {});
  // The white square is 200² of 400² pixels, so the frame's mean is 0.25, and the box covers a =
  // 0.64 of the frame. The background works out as (0.25 - 0.64) / 0.36, about -1.08, and is
  // raised to 0.
  const auto r = analyzer.analyse(frame, 30);
  ASSERT_TRUE(r.faceLuma && r.backgroundLuma);
  EXPECT_NEAR(*r.faceLuma, 1.0, 1e-6);
  EXPECT_EQ(*r.backgroundLuma, 0.0);
  testing::waitFor(feed->stop());
}

}  // namespace
}  // namespace brevanto
