// The voiceover page of the generate sheet on the offscreen platform: screenshots of
// each state (a missing key, ready, polishing, making with its progress, failed, a
// made voiceover with its lines and times), Escape cancelling a make and leaving
// otherwise, the options' summary and seed field, the result panel's lines, times and
// buttons, the voice gallery's cards and messages and the script assist bar's note.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/GalleryChip.h"
#include "editor/GenerateSheet.h"
#include "editor/VoiceoverCards.h"
#include "editor/VoiceoverParts.h"
#include "editor/VoiceoverView.h"
#include "foundation/Files.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"
#include "voice/SongWriter.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls every 5 ms for up to 2000 rounds, about ten seconds, and then returns even if the
// condition never held, so a stuck test ends instead of hanging. A caller that must know which
// happened has to check again. The condition is tested before the first sleep, so one that already
// holds costs no wait.
QCoro::Task<> until(std::function<bool()> done) {
  for (int i = 0; i < 2000 && !done(); ++i) co_await QCoro::sleepFor(5ms);
}

// The page's picture once its layouts have settled.
void shot(QWidget& widget, const std::string& name) {
  // Handling a layout request can post further events, so one pass may leave the widget half
  // arranged.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  testing::saveScreenshot(widget, name);
}

const std::string kThreeLines = "Meet Brevanto.\nRecord once.\nGet every version you need.";

// Builds a result without writing any audio; the path is only carried along. Lines last 1800 ms
// and start 2400 ms apart, the first at 300 ms, which leaves 600 ms between them.
VoiceoverResult resultWith(std::size_t lines, const fs::path& audio) {
  VoiceoverResult r;
  r.audio = audio;
  r.engine = VoiceoverEngine::mac;
  r.language = "en-US";
  double at = 300;
  for (std::size_t i = 0; i < lines; ++i) {
    r.timing.lines.push_back({int(i), "Line number " + std::to_string(i + 1) + " of the voiceover.", at, at + 1800});
    at += 2400;
  }
  // For three lines this is 300 + 3 * 2400 + 200 = 7700 ms, which the result panel is expected to
  // sum up as "8 s". Changing the spacing above changes that text.
  r.timing.totalMs = at + 200;
  return r;
}

