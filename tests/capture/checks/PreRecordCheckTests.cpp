/*
 * Checks the advice given before a recording in three layers: rules that turn sound levels or a
 * measured face into ordered issues, the measuring of a face in an image, and whole runs with a
 * microphone or camera feed. The rule cases sit on and beside the thresholds. The runs are also
 * timed, because a step that was skipped and a step that found nothing both give an empty list.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <thread>

#include "capture/QtTestSupport.h"
#include "capture/audio/SteadyMicrophone.h"
#include "capture/camera/CameraFeed.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/checks/ChecksTestSupport.h"
#include "capture/checks/PreRecordCheck.h"
#include "capture/devices/AudioSystem.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using I = PreRecordCheck::Issue;
using Face = PreRecordCheck::Face;
using testing::PlacedFaces;

// The peak decides quietMic and the floor decides noisyRoom, independently. A steady -42 has a
// peak below -40 and a floor above -45, so it raises both; a single -30 is loud enough but its
// floor is too high. Values exactly on either limit raise nothing for that limit, and an empty
// list counts as quiet only.
TEST(PreRecordCheckRules, SoundIssuesFromTheFloorAndThePeak) {
  const struct {
    const char* name;
    std::vector<double> samples;
    std::vector<I> issues;
  } cases[] = {
      {"no levels at all", {}, {I::quietMic}},
      {"silence: quiet, but no noise", std::vector<double>(30, -60), {I::quietMic}},
      {"a steady -42 dB: both", std::vector<double>(30, -42), {I::quietMic, I::noisyRoom}},
      {"one sample is floor and peak", {-30}, {I::noisyRoom}},
      {"a good voice over a quiet room", {-60, -58, -55, -50, -30, -20, -18, -15, -25, -28}, {}},
      {"a peak of exactly -40 is not quiet", std::vector<double>(20, -40.0), {I::noisyRoom}},
      {"a floor of exactly -45", std::vector<double>(20, -45.0), {I::quietMic}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PreRecordCheck::soundIssues(c.samples), c.issues);
  }
}

TEST(PreRecordCheckRules, PictureIssuesInTheirOrder) {
  // This face raises no issue, so whatever a case below reports comes from the fields that case
  // changes.
  const Face good{{0.5, 0.45}, 0.35, 0.5, 0.2, 0.5};
  const auto with = [&](auto change) {
    Face f = good;
    change(f);
    return f;
  };
  // Dim takes precedence over backlit: brightness 0.2 gives dimFace alone even before a brighter
  // frame, while 0.3 is no longer dim and is compared with the frame's 0.55. Where two issues come
  // together, the one about size stands before the one about the top edge.
  const struct {
    const char* name;
    std::optional<Face> face;
    std::vector<I> issues;
  } cases[] = {
      {"no face", std::nullopt, {I::noFace}},
      {"well framed", good, {}},
      {"a dark face before a bright background: dim only", with([](Face& f) { f.brightness = 0.2; }), {I::dimFace}},
      {"bright frame, face at 0.3", with([](Face& f) { f.brightness = 0.3, f.frameBrightness = 0.55; }), {I::backlit}},
      {"off to the side", with([](Face& f) { f.center.setX(0.75); }), {I::offCentre}},
      {"far away, eyes low", with([](Face& f) { f.size = 0.1, f.top = 0.5; }), {I::tooFar, I::tooMuchHeadroom}},
      {"exactly 0.6 high: neither close nor headroom", with([](Face& f) { f.size = 0.6, f.top = 0.3; }), {}},
      {"very close, head cut", with([](Face& f) { f.size = 0.7, f.top = -0.1; }), {I::tooClose, I::headCutOff}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PreRecordCheck::faceIssues(c.face), c.issues);
  }
}

TEST(PreRecordCheckRules, IssuesKeepTheirNamesAndAdvice) {
  for (const I issue : allCases<I>()) {
    // Text and value must convert both ways for every issue. The match is exact in case too, as
    // the rejected "quietmic" below shows.
    EXPECT_EQ(fromText<I>(toText(issue)), issue);
    EXPECT_FALSE(PreRecordCheck::message(issue).empty());
  }
  EXPECT_EQ(fromText<I>("quietmic"), std::nullopt);
  EXPECT_EQ(PreRecordCheck::message(I::backlit),
            "The light is behind you, so your face is dark. Turn to face a window or a lamp.");
}

TEST(PreRecordCheckMeasure, TheTallestFaceIsMeasuredInTheFramesOwnCoordinates) {
  testing::ensureQtApplication();
  // Dark left half, white right half.
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  // The rectangle is in pixels from the top left and the result runs from 0 to 1: half black and
  // half white gives 0.5, and a piece of the right half gives 1.
  EXPECT_NEAR(PreRecordCheck::luma(image, QRectF(0, 0, 200, 100)), 0.5, 1e-9);
  EXPECT_NEAR(PreRecordCheck::luma(image, QRectF(100, 0, 100, 50)), 1.0, 1e-9);

  // Boxes with origin bottom left: the first of the two tallest wins.
  PlacedFaces faces({{QRectF(0.1, 0.2, 0.2, 0.3), {}, {}, {}},
                     {QRectF(0.6, 0.5, 0.3, 0.4), {}, {}, {}},
                     {QRectF(0.05, 0.1, 0.3, 0.4), {}, {}, {}}});
  // The second and third boxes are both 0.4 high. The second spans 0.5 to 0.9 from the bottom, so
  // its centre lies at 1 - 0.7 = 0.3 and its top at 1 - 0.9 = 0.1 from the top edge. Choosing the
  // third would give a centre x of 0.2 and a brightness of 0, as it lies on the black half.
  const auto face = PreRecordCheck::face(image, faces);
  ASSERT_TRUE(face);
  EXPECT_NEAR(face->center.x(), 0.75, 1e-9);
  EXPECT_NEAR(face->center.y(), 1 - 0.7, 1e-9);
  EXPECT_NEAR(face->size, 0.4, 1e-9);
  EXPECT_NEAR(face->top, 0.1, 1e-9);
  EXPECT_NEAR(face->brightness, 1.0, 1e-9) << "on the white half";
  EXPECT_NEAR(face->frameBrightness, 0.5, 1e-9);
  PlacedFaces none({});
  EXPECT_EQ(PreRecordCheck::face(image, none), std::nullopt);
}

TEST(PreRecordCheckMeasure, TheHaarDetectorFindsAFaceAndItsPlace) {
  testing::ensureQtApplication();
  HaarFaceDetector detector;
  // The drawn oval has its centre at 320/640 = 0.5 and 250/480 = 0.52, and is 260/480 = 0.54 high.
  // The tolerances below are wide because the detector's box need not match the oval.
  const auto face = PreRecordCheck::face(testing::drawnFace(640, 480, QRectF(220, 120, 200, 260)), detector);
  ASSERT_TRUE(face);
  EXPECT_NEAR(face->center.x(), 0.5, 0.05);
  EXPECT_NEAR(face->center.y(), 0.52, 0.08);
  EXPECT_NEAR(face->size, 0.55, 0.08);
  EXPECT_EQ(PreRecordCheck::faceIssues(face), std::vector<I>{});
  // Nothing that looks like a face.
  QImage plain(320, 240, QImage::Format_RGB32);
  plain.fill(QColor(120, 120, 120));
  EXPECT_EQ(PreRecordCheck::face(plain, detector), std::nullopt);
}

class PreRecordCheckRun : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureQtApplication(); }
  // Returns the finished check and puts the wall time of the whole run into ms. The inputs are
  // taken by value, so a test can change its own set and run again.
  PreRecordCheck run(PreRecordCheck::Inputs inputs, qint64& ms) {
    QElapsedTimer clock;
    clock.start();
    auto result = testing::finish(PreRecordCheck::run(std::move(inputs)), 15s);
    ms = clock.elapsed();
    return result;
  }
};

TEST_F(PreRecordCheckRun, ListensTwoSecondsOnlyWhenTheMicrophoneIsOnAndAllowed) {
  // This level lies between the two sound limits, so one steady tone raises both issues when the
  // run listens.
  testing::SteadyMicrophone quietAndNoisy(0.008f);  // about -42 dBFS
  quietAndNoisy.source =
      AudioSourceInfo{"mic", "Microphone", DeviceBus::usb, AudioDeviceType::microphone, false, 48'000, 1};
  // Listening needs both the setting and the permission. A run that does not listen must report
  // nothing, although soundIssues gives quietMic for an empty list, so the rule has to be skipped
  // together with the wait.
  const struct {
    const char* name;
    bool capture;
    PermissionState permission;
    std::vector<I> issues;
    bool listened;
  } cases[] = {
      {"microphone off in the recorder", false, PermissionState::granted, {}, false},
      {"no permission", true, PermissionState::denied, {}, false},
      {"listening", true, PermissionState::granted, {I::quietMic, I::noisyRoom}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreRecordCheck::Inputs inputs;
    inputs.captureMicrophone = c.capture;
    inputs.microphone = c.permission;
    inputs.audio = &quietAndNoisy;
    qint64 ms = 0;
    EXPECT_EQ(run(inputs, ms).issues, c.issues);
    if (c.listened)
      EXPECT_GE(ms, 2000);
    else
      EXPECT_LT(ms, 500) << "no two-second wait";
  }
}

TEST_F(PreRecordCheckRun, LooksAtOneFrameOfTheSharedFeedAndGivesUpAfterTwoSeconds) {
  SyntheticCameraSystem cameras;
  cameras.add({"cam", "Test Camera", {syntheticFormat(640, 480)}});
  auto feed = CameraFeed::make(cameras, "cam", 720);
  ASSERT_TRUE(testing::waitFor(feed->start()));
  PreRecordCheck::Inputs inputs;
  inputs.cameraID = "cam";
  inputs.feed = feed;
  inputs.detector = HaarFaceDetector::shared();
  ASSERT_TRUE(inputs.detector);
  qint64 ms = 0;
  EXPECT_EQ(run(inputs, ms).issues, std::vector<I>{I::noFace}) << "a test pattern has no face";
  // No camera chosen: the feed is not looked at.
  inputs.cameraID.reset();
  // The feed is still among the inputs here; the missing camera ID alone keeps the picture check
  // from running.
  EXPECT_EQ(run(inputs, ms).issues, std::vector<I>{});
  // A camera that delivers nothing: no picture issue at all, after about 2 s.
  inputs.cameraID = "cam";
  cameras.freeze("cam", true);
  // A frame drawn as the camera froze still arrives: let it pass first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Waiting for an empty task on the feed's queue lets deliveries queued before it finish, so the
  // next run cannot pick up a late frame.
  feed->queue().run([] {}).waitForFinished();
  EXPECT_EQ(run(inputs, ms).issues, std::vector<I>{});
  // The lower bound shows that the run did wait for a frame, the upper one that it gave up. The
  // empty list above differs from noFace on purpose: no picture says nothing about a face.
  EXPECT_GE(ms, 1900);
  EXPECT_LT(ms, 4000);
  ASSERT_TRUE(testing::waitFor(feed->stop()));
}

}  // namespace
}  // namespace brevanto
