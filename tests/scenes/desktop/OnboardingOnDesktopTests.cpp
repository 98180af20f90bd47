// The first run on a desktop session of its own, as a new person goes through it
// with the real pointer: the survey answered, the screen, camera and microphone
// steps passed with this desktop's own permissions (the X11 screen, a synthetic
// camera, the session's sound server), the start screen shown; started again, the
// program goes straight to the start screen. Screenshots of the screen go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "DesktopProgram.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/devices/LinuxPermissionSystem.h"
#include "design/BVButton.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "home/HomeView.h"
#include "memory/MemoryStore.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PermissionStepView.h"
#include "onboarding/SurveyView.h"
#include "scenes/RootView.h"
#include "support/DesktopHands.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window as the screen shows it now (live views never come to rest).
void shootNow(QWidget& window, const std::string& name) {
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      name);
}

void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      name);
}

void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  testing::clickHandled(*widget);
}

class OnboardingOnDesktop : public DesktopProgramFixture {
 protected:
  // The program with this desktop's permissions over a synthetic camera and the
  // session's sound server.
  QWidget& launch() {
    if (!settings) settings = openSettings();  // the last run took its own
    auto o = options();
    auto faceCamera = std::make_unique<SyntheticCameraSystem>();
    faceCamera->add({"cam-face", "Face Camera", {syntheticFormat(640, 480)}});
    auto audio = std::make_unique<PulseAudioSystem>();
    o.permissionSystem = std::make_unique<LinuxPermissionSystem>(*faceCamera, *audio);
    o.cameraSystem = std::move(faceCamera);
    o.audioSystem = std::move(audio);
    o.cacheFolder = dir / "cache";
    o.showMenuBarItem = false;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget& window = *mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    testing::bringToFront(window);
    testing::shownAtRest(window);
    return window;
  }
  QWidget* content() { return rootOf(mainWindow())->content(); }
  OnboardingView* onboarding() { return qobject_cast<OnboardingView*>(content()); }
  BVButton* stepButton(const char* text) {
    OnboardingView* o = onboarding();
    return o && o->stepView() ? o->stepView()->button(text) : nullptr;
  }
  static RootView* rootOf(QWidget* window) { return window ? window->findChild<RootView*>() : nullptr; }
};

TEST_F(OnboardingOnDesktop, ANewPersonAnswersTheSurveyPassesThePermissionsAndIsNotAskedAgain) {
  QWidget& window = launch();
  OnboardingView* flow = onboarding();
  ASSERT_NE(flow, nullptr) << "a first run starts with onboarding";
  SurveyView* survey = flow->survey();
  ASSERT_NE(survey, nullptr);
  shoot(window, "desktop-onboarding-survey");

  // What they make: tutorials and courses; where people watch: YouTube.
  click(survey->cards()[0]);
  click(survey->cards()[3]);
  shoot(window, "desktop-onboarding-survey-picked");
  click(survey->continueButton());
  ASSERT_TRUE(waitFor([&] { return survey->model().question() == SurveyModel::Question::destinations; }));
  click(survey->cards()[0]);
  click(survey->continueButton());
  // How they show up, talk and like edits: each pick moves on by itself.
  const std::pair<SurveyModel::Question, int> picks[] = {
      {SurveyModel::Question::appearance, 0}, {SurveyModel::Question::delivery, 1}, {SurveyModel::Question::polish, 0}};
  for (const auto& [question, card] : picks) {
    ASSERT_TRUE(waitFor([&] { return survey->model().question() == question; }));
    testing::shownAtRest(window);
    if (question == SurveyModel::Question::delivery) shoot(window, "desktop-onboarding-survey-delivery");
    click(survey->cards()[static_cast<std::size_t>(card)]);
  }
  ASSERT_TRUE(waitFor([&] { return flow->phase() == OnboardingView::Phase::permissions; }));

  // The answers are the profile in memory.json.
  const Json memory = Json::parse(readFile(MemoryStore::fileURL(dir / "support")));
  EXPECT_EQ(memory.at("profile"), (Json{{"making", {"tutorials", "lessons"}},
                                        {"destinations", {"youtube"}},
                                        {"appearance", "cameraAndScreen"},
                                        {"delivery", "outline"},
                                        {"polish", "tight"}}));
  EXPECT_EQ(app().canvasStyle().aspect, CanvasStyle::Aspect::wide);

  // The X11 screen is granted (here from the start, or once asked for).
  ASSERT_EQ(flow->steps().size(), 3u);
  testing::shownAtRest(window);
  shoot(window, "desktop-onboarding-screen");
  if (!stepButton("Continue")) {
    click(stepButton("Allow"));
    ASSERT_TRUE(waitFor([&] { return stepButton("Continue") != nullptr; }));
  }
  shoot(window, "desktop-onboarding-screen-granted");
  click(stepButton("Continue"));

  // The camera: the synthetic one opens, and its picture shows in the bubble.
  ASSERT_TRUE(waitFor([&] { return flow->step() == PermissionKind::camera; }));
  if (!stepButton("Continue")) {
    click(stepButton("Allow"));
    ASSERT_TRUE(waitFor([&] { return stepButton("Continue") != nullptr; }));
  }
  ASSERT_NE(qobject_cast<LiveCameraBubble*>(flow->stepView()->illustration()), nullptr);
  QTest::qWait(500);  // the bubble's first frames
  shootNow(window, "desktop-onboarding-camera");
  click(stepButton("Continue"));

  // The microphone: the session's sound server answers, and the meter moves.
  ASSERT_TRUE(waitFor([&] { return flow->step() == PermissionKind::microphone; }));
  shootNow(window, "desktop-onboarding-microphone-asked");
  ASSERT_NE(app().permissions().microphone(), PermissionState::denied) << "the session's sound server refused";
  if (!stepButton("Continue")) {
    click(stepButton("Allow"));
    ASSERT_TRUE(waitFor([&] { return stepButton("Continue") != nullptr; }, 20s));
  }
  auto* meter = qobject_cast<LiveMicMeter*>(flow->stepView()->illustration());
  ASSERT_NE(meter, nullptr);
  EXPECT_TRUE(waitFor([&] { return meter->level() > 0.1; }, 10s))
      << "the session's sine moves the meter: " << meter->level();
  QTest::qWait(300);  // the bars follow the level
  shootNow(window, "desktop-onboarding-microphone");
  click(stepButton("Continue"));
  ASSERT_TRUE(waitFor([&] { return qobject_cast<HomeView*>(content()) != nullptr; }));
  EXPECT_TRUE(app().hasCompletedOnboarding());
  EXPECT_TRUE(app().recorder().phase().isIdle()) << "no take starts";
  shoot(window, "desktop-onboarding-done");

  // Started again, the program skips onboarding.
  program.reset();
  QWidget& again = launch();
  EXPECT_NE(qobject_cast<HomeView*>(content()), nullptr);
  EXPECT_EQ(onboarding(), nullptr);
  shoot(again, "desktop-onboarding-relaunched");
}

