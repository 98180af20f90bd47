// The recipe sheet's strip of what goes where: its rows, where each block lands and
// how wide it is, its colours and what a screen reader hears.
#include <gtest/gtest.h>

#include <QApplication>

#include "design/DesignTokens.h"
#include "editor/RecipeStrip.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Lane = RecipePlan::Lane;

// The title serves as the id as well, so a case needs to name a job once. A nullopt length leaves
// it to the lane to decide how long the block is.
RecipePlan::Job stripJob(std::string title, Lane lane, double sourceMs, std::optional<double> durationMs) {
  RecipePlan::Job job;
  // The id is copied before the title is moved from; swapped, the id would come from a moved-from
  // string.
  job.id = title;
  job.title = std::move(title);
  job.lane = lane;
  job.sourceMs = sourceMs;
  job.durationMs = durationMs;
  return job;
}

PreparedRecipe stripPlan(double durationMs, std::vector<RecipePlan::Job> jobs,
                         std::vector<RecipePlan::Shot> shots = {}) {
  PreparedRecipe p;
  p.durationMs = durationMs;
  p.plan.jobs = std::move(jobs);
  p.plan.shots = std::move(shots);
  return p;
}

class RecipeStripTest : public ::testing::Test {
 protected:
  // The palette lookups and the strip widget below need a running application, so it is made once
  // before the first test.
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
};

// Jobs are given out of row order on purpose, so a strip that listed lanes as it met them would
// fail.
TEST_F(RecipeStripTest, RowsFollowTheLanesInTheirOwnOrderWithTheCloseUpsLast) {
  struct Case {
    std::string what;
    PreparedRecipe plan;
    QStringList lanes;
    int height;
    double axisY;
  };
  // A row takes 26 points and the axis below the rows 18. Two rows give 2 * 26 + 18 = 70 with the
  // axis at 2 * 26 = 52. An empty plan keeps the height of one row, 26 + 18 = 44, yet its axis
  // stands at 0 because no row lies above it.
  const std::vector<Case> cases{
      {"inserted before the look among the jobs",
       stripPlan(60000, {stripJob("B-roll", Lane::insert, 0, 3000), stripJob("Scene", Lane::look, 0, std::nullopt)}),
       {"Look", "Inserted"},
       2 * 26 + 18,
       52},
      {"every lane and shots",
       stripPlan(60000,
                 {stripJob("Whoosh", Lane::sfx, 0, 500), stripJob("Title", Lane::overlay, 0, 500),
                  stripJob("Scene", Lane::look, 0, 500), stripJob("B-roll", Lane::insert, 0, 500)},
                 {{0, 1000, 0}}),
       {"Look", "Inserted", "Overlay", "Sounds", "Close-ups"},
       5 * 26 + 18,
       130},
      {"shots and no jobs", stripPlan(60000, {}, {{0, 1000, 1}}), {"Close-ups"}, 44, 26},
      {"neither jobs nor shots: the height of one row all the same", stripPlan(60000, {}), {}, 44, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecipeStrip::lanes(c.plan), c.lanes) << c.what;
    EXPECT_EQ(RecipeStrip::heightFor(c.plan), c.height) << c.what;
    const RecipeStrip::Drawing d = RecipeStrip::drawing(c.plan, 400, QApplication::palette());
    // One background bar per lane, so the empty plan draws none.
    EXPECT_EQ(d.bars.size(), std::size_t(c.lanes.size())) << c.what;
    EXPECT_EQ(d.axisY, c.axisY) << c.what;
  }
}

