/*
 * Exercises the storyboard card against a real project folder: a plan is saved to plan.json, the
 * card reads it, and the tests check what it shows, what its buttons do and what ends up on disk.
 * The tests start from one sample plan and vary its status or a few fields, so the expected texts
 * can be traced back to that plan's numbers. Tests about approval and celebration route saves
 * through a table that tells the card of each change, and they hold the celebration's wait
 * themselves. Others write the file directly and call reload() when the card must look again.
 * Visibility lags behind state because the card fades, so hiding is polled while state is checked
 * at once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "StoryBoardFakes.h"
#include "design/Mascot.h"
#include "model/plans/PlanTable.h"
#include "storyboard/views/StoryboardCard.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Status = VideoPlan::Status;

// Sets the text alone; the other fields keep their defaults, so detailsText sees nothing but the
// words.
PlanOnScreen onScreen(std::string text) {
  PlanOnScreen shown;
  shown.text = std::move(text);
  return shown;
}

// The sample plan behind the expected strings below. Its status is the only thing callers pick;
// anything else they edit on the returned copy. A changed value here also changes the texts the
// tests expect.
VideoPlan launchPlan(Status status = Status::proposed) {
  VideoPlan plan;
  plan.id = "ab12cd34";
  plan.status = status;
  // Shown to one decimal, so 41.04 reads as "41.0 s".
  plan.keptSeconds = 41.04;
  plan.brief.goal = "Launch";
  plan.brief.audience = "Developers";
  // Differs from the board's target of 45 so that a test can tell which length was used: the
  // target wins, and 60 appears once the target is reset.
  plan.brief.lengthSeconds = 60;
  plan.brief.aspect = CanvasStyle::Aspect::vertical;
  plan.brief.tone = {"calm", "direct"};
  Storyboard& board = plan.storyboard;
  // The tags are there to prove that a title is shown as typed and not rendered as markup.
  board.title = "A <b>faster</b> export";
  board.targetSeconds = 45;
  board.hook = {"Exports used to take an hour.", {3, 6.4, std::nullopt}, onScreen("One hour → one minute")};
  PlanBeat problem;
  problem.purpose = "Problem: the old export queue";
  problem.ranges = {{12, 20, std::nullopt}};
  PlanBeat demo;
  demo.purpose = "Demo";
  // Two ranges in one beat, to check that they are joined with a comma. 101.25 is 1 min 41.25 s
  // and must read as 1:41.2.
  demo.ranges = {{65, 80, std::nullopt}, {95, 101.25, true}};
  demo.layout = SegmentLayout::pip;
  PlanBeat ask;
  ask.purpose = "Call to action";
  ask.ranges = {{120, 126, std::nullopt}};
  board.beats = {problem, demo, ask};
  board.music = PlanMusic{"bright", 120, std::nullopt};
  board.endCard = PlanEndCard{"Try it today", "Download at brevanto.app", std::nullopt, std::nullopt};
  return plan;
}

// Searches the card's whole widget tree, so labels nested in rows are found as well, hidden ones
// included. Empty labels are left out.
QStringList labelTexts(const QWidget& card) {
  QStringList out;
  for (const QLabel* label : card.findChildren<QLabel*>())
    if (!label->text().isEmpty()) out << label->text();
  return out;
}

// A missing label gives a null string, which compares equal to an empty one. Where absence itself
// matters, a test has to look for the label with findChild.
QString labelText(const QWidget& card, const char* name) {
  const auto* label = card.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// A chat-wide column holding the card, as the assistant's panel holds it.
struct Column {
  // Owns the card: adding it to this widget's layout makes it a child, so it is destroyed together
  // with the host and the pointer below must not be deleted.
  QWidget host;
  StoryboardCard* card = nullptr;

  // Builds the card, shows it in the host and runs the pending events, so that a test can look at
  // it straight away. Requests for a change are dropped here; a test that needs them builds its
  // own card. The host must be shown, since a child of a hidden widget never counts as visible.
  Column(
      std::optional<fs::path> project, StoryboardCard::Plans plans, std::function<void()> approved = [] {}) {
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 12, 0, 12);
    card = new StoryboardCard(
        std::move(project), std::move(approved), [](const std::string&) {}, std::move(plans));
    column->addWidget(card);
    // The stretch takes the spare height, so the card keeps its own height at the top.
    column->addStretch(1);
    host.resize(380, 640);
    host.show();
    QApplication::processEvents();
  }
  // Waits for the card's entrance to end, then fits the host around it.
  void settle() {
    // The entrance is over when neither the fill nor the celebration row still has a graphics
    // effect and the mascot, if there is one, has reached 1. A part that does not exist counts as
    // done, so this works for a proposal as well as for a celebration. A timeout after three
    // seconds fails the test but lets it go on.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const QWidget* fill = card->findChild<QWidget*>(QStringLiteral("storyboardFill"));
          const QWidget* row = card->celebrationRow();
          const auto* mascot = card->findChild<CelebratingMascot*>();
          return (!fill || !fill->graphicsEffect()) && (!row || !row->graphicsEffect()) &&
                 (!mascot || mascot->shown() >= 1);
        },
        3000));
    // The extra 24 is the column's top and bottom margin of 12 each.
    host.resize(380, card->sizeHint().height() + 24);
    QApplication::processEvents();
  }
};

class StoryboardCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    // Process id and test name keep test runs that go on side by side out of each other's folders.
    project = fs::temp_directory_path() / ("storyboard-card-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder under this name, and its plan would be read
    // as this test's.
    fs::remove_all(project);
    fs::create_directories(project);
  }
  void TearDown() override { fs::remove_all(project); }

  // The plans of a table the test holds, with the card told of each change as the
  // application tells it, and the celebration's wait held by the test.
  StoryboardCard::Plans tablePlans() {
    StoryboardCard::Plans plans = StoryboardCard::Plans::through(table);
    // Keeps the card's callback in the fixture instead of watching anything. There is room for
    // one, so a card built later takes the place of the earlier one.
    plans.watch = [this](QObject* context, std::function<void(const std::string&)> changed) {
      watcher = [context = QPointer<QObject>(context), changed = std::move(changed)](const std::string& path) {
        // The guarded pointer turns null when the context is destroyed, so a save after that calls
        // nothing.
        if (context) changed(path);
      };
    };
    // Waits go to the fake, so the celebration ends when a test fires its wait and not when time
    // passes.
    plans.after = waits.frames().after;
    // Looks the watcher up at each change, so it does not matter that the card registers after
    // this line has run.
    table.onChange([this](const std::string& path) {
      if (watcher) watcher(path);
    });
    return plans;
  }
  // Reads the file afresh and not through the table, so it proves what was really written. Needs a
  // plan that loads.
  Status statusOnDisk() const { return VideoPlan::load(project).value().status; }

  fs::path project;
  PlanTable table;
  // Empty until a card registers, which is why the table's listener checks it before the call.
  std::function<void(const std::string&)> watcher;
  testing::FakeFrames waits;
};

// Anything but a readable plan with the status proposed must leave the card hidden, without a
// storyboard and without an Approve button. Broken files and failed lookups count as no plan and
// must not let an exception out of the card.
TEST_F(StoryboardCardTest, OnlyAProposedPlanShows) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool shows;
  };
  const std::vector<Case> cases = {
      {"no plan", [](const fs::path&) {}, false},
      {"not JSON", [](const fs::path& p) { std::ofstream(p / "plan.json") << "{ not json"; }, false},
      {"not a plan", [](const fs::path& p) { std::ofstream(p / "plan.json") << R"({"storyboard":{"title":"x"}})"; },
       false},
      {"a folder named plan.json", [](const fs::path& p) { fs::create_directories(p / "plan.json"); }, false},
      {"approved", [](const fs::path& p) { launchPlan(Status::approved).save(p); }, false},
      {"applied", [](const fs::path& p) { launchPlan(Status::applied).save(p); }, false},
      {"proposed", [](const fs::path& p) { launchPlan().save(p); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty folder. One case leaves a directory called plan.json behind,
    // and the next could not save its file over it.
    fs::remove_all(project);
    fs::create_directories(project);
    c.prepare(project);
    Column column(project, {});
    EXPECT_EQ(column.card->storyboard().has_value(), c.shows);
    EXPECT_EQ(column.card->isVisible(), c.shows);
    EXPECT_EQ(column.card->approveButton() != nullptr, c.shows);
    EXPECT_FALSE(column.card->celebrating()) << "the first status seen is no change";
  }

  launchPlan().save(project);
  Column none(std::nullopt, {});
  EXPECT_FALSE(none.card->isVisible()) << "no project";
  StoryboardCard::Plans unresolved;
  // Throws where the card turns its project into a folder; the card has to take this as having
  // nothing to show.
  unresolved.resolve = [](const fs::path&) -> fs::path { throw std::runtime_error("no such project"); };
  Column lost(project, unresolved);
  EXPECT_FALSE(lost.card->isVisible()) << "a project that does not resolve";

  // The card follows the plan as tools rewrite it.
  Column following(project, {});
  ASSERT_TRUE(following.card->isVisible());
  fs::remove(project / "plan.json");
  following.card->reload();
  // The storyboard is gone as soon as reload() returns, but the widget stays visible while it
  // fades, hence the polling on the next check.
  EXPECT_FALSE(following.card->storyboard().has_value());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !following.card->isVisible(); }, 3000)) << "it fades away";
  launchPlan().save(project);
  following.card->reload();
  // No polling here: a plan that comes back must show the card at once.
  EXPECT_TRUE(following.card->isVisible());
}

// Checks the texts and the Change button. The card is built by hand because Column throws away the
// change callback that this test records.
TEST_F(StoryboardCardTest, ShowsTheStoryboardAsTypedAndHandsOverAChange) {
  launchPlan().save(project);
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  column->setContentsMargins(0, 12, 0, 12);
  std::vector<std::string> changes;
  auto* card = new StoryboardCard(
      project, [] {}, [&](const std::string& text) { changes.push_back(text); });
  column->addWidget(card);
  host.resize(380, 640);
  host.show();
  QApplication::processEvents();
  ASSERT_TRUE(card->storyboard().has_value());

  // QLabel guesses the format by default and would render the title's tags, so each label must be
  // set to plain text.
  for (const QLabel* label : card->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(labelText(*card, "storyboardTitle"), QStringLiteral("A <b>faster</b> export")) << "markup shown as typed";
  EXPECT_EQ(labelText(*card, "storyboardLabel"), QStringLiteral("Storyboard"));
  // Kept length, target, shape and tone in that order: 41.04 gives 41.0, the target is 45,
  // vertical reads as 9:16, and the two tones are joined by a comma.
  EXPECT_EQ(labelText(*card, "storyboardShape"), QStringLiteral("41.0 s of 45 s · 9:16 · calm, direct"));
  EXPECT_EQ(labelText(*card, "storyboardHook"), QStringLiteral("“Exports used to take an hour.”"));
  EXPECT_EQ(labelText(*card, "storyboardHookDetails"),
            QStringLiteral("0:03.0–0:06.4 · On screen: One hour → one minute"));
  EXPECT_EQ(labelText(*card, "storyboardEnd"), QStringLiteral("Try it today · Download at brevanto.app"));
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("storyboardEndDetails")), nullptr) << "the end row has no details";
  EXPECT_EQ(labelText(*card, "storyboardMusic"), QStringLiteral("bright, 120 BPM"));
  // Beats carry no name of their own to look up, so their numbers, purposes and times are searched
  // for among the texts. The demo's 65 to 80 becomes 1:05.0–1:20.0.
  const QStringList texts = labelTexts(*card);
  for (const char* expected :
       {"1", "2", "3", "Hook", "End", "Problem: the old export queue", "0:12.0–0:20.0", "1:05.0–1:20.0, 1:35.0–1:41.2"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join(u'|').toStdString();
  EXPECT_EQ(card->changeButton()->text(), QStringLiteral("Change…"));
  EXPECT_EQ(card->approveButton()->text(), QStringLiteral("Approve"));
  // Change has to stand to the left of Approve.
  EXPECT_LT(card->changeButton()->geometry().center().x(), card->approveButton()->geometry().center().x());

  QTest::mouseClick(card->changeButton(), Qt::LeftButton);
  // The text is an opening for the person to finish, so the space at its end is part of what is
  // checked.
  EXPECT_EQ(changes, (std::vector<std::string>{"Change the storyboard: "}));
  EXPECT_EQ(statusOnDisk(), Status::proposed) << "changing approves nothing";
  EXPECT_TRUE(card->isVisible());

  // A picture taken during the entrance would catch the card half faded.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !card->findChild<QWidget*>(QStringLiteral("storyboardFill"))->graphicsEffect(); }, 3000));
  host.resize(380, card->sizeHint().height() + 24);
  QApplication::processEvents();
  testing::saveScreenshot(host, "storyboard-card-proposed");
}

// Checks the card's static text functions directly, without building a widget. Each case edits a
// fresh sample plan, so no edit carries over to the next.
TEST_F(StoryboardCardTest, TheShapeLineAndTimesReadAsPlanned) {
  struct Case {
    const char* name;
    std::function<void(VideoPlan&)> change;
    const char* shape;
  };
  const std::vector<Case> cases = {
      {"as planned", [](VideoPlan&) {}, "41.0 s of 45 s · 9:16 · calm, direct"},
      {"the brief's length without a target", [](VideoPlan& p) { p.storyboard.targetSeconds.reset(); },
       "41.0 s of 60 s · 9:16 · calm, direct"},
      {"the recording's own shape", [](VideoPlan& p) { p.brief.aspect = CanvasStyle::Aspect::source; },
       "41.0 s of 45 s · Same as recording · calm, direct"},
      {"no shape and no tone",
       [](VideoPlan& p) {
         // Without a shape and a tone their separators must go too, leaving just the lengths.
         p.brief.aspect.reset();
         p.brief.tone.clear();
       },
       "41.0 s of 45 s"},
  };
  for (const Case& c : cases) {
    VideoPlan plan = launchPlan();
    c.change(plan);
    EXPECT_EQ(StoryboardCard::shapeText(plan), QString::fromUtf8(c.shape)) << c.name;
  }
  // 62.34 is 1 min 2.34 s; seconds are padded to two digits and keep one decimal.
  EXPECT_EQ(StoryboardCard::rangeText({62.34, 75, std::nullopt}), QStringLiteral("1:02.3–1:15.0"));
  // From one hour on the minutes are padded as well: 3725.45 is 1 h 2 min 5.45 s.
  EXPECT_EQ(StoryboardCard::rangeText({3725.45, 3730, std::nullopt}), QStringLiteral("1:02:05.4–1:02:10.0"));
  EXPECT_EQ(StoryboardCard::detailsText({}, onScreen("Hi")), QStringLiteral("On screen: Hi"));
  // Empty on-screen text must not leave a bare "On screen:" behind.
  EXPECT_EQ(StoryboardCard::detailsText({}, onScreen("")), QString());
}

// The order is the point: whoever is asked to build must already find the approved plan in the
// table.
TEST_F(StoryboardCardTest, ApproveStoresTheApprovalBeforeAskingForTheBuild) {
  launchPlan().save(project);
  std::vector<Status> storedWhenAsked;
  // Records the status at the moment of the call. Storing after asking would put proposed in this
  // list, and asking twice would make it longer.
  Column column(project, tablePlans(), [&] { storedWhenAsked.push_back(table.plan(project)->status); });
  ASSERT_TRUE(column.card->isVisible());
  QTest::mouseClick(column.card->approveButton(), Qt::LeftButton);
  EXPECT_EQ(storedWhenAsked, std::vector<Status>{Status::approved}) << "asked once, after the approval was stored";
  EXPECT_EQ(statusOnDisk(), Status::approved);
  EXPECT_EQ(VideoPlan::load(project)->storyboard, launchPlan().storyboard) << "only the status changed";
  EXPECT_FALSE(column.card->storyboard().has_value()) << "an approved plan is no longer shown";
  EXPECT_EQ(column.card->approveButton(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !column.card->isVisible(); }, 3000)) << "it fades away";
  EXPECT_TRUE(column.card->problem().isEmpty());
}

// When storing throws, the build must not be asked for, the plan stays proposed, and the card
// shows the reason and keeps its button for another try.
TEST_F(StoryboardCardTest, AFailedApprovalSaysSoAndAsksForNothing) {
  launchPlan().save(project);
  int asked = 0;
  bool full = true;
  StoryboardCard::Plans plans = tablePlans();
  // Fails while the flag is set and then saves normally, so one card can go through both a failed
  // and a successful approval.
  plans.store = [&](const VideoPlan& plan, const fs::path& bundle) {
    if (full) throw std::runtime_error("No space left on the disk.");
    table.save(plan, bundle);
  };
  Column column(project, plans, [&] { ++asked; });
  QTest::mouseClick(column.card->approveButton(), Qt::LeftButton);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(statusOnDisk(), Status::proposed);
  // The exception's own message follows the fixed opening, so it reaches the person unchanged.
  EXPECT_EQ(column.card->problem(), QStringLiteral("Couldn't approve the storyboard: No space left on the disk."));
  ASSERT_TRUE(column.card->isVisible()) << "the plan still waits for the person";
  const auto* shown = column.card->findChild<QLabel*>(QStringLiteral("storyboardProblem"));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->text(), column.card->problem());
  ASSERT_NE(column.card->approveButton(), nullptr) << "the person can try again";
  column.settle();
  testing::saveScreenshot(column.host, "storyboard-card-failed");

  // A second click on the same card must succeed and clear the earlier message.
  full = false;
  QTest::mouseClick(column.card->approveButton(), Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(statusOnDisk(), Status::approved);
  EXPECT_TRUE(column.card->problem().isEmpty());
}

// The card celebrates a change from approved to applied that it has seen itself. Being applied at
// first sight, or going there straight from proposed, is no reason to celebrate.
TEST_F(StoryboardCardTest, OnlyTheBuildOfAnApprovedPlanIsCelebrated) {
  struct Case {
    const char* name;
    std::vector<Status> statuses;  // the first is on disk when the card looks first
    bool celebrates;
  };
  const std::vector<Case> cases = {
      {"approved, then applied", {Status::approved, Status::applied}, true},
      {"proposed, then applied", {Status::proposed, Status::applied}, false},
      {"applied from the start", {Status::applied}, false},
      {"applied, then applied again", {Status::applied, Status::applied}, false},
      {"proposed, approved, then applied", {Status::proposed, Status::approved, Status::applied}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(project / "plan.json");
    // Forgets the waits of the case before, so that the count at the end belongs to this case
    // alone.
    waits = {};
    // Saved before the card is built, which makes it the first status the card sees.
    table.save(launchPlan(c.statuses.front()), project);
    Column column(project, tablePlans());
    // Each of these saves reaches the card through the watcher. A case with a single status skips
    // the loop.
    for (std::size_t i = 1; i < c.statuses.size(); ++i) table.save(launchPlan(c.statuses[i]), project);
    EXPECT_EQ(column.card->celebrating(), c.celebrates);
    EXPECT_TRUE(QTest::qWaitFor([&] { return column.card->isVisible() == c.celebrates; }, 3000));
    EXPECT_EQ(column.card->findChild<CelebratingMascot*>() != nullptr, c.celebrates);
    // A celebration asks for exactly one wait, of 6000; the other cases must ask for none.
    EXPECT_EQ(waits.waits(), c.celebrates ? std::vector<long>{6000} : std::vector<long>{});
  }
}

// Covers both ways out of a celebration: its wait runs out, or another proposal arrives first.
TEST_F(StoryboardCardTest, TheCelebrationEndsAfterItsWaitOrWhenANewPlanTakesItsPlace) {
  table.save(launchPlan(Status::approved), project);
  Column column(project, tablePlans());
  table.save(launchPlan(Status::applied), project);
  ASSERT_TRUE(column.card->celebrating());
  EXPECT_EQ(labelText(*column.card, "storyboardReady"), QStringLiteral("Your edit is ready"));
  const auto* mascot = column.card->findChild<CelebratingMascot*>();
  ASSERT_NE(mascot, nullptr);
  EXPECT_EQ(mascot->sizeHint(), QSize(64, 64));
  column.settle();
  testing::saveScreenshot(column.host, "storyboard-card-celebrating");

  // Stands in for the time passing; the celebration ends within this call and the fade follows.
  waits.fireWait();
  EXPECT_FALSE(column.card->celebrating());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !column.card->isVisible(); }, 3000)) << "it fades away";

  // A new proposal during the celebration takes the room; the old wait ends nothing.
  table.save(launchPlan(Status::approved), project);
  // The same card goes from approved to applied once more, so it must celebrate a second time.
  table.save(launchPlan(Status::applied), project);
  ASSERT_TRUE(column.card->celebrating());
  VideoPlan next = launchPlan();
  // Another id than the sample's, so this is a new plan and not the old one set back to proposed.
  next.id = "ef56ab78";
  table.save(next, project);
  EXPECT_FALSE(column.card->celebrating());
  EXPECT_TRUE(column.card->storyboard().has_value());
  // The second celebration's wait is still pending. Firing it late must not hide the proposal that
  // took its place.
  waits.fireAllWaits();
  EXPECT_TRUE(column.card->isVisible());
  EXPECT_NE(column.card->approveButton(), nullptr);
}

}  // namespace
}  // namespace brevanto
