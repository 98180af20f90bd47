// The editor window's runner of saved recipes and its capsule, offscreen: the states
// a run goes through, the message and the file it ends with, the hand-off to the
// assistant, the hide timer on a clock the tests move, and what the capsule shows.
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <qcoro/qcorotimer.h>

#include "design/FixedDigitsLabel.h"
#include "editor/RecipeHUD.h"
#include "editor/RecipeRunner.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Running = RecipeRunner::Running;
using Done = RecipeRunner::Done;

// Holds the runner's hide timers until the test fires them.
struct ManualClock {
  // One timer the runner asked for. The context is held by a QPointer, which turns null when that
  // object is destroyed, as a real timer bound to it would no longer fire.
  struct Pending {
    std::chrono::milliseconds delay;
    QPointer<QObject> context;
    std::function<void()> run;
  };
  // The list is shared with the scheduler handed out, so a runner can still add timers after its
  // clock is gone. One test passes the scheduler of a temporary clock and depends on this.
  std::shared_ptr<std::vector<Pending>> pending = std::make_shared<std::vector<Pending>>();

  RecipeRunner::Scheduler scheduler() const {
    return [list = pending](std::chrono::milliseconds delay, QObject* context, std::function<void()> run) {
      list->push_back({delay, context, std::move(run)});
    };
  }
  void fireAll() {
    // The list is taken out before anything runs, so a callback may schedule a new timer without
    // upsetting the loop. Such a timer waits for the next fireAll.
    auto due = std::move(*pending);
    // A vector that was moved from is valid but in no stated condition; clearing makes sure that
    // it is empty.
    pending->clear();
    // The delays play no part in firing, they are only kept for the tests to read. A timer whose
    // context has gone is dropped without running.
    for (auto& timer : due)
      if (timer.context) timer.run();
  }
};

// Steps that run the given outcome: each tool step is reported before it "runs",
// and every state the runner takes is recorded.
struct ScriptedSteps {
  RecipeStepsOutcome outcome;
  // When set, the steps wait for it to fire (start(0)) before they end.
  QTimer* gate = nullptr;

  RecipeRunner::Steps steps() const {
    // The outcome and the gate's pointer are copied, so a temporary ScriptedSteps will do. The
    // captures live in the function object and not in the coroutine's frame, so whoever calls this
    // has to keep the function until the task has ended.
    return [outcome = outcome, gate = QPointer<QTimer>(gate)](std::function<void(int)> stepStarted,
                                                              std::stop_token) -> QCoro::Task<RecipeStepsOutcome> {
      // All the steps are reported in one go before the gate. A held run therefore stands at its
      // last step, for instance 3 of 3, and not at its first.
      for (std::size_t i = 0; i < outcome.steps.size(); ++i) stepStarted(int(i));
      // An idle timer would be passed at once: it holds until the test fires it.
      if (gate) {
        // An hour stands for never within a test. A gate that is already running keeps its time.
        if (!gate->isActive()) gate->start(std::chrono::hours(1));
        // The coroutine resumes at the gate's next timeout, which a test brings about with
        // start(0): that restarts the timer with no delay.
        co_await gate.data();
      }
      co_return outcome;
    };
  }
};

RecipeStepOutcome step(std::string tool, bool ok = true, std::string text = "Done.") {
  return {std::move(tool), ok, std::move(text)};
}

// The tool names a run is announced with, which set its total. The rest is for entries with no
// tool outcome, such as the assistant: three outcomes and the assistant make a total of 4.
std::vector<std::string> toolsOf(const RecipeStepsOutcome& outcome, std::vector<std::string> rest = {}) {
  std::vector<std::string> tools;
  for (const auto& s : outcome.steps) tools.push_back(s.tool);
  tools.insert(tools.end(), rest.begin(), rest.end());
  return tools;
}

