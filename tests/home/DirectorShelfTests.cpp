// The Director's block on the start screen on the offscreen platform: the format
// cards and their chips, the four newest saved shoots, what a card and a row
// present, and the folder read again each time the shelf shows. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "director/DirectorModel.h"
#include "foundation/Json.h"
#include "home/DirectorShelf.h"
#include "model/directions/ShotSpec.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A saved shoot of that id and title, last changed `age` ago, with `shots` shots.
void writeShoot(const fs::path& folder, const std::string& id, const std::string& title,
                std::chrono::system_clock::duration age, int shots = 3) {
  // A complete shoot with fixed values; the id, the title, the shots and the time of the last
  // change are replaced below, so a test varies only those.
  Json j = parseJson(R"({"formatID":"yc-launch","answers":{},"seconds":90,"aspect":"9:16","beats":[],
    "created":"2026-03-05T13:07:09Z","updated":"2026-03-05T13:07:09Z"})");
  j["id"] = id;
  j["title"] = title;
  j["shots"] = Json::array();
  // Ids run s01, s02 and so on. The zero is fixed, so a tenth shot would be s010; the calls here
  // stay at eight or fewer.
  for (int i = 0; i < shots; ++i) j["shots"].push_back(Json{{"id", "s0" + std::to_string(i + 1)}});
  Shoot shoot = Shoot::fromJson(j);
  // Set after parsing, in place of the fixed date above, and cut to whole seconds. The shelf
  // orders shoots by this time.
  shoot.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now() - age);
  fs::create_directories(folder);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // a shelf reads it.
  std::ofstream(Shoot::fileURL(id, folder), std::ios::binary) << shoot.encoded();
}

class Shelf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  testing::ScratchFolder scratch;
  // Only named here, not created: writeShoot makes it, so the test without shoots also covers a
  // folder that doesn't exist.
  fs::path folder = scratch.path() / "Shoots";
  DirectorModel model{folder, {}};
};

// Three formats, each built on the one before. Without director data the card shows the promise
// and no camera chip; with it, the tagline and a camera count.
TEST(FormatCards, ChipsAndSubtitleFollowTheFormat) {
  testing::ensureOffscreenApplication();
  Direction plain;
  plain.id = "plain";
  plain.title = "Plain";
  plain.promise = "No filming data";
  plain.defaultDurationS = 90;
  // A format without an aspect gets the chip 16:9. With several, the first one counts: two lists
  // 9:16 before 16:9 and shows 9:16.
  plain.aspect = {};
  Direction one = plain;
  one.director = DirectorInfo{};
  one.director->tagline = "Tag";
  // Zero cameras still reads "1 camera", so the chip never asks for none.
  one.director->minCameras = 0;
  Direction two = one;
  two.aspect = {"9:16", "16:9"};
  two.director->minCameras = 2;
  struct Case {
    Direction format;
    std::vector<std::string> chips;
    std::string subtitle;
  };
  const Case cases[] = {
      {plain, {"1 min 30 s", "16:9"}, "No filming data"},
      {one, {"1 min 30 s", "16:9", "1 camera"}, "Tag"},
      {two, {"1 min 30 s", "9:16", "2 cameras"}, "Tag"},
  };
  for (const Case& c : cases) {
    FormatCard card(c.format, {});
    EXPECT_EQ(card.chipTexts(), c.chips) << c.format.director.has_value();
    EXPECT_EQ(card.subtitle(), c.subtitle);
    EXPECT_EQ(card.toolTip().toStdString(), "No filming data") << "the promise is the tooltip";
  }
}

TEST(ShootRows, SummaryAndTimeSince) {
  testing::ensureOffscreenApplication();
  // Each age is given in the largest unit that fits, cut to a whole number: 15 days are 2 weeks,
  // 400 days are 1 year. One of a unit has no plural s.
  const struct {
    std::chrono::system_clock::duration since;
    const char* text;
  } cases[] = {{10s, "just now"},   {3min, "3 min ago"},       {2h, "2 h ago"},          {24h, "1 day ago"},
               {72h, "3 days ago"}, {24h * 15, "2 weeks ago"}, {24h * 400, "1 year ago"}};
  for (const auto& c : cases) EXPECT_EQ(ShootRow::sinceText(c.since), c.text);
  Shoot shoot = Shoot::fromJson(parseJson(R"({"id":"a","title":"T","formatID":"yc-launch","answers":{},
    "seconds":90,"aspect":"9:16","beats":[],"shots":[{"id":"s01"},{"id":"s02"}],
    "created":"2026-03-05T13:07:09Z","updated":"2026-03-05T13:07:09Z"})"));
  EXPECT_EQ(ShootRow(shoot).summary(), "2 shots · 1 min 30 s · 9:16");
}

