// The Director sheet on the offscreen platform: which screen shows for a format or
// a saved shoot, the plan of a found shoot, "This shoot is gone" for one that was
// deleted, and the one close every screen calls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "director/DirectorModel.h"
#include "director/ShootPlanModel.h"
#include "director/views/DirectorSheet.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Screen = DirectorSheet::Screen;
using Start = DirectorSheet::Start;

TEST(DirectorSheetScreens, FirstMatchWins) {
  const struct {
    Start start;
    std::optional<std::string> shootID;
    bool found;
    Screen screen;
    bool filmed = false;  // the session films the sheet's shoot
  } cases[] = {
      {{Start::Kind::format, "yc-launch"}, std::nullopt, false, Screen::questionnaire},
      {{Start::Kind::format, "yc-launch"}, "abc", true, Screen::plan},
      {{Start::Kind::format, "yc-launch"}, "abc", false, Screen::questionnaire},
      {{Start::Kind::format, "no-such-format"}, std::nullopt, false, Screen::gone},
      {{Start::Kind::shoot, "abc"}, "abc", true, Screen::plan},
      {{Start::Kind::shoot, "abc"}, "abc", false, Screen::gone},
      {{Start::Kind::shoot, "abc"}, "abc", true, Screen::shooting, true},
      // Filming goes on whether or not the shoot's file can still be read.
      {{Start::Kind::shoot, "abc"}, "abc", false, Screen::shooting, true},
      {{Start::Kind::format, "yc-launch"}, "abc", false, Screen::shooting, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DirectorSheet::screenFor(c.start, c.shootID, c.found, c.filmed), c.screen)
        << c.start.identity() << " found " << c.found << " filmed " << c.filmed;
  EXPECT_EQ((Start{Start::Kind::format, "x"}).identity(), "format-x");
  EXPECT_EQ((Start{Start::Kind::shoot, "x"}).identity(), "shoot-x");
}

class Sheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  testing::ScratchFolder scratch;
  fs::path folder = scratch.path() / "Shoots";
  DirectorModel director{folder, {}};
  int closed = 0;
  std::unique_ptr<DirectorSheet> sheet(const std::string& id) {
    auto made = std::make_unique<DirectorSheet>(
        Start{Start::Kind::shoot, id}, ShootPlanView::Services{&director, nullptr, scratch.path() / "Scripts", {}},
        ShootQuestionnaire::Services{&director, {}, {}, {}}, [this] { ++closed; });
    made->show();
    return made;
  }
};

TEST_F(Sheet, ASavedShootShowsItsPlanUntilItIsDeleted) {
  ShootAnswers answers;
  answers.product = "Brightly";
  Shoot::plan("yc-launch", answers, nullptr, "plan1").save(folder);
  director.reload();
  auto shown = sheet("plan1");
  ASSERT_EQ(shown->screen(), Screen::plan);
  ASSERT_TRUE(shown->planView());
  EXPECT_EQ(shown->planView()->plan().shoot().id, "plan1");
  // Removed elsewhere (the command line, a tool) with an edit waiting: the sheet
  // says so, and the plan is not written back.
  shown->planView()->plan().change([](Shoot& s) { s.title = "Edited"; });
  Shoot::remove("plan1", folder);
  director.reload();
  EXPECT_EQ(shown->screen(), Screen::gone);
  EXPECT_FALSE(shown->planView());
  QTest::qWait(600);
  EXPECT_FALSE(fs::exists(Shoot::fileURL("plan1", folder)));
}

TEST_F(Sheet, ADeletedShootIsGoneAndCloseClosesTheSheet) {
  auto shown = sheet("never-saved");
  EXPECT_EQ(shown->screen(), Screen::gone);
  testing::saveScreenshot(*shown, "director-sheet-gone");
  auto* close = shown->goneView()->findChild<QAbstractButton*>(QStringLiteral("goneClose"));
  ASSERT_TRUE(close);
  close->click();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(shown->isVisible());
}

TEST_F(Sheet, DoneOnThePlanCallsTheSheetsClose) {
  ShootAnswers answers;
  answers.product = "Brightly";
  Shoot::plan("yc-launch", answers, nullptr, "plan2").save(folder);
  auto shown = sheet("plan2");
  ASSERT_TRUE(shown->planView());
  shown->planView()->done();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(fs::exists(Shoot::fileURL("plan2", folder)));
}

}  // namespace
}  // namespace brevanto
