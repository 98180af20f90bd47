// How a take ends, as the person sees it on a desktop session of its own: a camera
// that cannot start and a screen that cannot be recorded bring the main window back
// on the recorder page with the failure in orange; a camera that does not finish in
// time leaves the take saved, its left-out sentence under "Saved"; a spoken take's
// card listens back to it and saves the person's review, and a take without words
// offers take 2. Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>

#include "../ProgramFixture.h"
#include "DesktopProgram.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/session/TakeReview.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "foundation/Files.h"
#include "home/HomeView.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "recorder/TakeReviewCard.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/SpeechMicrophone.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Kind = RecorderModel::Phase::Kind;

void settle(std::chrono::milliseconds time = 700ms) {
  testing::waitUntil([] { return false; }, time);
}

// Scrolls the page to the widget, as a person would before clicking it, then clicks it.
void clickScrolledTo(QWidget& widget) {
  // The click goes to a place on the screen, so a widget scrolled out of view would leave it to
  // land on something else. The walk goes through all the parents, because scroll areas can lie
  // inside one another. The 40 keeps that many pixels free above or below the widget.
  for (QWidget* w = widget.parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(&widget, 0, 40);
  // The position is read after the pause, once the scrolling has had time to take effect.
  settle(300ms);
  const QPoint centre = widget.mapToGlobal(widget.rect().center());
  const auto run = testing::runCommand(
      {"xdotool", "mousemove", "--sync", std::to_string(centre.x()), std::to_string(centre.y()), "click", "1"});
  // A zero status says that xdotool ran, not that the widget took the click, so callers wait for
  // what the click should change.
  EXPECT_EQ(run.status, 0) << run.err;
}

// Grabs the part of the screen under the window's frame, so the picture has its title bar and also
// whatever lies in front of it.
void shoot(QWidget& window, const std::string& name) {
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      name);
}

// Each test calls launch() first, runs a take until the recorder is idle again, then checks the
// page. The recorder, the home view and the page are looked up through the running program, so the
// helpers below need launch() to have been called.
class TakeOutcomes : public DesktopProgramFixture {
 protected:
  // The program with a synthetic camera and a broken one, onboarding done, its main window in front.
  QWidget& launch(std::optional<std::chrono::milliseconds> cameraStopLimit = std::nullopt) {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    auto o = options();
    auto system = std::make_unique<SyntheticCameraSystem>();
    system->add({"cam-desk", "Desk Camera", {syntheticFormat(1280, 720)}});
    system->add({"cam-broken", "Broken Camera", {}});  // it offers no picture format
    // Taken before the move on the next line, which leaves `system` empty.
    cameras = system.get();
    o.cameraSystem = std::move(system);
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    o.cameraStopLimit = cameraStopLimit;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    // EXPECT and not ASSERT, here and below: a fatal check returns without a value, and this
    // method has to return a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::runCommand({"xdotool", "windowactivate", "--sync", std::to_string(window->winId())});
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 10000));
    settle();
    auto& recorder = app().recorder();
    // A take starts from a known state, without sound or countdown. A test that needs the
    // microphone turns it on again after launch().
    recorder.setCaptureMicrophone(false);
    recorder.setCaptureSystemAudio(false);
    recorder.setCountdownEnabled(false);
    // The lists may fill some time after the program starts, and a test takes displays().front(),
    // which needs at least one entry.
    EXPECT_TRUE(testing::waitUntil([&] { return !recorder.displays().empty() && !recorder.cameras().empty(); }, 10s));
    return *window;
  }

  HomeView& home() { return *mainWindow()->findChild<HomeView*>(); }

  // The take is started from the chat, the way the global shortcut starts it.
  void startTake() {
    // With the page hidden before the take, finding it visible afterwards proves that the outcome
    // brought it up. A failure here leaves only this helper, so no take starts and the caller's
    // own wait then runs out.
    ASSERT_FALSE(home().recorderPage()->isVisible()) << "the chat first";
    app().toggleRecording();
  }

  // The main window is back in front, on the recorder page, and says `sentence` in orange.
  void expectOnRecorderPage(QWidget& window, const std::string& sentence, const std::string& name) {
    // The checks below measure positions inside the window, so it has to be shown first.
    ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s)) << "the main window comes back";
    settle();
    RecorderView& page = *home().recorderPage();
    EXPECT_TRUE(page.isVisible()) << "the recorder page, not the chat";
    IdleStatus* idle = page.idleStatus();
    ASSERT_NE(idle, nullptr);
    QLabel* notice = idle->noticeLabel();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), sentence);
    // The colour is read from the label's palette under the role it draws its text with, not from
    // the pixels of a screenshot.
    EXPECT_EQ(notice->palette().color(notice->foregroundRole()), DesignColor::warning()) << "told in orange";
    // The label's lower edge in window coordinates: a notice 40 high whose top lies at 300 gives
    // 340, which must be less than the window's height.
    const int bottom = notice->mapTo(&window, QPoint(0, notice->height())).y();
    EXPECT_LT(bottom, window.height()) << "seen without scrolling";
    if (TakeReviewCard* card = idle->reviewCard()) {
      // The + 1 lets the two touch: with the notice ending at 340, a card starting at 340 passes
      // and one starting at 339 fails.
      EXPECT_LT(bottom, card->mapTo(&window, QPoint(0, 0)).y() + 1) << "above the review card";
    }
    shoot(window, name);
  }

  // Not owned. It is null until launch() and is valid only as long as the camera system handed to
  // the program.
  SyntheticCameraSystem* cameras = nullptr;
};

