#include "platform/hands/HandLandmarker.h"

#include <cmath>
#include <fstream>
#include <numbers>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace brevanto::hands {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(HandLandmarker, AnchorsCoverBothGridsRowByRow) {
  const auto anchors = palmAnchors();
  ASSERT_EQ(anchors.size(), static_cast<std::size_t>(kPalmAnchorCount));
  struct Case {
    std::size_t index;
    double x, y;
  };
  for (const Case c :
       {Case{0, 0.5 / 24, 0.5 / 24}, Case{1, 0.5 / 24, 0.5 / 24}, Case{2, 1.5 / 24, 0.5 / 24},
        Case{48, 0.5 / 24, 1.5 / 24}, Case{1151, 23.5 / 24, 23.5 / 24}, Case{1152, 0.5 / 12, 0.5 / 12},
        Case{1157, 0.5 / 12, 0.5 / 12}, Case{1158, 1.5 / 12, 0.5 / 12}, Case{2015, 11.5 / 12, 11.5 / 12}}) {
    SCOPED_TRACE(c.index);
    EXPECT_DOUBLE_EQ(anchors[c.index].x, c.x);
    EXPECT_DOUBLE_EQ(anchors[c.index].y, c.y);
  }
}

TEST(HandLandmarker, DecodesPalmsOffTheirAnchorsAndDropsUnsureOnes) {
  std::vector<float> boxes(static_cast<std::size_t>(kPalmAnchorCount) * kPalmValuesPerAnchor, 0);
  std::vector<float> scores(kPalmAnchorCount, -10);
  // Anchor 1152 sits at (8, 8) input pixels: a 48 x 96 box 8 pixels to its right.
  float* v = boxes.data() + 1152 * kPalmValuesPerAnchor;
  v[0] = 8, v[1] = 0, v[2] = 48, v[3] = 96;
  v[4] = 0, v[5] = 40;   // wrist below
  v[8] = 0, v[9] = -40;  // middle knuckle above
  scores[1152] = 1000;   // clipped, not a NaN
  scores[7] = 0.1f;      // 0.52: sure enough
  scores[8] = -0.1f;     // 0.48: left out
  const auto palms = decodePalms(boxes.data(), scores.data(), 0.5);
  ASSERT_EQ(palms.size(), 2u);
  EXPECT_NEAR(palms[0].score, 1 / (1 + std::exp(-0.1)), 1e-9);
  const Palm& p = palms[1];
  EXPECT_DOUBLE_EQ(p.score, 1 / (1 + std::exp(-100.0)));
  EXPECT_NEAR(p.xMin * 192, -8, 1e-9);
  EXPECT_NEAR(p.xMax * 192, 40, 1e-9);
  EXPECT_NEAR(p.yMin * 192, -40, 1e-9);
  EXPECT_NEAR(p.yMax * 192, 56, 1e-9);
  EXPECT_NEAR(p.keypoints[0].y * 192, 48, 1e-9);
  EXPECT_NEAR(p.keypoints[2].y * 192, -32, 1e-9);
  EXPECT_NEAR(p.keypoints[1].x * 192, 8, 1e-9);
}

Palm box(double score, double x0, double y0, double x1, double y1) {
  Palm p;
  p.score = score, p.xMin = x0, p.yMin = y0, p.xMax = x1, p.yMax = y1;
  for (auto& k : p.keypoints) k = {x0, y0};
  return p;
}