struct Page {
  Page() {
    testing::ensureOffscreenApplication();
    // An ini file in the scratch folder keeps the test from reading or changing the settings of
    // whoever runs it.
    settings = std::make_unique<Settings>(std::make_unique<QSettings>(
        QString::fromStdString((folder.path() / "settings.ini").string()), QSettings::IniFormat));
    ComfyFlow::Input voice;
    voice.key = "voice";
    voice.options = std::vector<std::string>{"Narrator"};
    // One voice input is enough for the open engine to have a flow; a test resets flow to take it
    // away again.
    flow.emplace().inputs.push_back(voice);
  }
  // The keys decide where a model starts: with the first one true the tests expect the open
  // engine, and with the second one true the ElevenLabs gallery is loading instead of asking for a
  // key.
  std::shared_ptr<VoiceoverModel> model(VoiceoverKeys keys = {}) {
    VoiceoverModel::Environment e;
    // Reads the member at each call, so a test can change flow after the model exists.
    e.openFlow = [this] { return flow; };
    e.pod = [] { return std::nullopt; };
    e.secureCloud = [] { return true; };
    e.job = [] { return std::nullopt; };
    // Does nothing, so cancelling reaches the make below only through its stop token.
    e.cancelJob = [](std::chrono::milliseconds) {};
    // The coroutine's parameters live in its frame, but the captured this stays in the function
    // object. The model that owns the environment must therefore live until a suspended make has
    // ended.
    e.make = [this](VoiceoverRequest request, std::function<void(const std::string&)> stage,
                    std::stop_token stop) -> QCoro::Task<VoiceoverResult> {
      // Counted before the first suspension, so a test can read the number right after starting a
      // make, without running the event loop.
      ++makes;
      stage("Line 2 of 3");
      // Holds the make until a test sets release or the model asks it to stop, which lets the
      // tests look at the page in the middle of a make.
      co_await until([&] { return release || stop.stop_requested(); });
      // Checked before failure, so a cancelled make ends as cancelled even when a failure has been
      // set.
      if (stop.stop_requested()) throw VoiceoverError::cancelled();
      if (failure) throw Error(*failure);
      // Three lines whatever the script holds; only the script itself is taken from the request.
      VoiceoverResult r = resultWith(3, folder.path() / "voiceover.m4a");
      r.script = request.script;
      co_return r;
    };
    e.settings = settings.get();
    auto m = VoiceoverModel::create(std::move(e), std::nullopt, keys);
    // Replaces the computer's own voice list, so the cards don't depend on the machine. Languages
    // other than en-US get no voices, which the gallery test uses for its Tamil message.
    m->macVoices = [this](const VoiceLanguage& l) {
      return l.code == "en-US" ? macVoices : std::vector<VoiceChoice>{};
    };
    return m;
  }
  // The host gets no makeFilm, which is why the result panel of these views has no film button.
  // The view is shown at once because isVisible() is false for any child of a hidden window.
  std::unique_ptr<VoiceoverView> view(std::shared_ptr<VoiceoverModel> m) {
    VoiceoverView::Host host;
    host.back = [this] { ++backs; };
    host.addToTimeline = [this](VoiceoverResult r) -> QCoro::Task<bool> {
      added.push_back(r.audio);
      co_return true;
    };
    host.reveal = [this](const fs::path& f) { revealed.push_back(f); };
    auto v = std::make_unique<VoiceoverView>(std::move(m), std::move(host));
    v->show();
    return v;
  }
  // Declared before settings, so it is destroyed after them and the ini file's folder still exists
  // when QSettings writes its last changes.
  testing::ScratchFolder folder;
  std::unique_ptr<Settings> settings;
  std::optional<ComfyFlow> flow;
  std::vector<VoiceChoice> macVoices = {
      {"en-us", "English (America)", "Standard \u00B7 English (United States)", false},
      {"en-gb", "English (Great Britain)", "Standard \u00B7 English (United Kingdom)", false}};
  int makes = 0, backs = 0;
  // While false, a make stays at its wait; it is not reset after use, so later makes run straight
  // through.
  bool release = false;
  // Read only once a make is released, so it can be set while one is already running.
  std::optional<std::string> failure;
  std::vector<fs::path> added, revealed;
};