TEST_F(TakeOutcomes, ACameraThatCannotStartEndsOnTheRecorderPageInOrange) {
  QWidget& window = launch();
  auto& recorder = app().recorder();
  recorder.setCameraID("cam-broken");
  startTake();
  // Both are awaited, since a message alone does not say that the take has finished ending.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.errorMessage().has_value() && recorder.phase().isIdle(); }, 40s))
      << "the take did not end";
  EXPECT_FALSE(recorder.lastRecording().has_value());
  // The sentence comes from the recorder, so this checks that the page repeats it, not how it is
  // worded.
  expectOnRecorderPage(window, *recorder.errorMessage(), "desktop-take-camera-failed");
}

TEST_F(TakeOutcomes, AScreenThatCannotBeRecordedEndsOnTheRecorderPageInOrange) {
  QWidget& window = launch();
  auto& recorder = app().recorder();
  // An area picked before the display became smaller: it lies outside the screen now.
  recorder.setTarget(CaptureTarget{CaptureTarget::Area{recorder.displays().front().id, {9000, 9000, 400, 300}}});
  startTake();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.errorMessage().has_value() && recorder.phase().isIdle(); }, 40s))
      << "the take did not end";
  EXPECT_FALSE(recorder.lastRecording().has_value());
  expectOnRecorderPage(window, *recorder.errorMessage(), "desktop-take-screen-failed");
}

TEST_F(TakeOutcomes, ACameraThatFinishesLateLeavesTheTakeSavedWithItsLeftOutSentence) {
  QWidget& window = launch(1ms);  // no camera finishes its file within it
  auto& recorder = app().recorder();
  recorder.setCameraID("cam-desk");
  startTake();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  // Stopping after more than two seconds gives the take something to save besides the camera's
  // part.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 2s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
  // Unlike the two failures above, this take counts as recorded: there is a last recording and no
  // error, and the missing camera is told as a warning.
  ASSERT_TRUE(recorder.lastRecording().has_value()) << recorder.errorMessage().value_or("");
  EXPECT_EQ(recorder.errorMessage(), std::nullopt);
  const std::string leftOut =
      "The camera recording didn't finish in time and was left out; everything else was saved. Brevanto adds it back "
      "next time it starts if the file plays.";
  // The session's warnings reach the model through the event loop.
  EXPECT_TRUE(testing::waitUntil([&] { return recorder.warning() == leftOut; }, 5s)) << recorder.warning().value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s));
  ASSERT_NE(home().recorderPage()->idleStatus(), nullptr);
  EXPECT_TRUE(home().recorderPage()->idleStatus()->showsSavedTake()) << "Saved";
  expectOnRecorderPage(window, leftOut, "desktop-take-camera-left-out");
}

