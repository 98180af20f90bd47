// The person finder: mapping points into target frames of either orientation, the
// body points of a pose, the largest pose and box, the fallbacks to the human box
// and the centre, the framing checks, and the first frame of a turned video.

#include <gtest/gtest.h>

#include <QTest>

#include "foundation/Error.h"
#include "generate/inputs/MaskFrame.h"
#include "generate/person/PersonFinder.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace PersonFinder;
using J = BodyJoint;

// The input's y runs upwards from the bottom, the output's downwards from the top. For (0.25, 0.9)
// the larger scale, 480/1080, makes the video 853.3 wide, so 10.7 is cut from each side: x is
// 213.3 - 10.7, rounded to 203, and y is 0.1 * 480 = 48. Points in the cut-off part are clamped to
// the frame, so (0, 0) lands on (0, 479). A video without a usable size gives the unrounded
// centre.
TEST(PersonFinder, PointsMapIntoTheTargetFrameByAspectFill) {
  struct Case {
    QSizeF video, target;
    QPointF in, out;
  } cases[] = {
      {{1920, 1080}, {832, 480}, {0.5, 0.5}, {416, 240}},   {{1920, 1080}, {832, 480}, {0.25, 0.9}, {203, 48}},
      {{1920, 1080}, {832, 480}, {0, 0}, {0, 479}},         {{1920, 1080}, {832, 480}, {1, 1}, {831, 0}},
      {{1920, 1080}, {480, 832}, {0.5, 0.5}, {240, 416}},   {{1920, 1080}, {480, 832}, {0.3, 0.5}, {0, 416}},
      {{1080, 1920}, {480, 832}, {0.5, 0.5}, {240, 416}},   {{0, 1080}, {832, 480}, {0.1, 0.1}, {416, 240}},
      {{1920, -5}, {833, 481}, {0.1, 0.1}, {416.5, 240.5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mapPoint(c.in, c.video, c.target), c.out)
        << c.video.width() << "x" << c.video.height() << " -> " << c.target.width() << "x" << c.target.height();
}

TEST(PersonFinder, FallsBackToTheHumanBoxAndThenTheCentre) {
  const QSizeF video(1920, 1080);
  // Counts the calls of the box finder, to prove further down that a usable pose leaves it alone.
  int asked = 0;
  const auto noBox = [&]() -> std::optional<QRectF> {
    ++asked;
    return std::nullopt;
  };
  EXPECT_EQ(personPoints({}, noBox, video, {832, 480}), (std::vector<QPointF>{{416, 240}}));
  // Half of 833 is 416.5, which is rounded up to 417 here.
  EXPECT_EQ(personPoints({}, noBox, video, {833, 480}), (std::vector<QPointF>{{417, 240}}));
  const auto box = [] { return std::optional<QRectF>(QRectF(0.4, 0.1, 0.2, 0.6)); };
  // The box spans 0.1 to 0.7 of the height, measured from the bottom. Its two points lie on its
  // middle line, at a little over half and nearly nine tenths of the box's height: about 0.43 and
  // 0.63 of the frame, which flip to 274 and 179.
  EXPECT_EQ(personPoints({}, box, video, {832, 480}), (std::vector<QPointF>{{416, 274}, {416, 179}}));
  // Nose and neck alone are too few points: the box is used.
  const BodyPose few{{J::nose, {0.5, 0.8}}, {J::neck, {0.5, 0.7}}};
  EXPECT_EQ(personPoints({few}, box, video, {832, 480}).size(), 2u);
  // A usable pose never asks for the box.
  asked = 0;
  // Three joints give four points, because the torso has no joint in this pose and is derived from
  // the others.
  const BodyPose body{{J::nose, {0.5, 0.8}}, {J::neck, {0.5, 0.7}}, {J::root, {0.5, 0.4}}};
  const auto points = personPoints({body}, noBox, video, {832, 480});
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(points.size(), 4u) << "head, neck, torso and hip";
  // A video without a size: the pose path gives the unrounded centre once, the box path twice.
  EXPECT_EQ(personPoints({body}, noBox, {0, 0}, {833, 481}), (std::vector<QPointF>{{416.5, 240.5}}));
  EXPECT_EQ(personPoints({}, box, {0, 0}, {833, 481}), (std::vector<QPointF>{{416.5, 240.5}, {416.5, 240.5}}));
}

// A count of nullopt means that bodyPoints gives no list. In the third case the nose and neck are
// 0.005 apart and merge, which leaves two points with the knee, too few for a result. The first
// case has no single head, neck or hip joint: each comes from a left and right pair, and the torso
// makes four.
TEST(PersonFinder, BodyPointsTakeFallbacksAndSpacing) {
  struct Case {
    const char* what;
    BodyPose pose;
    std::optional<std::size_t> count;
  } cases[] = {
      {"eyes for the head, shoulders for the neck, hips for the hip",
       {{J::leftEye, {0.4, 0.8}},
        {J::rightEye, {0.6, 0.8}},
        {J::leftShoulder, {0.3, 0.6}},
        {J::rightShoulder, {0.7, 0.6}},
        {J::leftHip, {0.4, 0.3}},
        {J::rightHip, {0.6, 0.3}}},
       4},
      {"legs from knees or ankles",
       {{J::nose, {0.5, 0.9}}, {J::neck, {0.5, 0.8}}, {J::leftAnkle, {0.4, 0.1}}, {J::rightKnee, {0.6, 0.3}}},
       4},
      {"points closer than 0.01 count once",
       {{J::nose, {0.5, 0.5}}, {J::neck, {0.505, 0.5}}, {J::leftKnee, {0.2, 0.2}}},
       std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto points = bodyPoints(c.pose);
    EXPECT_EQ(points ? std::optional<std::size_t>(points->size()) : std::nullopt, c.count) << c.what;
  }
}

TEST(PersonFinder, TheLargestPoseAndBoxWinTiesKeepTheFirst) {
  const BodyPose small{{J::nose, {0.5, 0.5}}, {J::neck, {0.52, 0.45}}};
  // The coordinates are exact binary fractions, so both large poses span exactly 0.25 * 0.75 =
  // 0.1875 and the tie is a real one, not decided by rounding.
  const BodyPose big{{J::nose, {0.25, 0.875}}, {J::leftAnkle, {0.5, 0.125}}};
  const BodyPose bigToo{{J::nose, {0.5, 0.875}}, {J::leftAnkle, {0.75, 0.125}}};
  const auto sorted = largestFirst({small, big, BodyPose{}, bigToo});
  ASSERT_EQ(sorted.size(), 3u) << "a pose without joints is dropped";
  EXPECT_EQ(sorted[0], big);
  EXPECT_EQ(sorted[1], bigToo);
  // All three areas are 0.04, as 0.2 * 0.2, 0.4 * 0.1 and 0.1 * 0.4.
  EXPECT_EQ(largestBox({QRectF(0, 0, 0.2, 0.2), QRectF(0.5, 0, 0.4, 0.1), QRectF(0.1, 0.1, 0.1, 0.4)}),
            QRectF(0, 0, 0.2, 0.2))
      << "equal areas keep the earlier box";
  EXPECT_EQ(largestBox({}), std::nullopt);
}

TEST(PersonFinder, FramingChecks) {
  const BodyPose waist{{J::nose, {0.5, 0.8}}, {J::leftShoulder, {0.4, 0.6}}, {J::rightShoulder, {0.6, 0.6}}};
  BodyPose whole = waist;
  // A knee of one side and an ankle of the other are enough to count as legs; a knee alone, as in
  // the next pose, is not.
  whole[J::leftKnee] = {0.45, 0.3};
  whole[J::rightAnkle] = {0.55, 0.1};
  BodyPose kneeOnly = waist;
  kneeOnly[J::leftKnee] = {0.45, 0.3};
  EXPECT_FALSE(showsLegs(waist));
  EXPECT_TRUE(showsLegs(whole));
  EXPECT_FALSE(showsLegs(kneeOnly));
  struct Case {
    std::vector<BodyPose> poses;
    int faces;
    bool upper;
  } cases[] = {
      {{waist}, 0, true}, {{whole}, 0, false}, {{kneeOnly}, 0, true}, {{waist, waist}, 0, false},
      {{}, 1, true},      {{}, 2, false},      {{}, 0, false},        {{BodyPose{{J::leftHip, {0.5, 0.5}}}}, 0, false},
  };
  // Exactly one person must be in view: two poses, or two faces without a pose, give false. Faces
  // alone decide when there is no pose, and a lone hip is not an upper body.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(upperBodyOnly(cases[i].poses, cases[i].faces), cases[i].upper) << i;
  // The body box is three face widths wide around the face's middle, 0.5 - 0.15 = 0.35, and
  // reaches from the bottom of the frame to 0.795, a little above the face's top at 0.75.
  EXPECT_EQ(HogHumanBoxFinder::bodyBelowFace(QRectF(0.45, 0.6, 0.1, 0.15)), QRectF(0.35, 0, 0.3, 0.6 + 0.15 * 1.3));
}

TEST(PersonFinder, FirstFramesAreUprightAndAnEmptyFrameGivesTheCentre) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const fs::path turned = dir / "portrait.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=320x180:d=0.2:r=10", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   (dir / "plain.mp4").string()});
  // The stream is copied and only the rotation is added, so the stored pixels stay 320 x 180 and
  // the reader itself has to turn them.
  testing::ffmpeg({"-i", (dir / "plain.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
  const MaskPicture frame = uprightFirstFrame(turned);
  EXPECT_EQ(frame.width, 180);
  EXPECT_EQ(frame.height, 320);
  EXPECT_EQ(frame.image.size(), QSize(180, 320)) << "the frame stands upright";

  FramePersonLooks looks(std::make_shared<UnavailablePoseFinder>(), std::make_shared<HogHumanBoxFinder>(nullptr),
                         nullptr);
  std::optional<std::vector<std::pair<double, double>>> points;
  [&]() -> QCoro::Task<> { points = co_await looks.findPerson(turned, 480, 832); }();
  // The search finishes on the event loop, so the test keeps it turning until the points arrive or
  // 20 seconds pass.
  ASSERT_TRUE(QTest::qWaitFor([&] { return points.has_value(); }, 20000));
  EXPECT_EQ(*points, (std::vector<std::pair<double, double>>{{240, 416}})) << "nobody in a grey frame: the centre";

  std::optional<std::string> refused;
  [&]() -> QCoro::Task<> {
    try {
      // The exception is caught inside the coroutine and its text kept, so that the test can wait
      // for the refusal as it waits for a result.
      co_await looks.findPerson(turned, std::numeric_limits<double>::quiet_NaN(), 832);
    } catch (const std::exception& e) {
      refused = e.what();
    }
  }();
  ASSERT_TRUE(QTest::qWaitFor([&] { return refused.has_value(); }, 5000));
  EXPECT_NE(refused->find("points"), std::string::npos) << *refused;
}

}  // namespace
}  // namespace brevanto
