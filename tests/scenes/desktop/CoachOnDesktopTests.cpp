// The setup coach window of the program in this process on a desktop
// session, opened as a person does, from the recorder bar's camera menu, over two
// synthetic cameras (one showing the tests' drawn face): its tiles and checks, a
// camera chip turning a camera off and on, every recipe's diagram and steps (the
// choice surviving a restart), and the global record shortcut letting the coach go
// before the countdown and the coach coming back after the take. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "../ProgramFixture.h"
#include "DesktopProgram.h"
#include "FacePicture.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/checks/ChecksTestSupport.h"
#include "capture/recorder/CoachModel.h"
#include "design/GalleryChip.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "recorder/CoachParts.h"
#include "recorder/CoachView.h"
#include "recorder/RecorderView.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

RecipeRow* rowOf(const std::vector<RecipeRow*>& rows, const std::string& id) {
  for (auto* row : rows)
    if (row->recipe().id == id) return row;
  return nullptr;
}

// What the screen shows of the window once it has come to rest.
void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  const QPixmap shown =
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  testing::saveScreenshot(shown.toImage(), name);
}

void click(QWidget& widget) { testing::clickHandled(widget); }

class CoachOnDesktop : public DesktopProgramFixture {
 protected:
  std::unique_ptr<CameraSystem> twoCameras() {
    auto system = std::make_unique<SyntheticCameraSystem>();
    auto picture = std::make_shared<FacePicture>(1280, 720);
    SyntheticCamera face{"cam-face", "Face Camera", {syntheticFormat(1280, 720)}};
    face.draw = [picture](PixelBuffer& buffer, long) { picture->draw(buffer); };
    system->add(face);
    system->add({"cam-side", "Side Camera", {syntheticFormat(1280, 720)}});
    return system;
  }

  void launch() {
    auto o = options();
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    o.cameraSystem = twoCameras();
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::bringToFront(*window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
    testing::shownAtRest(*window);
  }

  HomeView& home() { return *mainWindow()->findChild<HomeView*>(); }

  // Opens the coach window from the camera menu's "Check Setup…"; its view, or null
  // when no window opened.
  CoachView* openFromCameraMenu() {
    HomeModel::of(app())->stageRecorder();
    EXPECT_TRUE(testing::waitUntil([&] { return home().recorderPage()->isVisible(); }, 10s));
    testing::shownAtRest(*mainWindow());
    auto* camera = home().recorderPage()->bar()->findChild<QAbstractButton*>("camera");
    bool chosen = false;
    QTimer look;
    look.setInterval(100);
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      look.stop();
      for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Check Setup\u2026")) {
          // Inside the menu's loop: an exception must not pass, it becomes the test's failure.
          try {
            testing::shownAtRest(*menu);  // drawn in full
            testing::saveScreenshot(QGuiApplication::primaryScreen()
                                        ->grabWindow(0, menu->geometry().x(), menu->geometry().y(),
                                                     menu->geometry().width(), menu->geometry().height())
                                        .toImage(),
                                    "desktop-coach-camera-menu");
            testing::clickHandled(*menu, menu->actionGeometry(action).center());
            chosen = true;
          } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            menu->close();
          }
          return;
        }
      menu->close();
    });
    look.start();
    click(*camera);
    EXPECT_TRUE(testing::waitUntil([&] { return chosen && !QApplication::activePopupWidget(); }, 20s));
    QWidget* window = nullptr;
    EXPECT_TRUE(testing::waitUntil(
        [&] { return (window = program->windows().window(SceneID::coach)) != nullptr && window->isVisible(); }, 10s));
    if (window == nullptr) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    return window->findChild<CoachView*>();
  }

  // Both cameras coached, each read, the face boxed, the checks past their first second.
  void waitForReadings(CoachView& view) {
    CoachModel& coach = app().coach();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          return coach.cameraIDs().size() == 2 && coach.readings().size() == 2 && coach.thumbnails().size() == 2 &&
                 coach.readings().contains("cam-face") && coach.readings().at("cam-face").face.has_value();
        },
        30s))
        << "cameras " << coach.cameraIDs().size() << ", readings " << coach.readings().size();
    // A check shows once it has held for a while: the view says more than its first words.
    testing::waitUntil([&] { return view.statusText() != "Starting cameras\u2026" && !view.checkTitles().isEmpty(); },
                       20s);
  }
};