// The parts build on one another and must stay in this order: reviews with confidence 4, 2 and 5
// make the trend, the third card is used again for the full disk, and the silent take comes last.
TEST_F(TakeOutcomes, TheCardListensBackToSpokenTakesComparesThreeReviewsAndATakeWithoutWordsOffersTakeTwo) {
  const SpeechMicrophone microphone;
  const auto speech = testing::renderClearSpeech(
      dir / "speech.wav",
      "Welcome to this short demo. Um, the quick brown fox jumps over the lazy dog. Thank you for watching.");
  QWidget& window = launch();
  auto& recorder = app().recorder();
  // The microphone can be picked once the program lists it, which may be some time after the
  // start.
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return std::ranges::any_of(recorder.microphones(),
                                   [](const auto& m) { return m.id == SpeechMicrophone::kSource; });
      },
      30s));
  recorder.setCaptureMicrophone(true);
  recorder.setMicrophoneID(SpeechMicrophone::kSource);

  // Records the speech, waits for the card's report and saves a review with the pointer.
  const auto reviewedTake = [&](int confidence, const std::string& name) -> TakeReviewCard* {
    // ASSERT cannot be used in a lambda that returns a value, so a missing step returns null and
    // the caller asserts on that.
    app().toggleRecording();
    EXPECT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s))
        << recorder.errorMessage().value_or("");
    microphone.play(speech);
    settle(1000ms);
    recorder.stop();
    EXPECT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle() && window.isVisible(); }, 60s));
    if (!recorder.lastRecording()) return nullptr;
    const auto take = recorder.lastRecording()->url;
    settle(300ms);
    IdleStatus* idle = home().recorderPage()->idleStatus();
    TakeReviewCard* card = idle ? idle->reviewCard() : nullptr;
    if (!card) return nullptr;
    // The report may already be there on a fast machine, and then there is no listening state to
    // picture.
    if (!card->delivery()) shoot(window, name + "-listening");
    if (!testing::waitUntil([&] { return card->delivery().has_value(); }, 240s)) return nullptr;
    settle(500ms);
    EXPECT_TRUE(card->deliveryLabel()->isVisible());
    EXPECT_NE(card->deliveryLabel()->text().toStdString().find("words a minute"), std::string::npos)
        << card->deliveryLabel()->text().toStdString();
    shoot(window, name + "-delivery");
    // xdotool types into whatever has the keyboard focus, so the field must have it before the
    // keys are sent.
    card->reflection()->setFocus();
    testing::runCommand({"xdotool", "type", "--delay", "20", "Rushed the fox line."});
    card->pressConfidence(confidence);
    card->setFeeling("Rushed", true);
    EXPECT_TRUE(testing::waitUntil([&] { return card->canSave(); }, 5s));
    clickScrolledTo(*card->saveButton());
    EXPECT_TRUE(testing::waitUntil([&] { return TakeReview::load(take).has_value(); }, 5s));
    // Read back from the take's folder, so the checks below see what was stored and not what the
    // card still holds.
    const auto review = TakeReview::load(take);
    if (review) {
      EXPECT_EQ(review->text, "Rushed the fox line.");
      EXPECT_EQ(review->confidence, confidence);
      EXPECT_EQ(review->feelings, std::vector<std::string>{"Rushed"});
      EXPECT_TRUE(review->delivery) << "the report is kept with the review";
    }
    settle(400ms);
    shoot(window, name + "-saved");
    idle->newRecordingButton()->click();
    settle(300ms);
    // A sign of success: the callers test it for null and do not use the card.
    return card;
  };

  ASSERT_TRUE(reviewedTake(4, "desktop-review"));
  ASSERT_TRUE(reviewedTake(2, "desktop-review-2"));
  // The third review compares the three.
  app().toggleRecording();
  // Written out here because this card is needed for dictation before its review is saved, and
  // again afterwards.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s));
  microphone.play(speech);
  settle(1000ms);
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle() && window.isVisible(); }, 60s));
  TakeReviewCard* third = home().recorderPage()->idleStatus()->reviewCard();
  ASSERT_NE(third, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return third->delivery().has_value(); }, 240s));
  // Talk: what is said into the take's microphone joins the reflection.
  clickScrolledTo(*third->talkButton());
  // The button's text tells the state, "Stop" while listening and "Talk" otherwise. Speech played
  // before it changes could be missed.
  ASSERT_TRUE(testing::waitUntil([&] { return third->talkButton()->text() == "Stop"; }, 5s)) << "not listening";
  EXPECT_EQ(third->problem(), std::nullopt);
  microphone.play(speech);
  // Any text will do, since what the recogniser makes of the speech can vary.
  EXPECT_TRUE(testing::waitUntil([&] { return !third->reflection()->toPlainText().isEmpty(); }, 30s))
      << "nothing was dictated";
  settle(400ms);
  shoot(window, "desktop-review-dictated");
  clickScrolledTo(*third->talkButton());
  EXPECT_TRUE(testing::waitUntil([&] { return third->talkButton()->text() == "Talk"; }, 5s));
  third->pressConfidence(5);
  clickScrolledTo(*third->saveButton());
  ASSERT_TRUE(testing::waitUntil([&] { return third->savedTrend().has_value(); }, 5s));
  settle(400ms);
  // Oldest first, with the review just saved at the end. The pace is measured from the speech, so
  // its figures are left open.
  EXPECT_TRUE(third->savedLabel()->text().startsWith("Confidence 4 → 2 → 5 · pace "))
      << third->savedLabel()->text().toStdString();
  shoot(window, "desktop-review-trend");

  // A save onto a disk with no room left says why, and the earlier review stays.
  const std::filesystem::path thirdTake = recorder.lastRecording()->url;
  // Read before the mount, which hides the folder's real files until it is undone.
  const std::string saved = readFile(thirdTake / TakeReview::kFileName);
  if (::mount("tmpfs", thirdTake.c_str(), "tmpfs", 0, "size=256k") == 0) {
    // Undone by a destructor, so it also happens if the block is left early. MNT_DETACH takes the
    // mount away even while a file on it is still open.
    struct Unmount {
      std::filesystem::path at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{thirdTake};
    // The new disk starts empty, so the earlier review is put there before the room runs out.
    writeFileAtomically(thirdTake / TakeReview::kFileName, saved);
    {
      // The inner braces close the file before the save is tried, while the file itself stays and
      // keeps the disk full.
      std::ofstream filler(thirdTake / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      // A write that finds no room makes the stream false and ends the loop. At most 64 blocks of
      // 4096 bytes fit in 256k, so that comes soon.
      while (filler.write(block.data(), block.size())) {
      }
    }
    // 20,000 letters need several blocks, more than the filler can have left free.
    third->setText(QString(20'000, 'n'));
    clickScrolledTo(*third->saveButton());
    EXPECT_TRUE(testing::waitUntil([&] { return third->problem().has_value(); }, 5s)) << "the failure is told";
    EXPECT_TRUE(third->problem().value_or("").starts_with("Couldn't save the review: "))
        << third->problem().value_or("");
    // The same text as before shows that the failed save neither cut the file short nor replaced
    // it.
    EXPECT_EQ(readFile(thirdTake / TakeReview::kFileName), saved) << "the earlier review stays";
    settle(400ms);
    shoot(window, "desktop-review-disk-full");
  } else {
    // Not fatal, so the silent take below is still tried.
    ADD_FAILURE() << "no tmpfs could be mounted over the take";
  }
  home().recorderPage()->idleStatus()->newRecordingButton()->click();
  settle(300ms);

  // A take in silence has no words: too short to coach, and Take 2 starts the next.
  app().toggleRecording();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s));
  // The microphone is still on, but nothing is played into it.
  settle(2000ms);
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s));
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s));
  TakeReviewCard* card = home().recorderPage()->idleStatus()->reviewCard();
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return card->deliveryMissing(); }, 240s)) << "not called too short";
  settle(500ms);
  EXPECT_TRUE(card->takeTwoButton()->isVisible());
  EXPECT_FALSE(card->reflection()->isVisible()) << "nothing to reflect on";
  shoot(window, "desktop-review-too-short");
  clickScrolledTo(*card->takeTwoButton());
  // Leaving idle shows that the button worked; reaching the recording phase is awaited separately,
  // as it can take longer.
  EXPECT_TRUE(testing::waitUntil([&] { return !recorder.phase().isIdle(); }, 10s)) << "Take 2 starts a take";
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
}

}  // namespace
}  // namespace brevanto
