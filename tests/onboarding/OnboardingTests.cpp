// The first run offscreen: the survey's paging on a clock of the test's own, and the
// permission steps against a permission system whose answers the test holds back
// and gives.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include "app/AppModel.h"
#include "capture/recorder/RecorderModel.h"
#include "design/BVButton.h"
#include "design/Mascot.h"
#include "memory/MemoryStore.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PermissionStepView.h"
#include "onboarding/PermissionSteps.h"
#include "onboarding/SurveyView.h"
#include "support/qt/AppFixture.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using Question = SurveyModel::Question;
using P = CreatorProfile;

// The survey's pauses, run when the test says.
struct ManualClock {
  // The length of each pause asked for, in order. pass() does not clear it, so a test that counts
  // the pauses of one step clears it first.
  std::vector<std::chrono::milliseconds> asked;
  std::vector<std::function<void()>> due;
  // The returned function holds a pointer to this clock, so the clock must not move and must
  // outlive the model or view that was given it.
  SurveyModel::Wait wait() {
    return [this](std::chrono::milliseconds ms, std::function<void()> then) {
      asked.push_back(ms);
      due.push_back(std::move(then));
    };
  }
  void pass() {
    // The callbacks are taken out before they run, because one of them may ask for another pause.
    // That would change the list during the loop; this way the new pause waits for the next
    // pass().
    auto now = std::move(due);
    due.clear();
    for (auto& f : now) f();
  }
};

void pressReturn(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Delivered to this widget at once, without regard to focus or the event queue, so its effect
  // can be checked on the next line.
  QApplication::sendEvent(w, &press);
}

class Survey : public testing::ScratchTest {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
  CreatorProfile profile;
  // The profile, the clock and the flag are declared before the model, which uses all three.
  // Members are built in this order and destroyed in reverse.
  ManualClock clock;
  // Read through the lambda whenever the model asks, so a test may switch it between two picks.
  bool reduced = false;
  SurveyModel model{profile, clock.wait(), [this] { return reduced; }};
};

TEST_F(Survey, PagesOfferTheirButtonsAndContinueWaitsForAnAnswer) {
  SurveyView view(model);
  view.resize(760, 600);
  view.show();
  EXPECT_EQ(view.backButton(), nullptr) << "nothing before the first page";
  ASSERT_NE(view.continueButton(), nullptr);
  EXPECT_EQ(view.cards().size(), 6u);
  EXPECT_EQ(view.titleLabel()->text(), "What will you make?");
  EXPECT_EQ(view.mascot()->mascot(), Mascot::welcome);
  EXPECT_FALSE(view.continueButton()->isEnabled());
  pressReturn(&view);
  EXPECT_EQ(model.question(), Question::making) << "Return does nothing while Continue is off";

  QTest::mouseClick(view.cards()[0], Qt::LeftButton);
  EXPECT_TRUE(view.cards()[0]->isSelected());
  EXPECT_TRUE(view.continueButton()->isEnabled());
  // On this page a click toggles its card and several can be chosen at once: the first card is
  // taken off again here, and the two clicked next are the ones the profile ends up with.
  QTest::mouseClick(view.cards()[0], Qt::LeftButton);
  EXPECT_FALSE(view.continueButton()->isEnabled()) << "taken away again";
  QTest::mouseClick(view.cards()[1], Qt::LeftButton);
  QTest::mouseClick(view.cards()[5], Qt::LeftButton);
  testing::shownAtRest(view);
  testing::saveScreenshot(view, "survey-making");
  pressReturn(&view);
  EXPECT_EQ(model.question(), Question::destinations);
  EXPECT_EQ(profile.making, (std::set<P::Making>{P::Making::demos, P::Making::sales}));
  EXPECT_TRUE(clock.asked.empty()) << "grid pages move on only by Continue";

  // The page needs an answer before the click on Continue can do anything.
  QTest::mouseClick(view.cards()[1], Qt::LeftButton);
  QTest::mouseClick(view.continueButton(), Qt::LeftButton);
  ASSERT_EQ(model.question(), Question::appearance);
  EXPECT_NE(view.backButton(), nullptr);
  EXPECT_EQ(view.continueButton(), nullptr) << "list pages move on by themselves";
  EXPECT_EQ(view.cards().size(), 3u);
  EXPECT_EQ(view.mascot()->mascot(), Mascot::director);
  EXPECT_TRUE(view.cards()[0]->isSelected()) << "a new profile shows up with camera and screen";
  testing::shownAtRest(view);
  testing::saveScreenshot(view, "survey-appearance");

  // Back keeps what was picked.
  QTest::mouseClick(view.backButton(), Qt::LeftButton);
  EXPECT_EQ(model.question(), Question::destinations);
  EXPECT_TRUE(view.cards()[1]->isSelected());
  EXPECT_FALSE(view.cards()[0]->isSelected());
}