TEST_F(Shelf, WithoutShootsOnlyTheHeaderAndTheFormatsShow) {
  DirectorShelf shelf(model);
  shelf.resize(720, 900);
  shelf.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shelf));
  EXPECT_FALSE(shelf.showsShoots());
  EXPECT_FALSE(shelf.findChild<QWidget*>("directorShoots")->isVisible());
  const auto catalog = DirectorInfo::catalog();
  // The sizes must agree before the loop below may index the cards by the catalog's positions.
  ASSERT_EQ(shelf.cards().size(), catalog.size());
  for (std::size_t i = 0; i < catalog.size(); ++i) EXPECT_EQ(shelf.cards()[i]->format().id, catalog[i].id);
  testing::saveScreenshot(shelf, "director-shelf-empty");
}

// Six shoots: the four most recently changed show, newest first; a card and a row
// present their start, and closing presents nothing again.
TEST_F(Shelf, TheFourNewestShootsShowAndEachButtonPresentsItsStart) {
  const char* titles[] = {"Launch day", "Walk by the river", "Couch talk", "Old one", "Older", "Oldest"};
  // Ages step by 30 hours from 5 minutes: shoot0 is newest, shoot3 is 90 hours and 5 minutes old,
  // and shoot4 and shoot5 fall outside the four. The titles play no part in the order.
  for (int i = 0; i < 6; ++i)
    writeShoot(folder, "shoot" + std::to_string(i), titles[i], std::chrono::hours(i * 30) + 5min, 3 + i);
  DirectorShelf shelf(model);
  shelf.resize(720, 1000);
  shelf.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shelf));
  ASSERT_EQ(shelf.rows().size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shelf.rows()[i]->shoot().id, "shoot" + std::to_string(i));
  EXPECT_TRUE(shelf.findChild<QWidget*>("directorShoots")->isVisible());
  testing::saveScreenshot(shelf, "director-shelf-shoots");

  // Counts three changes in all: the card's click, the closing and the row's click.
  QSignalSpy presented(&shelf, &DirectorShelf::presentedChanged);
  QTest::mouseClick(shelf.cards()[1], Qt::LeftButton);
  ASSERT_TRUE(shelf.presented());
  EXPECT_EQ(shelf.presented()->identity(), "format-" + shelf.cards()[1]->format().id);
  shelf.close();
  EXPECT_FALSE(shelf.presented());
  QTest::mouseClick(shelf.rows()[2], Qt::LeftButton);
  ASSERT_TRUE(shelf.presented());
  EXPECT_EQ(*shelf.presented(), (DirectorShelf::Start{DirectorShelf::Start::Kind::shoot, "shoot2"}));
  EXPECT_EQ(shelf.presented()->identity(), "shoot-shoot2");
  EXPECT_EQ(presented.count(), 3);
}

// A shoot saved or deleted elsewhere shows the next time the shelf is shown.
TEST_F(Shelf, ShowingAgainReadsTheFolderAgain) {
  writeShoot(folder, "first", "First", 2h);
  DirectorShelf shelf(model);
  shelf.resize(720, 900);
  shelf.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shelf));
  ASSERT_EQ(shelf.rows().size(), 1u);
  // The shelf has to be hidden first, as calling show on a visible widget brings no new show
  // event.
  shelf.hide();
  writeShoot(folder, "second", "Second", 1min);
  Shoot::remove("first", folder);
  shelf.show();
  // Checked without waiting: the folder is read while show runs. One row means both changes were
  // seen, the new shoot and the removed one.
  ASSERT_EQ(shelf.rows().size(), 1u);
  EXPECT_EQ(shelf.rows()[0]->shoot().id, "second");
  shelf.hide();
  Shoot::remove("second", folder);
  shelf.show();
  EXPECT_FALSE(shelf.showsShoots());
  EXPECT_FALSE(shelf.findChild<QWidget*>("directorShoots")->isVisible());
}

}  // namespace
}  // namespace brevanto
