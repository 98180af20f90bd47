// The full prompter window: its keys, the reading line and fade, the control bar's
// items by mode and take and its hiding while playing, opening and closing telling
// the model, the wheel nudging the text, and its pictures (empty, reading, counting
// down, mirrored).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

#include "config/Settings.h"
#include "design/SegmentedControl.h"
#include "foundation/Files.h"
#include "prompter/FrameClock.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PillView.h"
#include "prompter/views/PrompterPalette.h"
#include "prompter/views/PrompterView.h"
#include "prompter/views/PrompterWindowKeeper.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

// Three "##" sections give the Left and Right keys beats to step between, and the cue, bold run,
// quote and code block put different kinds of block into the pictures.
constexpr std::string_view kScript =
    "# Launch day\n\n## Hook\n\n[[HOOK Look at the lens]]\n\nThis is the day we finally ship the thing we have "
    "been building for months, and I want to show you **exactly** how it works.\n\n> Smile here, slow down.\n\n"
    "## Demo\n\n```bash\nbrevanto record --screen\n```\n\nOpen the app and press record. It counts down, then "
    "everything you say is written down word by word.\n\n## Close\n\nThat's it. Try it today.\n";

// Carries the key code and the typed text separately, as a real press does; repeat marks the event
// as one that a held key sends.
QKeyEvent key(int code, const QString& text = {}, bool repeat = false) {
  return QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, text, repeat);
}

class PrompterWindow : public testing::ScratchTest {
 protected:
  void SetUp() override {
    // A QWidget needs a QApplication to exist first, which is why the view is made here and not as
    // a plain member.
    testing::ensureOffscreenApplication();
    // The settings live in an INI file in the scratch directory, so what a test stores stays out
    // of the user's own settings.
    settings = std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
    model.useSettings(*settings);
    model.countdownStep = std::chrono::milliseconds(20);
    writeFileAtomically(dir / "Launch.md", kScript);
    view = std::make_unique<PrompterView>(model);
    view->resize(1000, 640);
  }
  // Stops the frame clock after loading, so no running clock moves the text between a test's
  // steps.
  void load() {
    model.load(dir / "Launch.md");
    model.clock().stop();
  }
  // Members are destroyed in reverse order, so the view goes before the model it shows, and the
  // model before the settings it was given. Keep this order.
  std::unique_ptr<Settings> settings;
  PrompterModel model;
  std::unique_ptr<PrompterView> view;
};

TEST_F(PrompterWindow, KeysActOnTheModel) {
  load();
  const auto press = [&](int code, const QString& text = {}) { return view->handleKey(key(code, text)); };
  EXPECT_TRUE(press(Qt::Key_Space));
  EXPECT_EQ(model.countdown(), 3);
  EXPECT_TRUE(press(Qt::Key_Space)) << "during the countdown";
  EXPECT_FALSE(model.countdown()) << "it stops it";

  // In automatic mode Up and Down change the speed. Starting at 400 and at 10 shows that neither
  // key goes past its end of the range.
  model.setMode(PrompterModel::Mode::automatic);
  model.setSpeed(400);
  press(Qt::Key_Up);
  EXPECT_EQ(model.speed(), 400);
  model.setSpeed(10);
  press(Qt::Key_Down);
  EXPECT_EQ(model.speed(), 10);
  model.setFontSize(118);
  // The unshifted "=" and the shifted "_" work as well, so on a US keyboard Shift need not match
  // the sign printed on the key.
  press(Qt::Key_Equal, QStringLiteral("="));
  EXPECT_EQ(model.fontSize(), 120);
  model.setFontSize(22);
  press(Qt::Key_Underscore, QStringLiteral("_"));
  EXPECT_EQ(model.fontSize(), 20);

  // In voice mode the same arrows move the text. One press is 1.3 times the font size, 1.3 × 46 =
  // 59.8, so 100 becomes 40.2; the next press would give -19.6 and stops at 0.
  model.setMode(PrompterModel::Mode::voice);
  model.setFontSize(46);
  // Set by hand, far beyond the positions used here, so the end of the text does not limit the
  // nudge.
  model.contentHeight = 5000;
  model.nudge(100);
  press(Qt::Key_Up);
  EXPECT_NEAR(model.position(), 100 - 59.8, 1e-9);
  press(Qt::Key_Up);
  press(Qt::Key_Up);
  EXPECT_EQ(model.position(), 0) << "clamped at the top";

  // A capital F here and a small v below: the letter keys must work in either case.
  press(Qt::Key_F, QStringLiteral("F"));
  EXPECT_TRUE(model.mirrored());
  EXPECT_TRUE(settings->boolean(PrompterModel::kMirroredKey, false));
  press(Qt::Key_V, QStringLiteral("v"));
  EXPECT_EQ(model.mode(), PrompterModel::Mode::automatic);
  press(Qt::Key_Right);
  EXPECT_EQ(model.currentBeat(), 1);
  press(Qt::Key_Left);
  EXPECT_EQ(model.currentBeat(), 0);
  EXPECT_FALSE(press(Qt::Key_X, QStringLiteral("x"))) << "not the window's";
  // Space was taken above, so it is the repeat flag that refuses it; otherwise holding the key
  // would keep starting and stopping.
  EXPECT_FALSE(view->handleKey(key(Qt::Key_Space, QStringLiteral(" "), true))) << "no key repeats";
  press(Qt::Key_P, QStringLiteral("p"));
  EXPECT_TRUE(model.isPill());
}

