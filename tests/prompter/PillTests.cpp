// The pill: its size for the settings, its keys, the wheel stepping lines, the
// strip's width and hover delay, its frame remembered and snapped home, its reading
// area's messages and the play control by the recorder's state, its panel made by
// its owner as the model switches (never by the model); and its pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "prompter/FrameClock.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PillView.h"
#include "prompter/views/PrompterWindowKeeper.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using State = PrompterModel::RecordingState;

// Two beats, Hook and Demo. The cue in double brackets is not counted among the words, so word 0
// is "This". Hook has a cue before the cursor and Demo has none, which is the difference the strip
// test looks at.
constexpr std::string_view kScript =
    "# Launch\n\n## Hook\n\n[[SMILE at the lens]]\n\nThis is the day we finally ship the thing we have been building "
    "for "
    "months, and I want to show you how it works.\n\nIt starts with one click.\n\n## Demo\n\nOpen the app and press "
    "record.\n";

// The event is handed straight to handleKey, so neither focus nor the event loop plays a part.
// Letters and signs carry their text; arrows and Esc go by their code alone.
QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  return QKeyEvent(QEvent::KeyPress, code, modifiers, text);
}

// Member order matters here: the controller is built on the model, and the model is given the
// settings. Members are destroyed in reverse, so the pill goes first and the settings last.
class Pill : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    settings = std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
    model.useSettings(*settings);
    // Written but not loaded, so that a test can show the pill without a script first and call
    // load() when it wants the words.
    writeFileAtomically(dir / "Launch.md", kScript);
    model.countdownStep = std::chrono::milliseconds(20);
  }
  void load() {
    model.load(dir / "Launch.md");
    // Stopped after loading, so that frames do not tick the model while a test sets its state by
    // hand.
    model.clock().stop();
  }
  // Tests call showPill() before this, since the panel and its view are made when the model
  // switches to the pill.
  PillView& view() { return *pill.view(); }
  std::unique_ptr<Settings> settings;
  PrompterModel model;
  PillController pill{model};
};

// Neither setter touches the width, so it stays at the default 620. At 28 points a further line
// adds 30 to the height: 63, 93, 123.
TEST_F(Pill, ItsSizeFollowsTheTextSizeAndLines) {
  const struct {
    double fontSize, lines, width, height;
  } cases[] = {{28, 1, 620, 63}, {28, 2, 620, 93}, {28, 3, 620, 123}, {16, 1, 620, 48}, {56, 3, 620, 245}};
  for (const auto& c : cases) {
    model.setPillFontSize(c.fontSize);
    model.setPillLines(c.lines);
    EXPECT_EQ(model.pillSize(), QSizeF(c.width, c.height)) << c.fontSize << " " << c.lines;
  }
}

