// How a take ends, as the person sees it on a desktop session of its own: a camera
// that cannot start and a screen that cannot be recorded bring the main window back
// on the recorder page with the failure in orange; a camera that does not finish in
// time leaves the take saved, its left-out sentence under "Saved"; a spoken take's
// card listens back to it and saves the person's review, the third review compares
// the three and Talk writes what is said, a save onto a full disk says why, and a
// take without words offers take 2. Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>
#include <cstdlib>

#include <sys/mount.h>

#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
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
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "library/LibraryModel.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "recorder/TakeReviewCard.h"
#include "support/DesktopHands.h"
#include "support/KeptFolder.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/SpeechMicrophone.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = RecorderModel::Phase::Kind;

// Scrolls the page to the widget, as a person would before clicking it, then clicks it
// where it has come to rest (the page may still slide in or lay out what changed).
void clickScrolledTo(QWidget& widget) {
  QPoint centre;
  for (int looks = 0; looks < 30; ++looks) {
    for (QWidget* w = widget.parentWidget(); w != nullptr; w = w->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(&widget, 0, 40);
    testing::shownAtRest(widget);
    const QPoint now = widget.mapToGlobal(widget.rect().center());
    if (looks > 0 && now == centre) break;
    centre = now;
  }
  testing::clickHandled(widget);
}

class TakeOutcomes : public DesktopProgramFixture {
 protected:
  // The program with a synthetic camera and a broken one, onboarding done, its main window in front.
  QWidget& launch(std::optional<std::chrono::milliseconds> cameraStopLimit = std::nullopt) {
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    auto o = options();
    auto system = std::make_unique<SyntheticCameraSystem>();
    system->add({"cam-desk", "Desk Camera", {syntheticFormat(1280, 720)}});
    system->add({"cam-broken", "Broken Camera", {}});  // it offers no picture format
    cameras = system.get();
    o.cameraSystem = std::move(system);
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    o.cameraStopLimit = cameraStopLimit;
    program = std::make_unique<BrevantoApp>(std::move(o));
    QWidget* window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    testing::bringToFront(*window);
    testing::shownAtRest(*window);
    auto& recorder = app().recorder();
    recorder.setCaptureMicrophone(false);
    recorder.setCaptureSystemAudio(false);
    recorder.setCountdownEnabled(false);
    EXPECT_TRUE(testing::waitUntil([&] { return !recorder.displays().empty() && !recorder.cameras().empty(); }, 10s));
    return *window;
  }

  HomeView& home() { return *mainWindow()->findChild<HomeView*>(); }

  // The take is started from the chat, the way the global shortcut starts it.
  void startTake() {
    ASSERT_FALSE(home().recorderPage()->isVisible()) << "the chat first";
    app().toggleRecording();
  }

  // The main window is back in front, on the recorder page, and says `sentence` in orange.
  void expectOnRecorderPage(QWidget& window, const std::string& sentence, const std::string& name) {
    ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s)) << "the main window comes back";
    testing::waitUntil([&] { return home().recorderPage()->isVisible(); }, 10s);
    testing::shownAtRest(window);
    RecorderView& page = *home().recorderPage();
    EXPECT_TRUE(page.isVisible()) << "the recorder page, not the chat";
    IdleStatus* idle = page.idleStatus();
    ASSERT_NE(idle, nullptr);
    QLabel* notice = idle->noticeLabel();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), sentence);
    EXPECT_EQ(notice->palette().color(notice->foregroundRole()), DesignColor::warning()) << "told in orange";
    const int bottom = notice->mapTo(&window, QPoint(0, notice->height())).y();
    EXPECT_LT(bottom, window.height()) << "seen without scrolling";
    if (TakeReviewCard* card = idle->reviewCard()) {
      EXPECT_LT(bottom, card->mapTo(&window, QPoint(0, 0)).y() + 1) << "above the review card";
    }
    shoot(window, name);
  }

  // The speech the take's microphone hears.
  std::filesystem::path renderSpeech() const {
    return testing::renderClearSpeech(
        dir / "speech.wav",
        "Welcome to this short demo. Um, the quick brown fox jumps over the lazy dog. Thank you for watching.");
  }

  // Takes record the speech microphone once the recorder lists it.
  void listenThrough(RecorderModel& recorder) {
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          return std::ranges::any_of(recorder.microphones(),
                                     [](const auto& m) { return m.id == SpeechMicrophone::kSource; });
        },
        30s))
        << "the speech microphone is not listed";
    recorder.setCaptureMicrophone(true);
    recorder.setMicrophoneID(SpeechMicrophone::kSource);
  }

  // Stops the take a second of its own time after the speech ended: the last word
  // reaches the take a moment after it was played.
  static void stopAfterTheLastWord(RecorderModel& recorder) {
    const auto played = recorder.stats().elapsed;
    EXPECT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > played + 1s; }, 20s));
    recorder.stop();
  }

  // The take the first card test recorded, listened back to and reviewed, kept in the
  // build folder for the card tests after it (CTest's fixture "reviewed_take").
  static const testing::KeptFolder& reviewedTake() {
    static const testing::KeptFolder kept("reviewed-take.brevn");
    return kept;
  }

  // A copy of the reviewed take in the library, its review given `confidence` and
  // `date`; without a confidence, unreviewed.
  std::filesystem::path reviewedCopy(const std::string& name, std::optional<int> confidence, TakeReview::Date date) {
    const std::filesystem::path copy = dir / "Videos" / "Brevanto" / name;
    if (!reviewedTake().copyTo(copy)) {
      ADD_FAILURE() << "no reviewed take in " << reviewedTake().path()
                    << ": TakeOutcomes.TheCardListensBackToASpokenTakeAndSavesTheReviewTypedIntoIt keeps it";
      return copy;
    }
    if (!confidence) {
      std::filesystem::remove(copy / TakeReview::kFileName);
      return copy;
    }
    auto review = TakeReview::load(copy);
    EXPECT_TRUE(review) << "the reviewed take has no review";
    if (review) {
      review->confidence = confidence;
      review->createdAt = date;
      review->write(copy);
    }
    return copy;
  }

  // Waits for the card's report of its take, then types a review into the card and
  // saves it with the pointer: the review is the take's, with the report.
  void review(QWidget& window, TakeReviewCard& card, int confidence, const std::string& name) {
    if (!card.delivery()) shoot(window, name + "-listening");
    ASSERT_TRUE(testing::waitUntil([&] { return card.delivery().has_value(); }, 240s)) << "no report of the take";
    testing::waitUntil([&] { return card.deliveryLabel()->isVisible(); }, 10s);
    EXPECT_TRUE(card.deliveryLabel()->isVisible());
    EXPECT_NE(card.deliveryLabel()->text().toStdString().find("words a minute"), std::string::npos)
        << card.deliveryLabel()->text().toStdString();
    shoot(window, name + "-delivery");
    card.reflection()->setFocus();
    testing::hands::type("Rushed the fox line.", 20ms);
    // Typed keys are in once the field holds all of them.
    ASSERT_TRUE(testing::waitUntil([&] { return card.reflection()->toPlainText() == "Rushed the fox line."; }, 10s))
        << card.reflection()->toPlainText().toStdString();
    card.pressConfidence(confidence);
    card.setFeeling("Rushed", true);
    EXPECT_TRUE(testing::waitUntil([&] { return card.canSave(); }, 5s));
    clickScrolledTo(*card.saveButton());
    ASSERT_TRUE(testing::waitUntil([&] { return TakeReview::load(card.bundle()).has_value(); }, 5s));
    const auto saved = TakeReview::load(card.bundle());
    EXPECT_EQ(saved->text, "Rushed the fox line.");
    EXPECT_EQ(saved->confidence, confidence);
    EXPECT_EQ(saved->feelings, std::vector<std::string>{"Rushed"});
    EXPECT_TRUE(saved->delivery) << "the report is kept with the review";
    ASSERT_TRUE(testing::waitUntil([&] { return card.savedTrend().has_value(); }, 5s));
    shoot(window, name + "-saved");
  }

  // The card of a take saved earlier, shown on the recorder page as after its take.
  TakeReviewCard* cardOf(const std::filesystem::path& take) {
    HomeModel::of(app())->stageRecorder();
    app().recorder().setLastRecording(ProjectBundle{take});
    TakeReviewCard* card = nullptr;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
          IdleStatus* idle = home().recorderPage()->idleStatus();
          card = idle ? idle->reviewCard() : nullptr;
          return card && card->bundle() == take && card->isVisible();
        },
        10s))
        << "no card for " << take;
    return card;
  }

  SyntheticCameraSystem* cameras = nullptr;
};