// Runs go through the event loop, since the steps are coroutines. The tests therefore wait for a
// state with a time limit and don't expect the end right after run().
class RecipeRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }

  // Runs to the end; the states seen, in order.
  std::vector<RecipeRunner::State> runToEnd(RecipeRunner& runner, const QString& name,
                                            std::vector<std::string> stepTools, const RecipeStepsOutcome& outcome,
                                            RecipeRunner::HandOff handOff) {
    std::vector<RecipeRunner::State> seen;
    // Connected before run(), because the first state is already set during that call and would be
    // missed otherwise.
    QObject::connect(&runner, &RecipeRunner::stateChanged, &runner, [&] { seen.push_back(runner.state()); });
    runner.run(name, std::move(stepTools), ScriptedSteps{outcome}.steps(), std::move(handOff));
    // A function that returns a value can't use ASSERT. After a timeout the test goes on with the
    // states seen so far.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
    // The handler writes to a local vector. It has to be gone before this returns, as the runner
    // lives on and will change state again.
    QObject::disconnect(&runner, &RecipeRunner::stateChanged, &runner, nullptr);
    return seen;
  }
};

TEST(RecipeStepLabels, KnownToolsGetTheirLabelAndOthersShowTheirName) {
  // Several tools may share a label, as the three that say Editing do. The match is exact:
  // Clean_Up in capitals is not clean_up and comes back unchanged, just like a tool without a
  // label.
  const std::pair<const char*, const char*> cases[] = {
      {"clean_up", "Cleaning up"},
      {"keep_last_takes", "Keeping last takes"},
      {"set_captions", "Captions"},
      {"set_project_style", "Look"},
      {"auto_zoom", "Zooms"},
      {"write_metadata", "Title and chapters"},
      {"translate_subtitles", "Translating"},
      {"export_project", "Exporting"},
      {"apply_edit", "Editing"},
      {"cut_words", "Editing"},
      {"restore_words", "Editing"},
      {"set_audio_lead", "Smoothing cuts"},
      {"punch_ins", "Punch-ins"},
      {"set_grade", "Colour"},
      {"set_layout", "Layout"},
      {"auto_sfx", "Sound effects"},
      {"voice_cleanup", "Cleaning your voice"},
      {"timeline_check", "Checking the edit"},
      {"add_music", "add_music"},
      {"Clean_Up", "Clean_Up"},
      {"", ""},
  };
  for (const auto& [tool, label] : cases) EXPECT_EQ(recipeStepLabel(tool), QString::fromUtf8(label)) << tool;
  EXPECT_EQ(RecipeHUDText::stepLine({"Polished", 2, 5, "set_captions"}), QStringLiteral("2 of 5 \u00b7 Captions"));
  // A recipe without steps is shown as 1 of 0 with nothing after the dot. No special text takes
  // its place.
  EXPECT_EQ(RecipeHUDText::stepLine({"Empty", 1, 0, ""}), QStringLiteral("1 of 0 \u00b7 "));
}