TEST_F(Survey, AListPickMovesOnOnceAfterThePause) {
  // The signal carries one flag: false for a survey that was answered to the end, true for one
  // that was skipped.
  QSignalSpy ends(&model, &SurveyModel::finished);
  // The model itself moves on without an answer; it is the Continue button in the view that waits
  // for one. So the two grid pages can be passed here with nothing picked.
  model.advance();
  model.advance();
  ASSERT_EQ(model.question(), Question::appearance);

  struct Case {
    std::string name;
    bool reduced;
    std::vector<int> picks;  // within one pause
    Question from;
    std::chrono::milliseconds pause;
  };
  // The cases depend on their order: each begins on the page where the one before it ended, which
  // the loop asserts.
  const std::vector<Case> cases{
      {"one pick", false, {1}, Question::appearance, std::chrono::milliseconds(260)},
      {"two picks in one pause keep the second", false, {0, 2}, Question::delivery, std::chrono::milliseconds(260)},
      {"under Reduce Motion the pause is shorter", true, {1}, Question::polish, std::chrono::milliseconds(120)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(model.question(), c.from);
    reduced = c.reduced;
    // Leaves just this case's pauses to compare. For the two picks the list must still hold a
    // single entry: the second pick changes the answer but starts no second pause, which would
    // otherwise move on twice.
    clock.asked.clear();
    for (const int pick : c.picks) model.pick(pick);
    EXPECT_TRUE(model.isSelected(c.picks.back())) << "selected at once";
    EXPECT_EQ(model.question(), c.from) << "not before the pause";
    ASSERT_EQ(clock.asked, std::vector<std::chrono::milliseconds>{c.pause});
    EXPECT_TRUE(model.isAdvancing());
    clock.pass();
    EXPECT_FALSE(model.isAdvancing());
    // Polish is the last page, so there is no next number to compare with.
    if (c.from != Question::polish) {
      EXPECT_EQ(static_cast<int>(model.question()), static_cast<int>(c.from) + 1);
    }
  }
  EXPECT_EQ(profile.appearance, P::Appearance::screenOnly);
  EXPECT_EQ(profile.delivery, P::Delivery::freestyle);
  EXPECT_EQ(profile.polish, P::Polish::natural);
  // The fifth answer ends the survey, answered; there is no sixth page.
  ASSERT_EQ(ends.size(), 1);
  EXPECT_EQ(ends[0][0].toBool(), false);
  EXPECT_EQ(model.question(), Question::polish);
  // After the end a further advance neither changes the page nor reports the end again.
  model.advance();
  EXPECT_EQ(ends.size(), 1);
}

TEST_F(Survey, TappingTheAnswerAlreadyChosenMovesOnAgainAndSkipEndsOnce) {
  QSignalSpy ends(&model, &SurveyModel::finished);
  model.advance();
  model.advance();
  model.advance();
  ASSERT_EQ(model.question(), Question::delivery);
  model.pick(0);
  clock.pass();
  ASSERT_EQ(model.question(), Question::polish);
  // Going back keeps the answer, so the next pick chooses what is already selected. It must still
  // start a pause and move on, or a person could not leave a list page, which has no Continue
  // button, by confirming the old answer.
  model.back();
  ASSERT_EQ(model.question(), Question::delivery);
  EXPECT_TRUE(model.isSelected(0));
  model.pick(0);
  clock.pass();
  EXPECT_EQ(model.question(), Question::polish);

  // Skip during a pause: the survey ends once, skipped, and the pause ends nothing.
  model.pick(0);
  model.skip();
  model.skip();
  clock.pass();
  ASSERT_EQ(ends.size(), 1);
  EXPECT_EQ(ends[0][0].toBool(), true);
  EXPECT_EQ(profile.polish, P::Polish::tight) << "the answers so far stay";
  EXPECT_EQ(profile.delivery, P::Delivery::script);
}

// Screen, camera and microphone as the test sets them; requests for the camera and
// microphone wait until the test answers them.
class HeldPermissions : public PermissionSystem {
 public:
  bool screen = true;
  AuthorizationStatus camera = AuthorizationStatus::notDetermined;
  AuthorizationStatus microphone = AuthorizationStatus::notDetermined;
  std::vector<PermissionKind> requested;
  // Holds the latest request. Asking again before an answer would replace the promise, and
  // destroying an unfinished QPromise cancels its future.
  std::unique_ptr<QPromise<bool>> pending;
  int relaunches = 0;

  bool screenCaptureAccess() override { return screen; }
  // Asking grants nothing here: it gives the current state of the flag, so a refused screen stays
  // refused until the test sets the flag.
  bool requestScreenCaptureAccess() override { return screen; }
  AuthorizationStatus authorizationStatus(PermissionKind kind) override {
    return kind == PermissionKind::camera ? camera : microphone;
  }
  QFuture<bool> requestAccess(PermissionKind kind) override {
    requested.push_back(kind);
    pending = std::make_unique<QPromise<bool>>();
    // The future is handed out started but without a result, which keeps the step in its
    // requesting state until answer() is called.
    pending->start();
    return pending->future();
  }
  // Needs a request in progress, as it uses the promise without checking for one. The status is
  // set before the promise finishes, so that whoever is told of the result and looks the status up
  // again finds the new one.
  void answer(PermissionKind kind, AuthorizationStatus status) {
    (kind == PermissionKind::camera ? camera : microphone) = status;
    pending->addResult(status == AuthorizationStatus::authorized);
    pending->finish();
    pending.reset();
  }
  bool startNewInstance(QString&) override {
    // Counts the attempt and reports that no instance started. With terminate() doing nothing
    // either, the test process lives through a press on Reopen.
    ++relaunches;
    return false;
  }
  void terminate() override {}
};

class Onboarding : public testing::AppFixture {
 protected:
  void SetUp() override {
    // The base class goes first, since the environment taken on the next line comes from it.
    AppFixture::SetUp();
    AppModel::Environment e = environment();
    // The ordinary test environment, but with the held permission system in place of its own, so
    // that the tests decide each answer.
    model = std::make_unique<AppModel>(AppModel::Environment{
        .settings = e.settings,
        .supportFolder = e.supportFolder,
        .videosFolder = e.videosFolder,
        .resourcesFolder = {},
        .permissionSystem = permissions,
        .cameraSystem = cameras,
        .followMounts = false,
        .recorder = recorderEnvironment(),
        .secrets = &secrets,
    });
  }
  void TearDown() override {
    // The view refers to the model, so it has to go first.
    view.reset();
    model.reset();
  }
  OnboardingView& open() {
    // A second call builds the new view before the old one is destroyed, and any reference from an
    // earlier call is dangling from then on. The pauses run on the test's clock.
    view = std::make_unique<OnboardingView>(*model, nullptr, clock.wait());
    view->resize(1000, 680);
    view->show();
    return *view;
  }
  // Plays the five pages from the first. The two grid pages need advance(); the three list pages
  // move on when their pause is passed, and the last of them ends the survey.
  void answerSurvey(OnboardingView& v, P::Appearance appearance) {
    SurveyModel& s = *v.surveyModel();
    s.pick(0);  // tutorials
    s.advance();
    s.pick(0);  // YouTube
    s.advance();
    s.pick(static_cast<int>(appearance));
    clock.pass();
    s.pick(0);  // a script
    clock.pass();
    s.pick(0);  // tight
    clock.pass();
  }
  // Null when no step is showing, and also when the step has no button with this text, which the
  // tests use to check that a button is absent.
  BVButton* button(OnboardingView& v, const char* text) { return v.stepView() ? v.stepView()->button(text) : nullptr; }

  HeldPermissions permissions;
  ManualClock clock;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<OnboardingView> view;
};

TEST_F(Onboarding, TheAnsweredSurveyBecomesTheProfileAndASkippedOneChangesNothing) {
  // A camera is chosen beforehand so that both results can be seen: the skipped survey must leave
  // it alone and the screen-only answer must clear it.
  model->recorder().setCameraID(std::string("cam-1"));
  const CanvasStyle before = model->canvasStyle();
  OnboardingView& skipped = open();
  QTest::mouseClick(skipped.survey()->skipButton(), Qt::LeftButton);
  EXPECT_EQ(skipped.phase(), OnboardingView::Phase::permissions);
  EXPECT_FALSE(model->memory().memory().profile.has_value());
  EXPECT_EQ(model->canvasStyle(), before);
  EXPECT_EQ(model->recorder().cameraID(), std::optional<std::string>("cam-1"));

  // From here the reference from the first open() is no longer valid.
  OnboardingView& answered = open();
  ASSERT_EQ(answered.phase(), OnboardingView::Phase::survey) << "not done yet: from the survey again";
  answerSurvey(answered, P::Appearance::screenOnly);
  ASSERT_EQ(answered.phase(), OnboardingView::Phase::permissions);
  ASSERT_TRUE(model->memory().memory().profile.has_value());
  EXPECT_EQ(*model->memory().memory().profile, answered.profile());
  EXPECT_EQ(model->canvasStyle().aspect, answered.profile().canvasAspect());
  EXPECT_EQ(model->recorder().cameraID(), std::nullopt) << "screen only: no camera";
  EXPECT_TRUE(std::filesystem::exists(MemoryStore::fileURL(dir / "support")));

  // A screen-only profile needs two steps, and the next run starts from its answers.
  EXPECT_EQ(answered.steps(), (std::vector<PermissionKind>{PermissionKind::screen, PermissionKind::microphone}));
  OnboardingView& again = open();
  // The answers come back out of the model's memory, not from the earlier view, which is gone by
  // now.
  EXPECT_EQ(again.profile(), *model->memory().memory().profile);
  EXPECT_TRUE(again.surveyModel()->isSelected(0));
}

TEST_F(Onboarding, EachStepFollowsItsPermissionToTheStartScreen) {
  permissions.screen = false;
  // The model was built while the screen was still allowed, so it has to read the permission again
  // before the view opens.
  model->permissions().refresh();
  OnboardingView& v = open();
  // Ends the survey as skipped. The untouched profile shows the camera, hence three steps instead
  // of the two of a screen-only one.
  v.finishSurvey(true);
  ASSERT_EQ(v.steps().size(), 3u);
  EXPECT_EQ(v.dots()->accessibleName(), "Step 1 of 3");

  // The screen: Allow, then (refused here) the way to the help and Reopen.
  ASSERT_NE(button(v, "Allow"), nullptr);
  EXPECT_EQ(button(v, "Not now"), nullptr) << "the screen step cannot be passed without access";
  // Return presses Allow. The held system refuses the screen at once, so there is nothing to wait
  // for and the step stays where it is.
  pressReturn(v.stepView());
  EXPECT_EQ(v.stepView()->content().title, "Record your screen");
  ASSERT_NE(button(v, "Reopen Brevanto"), nullptr) << "asked and refused";
  testing::shownAtRest(v);
  testing::saveScreenshot(v, "onboarding-screen-denied");
  QTest::mouseClick(button(v, "Show Me How"), Qt::LeftButton);
  ASSERT_NE(v.helpPage(), nullptr);
  EXPECT_EQ(v.helpPage()->kind(), PermissionKind::screen);
  testing::shownAtRest(v);
  testing::saveScreenshot(v, "onboarding-screen-help");
  QTest::mouseClick(v.helpPage()->doneButton(), Qt::LeftButton);
  EXPECT_EQ(v.helpPage(), nullptr);
  // The view lets go of the page at once, but the widget itself is deleted later by the event
  // loop, so this waits for it.
  QTRY_COMPARE(v.findChildren<PermissionHelpPage*>().size(), 0);
  EXPECT_TRUE(v.stepView()->isVisible()) << "back to the step";
  pressReturn(v.stepView());
  EXPECT_EQ(permissions.relaunches, 1) << "Return is Reopen's";
  // Stands for access granted outside the app while the step is open. The refresh is what makes
  // the step swap Reopen for Continue.
  permissions.screen = true;
  model->permissions().refresh();
  ASSERT_NE(button(v, "Continue"), nullptr) << "granted while the step showed";
  pressReturn(v.stepView());

  // The camera: Allow waits for the system's answer with the button off.
  ASSERT_EQ(v.step(), PermissionKind::camera);
  EXPECT_EQ(v.dots()->accessibleName(), "Step 2 of 3");
  testing::shownAtRest(v);
  testing::saveScreenshot(v, "onboarding-camera");
  QTest::mouseClick(button(v, "Allow"), Qt::LeftButton);
  EXPECT_TRUE(v.stepView()->isRequesting());
  EXPECT_FALSE(button(v, "Allow")->isEnabled());
  // A second click on the disabled button: a second request would replace the held promise.
  QTest::mouseClick(button(v, "Allow"), Qt::LeftButton);
  EXPECT_EQ(permissions.requested.size(), 1u) << "one request at a time";
  permissions.answer(PermissionKind::camera, AuthorizationStatus::denied);
  // The result reaches the view through the event loop, so the check has to wait for it.
  QTRY_VERIFY(!v.stepView()->isRequesting());
  ASSERT_NE(button(v, "Show Me How"), nullptr);
  EXPECT_EQ(v.step(), PermissionKind::camera) << "allowing does not move on";
  // With the camera denied, Return must neither open the help nor pass the step; going on without
  // the camera takes a click on Not now.
  pressReturn(v.stepView());
  EXPECT_EQ(v.step(), PermissionKind::camera) << "no button of a denied camera answers Return";
  EXPECT_EQ(v.helpPage(), nullptr);
  QTest::mouseClick(button(v, "Not now"), Qt::LeftButton);

  // The microphone: allowed, the meter shows, and Continue finishes: no take starts,
  // so no button offers to start one.
  ASSERT_EQ(v.step(), PermissionKind::microphone);
  // Still the camera's request: arriving at the microphone step asks for nothing by itself.
  EXPECT_EQ(permissions.requested.size(), 1u);
  QTest::mouseClick(button(v, "Allow"), Qt::LeftButton);
  permissions.answer(PermissionKind::microphone, AuthorizationStatus::authorized);
  QTRY_VERIFY(button(v, "Continue") != nullptr);
  EXPECT_EQ(button(v, "Start recording"), nullptr);
  EXPECT_NE(qobject_cast<LiveMicMeter*>(v.stepView()->illustration()), nullptr);
  testing::shownAtRest(v);
  testing::saveScreenshot(v, "onboarding-microphone");
  EXPECT_FALSE(model->hasCompletedOnboarding());
  // Set up before the click, so that a take started by finishing would be caught.
  QSignalSpy recording(&model->recorder(), &RecorderModel::phaseChanged);
  QTest::mouseClick(button(v, "Continue"), Qt::LeftButton);
  EXPECT_TRUE(model->hasCompletedOnboarding());
  EXPECT_EQ(recording.size(), 0) << "no take starts";
  EXPECT_TRUE(settings->boolean(AppModel::kHasCompletedOnboardingKey, false)) << "kept for the next run";
}

TEST_F(Onboarding, NotNowPassesTheCameraWithoutAskingAndTheDotsCountTheSteps) {
  OnboardingView& v = open();
  v.finishSurvey(true);
  // The screen is allowed from the start in this fixture, so the first step offers Continue
  // straight away.
  QTest::mouseClick(button(v, "Continue"), Qt::LeftButton);
  ASSERT_EQ(v.step(), PermissionKind::camera);
  QTest::mouseClick(button(v, "Not now"), Qt::LeftButton);
  EXPECT_EQ(v.step(), PermissionKind::microphone);
  EXPECT_TRUE(permissions.requested.empty());
  EXPECT_EQ(v.dots()->accessibleName(), "Step 3 of 3");
  QTest::mouseClick(button(v, "Not now"), Qt::LeftButton);
  EXPECT_TRUE(model->hasCompletedOnboarding()) << "the microphone may be passed too";
}

TEST(MicMeter, BarsRiseTowardsTheMiddleAboveAFloor) {
  struct Case {
    int bar;
    double level, scale;
  };
  // A bar's height is its own full height times the level, but at least 0.08. Bars 0 and 23 mirror
  // each other at 0.402, and 11 and 12 share the peak of 0.974. At level 0.1 bar 0 would be 0.040
  // and is raised to the floor; at 0.5 bar 11 is 0.487. Level 7 counts as 1, while -1 and NaN give
  // the floor.
  const std::vector<Case> cases{
      {0, 1, 0.402},  {23, 1, 0.402},   {11, 1, 0.974}, {12, 1, 0.974}, {11, 0, 0.08},
      {0, 0.1, 0.08}, {11, 0.5, 0.487}, {11, 7, 0.974}, {11, -1, 0.08}, {11, std::nan(""), 0.08},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(PermissionSteps::barScale(c.bar, 24, c.level), c.scale, 0.001) << c.bar << " at " << c.level;
}

}  // namespace
}  // namespace brevanto