// One page and one model pass through the states in order, and each step builds on what the last
// one left: the voice chosen for the ready state, for example, still decides the text of the
// result panel.
TEST(VoiceoverView, EachStateOfThePage) {
  Page page;
  // Needs a key: ElevenLabs without one, and a polish without a language model.
  auto m = page.model();
  auto v = page.view(m);
  m->setScript(kThreeLines);
  m->setEngine(VoiceoverEngine::elevenLabs);
  m->polisher = [](std::string, std::string, std::string,
                   std::optional<std::string>) -> QCoro::Task<ScriptPolisher::Polished> {
    throw SongWriter::WriterError::noModel();
    // Never reached, but the co_return makes the lambda a coroutine. The error is then stored in
    // the task and thrown where it is awaited, not at the call itself.
    co_return ScriptPolisher::Polished{};
  };
  m->polish();
  // Runs the event loop briefly so that the failed polish can reach the assist bar.
  QTest::qWait(20);
  EXPECT_EQ(v->footerAction()->text(), "Add your ElevenLabs key");
  EXPECT_TRUE(v->assistBar()->settingsLink()->isVisible()) << "the polish offers the settings";
  EXPECT_EQ(v->gallery()->message()->text(), VoiceGallery::kNoElevenLabsKey);
  shot(*v, "voiceover-needs-key");

  // Ready: three lines on this computer's voice.
  m->setEngine(VoiceoverEngine::mac);
  // The second entry of page.macVoices, hence the second card is expected to be selected below.
  m->choose("en-gb");
  EXPECT_EQ(v->footerAction()->text(), "Make voiceover");
  EXPECT_TRUE(v->footerAction()->isEnabled());
  // The first part is taken from the model, so only the engine and price wording is fixed here.
  EXPECT_EQ(v->footerStatus()->text().toStdString(),
            *m->scriptSummary() + " \u00B7 On this computer \u00B7 Free \u00B7 instant");
  EXPECT_EQ(v->summaryLabel()->text().toStdString(), *m->scriptSummary());
  ASSERT_EQ(v->gallery()->cards().size(), 2u);
  EXPECT_TRUE(v->gallery()->cards()[1]->isSelected());
  EXPECT_FALSE(v->gallery()->cards()[0]->isSelected());
  int selected = 0;
  // isSelected() adds 0 or 1, so the sum catches both no selection and a double one.
  for (auto* card : v->engineCards()->cards()) selected += card->isSelected();
  EXPECT_EQ(selected, 1) << "exactly one engine card is selected";
  EXPECT_FALSE(v->briefChips()->isVisible()) << "the example briefs show only for an empty script";
  shot(*v, "voiceover-ready");

  // Polishing: the field can't be edited and the bar says so.
  bool answer = false;
  m->polisher = [&](std::string, std::string, std::string,
                    std::optional<std::string>) -> QCoro::Task<ScriptPolisher::Polished> {
    // Holds the polish open until the test sets answer, so the busy state can be checked and
    // pictured.
    co_await until([&] { return answer; });
    co_return ScriptPolisher::Polished{"Meet Brevanto.\n\nRecord *once*.\nGet every version.", "Tighter lines."};
  };
  m->polish();
  // No events are processed since polish(), so the field has to be locked in the same call.
  EXPECT_FALSE(v->scriptField()->isEnabled());
  EXPECT_TRUE(v->assistBar()->polishingLabel()->isVisible());
  shot(*v, "voiceover-polishing");
  answer = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->polishState() == VoiceoverModel::Polish::idle(); }, 5000));
  EXPECT_EQ(v->polishNoteLabel()->text(), "Tighter lines.");
  // Compared with the model's script and not with the polisher's raw text, since the point is that
  // field and model agree.
  EXPECT_EQ(v->scriptField()->toPlainText().toStdString(), m->script());
  EXPECT_TRUE(v->assistBar()->rewriteOpenChip()->isVisible()) << "after a polish the bar offers a rewrite";

  // Making, with its progress.
  QTest::mouseClick(v->footerAction(), Qt::LeftButton);
  EXPECT_EQ(page.makes, 1);
  // The make is suspended at its wait by now, and its stage text has already arrived in the
  // footer.
  EXPECT_EQ(v->footerStatus()->text(), "Line 2 of 3");
  EXPECT_EQ(v->footerAction()->text(), "Cancel");
  QTest::mouseClick(v->footerAction(), Qt::LeftButton);  // cancels
  // The stop is only noticed at the next poll of until(), which needs the event loop to run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isMaking(); }, 5000));
  EXPECT_FALSE(m->error()) << "a cancelled make says nothing";
  m->make();
  // The first make is still held because release is false, so the count goes from 1 to 2 and not
  // to 3.
  m->make();
  EXPECT_EQ(page.makes, 2) << "a second make while one runs is ignored";
  shot(*v, "voiceover-making");

  // Failed.
  page.failure = "Line 2 came back without sound.";
  // Lets go of the make still held from the step above. The failure is already set and no events
  // ran in between, so the make throws it.
  page.release = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isMaking(); }, 5000));
  EXPECT_EQ(v->footerStatus()->text(), "Line 2 came back without sound.");
  EXPECT_EQ(v->footerAction()->text(), "Make voiceover");
  shot(*v, "voiceover-failed");

  // A made voiceover, with its lines and times, placed and shown.
  page.failure.reset();
  m->make();
  // A failed make also stops making, so the result is asked for as well.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isMaking() && m->result(); }, 5000));
  ASSERT_TRUE(v->resultPanel());
  // 7700 ms rounds to 8 s, the mac engine reads as this computer and en-US as English.
  EXPECT_EQ(v->resultPanel()->summaryLabel()->text(), "8 s \u00B7 On this computer \u00B7 English");
  EXPECT_EQ(v->resultPanel()->lineLabels().size(), 3u);
  QTest::mouseClick(v->resultPanel()->addButton(), Qt::LeftButton);
  // Adding is a coroutine of the host, and the note appears only after its answer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->note() == std::optional<std::string>(VoiceoverView::kAdded); }, 5000));
  EXPECT_EQ(page.added, std::vector<fs::path>{page.folder.path() / "voiceover.m4a"});
  EXPECT_TRUE(v->resultPanel()->noteLabel()->isVisible());
  EXPECT_EQ(v->resultPanel()->noteLabel()->text(), VoiceoverView::kAdded);
  QTest::mouseClick(v->resultPanel()->revealButton(), Qt::LeftButton);
  EXPECT_EQ(page.revealed, page.added);
  EXPECT_EQ(v->resultPanel()->revealButton()->text(), "Show in File Manager");
  EXPECT_FALSE(v->resultPanel()->filmButton()) << "no film maker given, no button";
  shot(*v, "voiceover-result");
}