TEST_F(RecipeStripTest, BlocksStandAtTheirTimeAndLengthInsideTheArea) {
  struct Case {
    std::string what;
    double durationMs, width;
    RecipePlan::Job job;
    double x, w;
    QString title;
  };
  // A block's place is its time over the recording's length, times the width: 60000 / 120000 * 400
  // = 200. Two seconds of ten minutes would be 1.33 points and are widened to 10. A start at 99000
  // of 100000 gives 396, where 10 points no longer fit, so the block moves to 390. One from 90000
  // for 20000 starts at 360 and would be 80 wide; it is cut to the 40 points left, and the title
  // goes by that cut width.
  const std::vector<Case> cases{
      {"a look without a length covers the rest of the recording", 120000, 400,
       stripJob("Scene", Lane::look, 60000, std::nullopt), 200, 200, "Scene"},
      {"an inserted shot without a length is five seconds", 100000, 400,
       stripJob("B-roll", Lane::insert, 50000, std::nullopt), 200, 20, ""},
      {"an overlay without a length is five seconds", 100000, 400, stripJob("Title", Lane::overlay, 0, std::nullopt), 0,
       20, ""},
      {"a sound without a length is four seconds", 100000, 400, stripJob("Whoosh", Lane::sfx, 0, std::nullopt), 0, 16,
       ""},
      {"two seconds of ten minutes: the narrowest block, untitled", 600000, 400,
       stripJob("Shot", Lane::insert, 60000, 2000), 40, 10, ""},
      {"exactly 80 points wide carries its title", 100000, 400, stripJob("Shot", Lane::insert, 0, 20000), 0, 80,
       "Shot"},
      {"79.9 points wide carries none", 100000, 400, stripJob("Shot", Lane::insert, 0, 19975), 0, 79.9, ""},
      {"running past the end: cut at the right edge", 100000, 400, stripJob("Late", Lane::insert, 90000, 20000), 360,
       40, ""},
      {"near the end: moved left so that it ends at the right edge", 100000, 400,
       stripJob("Last", Lane::insert, 99000, 500), 390, 10, ""},
      {"starting past the end: at the right edge, the narrowest", 100000, 400,
       stripJob("After", Lane::insert, 150000, 5000), 390, 10, ""},
      {"a recording of no length counts as 1 ms: a job from 0 spans it all", 0, 400,
       stripJob("All", Lane::insert, 0, 1000), 0, 400, "All"},
      {"and a later one sits at the right edge", 0, 400, stripJob("Later", Lane::insert, 500, 1000), 390, 10, ""},
  };
  for (const Case& c : cases) {
    const RecipeStrip::Drawing d =
        RecipeStrip::drawing(stripPlan(c.durationMs, {c.job}), c.width, QApplication::palette());
    ASSERT_EQ(d.jobs.size(), 1u) << c.what;
    // Positions come from divisions, so they are compared with a tolerance; the row's top and
    // height are exact.
    EXPECT_NEAR(d.jobs[0].rect.x(), c.x, 1e-9) << c.what;
    EXPECT_NEAR(d.jobs[0].rect.width(), c.w, 1e-9) << c.what;
    // A single job has the first row to itself whatever its lane, hence 0. The 22 points of height
    // leave 4 free in a row of 26.
    EXPECT_EQ(d.jobs[0].rect.y(), 0) << c.what;
    EXPECT_EQ(d.jobs[0].rect.height(), 22) << c.what;
    EXPECT_EQ(d.jobs[0].title, c.title) << c.what;
  }
  // Every row 26 points below the last; the axis ends at the recording's length.
  const RecipeStrip::Drawing two = RecipeStrip::drawing(
      stripPlan(125000, {stripJob("B-roll", Lane::insert, 0, 1000), stripJob("Scene", Lane::look, 0, std::nullopt)}),
      400, QApplication::palette());
  // The drawing keeps the jobs in the plan's order, not in row order: the first job is still the
  // inserted one, although it stands in the second row.
  EXPECT_EQ(two.jobs[0].rect.y(), 26) << "inserted is the second row";
  EXPECT_EQ(two.jobs[1].rect.y(), 0);
  EXPECT_EQ(two.end, QStringLiteral("2:05"));
}

TEST_F(RecipeStripTest, CloseUpsKeepAGapAndTakeTheirSpeakersColour) {
  // A shot is given as start, end and speaker. The one inserted job takes the first row and pushes
  // the close-ups down to y = 26.
  const PreparedRecipe plan = stripPlan(100000, {stripJob("B-roll", Lane::insert, 0, 1000)},
                                        {{0, 25000, 0}, {25000, 50000, 6}, {50000, 50100, std::nullopt}});
  const RecipeStrip::Drawing d = RecipeStrip::drawing(plan, 400, QApplication::palette());
  ASSERT_EQ(d.shots.size(), 3u);
  // A quarter of 400 points is 100; one point is given up as the gap to the next shot, which
  // leaves 99.
  EXPECT_EQ(d.shots[0].rect, QRectF(0, 26, 99, 22));
  EXPECT_EQ(d.shots[1].rect, QRectF(100, 26, 99, 22));
  // 100 ms of 100 seconds is 0.4 points, less than the gap itself, so without a floor the width
  // would turn negative.
  EXPECT_EQ(d.shots[2].rect.width(), 1) << "never narrower than a point";
  EXPECT_EQ(d.shots[0].color, d.shots[1].color) << "speakers 0 and 6 share orange";
  EXPECT_EQ(d.shots[0].color, RecipeStrip::speakerColor(0));
  EXPECT_NE(RecipeStrip::speakerColor(1), RecipeStrip::speakerColor(0));
  // A shot without a speaker falls back to a faint tint of the text colour instead of a speaker's
  // colour.
  EXPECT_EQ(d.shots[2].color, DesignColor::withOpacity(DesignColor::primary(QApplication::palette()), 0.12));

  // Said as each job's title and lane; the close-ups are not.
  const PreparedRecipe spoken = stripPlan(
      60000, {stripJob("Laptop on a desk", Lane::look, 0, std::nullopt), stripJob("Whoosh", Lane::sfx, 0, 400)},
      {{0, 1000, 0}});
  EXPECT_EQ(RecipeStrip::spoken(spoken), QStringLiteral("Laptop on a desk, Look; Whoosh, Sounds"));
  const RecipeStrip strip(spoken);
  EXPECT_EQ(strip.accessibleName(), RecipeStrip::spoken(spoken));
  // Three rows: Look, Sounds and the close-ups, which count towards the height although they are
  // left out of the spoken text.
  EXPECT_EQ(strip.height(), 3 * 26 + 18);
}

}  // namespace
}  // namespace brevanto