// Skip, as a new person takes it: the survey left on its second page, the program
// quit on the permission steps and started again (the flow comes back, at the survey:
// only finishing it counts), then skipped again and passed with "Not now" where a step
// has one; started once more, the start screen.
TEST_F(OnboardingOnDesktop, ASkippedSurveyStillLeadsThroughThePermissionsAndOnceDoneIsNotShownAgain) {
  launch();
  const fs::path memoryFile = MemoryStore::fileURL(dir / "support");
  const auto memoryNow = [&] { return fs::exists(memoryFile) ? readFile(memoryFile) : std::string(); };
  const std::string memoryBefore = memoryNow();
  ASSERT_NE(onboarding(), nullptr);
  SurveyView* survey = onboarding()->survey();
  ASSERT_NE(survey, nullptr);
  click(survey->cards()[0]);
  click(survey->continueButton());
  ASSERT_TRUE(waitFor([&] { return survey->model().question() == SurveyModel::Question::destinations; }));
  click(survey->skipButton());
  ASSERT_TRUE(waitFor([&] { return onboarding() && onboarding()->phase() == OnboardingView::Phase::permissions; }));
  EXPECT_EQ(memoryNow(), memoryBefore) << "a skipped survey writes no profile";
  EXPECT_FALSE(app().hasCompletedOnboarding());

  // Quit on the screen step: the next start shows the flow again, from the survey.
  program.reset();
  launch();
  ASSERT_NE(onboarding(), nullptr) << "not finished: the flow comes back";
  survey = onboarding()->survey();
  ASSERT_NE(survey, nullptr);
  click(survey->skipButton());
  ASSERT_TRUE(waitFor([&] { return onboarding() && onboarding()->phase() == OnboardingView::Phase::permissions; }));
  OnboardingView* flow = onboarding();
  ASSERT_EQ(flow->steps().size(), 3u) << "the steps of the default profile";
  testing::shownAtRest(*mainWindow());
  if (!stepButton("Continue")) {
    click(stepButton("Allow"));
    ASSERT_TRUE(waitFor([&] { return stepButton("Continue") != nullptr; }));
  }
  click(stepButton("Continue"));
  for (const PermissionKind kind : {PermissionKind::camera, PermissionKind::microphone}) {
    ASSERT_TRUE(waitFor([&] { return flow->step() == kind && flow->stepView(); }));
    BVButton* pass = stepButton("Not now");
    if (!pass) pass = stepButton(kind == PermissionKind::microphone ? "Start recording" : "Continue");
    if (!pass) pass = stepButton("Continue");
    ASSERT_NE(pass, nullptr);
    // The live camera and the meter move for as long as they are shown: the button
    // only has to stay where it is.
    testing::heldStill(*pass);
    click(pass);
  }
  ASSERT_TRUE(waitFor([&] { return qobject_cast<HomeView*>(content()) != nullptr; }));
  EXPECT_TRUE(app().hasCompletedOnboarding());

  // Started again: the start screen, with the survey's memory still untouched.
  program.reset();
  launch();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<HomeView*>(content()) != nullptr; }));
  EXPECT_EQ(onboarding(), nullptr);
  EXPECT_EQ(memoryNow(), memoryBefore);
}

}  // namespace
}  // namespace brevanto
