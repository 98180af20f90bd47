// Smart zoom targets: which clicks are asked about, the question's words, which
// answers are kept, and a whole run against a scripted decision service on the
// frames of a real screen recording.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include <QImage>

#include "assistant/decisions/DecisionTesting.h"
#include "recorded/SmartZoom.h"
#include "support/FakeDecisionService.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using Click = CursorTrack::Click;
using testing::FakeDecisionService;

std::vector<double> times(const std::vector<Click>& clicks) {
  std::vector<double> out;
  for (const auto& c : clicks) out.push_back(c.t);
  return out;
}

TEST(SmartZoomClicks, FirstClicksOfGroupsAreSpreadOrFilledUpToTheLimit) {
  // 100 groups, each a click far from the one before: 30 of them, evenly spread.
  std::vector<Click> spread;
  for (int i = 0; i < 100; ++i) spread.push_back({i * 100.0, i % 2 == 0 ? 100.0 : 1800.0, 500});
  const auto chosen = pickSmartZoomClicks(spread, 30, 1920, 1080);
  ASSERT_EQ(chosen.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(chosen[static_cast<std::size_t>(i)].t, (i * 100 / 30) * 100.0) << i;

  // Two groups of clicks in one place: their first clicks, then the later ones in
  // group order, sorted by time at the end.
  const std::vector<Click> two{{0, 100, 100}, {500, 110, 100}, {900, 120, 100}, {10000, 1500, 900}, {10400, 1510, 900}};
  EXPECT_EQ(times(pickSmartZoomClicks(two, 30, 1920, 1080)), (std::vector<double>{0, 500, 900, 10000, 10400}));
  EXPECT_EQ(times(pickSmartZoomClicks(two, 3, 1920, 1080)), (std::vector<double>{0, 500, 10000}));
  EXPECT_EQ(times(pickSmartZoomClicks(two, 2, 1920, 1080)), (std::vector<double>{0, 10000}));
  // Without a screen size nothing groups, so nothing is chosen.
  EXPECT_TRUE(pickSmartZoomClicks(two, 30, 0, 1080).empty());

  EXPECT_EQ(evenlySpaced(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4), (std::vector<int>{0, 2, 5, 7}));
  EXPECT_EQ(smartZoomBatches(spread).size(), 17u);
  EXPECT_EQ(smartZoomBatches(chosen).back().size(), 6u);
}

TEST(SmartZoomClicks, TheQuestionNamesTheClickInPercentAndItsFrame) {
  EXPECT_EQ(zoomTargetQuestion("frame_3", 960, 270, 1920, 1080),
            "the control or content area the person is interacting with around the click at (50%, 25%) in `frame_3`");
  // Halves round away from zero.
  EXPECT_EQ(zoomTargetQuestion("frame_1", 25, 15, 1000, 200),
            "the control or content area the person is interacting with around the click at (3%, 8%) in `frame_1`");
}

TEST(SmartZoomAnswers, OnlyPlausibleBoxesNearTheirClickAreKept) {
  const std::map<std::string, Click> clicks{{"c1", {1000, 960, 540}}};
  struct Case {
    const char* name;
    std::optional<DecisionBox> box;
    std::optional<double> confidence;
    bool kept;
    DecisionBox expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {"a box around the click", DecisionBox{0.4, 0.4, 0.2, 0.2}, 0.9, true, {0.4, 0.4, 0.2, 0.2}},
      {"clipped to the frame", DecisionBox{0.3, -0.2, 0.4, 0.9}, 0.9, true, {0.3, 0, 0.4, 0.7}},
      {"larger side above 0.8 after clipping", DecisionBox{0.1, 0.4, 0.9, 0.3}, 0.9, false, {}},
      {"too narrow", DecisionBox{0.498, 0.4, 0.004, 0.2}, 0.9, false, {}},
      {"confidence 0.49", DecisionBox{0.4, 0.4, 0.2, 0.2}, 0.49, false, {}},
      {"confidence 0.5", DecisionBox{0.4, 0.4, 0.2, 0.2}, 0.5, true, {0.4, 0.4, 0.2, 0.2}},
      {"no confidence", DecisionBox{0.4, 0.4, 0.2, 0.2}, std::nullopt, false, {}},
      {"no box", std::nullopt, 0.9, false, {}},
      {"misses the click by 0.03", DecisionBox{0.53, 0.4, 0.2, 0.2}, 0.9, true, {0.53, 0.4, 0.2, 0.2}},
      {"misses the click by 0.05", DecisionBox{0.55, 0.4, 0.2, 0.2}, 0.9, false, {}},
      {"not a number", DecisionBox{nan, 0.4, 0.2, 0.2}, 0.9, false, {}},
      {"outside the frame", DecisionBox{1.2, 0.4, 0.2, 0.2}, 0.9, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecisionAnswer answer;
    answer.box = c.box;
    answer.confidence = c.confidence;
    const auto found = zoomTargetsFromAnswers({{"c1", answer}, {"c9", answer}}, clicks, 1920, 1080);
    ASSERT_EQ(found.size(), c.kept ? 1u : 0u) << "an answer without a click is never kept";
    if (!c.kept) continue;
    const ZoomTarget& t = found.at(1000);
    EXPECT_NEAR(t.x, c.expected.x, 1e-9);
    EXPECT_NEAR(t.y, c.expected.y, 1e-9);
    EXPECT_NEAR(t.width, c.expected.width, 1e-9);
    EXPECT_NEAR(t.height, c.expected.height, 1e-9);
  }
}

// The recording's frames, noting each time asked for.
class NotedFrames : public ZoomFrames {
 public:
  explicit NotedFrames(std::unique_ptr<ZoomFrames> inner) : inner_(std::move(inner)) {}
  std::optional<QImage> frame(double ms) override {
    {
      const std::lock_guard lock(mutex);
      asked.push_back(ms);
    }
    return inner_->frame(ms);
  }
  std::mutex mutex;
  std::vector<double> asked;

 private:
  std::unique_ptr<ZoomFrames> inner_;
};

TEST(SmartZoomRequests, ThirtyClicksGoInBatchesOfSixTwoAtOnceWithFramesFromBeforeEachClick) {
  testing::ScratchFolder dir;
  const auto screen = dir.path() / "screen.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-t", "2", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", screen.string()});
  std::vector<Click> clicks;
  for (int i = 0; i < 40; ++i) clicks.push_back({40.0 + 45 * i, i % 2 == 0 ? 300.0 : 1500.0, 200.0 + 10 * i});
  const auto chosen = pickSmartZoomClicks(clicks, kSmartZoomClicks, 1920, 1080);
  ASSERT_EQ(chosen.size(), 30u);

  // Each answer boxes the spot its question names; the second request fails.
  FakeDecisionService service;
  const auto answering = FakeDecisionService::answering(
      [](const std::string&, const nlohmann::json& question) -> nlohmann::json {
        std::smatch m;
        const std::string text = question.value("instructions", "");
        if (!std::regex_search(text, m, std::regex(R"(\((\d+)%, (\d+)%\))"))) return nullptr;
        const double x = std::stod(m[1]) / 100, y = std::stod(m[2]) / 100;
        return {{"type", "box"},
                {"box", {{"left", x - 0.05}, {"right", x + 0.05}, {"top", y - 0.05}, {"bottom", y + 0.05}}},
                {"confidence", 0.9}};
      },
      std::chrono::milliseconds(2500));
  service.script([answering](const testing::DecisionRequest& request, int index) {
    if (index == 1) return testing::DecisionReply{400, {}, "no", {}};
    return answering(request, index);
  });
  DecisionClient client;
  client.apiKey = "k-1";
  client.model = "test-model";
  client.endpoint = QUrl(QString::fromStdString(service.address()));

  auto frames = std::make_shared<NotedFrames>(recordingZoomFrames(screen));
  SmartZoomTally tally;
  tally.asked = static_cast<int>(chosen.size());
  testing::runTask([&]() -> QCoro::Task<int> {
    co_await locateZoomTargets(smartZoomBatches(chosen), frames, 1920, 1080, client, tally);
    co_return 0;
  }());

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_LE(service.mostAtOnce(), 2);
  EXPECT_EQ(service.mostAtOnce(), 2) << "the next batch is grabbed while one waits";
  for (const auto& request : requests) {
    EXPECT_LE(request.questionKeys().size(), 6u);
    const auto& state = request.body.at("state");
    EXPECT_EQ(state.at("about"), std::string(kSmartZoomAbout));
    for (const auto& [id, asset] : request.body.at("assets").items()) {
      SCOPED_TRACE(id);
      EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f-]{36}")));
      const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(asset.at("data_base64")));
      QImage image;
      ASSERT_TRUE(image.loadFromData(bytes, "JPEG"));
      EXPECT_EQ(std::max(image.width(), image.height()), 1280);
    }
  }
  EXPECT_EQ(tally.failedRequests, 1);
  EXPECT_EQ(tally.targets.size(), 24u);
  for (const auto& [t, target] : tally.targets) {
    const auto click = std::find_if(chosen.begin(), chosen.end(), [&](const Click& c) { return c.t == t; });
    ASSERT_NE(click, chosen.end());
    EXPECT_NEAR(target.x + target.width / 2, click->x / 1920, 0.006);
  }
  // Every frame comes from before its click: 120 ms, or the start for an early one.
  std::vector<double> expected;
  for (const auto& c : chosen) expected.push_back(std::max(0.0, c.t - 120));
  EXPECT_EQ(frames->asked, expected);
}

TEST(SmartZoomRequests, FramesTooSmallSendNothing) {
  class Small : public ZoomFrames {
   public:
    std::optional<QImage> frame(double) override {
      QImage image(640, 279, QImage::Format_RGBA8888);
      image.fill(Qt::white);
      return image;
    }
  };
  FakeDecisionService service;
  DecisionClient client;
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  SmartZoomTally tally;
  const std::vector<std::vector<Click>> batches{{Click{100, 10, 10}, Click{200, 20, 20}}};
  testing::runTask([&]() -> QCoro::Task<int> {
    co_await locateZoomTargets(batches, std::make_shared<Small>(), 640, 279, client, tally);
    co_return 0;
  }());
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(tally.failedRequests, 0);
  EXPECT_TRUE(tally.targets.empty());
}

}  // namespace
}  // namespace brevanto