// How a run ends, from what its steps gave.
TEST(RecipeRunnerOutcome, TheMessageFileAndHandOffFollowTheSteps) {
  const std::string longText(150, 'x');
  // The limit of 140 falls between the two accented letters, so one of them stays. Counting bytes
  // would cut after 139 + 1, in the middle of the first one, and leave broken UTF-8.
  const std::string accented = std::string(139, 'a') + "\xc3\xa9\xc3\xa9";  // 141 scalars, 143 bytes
  struct Case {
    const char* name;
    // The braces in the table give the tool steps first, then what is meant for the assistant, as
    // a list and as one text.
    RecipeStepsOutcome outcome;
    // Whether there is somebody to take the assistant's part. Without one the message must not
    // promise that the rest is being done.
    bool canHandOff;
    Done expected;
  } cases[] = {
      {"no steps", {}, true, {"R", true, "Done. Ctrl+Z undoes it.", {}}},
      {"tool steps only",
       {{step("clean_up"), step("set_captions")}, {}, ""},
       true,
       {"R", true, "Done. Ctrl+Z undoes it.", {}}},
      {"tool steps then the assistant",
       {{step("clean_up")}, {"Add music."}, "Add music."},
       true,
       {"R", true, "Done; the Assistant is doing the rest.", {}}},
      {"only the assistant", {{}, {"Add music."}, "Add music."}, true, {"R", true, "Handed to the Assistant.", {}}},
      {"the assistant with nobody to hand to",
       {{}, {"Add music."}, "Add music."},
       false,
       {"R", true, "Done. Ctrl+Z undoes it.", {}}},
      {"a failed step",
       {{step("clean_up"), step("set_captions", false, "No transcript.")}, {}, ""},
       true,
       {"R", false, "Captions didn't work: No transcript.", {}}},
      {"a failed step without a label",
       {{step("add_music", false, "Nothing found.")}, {}, ""},
       true,
       {"R", false, "add_music didn't work: Nothing found.", {}}},
      {"a long failure is cut to 140",
       {{step("clean_up", false, longText)}, {}, ""},
       true,
       {"R", false, "Cleaning up didn't work: " + QString(140, QLatin1Char('x')), {}}},
      {"cut by scalars, not bytes",
       {{step("clean_up", false, accented)}, {}, ""},
       true,
       {"R", false, "Cleaning up didn't work: " + QString(139, QLatin1Char('a')) + QStringLiteral("\u00e9"), {}}},
      {"an export names its file",
       {{step("export_project", true, R"({"file": "/tmp/out.mp4", "size": 3})")}, {}, ""},
       true,
       {"R", true, "Done. Ctrl+Z undoes it.", std::filesystem::path("/tmp/out.mp4")}},
      {"the later of two exports",
       {{step("export_project", true, R"({"file": "/tmp/a.mp4"})"),
         step("export_project", true, R"({"file": "/tmp/b.mp4"})")},
        {},
        ""},
       true,
       {"R", true, "Done. Ctrl+Z undoes it.", std::filesystem::path("/tmp/b.mp4")}},
      {"an export answer that is not JSON",
       {{step("export_project", true, "Exported.")}, {}, ""},
       true,
       {"R", true, "Done. Ctrl+Z undoes it.", {}}},
      {"an export answer without a text file",
       {{step("export_project", true, R"({"file": 3})")}, {}, ""},
       true,
       {"R", true, "Done. Ctrl+Z undoes it.", {}}},
      {"a failed export gives no file",
       {{step("export_project", true, R"({"file": "/tmp/a.mp4"})"), step("export_project", false, "Disk full.")},
        {},
        ""},
       true,
       {"R", false, "Exporting didn't work: Disk full.", std::filesystem::path("/tmp/a.mp4")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The message comes from a static function of the outcome alone, so the table needs neither a
    // runner nor an event loop.
    const Done done = RecipeRunner::finish(QStringLiteral("R"), c.outcome, c.canHandOff);
    EXPECT_EQ(done.ok, c.expected.ok);
    EXPECT_EQ(done.message, c.expected.message);
    // A file can go with a failure: when a first export wrote /tmp/a.mp4 and a second one failed,
    // the result is not ok but still names the first file.
    EXPECT_EQ(done.file, c.expected.file);
  }
}

TEST_F(RecipeRunnerTest, ARunReportsEachStepThenEndsAndHandsOffOnce) {
  ManualClock clock;
  RecipeRunner runner(clock.scheduler());
  RecipeStepsOutcome outcome{
      {step("clean_up"), step("set_audio_lead"), step("set_grade")}, {"Add music."}, "Add music."};
  std::vector<QString> handed;
  // The assistant counts towards the total of 4 but is never reported as a step. The last running
  // state is therefore 3 of 4, and the message tells of the rest.
  const auto seen = runToEnd(runner, QStringLiteral("Cinematic"), toolsOf(outcome, {"assistant"}), outcome,
                             [&](const QString& text) { handed.push_back(text); });
  const std::vector<RecipeRunner::State> expected = {
      Running{"Cinematic", 1, 4, "clean_up"},
      Running{"Cinematic", 2, 4, "set_audio_lead"},
      Running{"Cinematic", 3, 4, "set_grade"},
      Done{"Cinematic", true, "Done; the Assistant is doing the rest.", {}},
  };
  EXPECT_EQ(seen, expected) << "the first step's report changes nothing: told once";
  EXPECT_EQ(handed, std::vector<QString>{"Add music."});
  // One timer for the whole run: it is asked for at the end and not at each step.
  ASSERT_EQ(clock.pending->size(), 1u);
  // A success without a file has little to read or click, so the capsule leaves after the short
  // stay.
  EXPECT_EQ(clock.pending->front().delay, RecipeRunner::kShortStay);
  clock.fireAll();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(runner.state()));
}

TEST_F(RecipeRunnerTest, AFailureHandsNothingOff) {
  ManualClock clock;
  RecipeRunner runner(clock.scheduler());
  // The outcome carries no text for the assistant although the recipe lists it, since the steps
  // broke off before that point.
  RecipeStepsOutcome outcome{{step("clean_up"), step("set_grade", false, "Unknown look.")}, {}, ""};
  int handed = 0;
  runToEnd(runner, QStringLiteral("Cinematic"), toolsOf(outcome, {"assistant"}), outcome,
           [&](const QString&) { ++handed; });
  EXPECT_EQ(runner.state(), RecipeRunner::State(Done{"Cinematic", false, "Colour didn't work: Unknown look.", {}}));
  EXPECT_EQ(handed, 0);
  ASSERT_EQ(clock.pending->size(), 1u);
  // A failure stays longer than a plain success, so that its message can be read.
  EXPECT_EQ(clock.pending->front().delay, RecipeRunner::kLongStay);
}

TEST_F(RecipeRunnerTest, TheHideTimerStaysLongForAFileAndNeverClearsANewerRun) {
  ManualClock clock;
  RecipeRunner runner(clock.scheduler());
  RecipeStepsOutcome exported{{step("export_project", true, R"({"file": "/tmp/x.mp4"})")}, {}, ""};
  runToEnd(runner, QStringLiteral("Short"), toolsOf(exported), exported, {});
  ASSERT_EQ(clock.pending->size(), 1u);
  // A finished export also gets the long stay, which leaves time to use its file.
  EXPECT_EQ(clock.pending->front().delay, RecipeRunner::kLongStay);

  // A new run while the old timer is pending: the old one fires into the new run.
  QTimer gate;
  // Single-shot, so the gate goes idle after it fires and the next held run can start it afresh.
  gate.setSingleShot(true);
  RecipeStepsOutcome plain{{step("clean_up")}, {}, ""};
  ScriptedSteps held{plain, &gate};
  runner.run(QStringLiteral("Again"), {"clean_up"}, held.steps(), {});
  // The run is under way as soon as run() returns, with no turn of the event loop in between.
  ASSERT_TRUE(runner.isRunning());
  // The list still holds the timer of the run named Short. If it took effect now, it would clear
  // the state of the run named Again.
  clock.fireAll();
  EXPECT_EQ(runner.state(), RecipeRunner::State(Running{"Again", 1, 1, "clean_up"})) << "the old timer was cancelled";

  // A second run while one is under way is ignored, and dismissing leaves it alone.
  runner.run(QStringLiteral("Third"), {"set_grade"}, ScriptedSteps{plain}.steps(), {});
  runner.dismiss();
  EXPECT_EQ(runner.state(), RecipeRunner::State(Running{"Again", 1, 1, "clean_up"}));

  gate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
  // The name shows which run ended: the ignored one was not queued up behind it either.
  EXPECT_EQ(std::get<Done>(runner.state()).name, "Again");
  // Closed early: the pending timer no longer touches what comes next.
  runner.dismiss();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(runner.state()));
  runner.run(QStringLiteral("Fourth"), {"clean_up"}, ScriptedSteps{plain, &gate}.steps(), {});
  // This fires the timer left from the run that was dismissed. It must not hide the one that has
  // begun since.
  clock.fireAll();
  EXPECT_TRUE(runner.isRunning());
  gate.start(0);
  // The held run is let to its end before the gate and the runner leave scope.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
}

