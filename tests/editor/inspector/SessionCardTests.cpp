// The session card on the offscreen platform: its step line and change lines, when
// it shows, what Discard and Apply do (a failing apply keeps it with its sentence),
// and a picture of it beside the instant versions card over the editor's player.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "design/MiniSpinner.h"
#include "design/Transitions.h"
#include "editor/EditorView.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/InstantVersionsCard.h"
#include "editor/inspector/SessionCard.h"

namespace brevanto {
namespace {

// The draft starts equal to the base and without steps, which the card treats as an agent still at
// work: it spins and Apply is disabled. Tests that need something to apply replace the draft.
EditSession sessionOf(const EditDocument& base, std::string agent = "Assistant") {
  EditSession s;
  s.id = "abcd1234";
  s.title = "Tighten the intro";
  s.agent = std::move(agent);
  s.base = base;
  s.draft = base;
  return s;
}

TEST(SessionCardPieces, StepWordingAndTheChangeLinesShown) {
  EditSession s;
  s.agent = "Assistant";
  s.steps = {"Cut"};
  // One step is singular; zero, below, takes the plural like three does.
  EXPECT_EQ(SessionCard::stepsLine(s), "Assistant \u00B7 1 step, not applied yet");
  s.steps = {"Cut", "Zoom", "Music"};
  EXPECT_EQ(SessionCard::stepsLine(s), "Assistant \u00B7 3 steps, not applied yet");
  s.steps.clear();
  EXPECT_EQ(SessionCard::stepsLine(s), "Assistant \u00B7 0 steps, not applied yet");

  const std::vector<std::string> seven{"a", "b", "c", "d", "e", "f", "g"};
  // At most five lines are shown and the rest are counted: seven changes give "a" to "e" and "and
  // 2 more". Exactly five all fit, so there is no further line.
  EXPECT_EQ(SessionCard::shownChanges(seven), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(SessionCard::moreLine(seven), "and 2 more");
  const std::vector<std::string> five(seven.begin(), seven.begin() + 5);
  EXPECT_EQ(SessionCard::shownChanges(five), five);
  EXPECT_FALSE(SessionCard::moreLine(five));
}

class SessionCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    take = testing::makeCountingTake(folder.path());
    base = EditDocument::load(take.bundle.url, Manifest::load(take.bundle.url));
  }
  // The callbacks work on this fixture's `session`, so a card made from them must not outlive the
  // test. Changing `session` does not reach the card by itself; tests call refresh() afterwards.
  SessionCard::Environment environment() {
    SessionCard::Environment e;
    e.session = [this] { return session; };
    e.discard = [this] { session.reset(); };
    // The failure is thrown before the session is reset, so a failed apply leaves it in place. The
    // card shows the error's text as it stands.
    e.apply = [this]() -> std::string {
      if (failApply) throw Error("Couldn't save the edit: the disk is full.");
      session.reset();
      return "Applied";
    };
    e.reduceMotion = true;
    return e;
  }
  // A faster, zoomed edit: a change of length and an added zoom.
  EditDocument changed() const {
    EditDocument d = base;
    d.timeline.segments.front().speed = 2;
    d.timeline.zooms.push_back(Timeline::Zoom{"z9", 100, 900, 2.0, 0.5, 0.5, true});
    return d;
  }

  testing::ScratchFolder folder;
  testing::CountingTake take;
  EditDocument base;
  // What the card sees as the open session; empty means there is none.
  std::optional<EditSession> session;
  bool failApply = false;
};

TEST_F(SessionCardTest, ShowsTheSessionUntilItIsDiscardedOrApplied) {
  QWidget area;
  area.resize(900, 500);
  area.show();
  // The card is declared after its parent so that it is destroyed first. In the other order the
  // parent would delete a child that lives on the stack.
  SessionCard card(environment(), &area);
  EXPECT_FALSE(card.isVisible()) << "no session: no card";
  // The instant versions run under an agent name of their own, and the card stays hidden for it
  // even though a session exists.
  session = sessionOf(base, SessionCard::kInstantAgent);
  card.refresh();
  EXPECT_FALSE(card.isVisible()) << "the instant versions' own session has no card";

  session = sessionOf(base);
  card.refresh();
  ASSERT_TRUE(card.isVisible());
  EXPECT_EQ(card.title()->text(), "Tighten the intro");
  EXPECT_TRUE(card.spinner()->isVisibleTo(&card)) << "the draft still equals the base";
  EXPECT_FALSE(card.applyButton()->isEnabled());
  EXPECT_TRUE(card.changeTexts().empty());
  EXPECT_LE(card.width(), SessionCard::kWidest);

  session->draft = changed();
  session->steps = {"Cut the end"};
  card.refresh();
  EXPECT_FALSE(card.spinner()->isVisibleTo(&card));
  EXPECT_TRUE(card.applyButton()->isEnabled());
  EXPECT_EQ(card.steps()->text(), "Assistant \u00B7 1 step, not applied yet");
  // The expected lines come from the same summary the card is meant to show, so the test does not
  // depend on its wording.
  const auto lines = EditSession::changeSummary(session->base, session->draft);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(card.changeTexts().front().toStdString(), lines.front());

  // A failing apply first, then a working one through the same button: the card has to stay usable
  // after the failure.
  failApply = true;
  card.applyButton()->click();
  EXPECT_TRUE(card.isVisible()) << "a failed apply keeps the session";
  ASSERT_TRUE(session);
  EXPECT_TRUE(card.failure()->isVisibleTo(&card));
  EXPECT_EQ(card.failure()->text(), "Couldn't save the edit: the disk is full.");
  failApply = false;
  card.applyButton()->click();
  EXPECT_FALSE(session);
  // shows() turns false as soon as the session is gone, while the widget stays visible until its
  // fade ends. The two checks hold together only during the fade.
  EXPECT_FALSE(card.shows());
  EXPECT_TRUE(card.isVisible() && card.graphicsEffect()) << "an applied session's card fades out, not at once";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !card.isVisible(); }, 2000)) << "it is gone after its fade";

  // A session opened again while the card fades keeps it.
  session = sessionOf(base);
  session->draft = changed();
  card.refresh();
  ASSERT_TRUE(card.isVisible());
  card.applyButton()->click();
  ASSERT_FALSE(session);
  // The new session arrives while the old card is still fading. refresh() has to cancel that fade,
  // or its end would hide the card for a session that is open.
  session = sessionOf(base);
  card.refresh();
  // Waits well past the moment the old fade would have finished.
  QTest::qWait(500);
  EXPECT_TRUE(card.isVisible()) << "the fade of the applied session hid the new one";

  card.discardButton()->click();
  EXPECT_FALSE(session);
  EXPECT_FALSE(card.isVisible()) << "Discard removes it at once";
}