TEST(VoiceoverView, TheFilmButtonLeavesItsNote) {
  Page page;
  auto m = page.model();
  VoiceoverView::Host host;
  bool made = false;
  // Answers false where Page's host answers true, to reach the note for a voiceover that wasn't
  // placed.
  host.addToTimeline = [](VoiceoverResult) -> QCoro::Task<bool> { co_return false; };
  host.makeFilm = [&](VoiceoverResult) -> QCoro::Task<bool> {
    made = true;
    co_return true;
  };
  m->setScript(kThreeLines);
  // Set before the make, which then finishes without being held.
  page.release = true;
  m->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->result().has_value(); }, 5000));
  // Built only after the result exists, so the view must take its panel from the model's present
  // state and not from a later change.
  VoiceoverView v(m, host);
  v.show();
  ASSERT_TRUE(v.resultPanel() && v.resultPanel()->filmButton());
  EXPECT_EQ(v.resultPanel()->filmButton()->kind(), BVButtonStyle::Kind::secondary) << "beside Add to timeline";
  QTest::mouseClick(v.resultPanel()->filmButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->note() == std::optional<std::string>(VoiceoverView::kFilmMade); }, 5000));
  EXPECT_TRUE(made);
  QTest::mouseClick(v.resultPanel()->addButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->note() == std::optional<std::string>(VoiceoverView::kNotAdded); }, 5000));
}