TEST(HandLandmarker, MergesOverlappingPalmsWeightedByScore) {
  // Two over one another (overlap 0.6), one apart, given weakest first.
  const auto merged =
      mergePalms({box(0.6, 0.5, 0.5, 0.7, 0.7), box(0.9, 0.1, 0.1, 0.3, 0.3), box(0.6, 0.15, 0.1, 0.35, 0.3)}, 0.3);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_DOUBLE_EQ(merged[0].score, 0.9);
  EXPECT_NEAR(merged[0].xMin, (0.9 * 0.1 + 0.6 * 0.15) / 1.5, 1e-12);
  EXPECT_NEAR(merged[0].xMax, (0.9 * 0.3 + 0.6 * 0.35) / 1.5, 1e-12);
  EXPECT_NEAR(merged[0].keypoints[3].x, (0.9 * 0.1 + 0.6 * 0.15) / 1.5, 1e-12);
  EXPECT_NEAR(merged[0].yMin, 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(merged[1].xMin, 0.5);
  // Touching boxes with too little in common stay apart.
  EXPECT_EQ(mergePalms({box(0.9, 0, 0, 0.2, 0.2), box(0.8, 0.15, 0, 0.35, 0.2)}, 0.3).size(), 2u);
}

Palm pointing(Point wrist, Point knuckle) {
  Palm p = box(0.9, 0.4, 0.4, 0.6, 0.5);
  p.keypoints[0] = wrist, p.keypoints[2] = knuckle;
  return p;
}

TEST(HandLandmarker, RegionsFollowTheHandAndTheFittedPicture) {
  struct Case {
    const char* name;
    Point wrist, knuckle;
    double rotation;
  };
  for (const Case c : {Case{"up", {0.5, 0.5}, {0.5, 0.4}, 0}, Case{"right", {0.5, 0.5}, {0.6, 0.5}, kPi / 2},
                       Case{"left", {0.5, 0.5}, {0.4, 0.5}, -kPi / 2}, Case{"down", {0.5, 0.4}, {0.5, 0.5}, -kPi}}) {
    SCOPED_TRACE(c.name);
    // A square picture of 384 pixels: twice the detector's input.
    const HandRegion r = handRegion(pointing(c.wrist, c.knuckle), 384, 384);
    EXPECT_NEAR(r.rotation, c.rotation, 1e-9);
    EXPECT_NEAR(r.side, 0.2 * 384 * 2.6, 1e-9);
    // Half the box's height (38.4 pixels) towards the fingers.
    EXPECT_NEAR(r.centreX, 0.5 * 384 + 19.2 * std::sin(c.rotation), 1e-9);
    EXPECT_NEAR(r.centreY, 0.45 * 384 - 19.2 * std::cos(c.rotation), 1e-9);
    // The cut's middle is the centre; its top middle lies towards the fingers.
    const Point mid = fromRegion(r, {112, 112});
    EXPECT_NEAR(mid.x, r.centreX, 1e-9);
    EXPECT_NEAR(mid.y, r.centreY, 1e-9);
    const Point top = fromRegion(r, {112, 0});
    EXPECT_NEAR(top.x - mid.x, r.side / 2 * std::sin(c.rotation), 1e-9);
    EXPECT_NEAR(top.y - mid.y, -r.side / 2 * std::cos(c.rotation), 1e-9);
  }
  // A wide picture sits in the middle of the square input, with bands above and below.
  const HandRegion wide = handRegion(pointing({0.5, 0.5}, {0.5, 0.4}), 640, 360);
  EXPECT_NEAR(wide.centreX, 320, 1e-9);
  EXPECT_NEAR(wide.centreY, (0.45 * 192 - 42) * 640 / 192 - 0.1 * 640 / 2, 1e-9);
  EXPECT_NEAR(wide.side, 0.2 * 640 * 2.6, 1e-9);
}

std::shared_ptr<HandLandmarker> landmarker() {
  auto shared = HandLandmarker::shared();
  if (!shared) ADD_FAILURE() << "The hand networks built with the program do not load.";
  return shared;
}

std::vector<float> networkInput(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  const std::size_t plane = static_cast<std::size_t>(rgb.width()) * rgb.height();
  std::vector<float> out(plane * 3);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      for (int c = 0; c < 3; ++c)
        out[c * plane + static_cast<std::size_t>(y) * rgb.width() + x] = rgb.constScanLine(y)[3 * x + c] / 255.0f;
  return out;
}

TEST(HandLandmarker, LandmarkNetworkReadsAPointingHand) {
  const auto net = landmarker();
  if (!net) return;
  const QImage picture(QStringLiteral(BV_FIXTURES_DIR "/hands/pointing-hand.png"));
  ASSERT_EQ(picture.width(), kLandmarkInputSide);
  ASSERT_EQ(picture.height(), kLandmarkInputSide);
  std::vector<float> joints;
  float score = 0;
  net->runLandmarks(networkInput(picture).data(), joints, score);
  ASSERT_EQ(joints.size(), 63u);
  EXPECT_GT(score, 0.9);
  const auto y = [&](int joint) { return joints[3 * joint + 1]; };
  const auto x = [&](int joint) { return joints[3 * joint]; };
  // The index finger stands up from a fist: its tip the highest joint, far above
  // the wrist; the other fingertips curled down near their knuckles.
  for (int j = 0; j < kJointCount; ++j) {
    if (j == 8) continue;
    EXPECT_GT(y(j), y(8)) << j;
  }
  EXPECT_GT(y(0) - y(8), 120);
  for (int tip : {12, 16, 20}) EXPECT_GT(y(tip), y(6)) << tip;
  EXPECT_GT(x(8), 120);  // the finger stands on the right of the fist
}

// The network's answers for an input as the original network file gives them,
// worked out one operator after another by a plain NumPy script.
std::vector<float> referenceAnswers(const std::filesystem::path& network, const std::vector<float>& input) {
  QTemporaryDir dir;
  const std::filesystem::path in = dir.filePath(QStringLiteral("in.f32")).toStdString();
  const std::filesystem::path out = dir.filePath(QStringLiteral("out.f32")).toStdString();
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(float)));
  }
  const int status = QProcess::execute(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral(BV_SOURCE_DIR "/scripts/run-tflite-reference.py"), QString::fromStdString(network.string()),
       QString::fromStdString(in.string()), QString::fromStdString(out.string())});
  EXPECT_EQ(status, 0);
  std::ifstream f(out, std::ios::binary);
  std::vector<float> values;
  float v = 0;
  while (f.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
  return values;
}

