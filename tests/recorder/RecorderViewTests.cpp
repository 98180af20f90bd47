/*
 * Drives the recorder page, the home screen around it and their buttons as live widgets on a model
 * from the test fixture. Some tests click their way through a take, others set the recorder's
 * phase, saved take or messages by hand to hold one state still. Many expectations follow a change
 * with no wait between, so the widgets have to answer the model at once. Waits stand where a take
 * starts or ends, where a transition decides what is visible, and before pictures.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/PrivacyMenuItems.h"
#include "capture/QtTestSupport.h"
#include "design/BVButton.h"
#include "design/BVIconToggle.h"
#include "design/Mascot.h"
#include "home/HomeView.h"
#include "home/RecordControls.h"
#include "recorder/RecorderStatus.h"
#include "recorder/RecorderStatusViews.h"
#include "recorder/RecorderView.h"
#include "storage/LocationStore.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;

// Lets the page's transitions finish before a picture is taken.
void settle(std::chrono::milliseconds time = 600ms) {
  // The condition never holds, so this waits out the full time on purpose, and the result means
  // nothing.
  testing::waitUntil([] { return false; }, time);
}

// Gives each test its own model and, through show(), a page on it. Tests of the home screen build
// a HomeView themselves and leave page empty.
class RecorderPage : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    model = makeModel();
    // The tests start from a model whose sources are already known, so a take can begin without a
    // further wait.
    waitForSources(*model);
    model->setHasCompletedOnboarding(true);
    model->recorder().setCaptureMicrophone(false);
    // The countdown has to be on: the take test expects countdown(3) right after the click on the
    // record button.
    model->recorder().setCountdownEnabled(true);
  }
  // The page goes first because it was built on a reference to the model. A take that a test left
  // under way is stopped and given up to 10 seconds to become idle before the model is destroyed;
  // the save-to test ends that way, in the middle of a countdown.
  void TearDown() override {
    page.reset();
    if (model && !model->recorder().phase().isIdle()) {
      model->recorder().stop();
      testing::waitUntil([&] { return model->recorder().phase().isIdle(); }, 10s);
    }
    model.reset();
  }
  // Builds the page alone, without the home screen. Requests to open another scene are only noted
  // in opened, so a click on an editor or settings entry can be checked without a second window.
  RecorderView& show() {
    page = std::make_unique<RecorderView>(
        *model, [this](std::string_view scene, const std::optional<std::filesystem::path>& file) {
          opened.emplace_back(std::string(scene), file);
        });
    page->resize(900, 640);
    page->show();
    return *page;
  }
  // Texts of the visible labels under a widget.
  static QStringList texts(QWidget* root) {
    // The search goes through the whole tree, and isVisibleTo asks about visibility relative to
    // root. Labels on a hidden face of the status therefore drop out, which lets a test tell the
    // saved-take face from the one before a take.
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>())
      if (l->isVisibleTo(root) && !l->text().isEmpty()) out << l->text();
    return out;
  }

  // Declared before page, so that page is also destroyed first when the members go in reverse
  // order.
  std::unique_ptr<AppModel> model;
  std::unique_ptr<RecorderView> page;
  // Requests in the order they came, each with the file it names, if there is one.
  std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> opened;
};

// Follows one take through idle, countdown, recording, a pause, saving and back to idle. The page
// shows a different status for each stage, so each pointer is fetched again after a change of
// stage and the old one is no longer used.
TEST_F(RecorderPage, FollowsTheTakeFromIdleToSaving) {
  auto& recorder = model->recorder();
  auto& view = show();
  settle();
  ASSERT_NE(view.idleStatus(), nullptr);
  EXPECT_TRUE(view.helpButton()->isVisible());
  EXPECT_EQ(view.helpButton()->toolTip(), "How to use Brevanto");
  EXPECT_FALSE(view.backToChatButton()->isVisible()) << "not staged";
  model->setRecorderStaged(true);
  EXPECT_TRUE(view.backToChatButton()->isVisible());
  EXPECT_TRUE(texts(view.idleStatus()).contains("New recording"));
  // The figures in the middle vary, so the fixed ends are compared. The ending also shows that the
  // time left was known, since without it the line stops after the rate.
  EXPECT_TRUE(view.idleStatus()->dataRate().startsWith("≈ ")) << view.idleStatus()->dataRate().toStdString();
  EXPECT_TRUE(view.idleStatus()->dataRate().endsWith(" of space left"));
  testing::saveScreenshot(view, "recorder-page-idle");

  // The page's own record button starts the take's countdown.
  ASSERT_NE(view.recordButton(), nullptr);
  QTest::mouseClick(view.recordButton(), Qt::LeftButton);
  // Checked with no wait: the click itself must put the recorder into the countdown.
  ASSERT_EQ(recorder.phase(), Phase::countdown(3));
  EXPECT_EQ(view.recordButton()->text(), "Stop") << "the same button stops the take";
  auto* countdown = view.countdownStatus();
  ASSERT_NE(countdown, nullptr);
  EXPECT_EQ(countdown->remaining(), 3);
  EXPECT_EQ(countdown->accessibleName(), "Recording starts in 3. Activate to start now.");
  // Both corner buttons go when the take begins, although the recorder is still staged.
  EXPECT_FALSE(view.helpButton()->isVisible());
  EXPECT_FALSE(view.backToChatButton()->isVisible());
  // Shorter than a second, so that the picture can still show the 3.
  settle(500ms);
  testing::saveScreenshot(view, "recorder-page-countdown");
  // The seconds count down in the same status, without a swap.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::countdown(2); }, 3s));
  // Compares the pointers to show that the widget was kept; a new one would restart its transition
  // at each second.
  EXPECT_EQ(view.countdownStatus(), countdown);
  EXPECT_EQ(countdown->remaining(), 2);

  // A click on the countdown starts the take at once.
  QTest::mouseClick(countdown, Qt::LeftButton);
  // The take starts after the click returns, so this phase is waited for.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }, 3s));
  auto* recording = view.recordingStatus();
  ASSERT_NE(recording, nullptr);
  recorder.addMarker(std::nullopt);
  // The marker has to show at once, without waiting for the next figures from the recording.
  EXPECT_EQ(recording->row().markers, std::optional<std::string>("1 marker"));
  EXPECT_EQ(recording->row().state, "Recording");
  recorder.setWarning("Desk Camera stopped sending video.");
  EXPECT_TRUE(recording->warningLabel()->isVisible());
  // The label puts something of its own before the warning, so the end of its text is compared.
  EXPECT_TRUE(recording->warningLabel()->text().endsWith("Desk Camera stopped sending video."));
  settle();
  testing::saveScreenshot(view, "recorder-page-recording");

  // Pausing keeps the same status; it reads "Paused".
  model->togglePause();
  EXPECT_EQ(view.recordingStatus(), recording);
  EXPECT_EQ(recording->row().state, "Paused");
  EXPECT_TRUE(recording->row().paused);
  model->togglePause();
  EXPECT_EQ(recording->row().state, "Recording");

  recorder.stop();
  // stop() enters the saving phase before it returns; the rest of the save goes on while the test
  // waits.
  ASSERT_EQ(recorder.phase(), Phase::saving());
  EXPECT_FALSE(view.recordButton()->isEnabled()) << "nothing to do while saving";
  EXPECT_EQ(view.status()->findChild<QLabel*>("savingLabel")->text(), "Saving…");
  settle(300ms);
  // The save may be over by now, so the picture is taken only if it is not.
  // SavingScreenshotHeldInPlace writes the same picture name from a phase that cannot run away.
  if (recorder.phase() == Phase::saving()) testing::saveScreenshot(view, "recorder-page-saving");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }, 10s));
  ASSERT_NE(view.idleStatus(), nullptr) << "back to a fresh idle status";
  EXPECT_FALSE(view.idleStatus()->tooShort());
  EXPECT_TRUE(view.helpButton()->isVisible());
  EXPECT_EQ(view.recordButton()->text(), "Record");
  EXPECT_TRUE(view.recordButton()->isEnabled());
}

TEST_F(RecorderPage, SavingScreenshotHeldInPlace) {
  // The saving phase is short with the stand-in screen: held here for its picture.
  auto& recorder = model->recorder();
  auto& view = show();
  recorder.setPhase(Phase::saving());
  settle();
  EXPECT_EQ(view.status()->findChild<QLabel*>("savingLabel")->text(), "Saving…");
  EXPECT_FALSE(view.helpButton()->isVisible());
  testing::saveScreenshot(view, "recorder-page-saving");
  // No save is under way that would end this phase. Left in place, it would make TearDown call
  // stop() and wait for idle.
  recorder.setPhase(Phase::idle());
}

// Sets the phase by hand, so there is a countdown on screen but no task behind it to cut short.
// The click must then change nothing, neither starting a take nor leaving the countdown.
TEST_F(RecorderPage, ACountdownWithoutItsTaskIgnoresClicks) {
  auto& recorder = model->recorder();
  auto& view = show();
  recorder.setPhase(Phase::countdown(2));
  // Makes sure of the premise: with a task running, the click below would start the take.
  ASSERT_FALSE(recorder.hasCountdownTask());
  QTest::mouseClick(view.countdownStatus(), Qt::LeftButton);
  EXPECT_EQ(recorder.phase(), Phase::countdown(2));
  recorder.setPhase(Phase::idle());
}

// Puts a saved take on show without recording one. The phase stays idle throughout, so the same
// idle status changes its face and its pointer remains good to the end.
TEST_F(RecorderPage, TheSavedTakeAndItsActions) {
  auto& recorder = model->recorder();
  auto& view = show();
  const ProjectBundle take{dir / "Videos" / "Brevanto" / "Morning take.brevanto"};
  recorder.setLastRecording(take);
  recorder.setMovingTo("Archive Drive");
  auto* idle = view.idleStatus();
  ASSERT_TRUE(idle->showsSavedTake());
  const QStringList shown = texts(idle);
  // The title is the bundle's file name without its extension.
  EXPECT_TRUE(shown.contains("Morning take")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("Moving to Archive Drive…"));
  EXPECT_FALSE(shown.contains("New recording")) << "the before-take face is hidden";
  EXPECT_FALSE(idle->openInEditorButton()->isEnabled()) << "not while the take moves";
  EXPECT_EQ(idle->findChild<MascotView*>()->mascot(), Mascot::celebrating);
  settle();
  testing::saveScreenshot(view, "recorder-page-saved-moving");

  recorder.setMovingTo(std::nullopt);
  EXPECT_FALSE(texts(idle).contains("Moving to Archive Drive…"));
  ASSERT_TRUE(idle->openInEditorButton()->isEnabled());
  QTest::mouseClick(idle->openInEditorButton(), Qt::LeftButton);
  // One click makes one request, and the count also guards the index below.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "editor");
  EXPECT_EQ(opened[0].second, take.url);

  idle->setTooShort(true);
  // A take that was too short changes the mascot even while the saved take is still on show.
  EXPECT_EQ(idle->findChild<MascotView*>()->mascot(), Mascot::errors);
  settle();
  testing::saveScreenshot(view, "recorder-page-saved");

  recorder.setErrorMessage("Recording stopped: the display went away. What was recorded is saved.");
  // The notice appears beside the saved take: a recording can stop with an error and still leave
  // something saved.
  EXPECT_TRUE(idle->noticeLabel()->isVisible());
  EXPECT_EQ(idle->noticeLabel()->text(), "Recording stopped: the display went away. What was recorded is saved.");
  QTest::mouseClick(idle->newRecordingButton(), Qt::LeftButton);
  // New recording clears the take and the error together. With only the take gone, the old error
  // would stay on the page as a notice for the next one.
  EXPECT_EQ(recorder.lastRecording(), std::nullopt);
  EXPECT_EQ(recorder.errorMessage(), std::nullopt);
  EXPECT_FALSE(idle->showsSavedTake());
  EXPECT_FALSE(idle->noticeLabel()->isVisible());
}

TEST_F(RecorderPage, BackToChatUnstagesAndTheBarTakesItsPlace) {
  auto& view = show();
  model->setRecorderStaged(true);
  QTest::mouseClick(view.backToChatButton(), Qt::LeftButton);
  EXPECT_FALSE(model->recorderStaged());
  EXPECT_FALSE(view.backToChatButton()->isVisible());

  auto* bar = new QLabel("bar");
  view.setBar(bar);
  EXPECT_EQ(view.bar(), bar);
  // The accessor gives null once a bar is set, so code that uses recordButton() has to check it.
  EXPECT_EQ(view.recordButton(), nullptr) << "the bar's record button replaces the page's";
  // The label was made without a parent. Having one now means the view has taken it among its
  // widgets, and Qt deletes it along with them.
  EXPECT_EQ(bar->parentWidget() != nullptr, true);

  // A page taller than the window scrolls; the corner buttons stay put.
  view.resize(900, 260);
  settle(100ms);
  // There has to be something to scroll, or the unchanged button position below would prove
  // nothing.
  EXPECT_GT(view.scrollArea()->verticalScrollBar()->maximum(), 0);
  const QPoint help = view.helpButton()->pos();
  view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum());
  EXPECT_EQ(view.helpButton()->pos(), help);
  EXPECT_EQ(view.helpButton()->pos().y(), RecorderView::kCornerPadding);
}

// Holds a check open for as long as the test wants, to see the row before, during and after it.
TEST_F(RecorderPage, TheCheckRowShowsTheLastResult) {
  QPromise<PreRecordCheck>* pending = nullptr;
  // The check stops at co_await until the test finishes the promise through pending. The promise
  // lives in the coroutine, so pending is good only while that check is waiting, and each new
  // check points it at a new promise.
  PreRecordCheckRow row([&]() -> QCoro::Task<PreRecordCheck> {
    auto promise = std::make_shared<QPromise<PreRecordCheck>>();
    pending = promise.get();
    promise->start();
    auto future = promise->future();
    const PreRecordCheck result = co_await future;
    (void)promise;
    co_return result;
  });
  row.show();
  EXPECT_EQ(row.button()->text(), "Check camera and mic");
  EXPECT_TRUE(row.resultLines().isEmpty());

  QTest::mouseClick(row.button(), Qt::LeftButton);
  // The click has to run the check up to its co_await before returning: pending is used a few
  // lines below without a wait.
  EXPECT_TRUE(row.checking());
  EXPECT_FALSE(row.button()->isEnabled());
  EXPECT_EQ(row.button()->text(), "Listening… say something");
  // A result without issues gives the one line of praise.
  pending->addResult(PreRecordCheck{});
  pending->finish();
  // The coroutine goes on from the event loop, not from inside finish(), so the end is waited for.
  ASSERT_TRUE(testing::waitUntil([&] { return !row.checking(); }, 2s));
  EXPECT_EQ(row.resultLines(), QStringList{"Looks and sounds good."});

  // A new check hides the old result at once; the new one shows when it ends.
  QTest::mouseClick(row.button(), Qt::LeftButton);
  EXPECT_TRUE(row.resultLines().isEmpty());
  using Issue = PreRecordCheck::Issue;
  // pending already belongs to the second check here. Its two issues give one line each, in the
  // order they are listed.
  pending->addResult(PreRecordCheck{{Issue::quietMic, Issue::backlit}});
  pending->finish();
  ASSERT_TRUE(testing::waitUntil([&] { return !row.checking(); }, 2s));
  EXPECT_EQ(row.resultLines(), (QStringList{QString::fromUtf8(PreRecordCheck::message(Issue::quietMic).data()),
                                            QString::fromUtf8(PreRecordCheck::message(Issue::backlit).data())}));
}

TEST_F(RecorderPage, TheHomeScreenShowsItInPlaceOfTheChat) {
  HomeView home(*model);
  home.resize(900, 640);
  home.show();
  EXPECT_TRUE(home.chat()->isVisible());
  EXPECT_FALSE(home.recorderPage()->isVisible());
  model->setRecorderStaged(true);
  // The page is visible as soon as the recorder is staged, but the chat is checked after settle()
  // because it stays until the transition ends.
  EXPECT_TRUE(home.recorderPage()->isVisible());
  settle();
  EXPECT_FALSE(home.chat()->isVisible()) << "the chat leaves once the page is in";
  // Geometry is told in the parent's coordinates, so a page that fills the stage matches the
  // stage's own rect.
  EXPECT_EQ(home.recorderPage()->geometry(), home.stage()->rect()) << "it fills the detail area";
  EXPECT_FALSE(home.recordControls()->isVisibleTo(&home)) << "no record controls over the recorder";
  testing::saveScreenshot(home, "home-recorder-page");

  // Unstaged with a take on show, the page stays; without it, the chat returns.
  model->recorder().setLastRecording(ProjectBundle{dir / "Take.brevanto"});
  model->setRecorderStaged(false);
  settle(100ms);
  EXPECT_TRUE(home.recorderPage()->isVisible());
  // With nothing staged, the take was the last reason to show the page, so clearing it brings the
  // chat back.
  model->recorder().setLastRecording(std::nullopt);
  settle();
  EXPECT_TRUE(home.chat()->isVisible());
  EXPECT_FALSE(home.recorderPage()->isVisible());
}

TEST_F(RecorderPage, ATakeThatCannotStartIsToldOnTheHomeScreenUntilThePersonGoesBack) {
  HomeView home(*model);
  home.resize(900, 640);
  home.show();
  // Makes the stream refuse to start, so the take fails with an error message instead of
  // recording.
  stream->failStart = true;
  model->toggleRecording();  // from the chat, as the global shortcut does
  // The limit leaves room for the countdown, which is on and runs before the stream is started.
  ASSERT_TRUE(testing::waitUntil([&] { return model->recorder().errorMessage().has_value(); }, 10s));
  // Waited for separately, since the message may be set before the recorder is idle again.
  ASSERT_TRUE(testing::waitUntil([&] { return model->recorder().phase().isIdle(); }, 10s));
  settle();
  RecorderView& shown = *home.recorderPage();
  EXPECT_TRUE(shown.isVisible()) << "the failure stays on screen";
  EXPECT_FALSE(home.chat()->isVisible());
  ASSERT_NE(shown.idleStatus(), nullptr);
  EXPECT_TRUE(shown.idleStatus()->noticeLabel()->isVisible());
  EXPECT_EQ(shown.idleStatus()->noticeLabel()->text().toStdString(), *model->recorder().errorMessage());
  ASSERT_TRUE(shown.backToChatButton()->isVisible()) << "with a way back, though nothing staged it";
  testing::saveScreenshot(home, "home-take-failed");

  QTest::mouseClick(shown.backToChatButton(), Qt::LeftButton);
  settle();
  // Going back has to clear the error too: nothing staged the page, and the error alone was
  // keeping it on screen.
  EXPECT_EQ(model->recorder().errorMessage(), std::nullopt);
  EXPECT_TRUE(home.chat()->isVisible());
  EXPECT_FALSE(shown.isVisible());
}

TEST_F(RecorderPage, NewRecordingAfterATakeKeepsTheRecorderReadyForTheNext) {
  HomeView home(*model);
  home.resize(900, 640);
  home.show();
  auto& recorder = model->recorder();
  recorder.setLastRecording(ProjectBundle{dir / "Take.brevn"});
  // Shown as a notice because a saved take is on show and there is no error to outrank it.
  recorder.setWarning("The camera recording failed and was left out; everything else was saved.");
  settle();
  RecorderView& shown = *home.recorderPage();
  ASSERT_NE(shown.idleStatus(), nullptr);
  ASSERT_TRUE(shown.idleStatus()->showsSavedTake());
  EXPECT_EQ(shown.idleStatus()->noticeLabel()->text(),
            "The camera recording failed and was left out; everything else was saved.")
      << "what the saved take left out is told under it";
  testing::saveScreenshot(home, "home-take-saved-without-camera");

  QTest::mouseClick(shown.idleStatus()->newRecordingButton(), Qt::LeftButton);
  settle();
  // The click also stages the recorder. Clearing the take alone would leave no reason to show the
  // page, and the person would land in the chat.
  EXPECT_TRUE(model->recorderStaged());
  EXPECT_TRUE(shown.isVisible()) << "not back to the chat";
  EXPECT_FALSE(home.chat()->isVisible());
  EXPECT_FALSE(shown.idleStatus()->showsSavedTake()) << "the before-take face, ready for the next";
  EXPECT_FALSE(shown.idleStatus()->noticeLabel()->isVisible()) << "the last take's warning went with it";
}

// Covers the form of privacyButtonFace that reads its three values and the summary from the
// settings, where the other takes them as arguments.
TEST_F(RecorderPage, PrivacyButtonFollowsItsThreeSettings) {
  PrivacyMenuItems::registerDefaults(*settings);
  // This is on for the whole test, so the first face also shows that it does not light the button.
  settings->set(PrivacyMenuItems::kOnScreenKey, true);
  auto face = privacyButtonFace(*settings, Phase::idle());
  EXPECT_FALSE(face.active) << "the on-screen cover plays no part";
  EXPECT_EQ(face.symbol, "eye.slash");
  EXPECT_EQ(face.tooltip, "Hide desktop icons, notifications, or everything but the apps you pick");
  settings->set(PrivacyMenuItems::kIconsKey, true);
  face = privacyButtonFace(*settings, Phase::idle());
  EXPECT_TRUE(face.active);
  EXPECT_EQ(face.tooltip, "Hiding from the recording: " + PrivacyMenuItems::summary(*settings));
  EXPECT_FALSE(privacyButtonFace(*settings, Phase::paused()).enabled);
}

// The privacy button of the staged page shows what its menu chose: clicked, its
// menu offers the privacy toggles, and once one is on the button is lit with the
// "eye.slash.fill" symbol and says what recordings hide.
TEST_F(RecorderPage, ThePrivacyButtonShowsWhatItsMenuChose) {
  // Registered on the model's settings, which are the ones the menu changes and this test reads
  // back.
  PrivacyMenuItems::registerDefaults(model->settings());
  HomeView home(*model);
  home.resize(1000, 680);
  home.show();
  model->setRecorderStaged(true);
  settle();
  auto* button = home.findChild<BVIconToggle*>(QStringLiteral("privacy"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->symbol(), "eye.slash");
  EXPECT_FALSE(button->isOn());
  EXPECT_EQ(button->toolTip().toStdString(), RecorderText::kPrivacyIdleTip);
  EXPECT_TRUE(button->isEnabled());

  // The menu runs its own loop: the choice is made from inside it.
  QStringList offered;
  // Set up before the click, because the click does not return while the menu is open. The delay
  // gives the menu time to appear. Without an active menu nothing is collected, and the check of
  // offered below fails.
  QTimer::singleShot(300ms, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    // The texts are collected before anything is triggered, so they show the menu as it was
    // opened.
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) offered << a->text();
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8(PrivacyMenuItems::kIconsTitle.data())) a->trigger();
    // Ends the menu's loop, which lets the mouse click below return.
    menu->close();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(offered.contains(QString::fromUtf8(PrivacyMenuItems::kIconsTitle.data())))
      << offered.join(", ").toStdString();
  EXPECT_TRUE(model->settings().boolean(PrivacyMenuItems::kIconsKey, false));
  // The button has to follow the setting by itself; nothing here asks it to refresh.
  EXPECT_EQ(button->symbol(), "eye.slash.fill");
  EXPECT_TRUE(button->isOn());
  EXPECT_EQ(button->toolTip().toStdString(),
            std::string(RecorderText::kPrivacyActivePrefix) + PrivacyMenuItems::summary(model->settings()));
  testing::saveScreenshot(home, "recorder-page-privacy-on");

  model->recorder().setPhase(Phase::countdown(3));
  EXPECT_FALSE(button->isEnabled()) << "chosen between takes only";
  // The countdown was set by hand, so the phase is put back before TearDown sees it and tries to
  // stop a take.
  model->recorder().setPhase(Phase::idle());
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST_F(RecorderPage, TheSaveToMenuChoosesAddsAndWaitsDuringATake) {
  auto& view = show();
  model->setRecorderStaged(true);
  IdleStatus* idle = view.idleStatus();
  ASSERT_NE(idle, nullptr);
  QToolButton* button = idle->saveToMenu();
  ASSERT_NE(button, nullptr);
  LocationStore& store = model->storage();
  // Kept to tell later that the first menu entry leads back to this location.
  const Uuid builtIn = store.defaultLocationID();
  EXPECT_TRUE(button->text().startsWith(QString::fromStdString(store.defaultLocation().name)));

  // Added from this menu, a folder becomes the default.
  std::filesystem::create_directories(dir / "shoot");
  // Adds the folder directly, without a file dialog. The location takes its name from the last
  // part of the path.
  idle->addSaveFolder(QString::fromStdString((dir / "shoot").string()));
  ASSERT_EQ(store.locations().size(), 2u);
  EXPECT_EQ(store.defaultLocationID(), store.locations().back().id);
  EXPECT_TRUE(button->text().startsWith(QStringLiteral("shoot")));

  QMenu menu;
  // Fills a menu that is never opened, so the entries can be triggered without a popup loop.
  idle->fillSaveToMenu(menu);
  const auto actions = menu.actions();
  // Guards the fixed indexes below: 0 is the built-in location, 1 the added folder, 3 adds a
  // location and 4 opens the settings.
  ASSERT_GE(actions.size(), 5);
  EXPECT_FALSE(actions[0]->isChecked());
  EXPECT_TRUE(actions[1]->isChecked());
  actions[1]->trigger();  // turning the checked one off leaves it
  // Triggering a checked entry unchecks it, but there has to be a default location, so the store
  // keeps the one it had.
  EXPECT_EQ(store.defaultLocationID(), store.locations().back().id);
  actions[0]->trigger();
  EXPECT_EQ(store.defaultLocationID(), builtIn);
  EXPECT_EQ(actions[3]->text(), QStringLiteral("Add Location\u2026"));
  actions[4]->trigger();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().first, "settings");
  settle();
  testing::saveScreenshot(view, "recorder-page-save-to");

  // With the countdown on, the take is still counting down when the button is checked. TearDown
  // then stops it.
  model->recorder().setCountdownEnabled(true);
  model->toggleRecording();
  EXPECT_FALSE(button->isEnabled()) << "no other place once a take is under way";
}

}  // namespace
}  // namespace brevanto