TEST_F(PrompterWindow, TheReadingLineAndTheFade) {
  view->resize(1000, 640);
  // The line lies at 0.32 of the height: 0.32 × 640 = 204.8.
  EXPECT_DOUBLE_EQ(view->readingLine(), 204.8);
  // Each stop pairs a fraction of the view's height with a colour, hence the multiplying by 640 to
  // compare in points.
  const auto stops = PrompterView::fadeStops(640, 204.8, 46);
  ASSERT_EQ(stops.size(), 9);
  EXPECT_DOUBLE_EQ(stops[3].first * 640, 204.8 - 4.6) << "fully visible from 0.1 F above";
  EXPECT_DOUBLE_EQ(stops[4].first * 640, 204.8 + 1.35 * 46) << "to 1.35 F below";
  EXPECT_DOUBLE_EQ(stops[1].first, 0.1);
  EXPECT_DOUBLE_EQ(stops[7].first, 0.86);
  EXPECT_EQ(stops[3].second.alphaF(), 1);
  // QColor keeps alpha as a 16-bit integer, so 0.3 comes back slightly off and needs a tolerance.
  EXPECT_NEAR(stops[2].second.alphaF(), 0.3, 1e-3);
  // A view of a point or less clamps the offsets themselves.
  for (const auto& stop : PrompterView::fadeStops(1, 0.32, 46)) EXPECT_TRUE(stop.first >= 0 && stop.first <= 1);
  // The column: at most the text width plus the insets, centred.
  model.setTextWidth(600);
  // 1000 - 600 leaves 400, which is 200 on each side.
  EXPECT_EQ(view->columnRect(), QRectF(200, 0, 600, 640));
}

TEST_F(PrompterWindow, TheControlBarShowsWhatTheModeAndTakeSay) {
  load();
  auto* hud = view->hud();
  view->show();
  model.setMode(PrompterModel::Mode::automatic);
  // isHidden reports the item's own state, whereas isVisible would also depend on its parents
  // being shown.
  EXPECT_FALSE(hud->speedStepper()->isHidden());
  EXPECT_TRUE(hud->voiceIndicator()->isHidden());
  EXPECT_EQ(hud->speedLabel()->text(), QStringLiteral("70"));
  model.setSpeed(72.5);
  EXPECT_EQ(hud->speedLabel()->text(), QStringLiteral("72"));
  // Goes through the switch and not the model, so this also covers the wiring from the bar to the
  // model and on to the stored setting.
  hud->modeSwitch()->activated(0);
  EXPECT_EQ(model.mode(), PrompterModel::Mode::voice);
  EXPECT_EQ(settings->text(PrompterModel::kModeKey, ""), "voice");
  EXPECT_TRUE(hud->speedStepper()->isHidden());
  EXPECT_EQ(hud->voiceIndicator()->text(), QStringLiteral("Mic off"));
  EXPECT_TRUE(hud->recordingBadge()->isHidden());
  model.setRecording(true);
  EXPECT_FALSE(hud->recordingBadge()->isHidden());
  model.setRecording(false);

  // Just the last four words are kept; runs of spaces collapse, and blank text falls back to the
  // listening label.
  EXPECT_EQ(VoiceIndicator::wordsHeard("one two three four five six"), QStringLiteral("three four five six"));
  EXPECT_EQ(VoiceIndicator::wordsHeard("one  two"), QStringLiteral("one two"));
  EXPECT_EQ(VoiceIndicator::wordsHeard("   "), QStringLiteral("Listening\u2026"));
  EXPECT_EQ(VoiceIndicator::levelHeight(0), 6);
  EXPECT_EQ(VoiceIndicator::levelHeight(1), 20);

  QStringList entries;
  // A separator has no text to compare, so it is written as "---".
  for (QAction* action : hud->options()->actions()) entries << (action->isSeparator() ? "---" : action->text());
  EXPECT_EQ(entries, (QStringList{"Mirror text (for beam-splitter glass)", "Keep on top", "---", "Bigger text (+)",
                                  "Smaller text (\u2212)", "Back to start (R)"}));
  hud->options()->actions()[1]->toggle();
  EXPECT_FALSE(model.floatOnTop());
}