TEST_F(SessionCardTest, ItSpringsUpAboutItsCentreOrOnlyFadesWithMotionReduced) {
  QWidget area;
  area.resize(900, 500);
  area.show();
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "motion reduced" : "motion");
    auto e = environment();
    e.reduceMotion = reduced;
    // The second pass would otherwise start with the session left by the first. Without one the
    // card is built hidden, and refresh() is what brings it in.
    session.reset();
    SessionCard card(e, &area);
    session = sessionOf(base);
    card.refresh();
    ASSERT_TRUE(card.isVisible());
    ASSERT_NE(card.graphicsEffect(), nullptr) << "it comes in, not at once";
    // The cast gives null for any other effect, which tells the spring from the plain fade.
    const auto* rise = qobject_cast<RiseEffect*>(card.graphicsEffect());
    EXPECT_EQ(rise != nullptr, !reduced) << "with motion reduced it only fades";
    if (rise) {
      EXPECT_LT(rise->progress(), 1);
    }
    // The effect is removed once the card has arrived; two seconds is only the upper limit of the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.graphicsEffect() == nullptr; }, 2000))
        << "at rest it draws without the effect";
  }
}

TEST_F(SessionCardTest, BesideTheInstantVersionsOverThePlayer) {
  // Stands in for the settings store. The window's callbacks refer to it, so it is declared before
  // the window and outlives it.
  std::map<std::string, QVariant> settings;
  const char* titles[] = {"Clean", "Kinetic", "Story"};
  for (const char* title : titles) {
    // Three saved versions, one for each tile. They are written into the project before the window
    // opens, so the instant card has them from the start.
    EditDocument d = base;
    d.timeline.segments.front().speed = 1.5;
    EditVersion::save(d, std::string("Instant \u00b7 ") + title, take.bundle.url, std::nullopt,
                      std::chrono::system_clock::now());
  }
  session = sessionOf(base);
  session->draft = changed();
  session->steps = {"Cut the end", "Remove zooms", "Captions off"};
  std::function<void()> told;
  EditorView::Environment environment;
  // A key that was never written reads as an invalid QVariant.
  environment.settings.read = [&](std::string_view key) {
    const auto it = settings.find(std::string(key));
    return it == settings.end() ? QVariant() : it->second;
  };
  environment.settings.write = [&](std::string_view key, const QVariant& v) { settings[std::string(key)] = v; };
  // Only this project's path finds the session; any other path has none.
  environment.sessions.find = [this](const std::string& path) {
    return path == take.bundle.url.string() ? session : std::nullopt;
  };
  environment.sessions.discard = [this](const std::string&) { session.reset(); };
  environment.sessions.apply = [this](const std::string&) {
    session.reset();
    return std::string("Applied");
  };
  // Keeps the callback the window registers, so that the test can report a change of sessions
  // itself.
  environment.sessions.watch = [&](QObject*, std::function<void()> changed) { told = std::move(changed); };
  EditorModel::Environment modelEnvironment;
  modelEnvironment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView window(std::make_unique<EditorModel>(take.bundle, modelEnvironment), environment);
  window.resize(1280, 760);
  window.show();
  // Waits until the player has a frame, so that the picture saved below shows the video behind the
  // cards.
  ASSERT_TRUE(testing::waitUntil([&] { return window.model().player().frame() != nullptr; }));
  InstantVersionsCard* instant = window.instantVersionsCard();
  SessionCard* card = window.sessionCard();
  ASSERT_TRUE(instant && card);
  ASSERT_EQ(instant->shows(), InstantVersionsCard::Shows::card);
  card->place();
  // The condition is never true, so this always waits the full 400 ms.
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(400));  // the fades
  EXPECT_TRUE(card->isVisible());
  EXPECT_FALSE(card->geometry().intersects(instant->geometry())) << "side by side";
  // Every tile shows its whole description within its two lines.
  for (int i = 0; i < 3; ++i) {
    QPushButton* tile = instant->tileButton(i);
    ASSERT_TRUE(tile);
    SCOPED_TRACE(tile->accessibleName().toStdString());
    // The description's width plus a 16 pixel allowance has to fit the tile, or its text would be
    // cut off.
    EXPECT_LE(instantTileTextWidth(instantTileDescription(i, {})) + 16, tile->width());
  }
  EXPECT_FALSE(testing::saveScreenshot(window, "session-card-beside-instant-versions").empty());

  ASSERT_TRUE(told);
  // Clearing the session alone changes nothing on screen. The card goes when the window is told
  // and looks the session up again.
  session.reset();
  told();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !card->isVisible(); }, 2000)) << "the card goes with the session";
}

}  // namespace
}  // namespace brevanto