TEST_F(TakeOutcomes, ACameraThatCannotStartEndsOnTheRecorderPageInOrange) {
  QWidget& window = launch();
  auto& recorder = app().recorder();
  recorder.setCameraID("cam-broken");
  startTake();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.errorMessage().has_value() && recorder.phase().isIdle(); }, 40s))
      << "the take did not end";
  EXPECT_FALSE(recorder.lastRecording().has_value());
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
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 2s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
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

// The card of a take recorded with speech, as the person sees it under "Saved": the
// take is listened back to, and the review typed into the card is saved with the
// report. The reviewed take is kept in the build folder for the cards below.
TEST_F(TakeOutcomes, TheCardListensBackToASpokenTakeAndSavesTheReviewTypedIntoIt) {
  const SpeechMicrophone microphone;
  const auto speech = renderSpeech();
  QWidget& window = launch();
  auto& recorder = app().recorder();
  ASSERT_NO_FATAL_FAILURE(listenThrough(recorder));

  app().toggleRecording();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  microphone.play(speech);
  stopAfterTheLastWord(recorder);
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle() && window.isVisible(); }, 60s));
  ASSERT_TRUE(recorder.lastRecording()) << recorder.errorMessage().value_or("");
  const auto take = recorder.lastRecording()->url;
  testing::waitUntil(
      [&] { return home().recorderPage()->idleStatus() && home().recorderPage()->idleStatus()->reviewCard(); }, 10s);
  IdleStatus* idle = home().recorderPage()->idleStatus();
  ASSERT_NE(idle, nullptr);
  TakeReviewCard* card = idle->reviewCard();
  ASSERT_NE(card, nullptr);
  ASSERT_NO_FATAL_FAILURE(review(window, *card, 4, "desktop-review"));
  EXPECT_EQ(card->savedLabel()->text(), "Saved. Review a few takes to see your trend.") << "one review, no trend";
  const QPointer<TakeReviewCard> left(card);  // the click may delete it
  idle->newRecordingButton()->click();
  testing::waitUntil([&] { return !recorder.lastRecording() && (!left || !left->isVisible()); }, 10s);

  // The take as its card left it, transcript, report and review, for the cards below.
  ASSERT_TRUE(fs::exists(take / "transcript.json"));
  reviewedTake().keep(take);
}