TEST_F(PrompterWindow, TheBarHidesWhilePlayingAndOpeningTellsTheModel) {
  load();
  view->show();
  EXPECT_TRUE(model.windowOpen);
  EXPECT_TRUE(model.isShown());
  EXPECT_EQ(PrompterWindowKeeper::of(model).window(), view->window());
  // True skips the countdown, so playing begins at once.
  model.play(true);
  EXPECT_TRUE(view->hudVisible());
  // qWaitFor runs the event loop, without which the hiding timer could not fire.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view->hudVisible(); }, 4000)) << "2.2 s after the last movement";
  model.stop();
  EXPECT_TRUE(view->hudVisible()) << "a stop shows it and leaves it";
  view->hide();
  EXPECT_FALSE(model.windowOpen);
  EXPECT_FALSE(model.isShown());
}

TEST_F(PrompterWindow, TheWheelNudgesTheTextOfThisWindowOnly) {
  load();
  view->show();
  model.contentHeight = 5000;
  // Takes both deltas a wheel event can carry: pixels from a trackpad, angle from a notched wheel,
  // where 120 is one notch.
  const auto wheel = [&](QWidget* target, QPoint pixels, QPoint angle) {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
  };
  wheel(view.get(), {}, {0, -120});
  EXPECT_EQ(model.position(), 12) << "one notch of a wheel: 12 points";
  // Both deltas are set and the pixels win: 12 + 7 = 19, where another notch would have given 24.
  wheel(view.get(), {0, -7}, {0, -120});
  EXPECT_EQ(model.position(), 19) << "a trackpad: its precise delta";
  // Scrolling back 500 from 19 stops at 0, which also gives the last check a known start: a notch
  // wrongly taken would show as 12.
  wheel(view.get(), {0, 500}, {});
  EXPECT_EQ(model.position(), 0);
  QWidget other;
  other.show();
  wheel(&other, {}, {0, -120});
  EXPECT_EQ(model.position(), 0) << "another window's wheel is its own";
}

TEST_F(PrompterWindow, Pictures) {
  view->show();
  testing::shownAtRest(*view);  // the mascot has come in
  testing::saveScreenshot(*view, "prompter-empty");
  load();
  model.setMode(PrompterModel::Mode::voice);
  // Lets the loaded script be laid out and painted first, as scrolling to the cursor relies on the
  // block frames that layout reports to the model.
  QApplication::processEvents();
  view->repaint();
  model.goToBeat(0);
  model.setCursor(8);
  model.scrollToCursor();
  model.play(true);  // voice, playing: what was read is faint
  QApplication::processEvents();
  testing::saveScreenshot(*view, "prompter-reading");
  model.stop();
  model.setMirrored(true);
  testing::saveScreenshot(*view, "prompter-mirrored");
  model.setMirrored(false);
  model.rewind();
  // Without true, play begins with the countdown; the assertion keeps a picture from being saved
  // under this name if it is not at 3.
  model.play();
  ASSERT_EQ(model.countdown(), 3);
  testing::saveScreenshot(*view, "prompter-countdown");
  model.stop();
}

}  // namespace
}  // namespace brevanto