TEST_F(Pill, KeysStepWithinTheirBounds) {
  load();
  model.setPillSizedByUser(true);  // the screen fit leaves the sizes alone
  model.showPill();
  ASSERT_TRUE(model.isPill());
  auto& v = view();
  const auto press = [&](int code, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
    return v.handleKey(key(code, m, text));
  };
  model.setPillFontSize(28);
  model.setPillLines(1);
  // Alt+Down adds a line: 1 to 2 to 3, which gives the height of 123. A further press stops at 3,
  // while cycleLines() wraps from 3 back to 1.
  press(Qt::Key_Down, Qt::AltModifier);
  press(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(model.pillSize(), QSizeF(620, 123));
  press(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(model.pillLines(), 3);
  v.cycleLines();
  EXPECT_EQ(model.pillLines(), 1);

  // Cleared first, so that the check after the press means something: at the upper bound of 56 the
  // size cannot grow, yet the flag ends up set.
  model.setPillSizedByUser(false);
  model.setPillFontSize(56);
  press(Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
  EXPECT_EQ(model.pillFontSize(), 56);
  EXPECT_TRUE(model.pillSizedByUser());
  model.setPillFontSize(16);
  press(Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
  EXPECT_EQ(model.pillFontSize(), 16);

  // The arrows depend on the mode. In automatic mode they change the speed, which Up leaves at
  // 400; in voice mode they move the cursor, here from word 3 back to word 0.
  model.setMode(PrompterModel::Mode::automatic);
  model.setSpeed(400);
  press(Qt::Key_Up);
  EXPECT_EQ(model.speed(), 400);
  model.setSpeed(15);
  press(Qt::Key_Down);
  EXPECT_EQ(model.speed(), 10);
  model.setMode(PrompterModel::Mode::voice);
  model.setCursor(3);
  press(Qt::Key_Up);
  EXPECT_EQ(model.cursor(), 0);
  // The return value tells whether the pill took the key. V switches from voice to automatic, and
  // the capital letter counts as well.
  EXPECT_TRUE(press(Qt::Key_V, Qt::NoModifier, QStringLiteral("V")));
  EXPECT_EQ(model.mode(), PrompterModel::Mode::automatic);
  EXPECT_FALSE(press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"))) << "not the pill's";

  // Esc during a countdown leaves the pill; while playing it only stops.
  model.play();
  ASSERT_TRUE(model.countdown());
  press(Qt::Key_Escape);
  EXPECT_FALSE(model.isPill());
  // The view fetched at the start is used again after the pill was left and shown once more:
  // hiding the pill hides its panel and does not destroy it.
  model.showPill();
  // Started without the countdown, so that Esc meets a playing prompter: the first Esc stops it
  // and the pill stays.
  model.play(true);
  press(Qt::Key_Escape);
  EXPECT_FALSE(model.isPlaying());
  EXPECT_TRUE(model.isPill());
  // Alt+P: the full prompter.
  press(Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
  EXPECT_FALSE(model.isPill());
}

TEST_F(Pill, TheWheelStepsALineAtATime) {
  load();
  model.setPillSizedByUser(true);
  // A fixed width, with the screen fit held off, keeps the line breaks the same through the test.
  model.setPillWidth(520);
  model.setCursor(0);
  // A line costs 26 points and a negative amount goes forward: -30 takes one step and leaves -4
  // for the next event.
  pill.scroll(-30, false, false);
  const std::int64_t second = model.cursor();
  EXPECT_GT(second, 0) << "one line forward";
  EXPECT_DOUBLE_EQ(pill.scrollAccumulated(), -4);
  pill.scroll(0, false, true);
  EXPECT_EQ(pill.scrollAccumulated(), 0) << "cleared when the gesture ends";

  model.setCursor(second + 1);  // inside the second line
  // 3 wheel units count 12 points each: 36 less the 26 for a step leaves 10. The cursor is one
  // word into its line, so this step is spent on reaching the line's start.
  pill.scroll(3, true, false);  // a wheel: 36 points
  EXPECT_EQ(model.cursor(), second) << "back to the start of its line first";
  EXPECT_DOUBLE_EQ(pill.scrollAccumulated(), 10);
  // The 10 left over and these 16 make exactly 26, one more step, so nothing remains.
  pill.scroll(16, false, false);
  EXPECT_EQ(model.cursor(), 0) << "then the line before";
  pill.scroll(26, false, false);
  EXPECT_EQ(model.cursor(), 0) << "and stays at word 0";
}

TEST_F(Pill, TheStripIsNeverWiderThanThePillAndOpensAfterARest) {
  // The strip takes 0.72 of the pill's width but at least 380, and then no more than the pill
  // itself: 400 would give 288 and gets 380, 620 gives 446.4, and 320 caps the 380 at 320.
  EXPECT_EQ(PillView::stripWidth(400), 380);
  EXPECT_DOUBLE_EQ(PillView::stripWidth(620), 446.4);
  EXPECT_EQ(PillView::stripWidth(320), 320);

  load();
  model.showPill();
  auto& v = view();
  v.hoverChanged(true);
  v.hoverChanged(false);
  // Leaving has to cancel the pending opening; the wait gives a forgotten timer the time to fire.
  QTest::qWait(300);
  EXPECT_FALSE(v.detailOpen()) << "a quick pass opens nothing";
  v.hoverChanged(true);
  EXPECT_FALSE(v.detailOpen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return v.detailOpen(); }, 2000));
  EXPECT_EQ(v.stripFirstRow(), QStringLiteral("Beat 1 of 2 \u00B7 Hook")) << "a cue before the cursor";
  EXPECT_EQ(v.stripSecondRow(), QStringLiteral("SMILE at the lens"));
  const double estimate = model.parsed()->estimatedSeconds(150);
  EXPECT_EQ(v.stripTime(), QStringLiteral("0:00 / ~") + QString::fromStdString(clockText(estimate)));
  // The pointer still counts as resting on the pill here, so it is playing, not leaving, that
  // closes the strip.
  model.play(true);
  EXPECT_FALSE(v.detailOpen()) << "playing closes it";
  model.stop();
  // Demo has no cue, so its title moves down to the second row and the first row keeps just the
  // count.
  model.goToBeat(1);
  EXPECT_EQ(v.stripFirstRow(), QStringLiteral("Beat 2 of 2"));
  EXPECT_EQ(v.stripSecondRow(), QStringLiteral("Demo"));
}

TEST_F(Pill, TheReadingAreaAndThePlayControlFollowTheState) {
  model.showPill();
  auto& v = view();
  EXPECT_EQ(v.message(), QStringLiteral("Open a script to read it here"));
  EXPECT_EQ(v.playControl().symbol, "play.fill");
  load();
  EXPECT_EQ(v.message(), std::nullopt);
  // One past the last word is a valid cursor and means the script is read to its end.
  model.setCursor(static_cast<std::int64_t>(model.parsed()->words.size()));
  EXPECT_EQ(v.message(), QStringLiteral("That's the end \u00B7 R to start over"));
  v.handleKey(key(Qt::Key_R, Qt::NoModifier, QStringLiteral("r")));
  EXPECT_EQ(v.message(), std::nullopt);
  // The control already offers pause during the countdown, although the model is not playing yet.
  model.play();
  EXPECT_EQ(v.message(), QStringLiteral("3"));
  EXPECT_EQ(v.playControl().symbol, "pause.fill");
  model.stop();

  State state = State::idle;
  int pressed = 0;
  // The callback reads the local by reference, so assigning state is enough to change what the
  // pill sees. Once it is set, the recorder's state chooses the symbol, and idle alone gives the
  // record look.
  model.recordingState = [&] { return state; };
  model.recordingButton = [&] { ++pressed; };
  const struct {
    State state;
    std::string symbol;
    bool record;
  } cases[] = {{State::idle, "record.circle.fill", true},
               {State::starting, "forward.end.fill", false},
               {State::recording, "pause.fill", false},
               {State::paused, "play.fill", false}};
  for (const auto& c : cases) {
    state = c.state;
    EXPECT_EQ(v.playControl().symbol, c.symbol);
    EXPECT_EQ(v.playControl().record, c.record);
  }
  // While the recorder is starting, play() brings up the calming line in place of the countdown's
  // digit.
  state = State::starting;
  model.play();
  EXPECT_EQ(v.message(), QStringLiteral("Breathe out \u00B7 shoulders down \u00B7 smile at the lens"));
  model.stop();
  v.handleKey(key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
  EXPECT_EQ(pressed, 1) << "Space presses the recorder's button";
  EXPECT_FALSE(model.isPlaying()) << "never the prompter's own play";
}

TEST_F(Pill, ItsFrameIsRememberedAndSnapsHomeWhenNear) {
  load();
  model.showPill();
  const QRect home = pill.homeFrame(QGuiApplication::primaryScreen());
  QWidget* panel = pill.panel();
  ASSERT_TRUE(panel);
  panel->move(home.topLeft() + QPoint(50, 0));
  pill.snapHome();
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->pos() == home.topLeft(); }, 2000)) << "50 points away: home";
  QTest::qWait(300);  // the snap's last steps
  panel->move(home.topLeft() + QPoint(80, 0));
  pill.snapHome();
  // Long enough for a snap to show itself, since "stays" can only be checked after the time a move
  // would have taken.
  QTest::qWait(300);
  EXPECT_EQ(panel->pos(), home.topLeft() + QPoint(80, 0)) << "80 points away stays";
  // Hiding writes the frame to the settings, and savedFrame() reads it back from there.
  model.hidePill();
  EXPECT_EQ(pill.savedFrame()->topLeft(), home.topLeft() + QPoint(80, 0));

  // The stored form is {{x, y}, {width, height}}. A frame that parses but lies on no screen is
  // dropped just like one that does not parse.
  settings->set(PillController::kFrameKey, QStringLiteral("{{-90000, -90000}, {10, 10}}"));
  EXPECT_EQ(pill.savedFrame(), std::nullopt) << "off every screen";
  settings->set(PillController::kFrameKey, QStringLiteral("{{nonsense}}"));
  EXPECT_EQ(pill.savedFrame(), std::nullopt);
}

TEST_F(Pill, ShowingWhileShownOnlyBringsItForward) {
  load();
  model.showPill();
  // An unchanged number means that the second showPill() began no new transition.
  const int transition = pill.transition();
  model.showPill();
  EXPECT_EQ(pill.transition(), transition);
}

TEST_F(Pill, TheModelMakesNoWindowAndThePanelFollowsItsSwitch) {
  // This model has no PillController, so showPill() changes its state and nothing else.
  PrompterModel alone;
  const auto windows = QApplication::topLevelWidgets().size();
  alone.showPill();
  EXPECT_TRUE(alone.isPill());
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "no window without its owner";
  alone.hidePill();
  EXPECT_FALSE(alone.isPill());

  int opened = 0;
  // Leaving the pill asks for a full window when none is there to return to. The second hidePill()
  // finds the pill already left and must not ask again.
  model.openWindow = [&] { ++opened; };
  model.showPill();
  QWidget* panel = pill.panel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(PrompterWindowKeeper::of(model).window(), panel);
  EXPECT_EQ(model.privateWindows(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(panel->winId())}))
      << "kept out of recordings";
  model.hidePill();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(opened, 1) << "no full window to go back to: a new one";
  model.hidePill();
  EXPECT_EQ(opened, 1) << "nothing once back";
}

// The pictures are saved for looking at; the one check is that the strip opens.
TEST_F(Pill, Pictures) {
  load();
  model.setPillSizedByUser(true);
  model.showPill();
  auto& v = view();
  QWidget* panel = pill.panel();
  for (int lines = 1; lines <= 3; ++lines) {
    model.setPillLines(lines);
    model.setCursor(4);
    // The panel is given its new size by hand and the events are processed before the picture, so
    // that the picture shows the new layout.
    panel->resize(pill.panelSize());
    QApplication::processEvents();
    testing::saveScreenshot(v, "prompter-pill-" + std::to_string(lines) + "-lines");
  }
  model.setPillLines(1);
  panel->resize(pill.panelSize());
  v.hoverChanged(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.detailOpen(); }, 2000));
  QApplication::processEvents();
  testing::saveScreenshot(v, "prompter-pill-beat-strip");
}

}  // namespace
}  // namespace brevanto