// Steps that break off with an exception end the run as a failure of the step under
// way: the capsule tells it and the runner takes the next run.
TEST_F(RecipeRunnerTest, StepsThatThrowEndTheRunAsAFailureOfTheStepUnderWay) {
  ManualClock clock;
  RecipeRunner runner(clock.scheduler());
  int handed = 0;
  runner.run(
      QStringLiteral("Broken"), {"clean_up", "set_captions", "assistant"},
      [](std::function<void(int)> stepStarted, std::stop_token) -> QCoro::Task<RecipeStepsOutcome> {
        // The second report makes set_captions the step under way, and the failure has to name
        // that step. Naming the first one would read Cleaning up didn't work.
        stepStarted(0);
        stepStarted(1);
        throw std::runtime_error("The project went away.");
        // Never reached, but needed: co_return is what makes the lambda a coroutine. Without it
        // the exception would leave the call itself instead of being kept in the task and thrown
        // where that is awaited.
        co_return RecipeStepsOutcome{};
      },
      [&](const QString&) { ++handed; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
  EXPECT_EQ(runner.state(),
            RecipeRunner::State(Done{"Broken", false, "Captions didn't work: The project went away.", {}}));
  // The assistant was next in the recipe, and a broken run must not pass anything on to it.
  EXPECT_EQ(handed, 0);
  ASSERT_EQ(clock.pending->size(), 1u);
  EXPECT_EQ(clock.pending->front().delay, RecipeRunner::kLongStay);
  // A runner still marked as running would ignore this call, as it does any second run, and the
  // name below would stay Broken.
  runner.run(QStringLiteral("Next"), {}, ScriptedSteps{}.steps(), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
  EXPECT_EQ(std::get<Done>(runner.state()).name, "Next");
}

TEST_F(RecipeRunnerTest, ARecipeWithoutStepsEndsAtOnceAndHidesAfterTheShortStay) {
  ManualClock clock;
  RecipeRunner runner(clock.scheduler());
  const auto seen = runToEnd(runner, QStringLiteral("Nothing"), {}, {}, [](const QString&) {});
  // Even an empty recipe passes through a running state before it is done, so a listener sees the
  // same order as in any other run. The step counts from 1 while the total is 0.
  const std::vector<RecipeRunner::State> expected = {Running{"Nothing", 1, 0, ""},
                                                     Done{"Nothing", true, "Done. Ctrl+Z undoes it.", {}}};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(clock.pending->size(), 1u);
  EXPECT_EQ(clock.pending->front().delay, RecipeRunner::kShortStay);
}

TEST_F(RecipeRunnerTest, TheRunOutlivingItsRunnerTouchesNothing) {
  QTimer gate;
  gate.setSingleShot(true);
  int handed = 0;
  // The clock is a temporary and gone after this line; the scheduler keeps its list alive by
  // itself.
  auto runner = std::make_unique<RecipeRunner>(ManualClock{}.scheduler());
  // The outcome has a text for the assistant, so a run that finished as usual would call the
  // hand-off. That makes the counter a sign of whether the ended runner was still acted for.
  runner->run(QStringLiteral("Gone"), {"clean_up"}, ScriptedSteps{{{step("clean_up")}, {"x"}, "x"}, &gate}.steps(),
              [&](const QString&) { ++handed; });
  // The steps are waiting at the gate at this moment, so the runner goes away in the middle of its
  // run.
  runner.reset();
  gate.start(0);
  QTest::qWait(0);
  // A single-shot timer is inactive once it has fired, which shows that the steps got past the
  // gate.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !gate.isActive(); }, 1000));
  // One more turn of the loop, for anything that the resumed steps may have queued.
  QCoreApplication::processEvents();
  EXPECT_EQ(handed, 0);
}

// ---- the capsule ----------------------------------------------------------------------------

TEST_F(RecipeRunnerTest, TheCapsuleShowsTheStepThenTheOutcomeCentredAtTheTop) {
  QWidget window;
  window.resize(900, 500);
  window.setAutoFillBackground(true);
  ManualClock clock;
  RecipeRunner runner(clock.scheduler());
  std::vector<std::filesystem::path> revealed;
  // The window owns the capsule as its child. It was declared before the runner and is destroyed
  // after it, so at the end of the test the capsule outlives the runner.
  auto* hud = new RecipeHUD(
      runner, [&](const std::filesystem::path& file) { revealed.push_back(file); }, &window);
  window.show();
  EXPECT_FALSE(hud->isVisible()) << "idle shows nothing";

  QTimer gate;
  gate.setSingleShot(true);
  RecipeStepsOutcome outcome{
      {step("clean_up"), step("set_captions"), step("export_project", true, R"({"file": "/tmp/Polished.mp4"})")},
      {},
      ""};
  // All three steps are reported before the gate holds, which is why the capsule stands at the
  // third.
  runner.run(QStringLiteral("YouTube ready"), toolsOf(outcome), ScriptedSteps{outcome, &gate}.steps(), {});
  // A graphics effect is on the capsule only while it fades, so its absence tells that the
  // entrance is over.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hud->isVisible() && !hud->graphicsEffect(); }, 5000)) << "entered";
  auto* stepLine = hud->findChild<FixedDigitsLabel*>(QStringLiteral("recipeStep"));
  EXPECT_EQ(stepLine->text(), QStringLiteral("3 of 3 \u00b7 Exporting"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !stepLine->graphicsEffect(); }, 2000)) << "the new line faded in";
  EXPECT_EQ(hud->findChild<QLabel*>(QStringLiteral("recipeName"))->text(), QStringLiteral("YouTube ready"));
  EXPECT_FALSE(hud->findChild<QToolButton*>(QStringLiteral("closeRecipe"))->isVisible()) << "no close while running";
  // The card's rectangle is in the capsule's own coordinates. Moving it by the capsule's position
  // makes it comparable with the window's.
  const QRectF card = hud->cardRect().translated(hud->pos());
  EXPECT_NEAR(card.center().x(), window.width() / 2.0, 1.0);
  EXPECT_NEAR(card.top(), RecipeHUD::kTopGap, 1.0);
  testing::saveScreenshot(window, "recipe-hud-running");

  gate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
  auto* showFile = hud->findChild<QToolButton*>(QStringLiteral("showFile"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return showFile->isVisible(); }, 2000));
  EXPECT_EQ(showFile->text(), QStringLiteral("Show in File Manager"));
  EXPECT_EQ(hud->findChild<QLabel*>(QStringLiteral("recipeMessage"))->text(),
            QStringLiteral("Done. Ctrl+Z undoes it."));
  // The finished message and its buttons have another width than the step line, so the centring
  // has to be worked out again.
  EXPECT_NEAR(hud->cardRect().translated(hud->pos()).center().x(), window.width() / 2.0, 1.0) << "centred again";
  testing::saveScreenshot(window, "recipe-hud-done");
  // The button only calls the function given to the capsule; here that records the path, so no
  // file manager opens.
  QTest::mouseClick(showFile, Qt::LeftButton);
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/tmp/Polished.mp4"});

  // The window grows: the capsule stays centred.
  window.resize(1200, 500);
  // Half of 1200. It is read right after the resize, without a wait, so the capsule has to follow
  // at once and not by an animation.
  EXPECT_NEAR(hud->cardRect().translated(hud->pos()).center().x(), 600.0, 1.0);

  QTest::mouseClick(hud->findChild<QToolButton*>(QStringLiteral("closeRecipe")), Qt::LeftButton);
  // The state is idle straight away while the capsule is still fading, so the two are checked
  // separately.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(runner.state()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hud->isVisible(); }, 2000)) << "faded out";

  // A failure: the warning and the message, no file.
  RecipeStepsOutcome failed{{step("clean_up"), step("set_grade", false, "The look \"neon\" doesn't exist.")}, {}, ""};
  runner.run(QStringLiteral("Cinematic"), toolsOf(failed), ScriptedSteps{failed}.steps(), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return hud->isVisible() && !hud->graphicsEffect(); }, 5000));
  // The same button as in the run before: what the earlier export showed must not linger on a run
  // without a file.
  EXPECT_FALSE(showFile->isVisible());
  EXPECT_EQ(hud->findChild<QLabel*>(QStringLiteral("recipeMessage"))->text(),
            QStringLiteral("Colour didn't work: The look \"neon\" doesn't exist."));
  testing::saveScreenshot(window, "recipe-hud-failed");
  // The earlier run was closed by hand, so its timer is still in the list and fires along with
  // this run's.
  clock.fireAll();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hud->isVisible(); }, 2000)) << "the timer hid it";
}

