/*
 * Checks the small recording panel from its geometry up to its finished look. The placement
 * functions are tested as plain calculations on screen rectangles, and so are the texts that
 * describe a shot. The controller tests then show, drag, hide and fade a real panel on an
 * offscreen Qt platform, with screens and pointer supplied by the fixture. The view tests set the
 * recorder's phase and read the buttons and labels that follow from it, with a saved picture of
 * each phase.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "capture/hud/HUDController.h"
#include "capture/hud/HUDPanel.h"
#include "capture/hud/HUDPlacement.h"
#include "capture/hud/HUDView.h"
#include "capture/recorder/RecorderTestSupport.h"
#include "director/DirectorModel.h"
#include "director/ShootSession.h"
#include "link/CompanionService.h"
#include "support/FakeShootPorts.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::RecorderTest;

// A 1920×1080 screen with a 40-point panel at the bottom, and a second one to its
// right whose bottom is free (a dock that hides itself).
const HUDScreen kDocked{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
// The usable area starts 24 points down but ends at 24 + 776 = 800, the screen's own bottom, so
// nothing reserves space there.
const HUDScreen kFree{{1920, 0, 1280, 800}, {1920, 24, 1280, 776}};

TEST(HUDPlacementTest, DefaultAnchorIsTheBottomCentreOfThePointersScreen) {
  const std::vector<HUDScreen> screens = {kDocked, kFree};
  struct Case {
    const char* name;
    QPointF pointer;
    std::optional<double> height;
    QPointF anchor;
  } cases[] = {
      {"docked screen", {100, 100}, 56, {960, 1040 - 16 - 56}},
      {"no panel yet", {100, 100}, std::nullopt, {960, 1040 - 16 - 44}},
      {"hidden dock keeps 80 free", {2000, 10}, 56, {2560, 800 - 80 - 16 - 56}},
      {"pointer off every screen: the primary", {-50, -50}, 56, {960, 1040 - 16 - 56}},
  };
  // The anchor is the panel's top centre. On the docked screen that is 1920 / 2 = 960 across and
  // 1040 - 16 - 56 = 968 down; with no panel yet, a height of 44 is assumed and gives 980. On the
  // free screen 80 more points are kept clear: 800 - 80 - 16 - 56 = 648, at 1920 + 1280 / 2 = 2560
  // across.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HUDPlacement::defaultAnchor(c.pointer, screens, 0, c.height), c.anchor);
  }
  // An empty list must be answered before the primary index is used, as index 0 would not exist.
  EXPECT_EQ(HUDPlacement::defaultAnchor({5, 5}, {}, 0, 56), QPointF(0, 0)) << "no screen at all";
}

TEST(HUDPlacementTest, TheOriginIsRoundedAndClampedButTheAnchorIsNot) {
  const std::vector<HUDScreen> screens = {kDocked, kFree};
  struct Case {
    const char* name;
    QPointF anchor;
    QSizeF size;
    QPointF origin;
  } cases[] = {
      {"centred under the anchor", {960, 968}, {241, 56}, {840, 968}},  // 960 - 120.5 rounds away from zero
      {"dragged past the left edge", {20, 500}, {200, 56}, {0, 500}},
      {"dragged below the panel", {960, 1030}, {200, 56}, {860, 1040 - 56}},
      {"above the top", {960, -30}, {200, 56}, {860, 0}},
      {"second screen's free bottom", {2560, 700}, {200, 56}, {2460, 800 - 80 - 56}},
      {"anchor off every screen: into the primary", {5000, 5000}, {200, 56}, {1720, 1040 - 56}},
      {"larger than the screen: far edges win", {960, 10}, {2000, 56}, {1920 - 2000, 10}},
  };
  // The origin is the anchor moved left by half the width, then held inside the usable area; the
  // 16-point gap of the default anchor does not apply. An anchor at 20 with width 200 gives -80
  // and is held at 0. For the panel of width 2000 the plain result is 960 - 1000 = -40, and the
  // expected -80 shows that the right limit beats the left one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HUDPlacement::origin(c.anchor, c.size, screens, 0), c.origin);
  }
  // With no screens there is nothing to clamp to, so only the half width is taken off: -3000 - 100
  // = -3100.
  EXPECT_EQ(HUDPlacement::origin({-3000, -3000}, {200, 56}, {}, 0), QPointF(-3100, -3000)) << "unclamped";
}

ShootShot cameraShot(std::string id, std::string title, ShotSpec spec, double seconds, std::vector<int> takes) {
  ShootShot shot;
  shot.id = std::move(id);
  shot.title = std::move(title);
  shot.source = "camera";
  shot.spec = std::move(spec);
  shot.seconds = seconds;
  // Uses shot.id because the parameter id has been moved from by now. All takes of a shot get the
  // same project path and differ only in their number.
  for (const int number : takes) shot.takes.push_back({.project = "/takes/" + shot.id, .number = number});
  return shot;
}

TEST(HUDShotTest, TheSummaryJoinsWhatTheShotHas) {
  ShootShot shot =
      cameraShot("intro", "Intro", ShotSpec{.size = ShotSize::mcu, .eyeline = "lens", .camera = "Main"}, 8.4, {});
  // The 8.4 seconds are shown as whole seconds.
  EXPECT_EQ(shotSummary(shot, std::pair{3, 12}), "Shot 3 of 12 · MCU · Main to lens · 8 s");
  // Without a spec the size and camera parts drop out together with their separators.
  shot.spec.reset();
  EXPECT_EQ(shotSummary(shot, std::pair{3, 12}), "Shot 3 of 12 · 8 s");
  // An eyeline of "left" adds nothing to the camera's part, unlike "lens" above, and without a
  // position the leading part is left out.
  shot.spec = ShotSpec{.size = ShotSize::ws, .eyeline = "left", .camera = "Side"};
  EXPECT_EQ(shotSummary(shot, std::nullopt), "WS · Side · 8 s");
  // Two cameras are stalled, yet the text names only the first.
  EXPECT_EQ(stalledHelp({"Desk Cam", "Side Cam"}).toStdString(),
            "Desk Cam isn't sending video. If it's an iPhone, lock it and keep it still on its mount.");
}

class HUDTest : public RecorderTest {
 protected:
  // Qt needs its application object before any widget exists, so that comes first. The recorder's
  // pointer is taken after make(), so the sources refer to the same recorder the tests drive.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    RecorderTest::SetUp();
    make();
    sources.recorder = recorder.get();
    sources.shooting = &shooting;
    sources.companion = &companion;
  }
  // Screens and pointer are read through the fixture at each call, so a test can move the pointer
  // between two shows. The fade setting is fixed when the desktop is made.
  HUDController::Desktop desktop(bool fades) {
    HUDController::Desktop d;
    d.screens = [this] { return screens; };
    d.primary = [] { return 0; };
    d.pointer = [this] { return pointer; };
    d.canFade = [fades] { return fades; };
    return d;
  }
  // Keeps the event loop running while it waits, so timers, animations and posted events go on; a
  // plain sleep would hold them up.
  static void settle(int ms) { QTest::qWait(ms); }

  std::vector<HUDScreen> screens = {kDocked, kFree};
  QPointF pointer{100, 100};
  // Members are built in the order they are declared: the folder must exist before the director
  // takes its path, and the director before the session takes its address.
  QTemporaryDir shoots;
  DirectorModel director{shoots.path().toStdString(), {}};
  ShootSession shooting{&director};
  testing::FakeShootPorts ports;
  CompanionService companion;
  HUDSources sources;
};

TEST_F(HUDTest, EachShowFollowsThePointerUntilThePersonDragsThePanel) {
  HUDController hud(desktop(false));
  recorder->setPhase(RecorderModel::Phase::countdown(3));
  hud.show(sources);
  ASSERT_TRUE(hud.panel());
  EXPECT_TRUE(hud.isVisible());
  EXPECT_EQ(hud.panel()->height(), 56);
  EXPECT_EQ(hud.anchor(), QPointF(960, 1040 - 16 - 56));
  EXPECT_EQ(hud.panel()->x(), qRound(960 - hud.panel()->width() / 2.0));
  EXPECT_FALSE(hud.userPlaced()) << "the controller's own moves are not the person's";

  pointer = {2000, 10};
  recorder->setPhase(RecorderModel::Phase::recording());
  hud.show(sources);
  EXPECT_EQ(hud.anchor()->x(), 2560) << "follows the pointer to the second screen";

  // The person drags it; the next take starts where they left it.
  hud.panel()->move(300, 200);
  // Gives the event loop time to deliver whatever follows from the move before the result is read.
  settle(20);
  EXPECT_TRUE(hud.userPlaced());
  const QPointF dragged = *hud.anchor();
  const QPoint left = hud.panel()->pos();
  // The anchor's height is the panel's top edge, so it equals the 200 of the move.
  EXPECT_EQ(dragged.y(), 200);
  hud.hide();
  EXPECT_FALSE(hud.isVisible());
  // The pointer is back on the first screen; a panel that still followed it would return to the
  // default anchor there.
  pointer = {100, 100};
  hud.show(sources);
  EXPECT_EQ(hud.anchor(), dragged);
  EXPECT_EQ(hud.panel()->pos(), left);
}

TEST_F(HUDTest, TheCapsuleGrowsAboutItsTopCentre) {
  HUDController hud(desktop(false));
  recorder->setPhase(RecorderModel::Phase::countdown(3));
  hud.show(sources);
  // Taken before the content changes, as the reference for both checks at the end.
  const int centre = hud.panel()->x() + hud.panel()->width() / 2, top = hud.panel()->y();
  companion.setCameras(
      {{"p1", {"p1", "Phone A", std::nullopt, std::nullopt}}, {"p2", {"p2", "Phone B", std::nullopt, std::nullopt}}});
  companion.setSelectedCameras({"p1", "p2"});
  recorder->setPhase(RecorderModel::Phase::recording());
  hud.show(sources);
  settle(10);
  // Halving whole-number widths can shift the computed centre by a point, hence the tolerance; the
  // top must match exactly.
  EXPECT_NEAR(hud.panel()->x() + hud.panel()->width() / 2, centre, 1);
  EXPECT_EQ(hud.panel()->y(), top);
}

TEST_F(HUDTest, AShowDuringTheFadeOutKeepsThePanelUp) {
  HUDController hud(desktop(true));
  recorder->setPhase(RecorderModel::Phase::recording());
  hud.show(sources);
  // Lets the fade-in finish, so that the hide below starts from a panel that is fully up.
  settle(250);
  EXPECT_TRUE(hud.isVisible());
  hud.hide();  // the take stopped...
  // The controller reports hidden as soon as hide is called, while the panel itself may still be
  // fading.
  EXPECT_FALSE(hud.isVisible());
  settle(40);
  recorder->setPhase(RecorderModel::Phase::countdown(3));
  hud.show(sources);  // ...and the next began before the fade ended
  // Waits long enough for the abandoned fade-out to have ended. If its end still ordered the panel
  // out, the next checks would fail.
  settle(400);
  EXPECT_TRUE(hud.panel()->isVisible());
  EXPECT_TRUE(hud.isVisible());
  EXPECT_NEAR(hud.panel()->windowOpacity(), 1.0, 0.01);
  hud.hide();
  settle(400);
  EXPECT_FALSE(hud.panel()->isVisible()) << "a fade-out with no show after it orders the panel out";
}

TEST_F(HUDTest, TheButtonsDriveTheTake) {
  // No controller is involved: the view follows the recorder's phase by itself, so the same view
  // is used through all the changes below.
  HUDView view(sources);
  recorder->setPhase(RecorderModel::Phase::recording());
  EXPECT_TRUE(view.markButton()->isEnabled());
  EXPECT_EQ(view.pauseButton()->toolTip(), "Pause (Ctrl+Alt+P)");
  // The click goes through the view to the recorder, and the changed phase comes back as the new
  // tooltip. The same button then resumes.
  view.pauseButton()->click();
  EXPECT_EQ(recorder->phase(), RecorderModel::Phase::paused());
  EXPECT_FALSE(view.markButton()->isEnabled()) << "no marks while paused";
  EXPECT_EQ(view.pauseButton()->toolTip(), "Resume (Ctrl+Alt+P)");
  view.pauseButton()->click();
  EXPECT_EQ(recorder->phase(), RecorderModel::Phase::recording());
  EXPECT_EQ(view.stopButton()->toolTip(), "Stop (Ctrl+Alt+R)");
  // Nothing is recorded yet during a countdown, so the stop button offers to cancel instead, for
  // screen readers too.
  recorder->setPhase(RecorderModel::Phase::countdown(2));
  EXPECT_EQ(view.stopButton()->toolTip(), "Cancel (Ctrl+Alt+R)");
  EXPECT_EQ(view.stopButton()->accessibleName(), "Cancel");
}

TEST_F(HUDTest, SnapshotsOfEachPhase) {
  Shoot shoot;
  shoot.id = "s";
  shoot.shots = {cameraShot("intro", "The intro",
                            ShotSpec{.size = ShotSize::mcu, .angle = "eye", .eyeline = "lens", .camera = "Main"}, 8.4,
                            {1, 2})};
  QImage phonePicture(60, 40, QImage::Format_RGB32);
  phonePicture.fill(QColor(40, 120, 200));
  QByteArray encoded;
  {
    // Encodes the picture to PNG in memory. The buffer goes out of scope before the bytes are used
    // below.
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    phonePicture.save(&buffer, "PNG");
  }
  struct Case {
    const char* name;
    RecorderModel::Phase phase;
    bool shoot, phones, stalled;
  } cases[] = {
      {"hud-countdown-3", RecorderModel::Phase::countdown(3), false, false, false},
      {"hud-countdown-slate", RecorderModel::Phase::countdown(1), true, false, false},
      {"hud-recording", RecorderModel::Phase::recording(), false, false, false},
      {"hud-recording-stalled-phones", RecorderModel::Phase::recording(), false, true, true},
      {"hud-recording-shot", RecorderModel::Phase::recording(), true, false, false},
      {"hud-paused", RecorderModel::Phase::paused(), false, false, false},
      {"hud-saving", RecorderModel::Phase::saving(), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the director and the session, so a case without a shoot must end the one a
    // former case started. With a shoot, it is saved and reloaded first so that the director knows
    // it when the session starts.
    if (c.shoot) {
      shoot.save(director.folder());
      director.reload();
      shooting.start(shoot, Shoot::QueueOrder::shooting, "intro", ports);
    } else {
      shooting.end();
    }
    // Only Phone A has a picture, so the case with phones draws one tile with an image and one
    // without. The selection below decides whether they count.
    companion.setCameras({{"p1", {"p1", "Phone A", std::nullopt, std::string(encoded.begin(), encoded.end())}},
                          {"p2", {"p2", "Phone B", std::nullopt, std::nullopt}}});
    companion.setSelectedCameras(c.phones ? std::set<std::string>{"p1", "p2"} : std::set<std::string>{});
    RecordingStats stats;
    // 3725 seconds are 1 h, 2 min and 5 s, shown as 1:02:05; 83 seconds are 1:23. The two values
    // cover the clock with and without hours.
    stats.elapsed = std::chrono::duration<double>(c.phase.kind == RecorderModel::Phase::Kind::paused ? 3725 : 83);
    if (c.stalled) stats.stalledCameras = {"Desk Cam"};
    recorder->setStats(stats);
    recorder->setPhase(c.phase);
    // A new view for each case, built after the state is set, so nothing carries over from the
    // picture before.
    HUDView view(sources);
    view.resize(view.sizeHint());
    // The width may vary with the content, but each phase must keep the height of 56 that the
    // placement tests use.
    EXPECT_EQ(view.sizeHint().height(), 56);
    testing::saveScreenshot(view, c.name);
    const auto labels = view.findChildren<QLabel*>();
    // isVisibleTo tells whether a label would show if the view did, so the check does not depend
    // on the view being on a screen.
    const auto shows = [&](const QString& text) {
      return std::any_of(labels.begin(), labels.end(),
                         [&](QLabel* l) { return l->isVisibleTo(&view) && l->text() == text; });
    };
    const auto kind = c.phase.kind;
    using K = RecorderModel::Phase::Kind;
    // The shot already has takes 1 and 2, so its countdown announces take 3. Without a shot the
    // countdown shows the breathing hint instead.
    const QString expected = kind == K::countdown
                                 ? (c.shoot ? "intro · take 3" : "Breathe out · shoulders down · smile at the lens")
                             : kind == K::recording ? "1:23"
                             : kind == K::paused    ? "1:02:05"
                                                    : "Saving…";
    EXPECT_TRUE(shows(expected)) << expected.toStdString();
    // The shoot holds a single shot, hence 1 of 1; the angle in its spec does not appear in the
    // summary.
    if (c.shoot && kind == K::recording) {
      EXPECT_TRUE(shows("Shot 1 of 1 · MCU · Main to lens · 8 s"));
    }
  }
}

}  // namespace
}  // namespace brevanto