TEST_F(CoachOnDesktop, TheCoachWindowFromTheCameraMenu) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  settings->set(RecorderModel::kCameraIDKey, QStringLiteral("cam-face"));
  settings->set(RecorderModel::kExtraCameraIDsKey, QStringList{"cam-side"});
  settings->set(CoachModel::kRecipeKey, QStringLiteral("monitor-tripod"));
  launch();
  CoachView* opened = openFromCameraMenu();
  ASSERT_NE(opened, nullptr) << "the coach window did not open";
  CoachView& view = *opened;
  QWidget& window = *view.window();
  EXPECT_EQ(window.windowTitle(), "Setup Coach");
  CoachModel& coach = app().coach();
  waitForReadings(view);

  // Both tiles, the face boxed in the face camera's, and the checks.
  ASSERT_EQ(view.tiles().size(), 2u);
  EXPECT_EQ(view.tiles()[0]->name(), "Face Camera");
  ASSERT_TRUE(view.tiles()[0]->reading().has_value());
  EXPECT_TRUE(view.tiles()[0]->reading()->face.has_value());
  EXPECT_FALSE(view.tiles()[1]->reading()->face.has_value()) << "the pattern shows no face";
  EXPECT_NE(view.statusText(), "Starting cameras\u2026");
  // A check shows once it has held for a while, which a busy machine draws out.
  EXPECT_TRUE(testing::waitUntil([&] { return !view.checkTitles().isEmpty(); }, 10s)) << "the side camera sees no face";
  EXPECT_EQ(view.chips()[0]->text(), "Face Camera \u00B7 main");
  shoot(window, "desktop-coach-two-cameras");

  // A chip turns the side camera off, and on again; the recorder follows.
  click(*view.chips()[1]);
  ASSERT_TRUE(testing::waitUntil([&] { return coach.cameraIDs() == std::vector<std::string>{"cam-face"}; }, 20s));
  EXPECT_TRUE(app().recorder().extraCameraIDs().empty());
  EXPECT_FALSE(view.chips()[1]->isOn());
  shoot(window, "desktop-coach-side-off");
  click(*view.chips()[1]);
  ASSERT_TRUE(testing::waitUntil([&] { return coach.cameraIDs().size() == 2; }, 20s));
  EXPECT_EQ(app().recorder().extraCameraIDs(), std::vector<std::string>{"cam-side"});
  EXPECT_EQ(app().settings().value(RecorderModel::kExtraCameraIDsKey).toStringList(), QStringList{"cam-side"});

  // Every recipe, chosen with the pointer, swaps the diagram and the steps.
  for (const auto& recipe : SetupRecipe::all()) {
    SCOPED_TRACE(recipe.id);
    auto* row = rowOf(view.recipeRows(), recipe.id);
    click(*row);
    ASSERT_TRUE(testing::waitUntil([&] { return coach.recipeID() == recipe.id; }, 5s));
    ASSERT_NE(view.diagram(), nullptr);
    EXPECT_EQ(view.diagram()->recipe().id, recipe.id);
    EXPECT_EQ(view.stepTexts().size(), static_cast<qsizetype>(recipe.steps.size()));
    shoot(window, "desktop-coach-recipe-" + recipe.id);
  }

  // The record shortcut with the window open: the coach lets go before the countdown.
  bool heldAtCountdown = true;
  QObject::connect(&app().recorder(), &RecorderModel::phaseChanged, &window, [&](const RecorderModel::Phase& p) {
    if (p.kind == RecorderModel::Phase::Kind::countdown) heldAtCountdown = coach.isRunning();
  });
  // The program grabs this shortcut for the whole desktop: no widget sees the key,
  // and what it does is waited for below.
  testing::hands::key("ctrl+alt+r");
  ASSERT_TRUE(
      testing::waitUntil([&] { return app().recorder().phase().kind == RecorderModel::Phase::Kind::countdown; }, 10s));
  EXPECT_FALSE(heldAtCountdown);
  EXPECT_TRUE(coach.owners().empty());
  EXPECT_TRUE(testing::waitUntil([&] { return !app().camera().users().contains(CameraHub::User::coach); }, 5s))
      << "no coach user is left on the hub";
  shoot(window, "desktop-coach-during-countdown");
  app().recorder().stop();
  ASSERT_TRUE(testing::waitUntil([&] { return app().recorder().phase().isIdle(); }, 60s));
  // The take is over and the window still shows: the coach runs again.
  ASSERT_TRUE(testing::waitUntil([&] { return coach.isRunning() && coach.cameraIDs().size() == 2; }, 20s));
  EXPECT_EQ(coach.owners(), std::set<std::string>{"window"});
  waitForReadings(view);
  shoot(window, "desktop-coach-after-take");

  // The last recipe chosen is there after a restart.
  window.close();
  ASSERT_TRUE(testing::waitUntil([&] { return !coach.isRunning(); }, 10s)) << "closing lets the coach go";
  program.reset();
  settings = openSettings();
  launch();
  EXPECT_EQ(app().coach().recipeID(), "vertical");
}

}  // namespace
}  // namespace brevanto