TEST(VoiceoverView, CtrlReturnMakesAndEscapeCancelsAMakeAndLeavesOtherwise) {
  Page page;
  auto m = page.model();
  auto v = page.view(m);
  v->activateWindow();
  // Shortcuts reach only the active window, so without this the key presses below could go
  // unheard.
  ASSERT_TRUE(QTest::qWaitForWindowActive(v.get()));
  v->scriptField()->setFocus();
  QTest::keyClick(v->scriptField(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(page.makes, 0) << "Ctrl+Return does nothing while the make button is disabled";
  // The script is the only thing that changes between the two presses, so it is what enables the
  // shortcut.
  m->setScript(kThreeLines);
  QTest::keyClick(v->scriptField(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(page.makes, 1) << "Ctrl+Return makes it";
  ASSERT_TRUE(m->isMaking());
  QTest::keyClick(v.get(), Qt::Key_Escape);
  EXPECT_EQ(page.backs, 0) << "the page stays while a make is stopped";
  // A second Escape sent before the make has really ended would meet a running make again and not
  // leave the page.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isMaking(); }, 5000));
  QTest::keyClick(v.get(), Qt::Key_Escape);
  EXPECT_EQ(page.backs, 1);
}

TEST(VoiceoverView, TheOptionsSummaryAndTheSeedField) {
  Page page;
  auto m = page.model({true, false, false});
  auto v = page.view(m);
  EXPECT_EQ(m->engine(), VoiceoverEngine::open);
  EXPECT_EQ(v->optionsSummary(), "My voice \u00B7 Seed");
  EXPECT_TRUE(v->optionsButton()->text().endsWith("My voice \u00B7 Seed"));
  EXPECT_FALSE(v->optionsGroup()->isVisible()) << "closed when the page opens";
  m->setEngine(VoiceoverEngine::mac);
  EXPECT_EQ(v->optionsSummary(), "Seed");
  EXPECT_EQ(v->optionsButton()->accessibleName(), "Show options");
  QTest::mouseClick(v->optionsButton(), Qt::LeftButton);
  EXPECT_TRUE(v->optionsGroup()->isVisible());
  EXPECT_EQ(v->optionsButton()->accessibleName(), "Hide options");
  // Checked while the group is open; in a closed group the row would be invisible for any engine.
  EXPECT_FALSE(v->myVoiceRow()->isVisible()) << "the own voice is the open engine's";
  m->setEngine(VoiceoverEngine::open);
  EXPECT_TRUE(v->myVoiceRow()->isVisible());

  // The seed: whole numbers of the locale only.
  EXPECT_EQ(v->seedField()->text(), "7");
  ASSERT_TRUE(v->seedField()->validator());
  v->seedField()->setFocus();
  v->seedField()->selectAll();
  // Typed key by key, because setText() would bypass the validator. The selection makes the first
  // digit replace the old seed.
  QTest::keyClicks(v->seedField(), "42");
  EXPECT_EQ(m->seed(), 42);
  v->seedField()->selectAll();
  // A refused letter must also leave the selected text in place, so "42" is neither replaced nor
  // erased.
  QTest::keyClicks(v->seedField(), "abc");
  EXPECT_EQ(m->seed(), 42) << "text that isn't a whole number leaves the seed";
  EXPECT_EQ(v->seedField()->text(), "42") << "the validator refuses letters";
  v->seedField()->selectAll();
  QTest::keyClicks(v->seedField(), "5000000000");
  // Above 4,294,967,295, the largest unsigned 32-bit number, so a narrower type anywhere on the
  // way would show.
  EXPECT_EQ(m->seed(), 5'000'000'000) << "a seed past 32 bits is a whole number too";
  QTest::keyClick(v->seedField(), Qt::Key_Return);
  // Finishing the edit rewrites the number in the locale's form, perhaps with group separators, so
  // the expected text comes from QLocale too.
  EXPECT_EQ(v->seedField()->text(), QLocale().toString(5'000'000'000LL)) << "and it finishes editing";

  // The own voice: the switch shows the slot and the consent box, and blocks until both.
  m->setScript(kThreeLines);
  v->myVoiceSwitch()->click();
  EXPECT_TRUE(m->useMyVoice());
  EXPECT_TRUE(v->recordingSlot()->isVisible());
  EXPECT_EQ(v->recordingSlot()->text(), "Drop 10\u201330 s of you talking");
  // The button names the first thing still missing: the recording, and once that is set, the
  // consent.
  EXPECT_EQ(v->footerAction()->text(), "Add your recording");
  m->setMyVoice(page.folder.path() / "me.wav");
  EXPECT_EQ(v->footerAction()->text(), "Confirm it's your voice");
  EXPECT_FALSE(v->footerAction()->isEnabled());
  EXPECT_EQ(v->footerAction()->toolTip(), VoiceoverView::kBlockedHelp);
  v->myVoiceSwitch()->click();
  EXPECT_FALSE(v->recordingSlot()->isVisible());
  EXPECT_TRUE(m->myVoice()) << "switching off keeps the recording";
  v->myVoiceSwitch()->click();  // on again, to be seen
  // The scroll bar's maximum follows the layout, so the reopened rows must be laid out before
  // scrolling to the end for the picture.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  auto* scroll = v->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  shot(*v, "voiceover-options");
}

TEST(VoiceoverView, TheResultPanelsLinesTimesAndButtons) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const fs::path audio = folder.path() / "voiceover.m4a";
  struct Case {
    std::size_t lines;
    std::size_t shown;
    std::string remainder;
  };
  // Eight lines is the most the panel lists: 8 fit exactly, while 9 show 8 and count 1 as left
  // over. With nothing left over there is no remainder label, so the pointer is checked first.
  for (const Case& c : {Case{8, 8, ""}, Case{9, 8, "+ 1 more lines"}, Case{2, 2, ""}}) {
    SCOPED_TRACE(c.lines);
    // With empty actions the add and film buttons are absent, but the reveal button is still
    // there.
    VoiceoverResultPanel panel(resultWith(c.lines, audio), {});
    EXPECT_EQ(panel.lineLabels().size(), c.shown);
    EXPECT_EQ(panel.remainderLabel() ? panel.remainderLabel()->text().toStdString() : "", c.remainder);
    EXPECT_FALSE(panel.addButton());
    EXPECT_FALSE(panel.filmButton());
    ASSERT_TRUE(panel.revealButton());
  }
  struct Time {
    double ms;
    std::string text;
  };
  // Start times cut off the fraction, so 59,999 ms is 0:59 and not 1:00, and minutes run past 59
  // instead of turning into hours.
  for (const Time& t : {Time{75'300, "1:15"}, Time{59'999, "0:59"}, Time{3'600'000, "60:00"}, Time{0, "0:00"}})
    EXPECT_EQ(VoiceoverResultPanel::startTime(t.ms), t.text);
  VoiceoverResult r = resultWith(1, audio);
  // Unlike start times, the summary rounds to the nearest second: 499 ms gives 0 s, 12,400 ms
  // gives 12 s. The unknown language code falls back to English.
  r.timing.totalMs = 499;
  r.language = "xx-YY";
  r.engine = VoiceoverEngine::sarvam;
  EXPECT_EQ(VoiceoverResultPanel::summary(r), "0 s \u00B7 Sarvam \u00B7 English");
  r.timing.totalMs = 12'400;
  r.language = "hi-IN";
  EXPECT_EQ(VoiceoverResultPanel::summary(r), "12 s \u00B7 Sarvam \u00B7 Hindi");
  VoiceoverResultPanel::Actions filmOnly;
  filmOnly.makeFilm = [] {};
  VoiceoverResultPanel film(r, filmOnly);
  ASSERT_TRUE(film.filmButton());
  EXPECT_EQ(film.filmButton()->kind(), BVButtonStyle::Kind::primary) << "alone, the film takes the primary kind";
}

TEST(VoiceoverView, TheGalleryShowsTwelveCardsOrSaysWhyNone) {
  Page page;
  page.macVoices.clear();
  // Thirteen voices, one more than the gallery shows. They are set before the gallery is built.
  for (int i = 0; i < 13; ++i)
    page.macVoices.push_back({"v" + std::to_string(i), "Voice " + std::to_string(i), "A sample", false});
  auto m = page.model({false, true, false});
  VoiceGallery gallery(m);
  EXPECT_EQ(gallery.cards().size(), 12u);
  // As many columns as the width holds, at most three.
  for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{1000, 3}, {600, 3}, {500, 2}, {300, 1}}) {
    gallery.resize(width, 900);
    gallery.show();
    // Lets the new width reach the layout before card positions are read.
    QCoreApplication::processEvents();
    SCOPED_TRACE(width);
    EXPECT_EQ(gallery.columns(), columns);
    const auto& cards = gallery.cards();
    EXPECT_EQ(cards[std::size_t(columns) - 1]->y(), cards[0]->y()) << "the first row holds them";
    // With two columns, for example, cards 0 and 1 share a row and card 2 starts the next. Twelve
    // cards keep both indexes in range.
    EXPECT_GT(cards[std::size_t(columns)]->y(), cards[0]->y()) << "the next card starts a row";
    // At a width of 1000 the limit is kWidth, at narrow widths the window itself.
    EXPECT_LE(cards[std::size_t(columns) - 1]->geometry().right(), std::min(width, VoiceGallery::kWidth));
  }
  gallery.hide();
  m->setLanguage(VoiceLanguage::find("ta-IN"));
  // The gallery stands alone here, without a VoiceoverView, so the test refreshes it after each
  // change.
  gallery.refresh();
  EXPECT_TRUE(gallery.cards().empty());
  EXPECT_EQ(gallery.message()->text().toStdString(),
            "No voice for Tamil" + std::string(VoiceGallery::kNoComputerVoice));
  m->setEngine(VoiceoverEngine::elevenLabs);
  gallery.refresh();
  EXPECT_EQ(gallery.message()->text(), VoiceGallery::kLoadingElevenLabs);
  // Without a flow the open engine has no voices to offer, which needs a message of its own.
  page.flow.reset();
  m->setEngine(VoiceoverEngine::open);
  gallery.refresh();
  EXPECT_EQ(gallery.message()->text(), VoiceGallery::kNoVoicesYet);
}

TEST(VoiceoverView, AVoiceCardGrowsForTwoLinesOfSampleAndNoMore) {
  testing::ensureOffscreenApplication();
  const VoiceCard shortCard({"a", "Short", "One line.", false});
  const VoiceCard longCard({"b", "Long",
                            "A warm narrator with a low, even voice that suits explainers and slow product "
                            "walkthroughs, also good for calm tutorials and long documentaries",
                            false});
  const int one = shortCard.heightForWidth(232);
  EXPECT_GE(one, VoiceCard::kMinimumHeight);
  const int two = longCard.heightForWidth(232);
  EXPECT_GT(two, one) << "two lines of sample make the card taller";
  // At 120 pixels the sample would wrap to more lines than at 232; the equal height shows that the
  // extra ones take no room.
  EXPECT_EQ(longCard.heightForWidth(120), two) << "never more than two lines";
  EXPECT_EQ(shortCard.accessibleName(), "Short: One line.");
}

TEST(VoiceoverView, TheAssistBarPassesATrimmedNoteAndDropsABlankOne) {
  testing::ensureOffscreenApplication();
  std::vector<std::optional<std::string>> asked;
  // The first callback receives the note, and the test collects each call; the second is left
  // empty.
  ScriptAssistBar bar({[&](std::optional<std::string> note) { asked.push_back(note); }, {}});
  bar.show();
  bar.setState(VoiceoverModel::Polish::idle(), false, false);
  EXPECT_FALSE(bar.polishChip()->isEnabled()) << "no script, no polish";
  EXPECT_EQ(bar.polishChip()->toolTip(), ScriptAssistBar::kPolishHelp);
  bar.setState(VoiceoverModel::Polish::idle(), true, true);
  QTest::mouseClick(bar.rewriteOpenChip(), Qt::LeftButton);
  ASSERT_TRUE(bar.isRewriting());
  bar.noteField()->setText("   ");
  EXPECT_FALSE(bar.rewriteChip()->isEnabled());
  // Called directly because the disabled chip can't be clicked; applyNote() has to refuse a blank
  // note by itself.
  bar.applyNote();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(bar.isRewriting()) << "a blank note keeps the field open";
  bar.noteField()->setText("  shorter hook \t");
  QTest::keyClick(bar.noteField(), Qt::Key_Return);
  // Exactly one entry: the blank note never arrived, and the spaces and tab around this one are
  // gone while the space inside stays.
  EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{std::string("shorter hook")}));
  EXPECT_FALSE(bar.isRewriting());
  QTest::mouseClick(bar.rewriteOpenChip(), Qt::LeftButton);
  bar.noteField()->setText("discard me");
  QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
  // Opened again, since only a fresh opening shows whether the cancelled text was kept.
  QTest::mouseClick(bar.rewriteOpenChip(), Qt::LeftButton);
  EXPECT_EQ(bar.noteField()->text(), "") << "Cancel discards the note";
  QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
  bar.setState(VoiceoverModel::Polish::failed("The lyrics came back unreadable: empty script."), true, false);
  EXPECT_EQ(bar.statusLine()->text(), "The lyrics came back unreadable: empty script.");
  EXPECT_TRUE(bar.polishChip()->isVisible()) << "the row still offers its button";
}

TEST(VoiceoverView, TheSheetKeepsItsModelAcrossVisitsOfThePage) {
  Page page;
  int made = 0;
  GenerateSheet::Environment environment;
  // Counts how often the sheet asks for a model; Page is declared before the sheet and so outlives
  // the model it made.
  environment.makeVoiceover = [&] {
    ++made;
    return page.model();
  };
  GenerateSheet sheet(environment);
  sheet.show();
  ASSERT_TRUE(sheet.voiceoverButton());
  QTest::mouseClick(sheet.voiceoverButton(), Qt::LeftButton);
  ASSERT_TRUE(sheet.voiceoverView());
  sheet.voiceoverModel()->setScript("Kept.");
  QTest::keyClick(sheet.voiceoverView(), Qt::Key_Escape);
  EXPECT_FALSE(sheet.voiceoverView()) << "Escape while idle leaves the page";
  EXPECT_TRUE(sheet.isVisible());
  sheet.openVoiceover();
  // The first view is gone, so the text can only come from the model that the sheet kept.
  EXPECT_EQ(sheet.voiceoverView()->scriptField()->toPlainText(), "Kept.");
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace brevanto