// The third review compares the three: copies of the take above in the library, one
// with its review, one reviewed through its card as the first was, and the card of a
// third, into whose reflection Talk writes what is said into the microphone.
TEST_F(TakeOutcomes, TheThirdReviewComparesTheThreeAndTalkWritesWhatIsSaid) {
  const SpeechMicrophone microphone;
  // Talk hears the default microphone: this program's is the speech microphone.
  ::setenv("PULSE_SOURCE", SpeechMicrophone::kSource, 1);
  const auto speech = renderSpeech();
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  reviewedCopy("Earlier.brevn", 4, now - 1h);
  const fs::path later = reviewedCopy("Later.brevn", std::nullopt, now);
  const fs::path third = reviewedCopy("Third.brevn", std::nullopt, now);
  QWidget& window = launch();
  auto& recorder = app().recorder();
  ASSERT_NO_FATAL_FAILURE(listenThrough(recorder));
  const auto listed = [&](const char* name) {
    return std::ranges::any_of(app().library().projects(), [&](const auto& p) { return p.url.filename() == name; });
  };
  ASSERT_TRUE(testing::waitUntil([&] { return listed("Earlier.brevn") && listed("Later.brevn"); }, 30s))
      << "the library lists the earlier takes";
  // The second review, saved through its card as the first was.
  TakeReviewCard* second = cardOf(later);
  ASSERT_NE(second, nullptr);
  ASSERT_NO_FATAL_FAILURE(review(window, *second, 2, "desktop-review-2"));
  EXPECT_TRUE(second->savedLabel()->text().startsWith("Confidence 4 → 2"))
      << second->savedLabel()->text().toStdString();
  const QPointer<TakeReviewCard> left(second);  // the click may delete it
  home().recorderPage()->idleStatus()->newRecordingButton()->click();
  testing::waitUntil([&] { return !app().recorder().lastRecording() && (!left || !left->isVisible()); }, 10s);

  TakeReviewCard* shown = cardOf(third);
  ASSERT_NE(shown, nullptr);
  TakeReviewCard& card = *shown;
  ASSERT_TRUE(testing::waitUntil([&] { return card.delivery().has_value(); }, 60s)) << "no report of the take";

  clickScrolledTo(*card.talkButton());
  ASSERT_TRUE(testing::waitUntil([&] { return card.talkButton()->text() == "Stop"; }, 5s)) << "not listening";
  EXPECT_EQ(card.problem(), std::nullopt);
  microphone.play(speech);
  EXPECT_TRUE(testing::waitUntil([&] { return !card.reflection()->toPlainText().isEmpty(); }, 30s))
      << "nothing was dictated";
  shoot(window, "desktop-review-dictated");
  clickScrolledTo(*card.talkButton());
  EXPECT_TRUE(testing::waitUntil([&] { return card.talkButton()->text() == "Talk"; }, 5s));
  card.pressConfidence(5);
  clickScrolledTo(*card.saveButton());
  ASSERT_TRUE(testing::waitUntil([&] { return card.savedTrend().has_value(); }, 5s));
  EXPECT_TRUE(card.savedLabel()->text().startsWith("Confidence 4 → 2 → 5 · pace "))
      << card.savedLabel()->text().toStdString();
  shoot(window, "desktop-review-trend");
}

