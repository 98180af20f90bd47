// The plan screen's lines button against the scripted model server on 127.0.0.1:
// the model's lines replace the screen's plan, a refused key is said in the status
// line, a screen closed while the model writes leaves the written plan in the store,
// and a plan deleted while the model writes stays deleted.
#include <gtest/gtest.h>

#include <QTest>

#include "design/BVButton.h"
#include "director/ShootPlanModel.h"
#include "director/lines/LinesTesting.h"
#include "director/views/ShootPlanView.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::SseFixture;

// The line writer's test support makes a plain application before the first test
// of the program; the views need theirs to be the widgets' one, made first.
const bool kWidgetsApplication = (testing::ensureOffscreenApplication(), true);
namespace fs = std::filesystem;

class PlanLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ShootAnswers answers;
    answers.product = "Acme";
    answers.url = "acme.dev";
    Shoot::plan("yc-launch", answers, nullptr, "p1").save(world.folder);
    director->reload();
  }
  testing::LinesWorld world;
  std::unique_ptr<DirectorModel> director = world.model();
  int closed = 0;
  std::unique_ptr<ShootPlanView> screen() {
    auto view = std::make_unique<ShootPlanView>(
        *director->shoot("p1"), ShootPlanView::Services{director.get(), nullptr, world.scratch.path() / "Scripts", {}},
        [this] { ++closed; });
    view->show();
    return view;
  }
  static SseFixture slow() {
    SseFixture f = SseFixture::chatAnswer(testing::writtenAnswer());
    f.stallAt = 10;
    f.stall = 1500ms;
    return f;
  }
};

TEST_F(PlanLines, TheModelsLinesReplaceThePlanOnScreen) {
  world.server.script({SseFixture::chatAnswer(testing::writtenAnswer())});
  auto view = screen();
  EXPECT_EQ(view->linesButton()->text(), "Write lines");
  view->writeLines();
  EXPECT_TRUE(view->isRewriting());
  EXPECT_FALSE(view->linesButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRewriting(); }, 15000));
  EXPECT_EQ(view->plan().shoot().shots[0].lines, "Hi, I'm Ada. This is Acme.");
  EXPECT_EQ(view->linesButton()->text(), "Rewrite lines");
  EXPECT_NE(ShootPlanView::summary(view->plan().shoot()).find("lines by house-model"), std::string::npos);
}

TEST_F(PlanLines, ARefusedKeyIsSaidInTheStatusLine) {
  SseFixture refused;
  refused.status = 401;
  refused.headers = {{"Content-Type", "application/json"}};
  refused.body = R"({"error":{"type":"authentication_error","message":"invalid key"}})";
  world.server.script({refused});
  auto view = screen();
  view->writeLines();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRewriting(); }, 15000));
  ASSERT_TRUE(view->message());
  EXPECT_EQ(view->message()->rfind(ShootPlanView::kLinesFailed, 0), 0u) << *view->message();
  EXPECT_TRUE(view->plan().shoot().shots[0].lines.empty());
}

TEST_F(PlanLines, AScreenClosedWhileTheModelWritesLeavesThePlanInTheStore) {
  world.server.script({slow()});
  auto view = screen();
  view->writeLines();
  view.reset();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto stored = Shoot::load(Shoot::fileURL("p1", world.folder));
        return stored && stored->linesBy;
      },
      15000));
  EXPECT_EQ(director->shoot("p1")->shots[0].lines, "Hi, I'm Ada. This is Acme.");
}

TEST_F(PlanLines, APlanDeletedWhileTheModelWritesStaysDeleted) {
  world.server.script({slow()});
  auto view = screen();
  view->writeLines();
  ASSERT_TRUE(world.server.waitFor([&] { return !world.server.requests().empty(); }));
  view->confirmDelete();
  EXPECT_EQ(closed, 1);
  QTest::qWait(2500);
  EXPECT_FALSE(fs::exists(Shoot::fileURL("p1", world.folder)));
  EXPECT_FALSE(view->isRewriting());
}

}  // namespace
}  // namespace brevanto