void expectClose(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  float largest = 1, worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    largest = std::max(largest, std::abs(want[i]));
    worst = std::max(worst, std::abs(got[i] - want[i]));
  }
  EXPECT_LT(worst, 1e-4f * largest) << "largest answer " << largest;
}

TEST(HandLandmarker, ConvertedNetworksAnswerAsTheOriginals) {
  const auto net = landmarker();
  if (!net) return;
  const QImage picture(QStringLiteral(BV_FIXTURES_DIR "/hands/pointing-hand.png"));
  {
    SCOPED_TRACE("palm detector");
    const auto input =
        networkInput(picture.scaled(kPalmInputSide, kPalmInputSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    std::vector<float> boxes, scores;
    net->runPalmDetector(input.data(), boxes, scores);
    boxes.insert(boxes.end(), scores.begin(), scores.end());
    expectClose(boxes, referenceAnswers(BV_BINARY_DIR "/src/platform/hands/palm_detection_full.tflite", input));
  }
  {
    SCOPED_TRACE("hand landmarks");
    const auto input = networkInput(picture);
    std::vector<float> joints;
    float score = 0;
    net->runLandmarks(input.data(), joints, score);
    const auto want =
        referenceAnswers(BV_SOURCE_DIR "/models/npm/node_modules/@mediapipe/hands/hand_landmark_full.tflite", input);
    ASSERT_EQ(want.size(), 128u);  // joints, hand score, handedness, joints in the world
    expectClose(joints, std::vector<float>(want.begin(), want.begin() + 63));
    EXPECT_NEAR(score, want[63], 1e-4);
  }
}

TEST(HandLandmarker, JointsOfATurnedHandComeBackInThePicture) {
  const auto net = landmarker();
  if (!net) return;
  // The pointing hand turned a quarter clockwise, so that it points right, centred
  // at (400, 180) of a grey 640 x 360 picture.
  QImage picture(640, 360, QImage::Format_RGBA8888);
  picture.fill(QColor(70, 90, 110));
  {
    QPainter p(&picture);
    p.translate(400, 180);
    p.rotate(90);
    p.drawImage(QPointF(-112, -112), QImage(QStringLiteral(BV_FIXTURES_DIR "/hands/pointing-hand.png")));
  }
  const HandRegion region{400, 180, 224, kPi / 2};
  const auto hand = net->handIn(picture.width(), picture.height(), picture.bytesPerLine(), picture.constBits(), region);
  ASSERT_TRUE(hand);
  EXPECT_GT(hand->score, 0.9);
  const Point wrist = hand->joints[0], tip = hand->joints[8];
  EXPECT_GT(tip.x - wrist.x, 120);  // the finger points right, as drawn
  for (std::size_t j = 0; j < hand->joints.size(); ++j) {
    if (j == 8) continue;
    EXPECT_LT(hand->joints[j].x, tip.x) << j;
  }
  EXPECT_GT(tip.y, 180);  // the finger stood on the fist's right: turned clockwise, below its middle
  EXPECT_FALSE(net->handIn(picture.width(), picture.height(), picture.bytesPerLine(), picture.constBits(),
                           HandRegion{100, 100, 0, 0}));
}

// Threads sharing the landmarker read the same hand, to the last bit, as one thread
// alone: each pass has a copy of the networks to itself, so none sees another's
// buffers.
TEST(HandLandmarker, ThreadsSharingItReadWhatOneReadsAlone) {
  const auto net = landmarker();
  if (!net) return;
  QImage picture(640, 360, QImage::Format_RGBA8888);
  picture.fill(QColor(70, 90, 110));
  {
    QPainter p(&picture);
    p.drawImage(QPointF(288, 68), QImage(QStringLiteral(BV_FIXTURES_DIR "/hands/pointing-hand.png")));
  }
  const HandRegion region{400, 180, 224, 0};
  const auto read = [&] {
    return net->handIn(picture.width(), picture.height(), picture.bytesPerLine(), picture.constBits(), region);
  };
  const auto alone = read();
  ASSERT_TRUE(alone);
  const std::size_t threads = std::max<std::size_t>(2, net->copies() + 1);
  std::vector<std::vector<std::optional<Hand>>> seen(threads);
  {
    std::vector<std::thread> readers;
    for (auto& mine : seen)
      readers.emplace_back([&] {
        for (int i = 0; i < 6; ++i) mine.push_back(read());
      });
    for (auto& t : readers) t.join();
  }
  for (std::size_t t = 0; t < threads; ++t)
    for (const auto& hand : seen[t]) {
      SCOPED_TRACE(t);
      ASSERT_TRUE(hand);
      EXPECT_EQ(hand->score, alone->score);
      for (std::size_t j = 0; j < hand->joints.size(); ++j) {
        EXPECT_EQ(hand->joints[j].x, alone->joints[j].x) << j;
        EXPECT_EQ(hand->joints[j].y, alone->joints[j].y) << j;
      }
    }
}

TEST(HandLandmarker, FindsNoHandInAnEmptyPicture) {
  const auto net = landmarker();
  if (!net) return;
  const QImage grey = [] {
    QImage g(640, 360, QImage::Format_RGBA8888);
    g.fill(QColor(90, 100, 110));
    return g;
  }();
  EXPECT_TRUE(net->hands(grey.width(), grey.height(), grey.bytesPerLine(), grey.constBits()).empty());
  EXPECT_TRUE(net->hands(0, 0, 0, nullptr).empty());
}

}  // namespace
}  // namespace brevanto::hands
