#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "storyboard/StoryboardCard.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlan = R"({"id":"ab12cd34","status":"proposed","keptSeconds":41,
  "created":"2026-12-19T10:00:00Z",
  "brief":{"goal":"Launch","audience":"Developers","lengthSeconds":45,"tone":[],"mustInclude":[]},
  "storyboard":{"title":"A <b>faster</b> export","targetSeconds":45,
    "hook":{"text":"Exports used to take an hour.","range":{"fromSeconds":3,"toSeconds":6.4}},
    "beats":[{"purpose":"Problem: the old export queue","ranges":[{"fromSeconds":12,"toSeconds":20}]},
             {"purpose":"Demo","ranges":[{"fromSeconds":65,"toSeconds":80},{"fromSeconds":95,"toSeconds":101}],
              "layout":"pip"},
             {"purpose":"Call to action","ranges":[{"fromSeconds":120,"toSeconds":126}]}],
    "music":{"mood":"bright"},"endCard":{"title":"Try it today"}}})";

class StoryboardCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    project = fs::temp_directory_path() / ("storyboard-card-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(project);
    fs::create_directories(project);
  }
  void TearDown() override { fs::remove_all(project); }
  void writePlan(const std::string& text) { std::ofstream(project / "plan.json") << text; }

  fs::path project;
};

QStringList labelTexts(const QWidget& card) {
  QStringList out;
  for (const QLabel* label : card.findChildren<QLabel*>()) out << label->text();
  return out;
}

TEST_F(StoryboardCardTest, WithoutAReadablePlanTheCardIsHidden) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
  };
  const std::vector<Case> cases = {
      {"no plan", [](const fs::path&) {}},
      {"not JSON", [](const fs::path& p) { std::ofstream(p / "plan.json") << "{ not json"; }},
      {"no storyboard", [](const fs::path& p) { std::ofstream(p / "plan.json") << R"({"id":"x"})"; }},
      {"storyboard without beats",
       [](const fs::path& p) { std::ofstream(p / "plan.json") << R"({"storyboard":{"title":"x","hook":{}}})"; }},
      {"a folder named plan.json", [](const fs::path& p) { fs::create_directories(p / "plan.json"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    c.prepare(project);
    QWidget host;
    auto* card = new StoryboardCard(
        project, [] {}, [](const std::string&) {}, &host);
    host.show();
    QApplication::processEvents();
    EXPECT_FALSE(card->storyboard().has_value());
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(card->approveButton(), nullptr);
  }
  QWidget host;
  auto* card = new StoryboardCard(
      std::nullopt, [] {}, [](const std::string&) {}, &host);
  host.show();
  EXPECT_FALSE(card->isVisible()) << "no project";
}

TEST_F(StoryboardCardTest, ShowsThePlanAsTypedAndHandsOverBothChoices) {
  writePlan(kPlan);
  int approvals = 0;
  std::vector<std::string> changes;
  StoryboardCard card(
      project, [&] { ++approvals; }, [&](const std::string& text) { changes.push_back(text); });
  card.resize(360, card.heightForWidth(360) > 0 ? card.heightForWidth(360) : card.sizeHint().height());
  card.show();
  QApplication::processEvents();
  ASSERT_TRUE(card.storyboard().has_value());
  EXPECT_EQ(card.storyboard()->beats.size(), 3u);
  const QStringList texts = labelTexts(card);
  EXPECT_TRUE(texts.contains(QStringLiteral("A <b>faster</b> export"))) << "markup shown as typed";
  for (const QLabel* label : card.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(texts.contains(QStringLiteral("Hook  “Exports used to take an hour.”  0:03–0:06")));
  EXPECT_TRUE(texts.contains(QStringLiteral("1:05–1:20, 1:35–1:41"))) << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Music: bright")));
  EXPECT_TRUE(texts.contains(QStringLiteral("End card: Try it today")));

  card.resize(360, card.sizeHint().height());
  QApplication::processEvents();
  testing::saveScreenshot(card, "storyboard-card");

  QTest::mouseClick(card.changeButton(), Qt::LeftButton);
  EXPECT_EQ(changes, (std::vector<std::string>{"Change the storyboard: "}));
  QTest::mouseClick(card.approveButton(), Qt::LeftButton);
  EXPECT_EQ(approvals, 1);
}

TEST_F(StoryboardCardTest, AReloadFollowsThePlanOnDisk) {
  QWidget host;
  auto& card = *new StoryboardCard(
      project, [] {}, [](const std::string&) {}, &host);
  host.show();
  QApplication::processEvents();
  EXPECT_FALSE(card.isVisible());
  writePlan(kPlan);
  card.reload();
  EXPECT_TRUE(card.isVisible());
  EXPECT_EQ(card.storyboard()->title, "A <b>faster</b> export");
  fs::remove(project / "plan.json");
  card.reload();
  EXPECT_FALSE(card.isVisible());
  EXPECT_FALSE(card.storyboard().has_value());
}

}  // namespace
}  // namespace brevanto