// A save onto a disk with no room left says why, and the earlier review stays.
TEST_F(TakeOutcomes, AReviewSavedOntoAFullDiskSaysWhyAndTheEarlierReviewStays) {
  const fs::path take = reviewedCopy(
      "Full.brevn", 4, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  QWidget& window = launch();
  TakeReviewCard* shown = cardOf(take);
  ASSERT_NE(shown, nullptr);
  TakeReviewCard& card = *shown;
  ASSERT_TRUE(testing::waitUntil([&] { return card.delivery().has_value(); }, 60s)) << "no report of the take";
  EXPECT_EQ(card.reflection()->toPlainText(), "Rushed the fox line.") << "the saved review is shown";

  const std::string saved = readFile(take / TakeReview::kFileName);
  ASSERT_EQ(::mount("tmpfs", take.c_str(), "tmpfs", 0, "size=256k"), 0) << "no tmpfs could be mounted over the take";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{take};
  writeFileAtomically(take / TakeReview::kFileName, saved);
  {
    std::ofstream filler(take / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  card.setText(QString(20'000, 'n'));
  ASSERT_EQ(home().recorderPage()->idleStatus()->reviewCard(), &card) << "the take's card stays";
  ASSERT_TRUE(card.saveButton()->isEnabled());
  clickScrolledTo(*card.saveButton());
  const bool told = testing::waitUntil([&] { return card.problem().has_value(); }, 20s);
  shoot(window, "desktop-review-disk-full");
  EXPECT_TRUE(told) << "the failure is told";
  EXPECT_TRUE(card.problem().value_or("").starts_with("Couldn't save the review: ")) << card.problem().value_or("");
  EXPECT_EQ(readFile(take / TakeReview::kFileName), saved) << "the earlier review stays";
}

// A take in silence has no words: too short to coach, and Take 2 starts the next.
TEST_F(TakeOutcomes, ATakeWithoutWordsIsTooShortToCoachAndTakeTwoStartsTheNext) {
  const SpeechMicrophone microphone;  // it hears nothing
  QWidget& window = launch();
  auto& recorder = app().recorder();
  ASSERT_NO_FATAL_FAILURE(listenThrough(recorder));
  app().toggleRecording();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s))
      << recorder.errorMessage().value_or("");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.stats().elapsed > 2s; }, 20s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle() && recorder.lastRecording(); }, 60s));
  ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }, 20s));
  TakeReviewCard* card = home().recorderPage()->idleStatus()->reviewCard();
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return card->deliveryMissing(); }, 240s)) << "not called too short";
  testing::waitUntil([&] { return card->takeTwoButton()->isVisible(); }, 10s);
  testing::shownAtRest(window);
  EXPECT_TRUE(card->takeTwoButton()->isVisible());
  EXPECT_FALSE(card->reflection()->isVisible()) << "nothing to reflect on";
  shoot(window, "desktop-review-too-short");
  clickScrolledTo(*card->takeTwoButton());
  EXPECT_TRUE(testing::waitUntil([&] { return !recorder.phase().isIdle(); }, 10s)) << "Take 2 starts a take";
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().kind == Kind::recording; }, 30s));
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 60s));
}

}  // namespace
}  // namespace brevanto