// A run is a job on the board: the capsule's step line as its phase with the share of
// steps begun, then the message (and file) it ends with, or the failure's message.
// A cancel there reaches the steps as their stop; the run ends stopped and says so.
TEST_F(RecipeRunnerTest, ARunReportsThroughItsJobAndACancelThereStopsIt) {
  JobBoard board;
  ManualClock clock;
  RecipeRunner runner(clock.scheduler());
  // The board is set before the first run, as each run here is expected to appear on it as a job.
  runner.setBoard(&board);
  std::vector<std::pair<std::string, std::optional<double>>> phases;
  // The subscription is held in a variable for the rest of the test, so that updates keep coming
  // in.
  auto listening = board.subscribe([&](const Job& job) {
    if (!job.running()) return;
    // Several updates may arrive for one phase. They are folded into one entry with the latest
    // share, so the test doesn't depend on how often the job is updated.
    if (!phases.empty() && phases.back().first == job.phase)
      phases.back().second = job.fraction;
    else
      phases.emplace_back(job.phase, job.fraction);
  });
  const RecipeStepsOutcome fine{{step("clean_up"), step("set_captions"), step("set_grade")}, {}, ""};
  // The last argument ties the job to a project; the board is asked for the latest recipe under
  // that same path below.
  runner.run(QStringLiteral("Polished"), toolsOf(fine), ScriptedSteps{fine}.steps(), {}, "/work/Talk.brevn");
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
  // The share counts the steps finished before the current one: 0 of 3 at the first, 1/3 at the
  // second and 2/3 at the third. It doesn't reach 1 while the job is running.
  EXPECT_EQ(phases, (std::vector<std::pair<std::string, std::optional<double>>>{{"1 of 3 \u00b7 Cleaning up", 0.0},
                                                                                {"2 of 3 \u00b7 Captions", 1.0 / 3},
                                                                                {"3 of 3 \u00b7 Colour", 2.0 / 3}}));
  const auto done = board.latest("recipe", "/work/Talk.brevn");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->title, "Polished");
  EXPECT_EQ(done->state, Job::State::succeeded);
  // The result keeps the file's key even when there is none and gives it as null, so a reader
  // needn't check whether the key exists.
  EXPECT_EQ(done->result, (nlohmann::json{{"message", "Done. Ctrl+Z undoes it."}, {"file", nullptr}}));
  EXPECT_EQ(runner.job(), *done);

  const RecipeStepsOutcome failed{{step("clean_up"), step("set_captions", false, "No words.")}, {}, ""};
  runToEnd(runner, QStringLiteral("Broken"), toolsOf(failed), failed, {});
  EXPECT_EQ(runner.job().state, Job::State::failed);
  EXPECT_EQ(runner.job().failure, "Captions didn't work: No words.");

  QTimer gate;
  gate.setSingleShot(true);
  gate.start(std::chrono::hours(1));  // fired by hand below
  bool sawStop = false;
  int handed = 0;
  runner.run(
      QStringLiteral("Held"), {"clean_up", "set_captions", "assistant"},
      [&gate, &sawStop](std::function<void(int)> stepStarted, std::stop_token stop) -> QCoro::Task<RecipeStepsOutcome> {
        stepStarted(0);
        // The gate was started above for an hour: awaiting an idle timer would go on at once and
        // leave no time for the cancel.
        co_await &gate;
        sawStop = stop.stop_requested();
        // The last field reports that the steps were stopped. The one tool step is marked as done,
        // so the run can't be told apart from a success by its steps.
        co_return RecipeStepsOutcome{{{"clean_up", true, "Done."}}, {}, "", sawStop};
      },
      [&](const QString&) { ++handed; });
  ASSERT_TRUE(runner.isRunning());
  // A copy, so its id stays at hand once the runner's job has moved on.
  const Job held = runner.job();
  EXPECT_EQ(held.phase, "1 of 3 \u00b7 Cleaning up");
  // The cancel only asks for a stop. The steps go on waiting at the gate and the run ends when
  // they return, so the gate still has to be fired.
  EXPECT_TRUE(board.cancel(held.id));
  gate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Done>(runner.state()); }, 5000));
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(runner.state(), RecipeRunner::State(Done{"Held", false, "The recipe was stopped.", {}}));
  EXPECT_EQ(handed, 0);
  const auto stopped = board.job(held.id);
  ASSERT_TRUE(stopped);
  // On the board a stop is a state of its own, apart from a failure, although the capsule shows it
  // as not ok and the job carries the same message.
  EXPECT_EQ(stopped->state, Job::State::cancelled);
  EXPECT_EQ(stopped->failure, "The recipe was stopped.");
}

}  // namespace
}  // namespace brevanto
