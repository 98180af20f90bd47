// The transcript panel's Language and Speakers rows, the selection bar's Speaker
// menu and Say It in My Voice, against recording stand-ins of the tools: what each
// state shows, what each action sends, and screenshots of the states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "config/SecretStore.h"
#include "editor/SpeechRows.h"
#include "editor/transcript/SpeechFakes.h"
#include "editor/transcript/TranscriptFixture.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

using testing::SpeechToolFakes;
using testing::TranscriptFixture;

struct Rows {
  TranscriptFixture f;
  SpeechToolFakes tools;
  Rows() { f.panel->setServices(tools.services()); }
  SpeechRows& rows() { return *f.panel->speechRows(); }
  std::string project() const { return f.model->project().url.string(); }
  // Puts the names straight into the model's transcript. Words 0 to 8 go to speaker 0 and the rest
  // to speaker 1, however many names are given, so a third name has no words of its own.
  void name(std::vector<std::string> names) {
    Transcript t = *f.model->transcript();
    t.speakers = std::move(names);
    for (std::size_t i = 0; i < t.words.size(); ++i) t.words[i].speaker = i < 9 ? 0 : 1;
    f.model->setTranscript(t);
  }
  // Runs the event loop until neither a labelling nor a respeak is in progress, and returns false
  // after 5 seconds. Renames and speaker changes are not covered, so their tests wait for the
  // recorded call or the error instead.
  bool settle() {
    return QTest::qWaitFor([&] { return !rows().labelling() && !f.panel->respeaking(); }, 5000);
  }
};

// Both word indexes are inclusive: the anchor goes to the start of the first word and the cursor
// to the end of the last. It works through the text cursor, so the panel learns of the selection
// from the view.
void select(TranscriptFixture& f, std::size_t from, std::size_t to) {
  QTextCursor c(f.view()->document());
  c.setPosition(int(f.view()->rangeOf(from).location));
  c.setPosition(int(f.view()->rangeOf(to).end()), QTextCursor::KeepAnchor);
  f.view()->setTextCursor(c);
}

// Separators become "--", so that the grouping and the order of a menu can be compared as one
// list.
QStringList menuTexts(QMenu& menu) {
  QStringList texts;
  for (QAction* a : menu.actions()) texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
  return texts;
}

// Matches the whole text exactly and gives null when no entry has it.
QAction* action(QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions())
    if (a->text() == text) return a;
  return nullptr;
}

TEST(SpeechRows, TheLanguageRowNamesTheEngineAndGivesWayToTheQueue) {
  Rows r;
  struct Case {
    std::string locale;
    std::optional<SpeechEngineID> engine;
    QString detail;
  };
  // The engine's name follows the language for two of the engines. The apple engine and a
  // transcript without an engine show the language alone.
  const std::vector<Case> cases = {{"en-US", SpeechEngineID::apple, "English (United States)"},
                                   {"ta-IN", SpeechEngineID::indicConformer, "Tamil \u00B7 IndicConformer"},
                                   {"hi-IN", SpeechEngineID::sarvam, "Hindi \u00B7 Sarvam"},
                                   {"en-US", std::nullopt, "English (United States)"}};
  for (const auto& c : cases) {
    Transcript t = *r.f.model->transcript();
    t.locale = c.locale;
    t.engine = c.engine;
    r.f.model->setTranscript(t);
    EXPECT_EQ(r.rows().languageDetail(), c.detail);
    if (c.engine == SpeechEngineID::sarvam) testing::saveScreenshot(*r.f.panel, "speech-rows-sarvam");
  }
  // The transcript is still the last case's, en-US without an engine, which is why the language
  // comes back as English once the status is no longer working.
  r.f.model->setTranscriptionStatus(
      EditorModel::TranscriptionStatus{EditorModel::TranscriptionStatus::Kind::working, "Waiting to transcribe\u2026"});
  EXPECT_EQ(r.rows().languageDetail(), "Waiting to transcribe\u2026");
  EXPECT_TRUE(r.rows().showsLanguageProgress());
  testing::saveScreenshot(*r.f.panel, "speech-rows-transcribing");
  r.f.model->setTranscriptionStatus(
      EditorModel::TranscriptionStatus{EditorModel::TranscriptionStatus::Kind::failed, "It broke."});
  EXPECT_EQ(r.rows().languageDetail(), "English (United States)") << "a failure shows the language and the menu again";
  EXPECT_FALSE(r.rows().showsLanguageProgress());
}

TEST(SpeechRows, TheMenuOffersIndianLanguagesOnlyWithTheWholeModel) {
  Rows r;
  // Without the model the Indian languages shrink to a single entry that leads to the settings.
  const QStringList without = {"Same Language Again", "--", "This computer's language", "--",
                               "Indian Languages: Add the Model in Settings\u2026"};
  EXPECT_EQ(menuTexts(*r.rows().languageMenu()), without);
  action(*r.rows().languageMenu(), "Indian Languages: Add the Model in Settings\u2026")->trigger();
  // Triggering that entry must both store the tab to show and open the settings, exactly once.
  EXPECT_EQ(r.tools.settings["settingsTab"], "speech");
  EXPECT_EQ(r.tools.settingsOpened, 1);

  r.tools.indianModel = true;  // asked each time the menu is drawn
  QMenu& menu = *r.rows().languageMenu();
  const QStringList texts = menuTexts(menu);
  // 27 entries in all. The first three take indexes 0 to 2, so automatic detection is expected at
  // index 3.
  ASSERT_EQ(texts.size(), 3 + 2 + 22);
  EXPECT_EQ(texts[3], "Detect automatically");
  EXPECT_EQ(texts.last(), "Urdu \u00B7 \u0627\u0631\u062F\u0648");
  EXPECT_FALSE(texts.contains("Indian Languages: Add the Model in Settings\u2026"));
  action(menu, "Same Language Again")->trigger();
  action(menu, "This computer's language")->trigger();
  action(menu, "Detect automatically")->trigger();
  // Found by its beginning, because these entries go on after the English name, as the Urdu one
  // above shows.
  for (QAction* a : menu.actions())
    if (a->text().startsWith("Telugu")) a->trigger();
  // Four triggers give four requests in the same order. "Same Language Again" sends no choice at
  // all, which differs from choosing the computer's language.
  EXPECT_EQ(r.tools.retranscribed, (std::vector<std::optional<SpeechLanguageChoice>>{
                                       std::nullopt, SpeechLanguageChoice::device(), SpeechLanguageChoice::automatic(),
                                       SpeechLanguageChoice::language("te-IN")}));
}

TEST(SpeechRows, LabellingShowsItsProgressThenTheNamesOrTheToolsSentence) {
  Rows r;
  EXPECT_EQ(r.rows().speakersDetail(), "Who says what, on this computer");
  EXPECT_EQ(r.rows().labelButtonText(), "Label");
  EXPECT_FALSE(r.rows().showsRename());
  testing::saveScreenshot(*r.f.panel, "speech-rows-unlabelled");

  r.tools.fail("label_speakers", "The transcribed track has no audio to tell speakers apart.");
  // Long enough for the checks and the screenshot below to see the working state before the
  // failure arrives.
  r.tools.delay = std::chrono::milliseconds(200);
  r.rows().labelSpeakers();
  EXPECT_EQ(r.rows().speakersDetail(), "Telling voices apart\u2026");
  EXPECT_EQ(r.rows().labelButtonText(), "") << "no second labelling from the row";
  testing::saveScreenshot(*r.f.panel, "speech-rows-labelling");
  // A second request while the first is still waiting must be dropped; the single recorded call
  // below proves it.
  r.rows().labelSpeakers();
  ASSERT_TRUE(r.settle());
  EXPECT_EQ(r.tools.callsTo("label_speakers").size(), 1u);
  EXPECT_EQ(r.tools.callsTo("label_speakers")[0].arguments, Json({{"project", r.project()}}));
  EXPECT_EQ(r.rows().speakersDetail(), "The transcribed track has no audio to tell speakers apart.");
  EXPECT_TRUE(r.rows().speakersDetailIsError());
  testing::saveScreenshot(*r.f.panel, "speech-rows-label-failed");

  // The one scripted failure is used up, so this run reaches the effect, which names the speakers
  // before the tool answers. The row has to take the names from the transcript, since the answer
  // itself is just "done".
  r.tools.effects["label_speakers"] = [&r](const Json&) { r.name({"Speaker 1", "Speaker 2"}); };
  r.rows().labelSpeakers();
  ASSERT_TRUE(r.settle());
  EXPECT_EQ(r.rows().speakersDetail(), "Speaker 1, Speaker 2");
  EXPECT_FALSE(r.rows().speakersDetailIsError());
  EXPECT_EQ(r.rows().labelButtonText(), "Relabel");
  EXPECT_TRUE(r.rows().showsRename());
  testing::saveScreenshot(*r.f.panel, "speech-rows-labelled");
}

TEST(SpeechRows, RenamesSendOnlyChangedTrimmedNamesInOrderAndStopAtAFailure) {
  Rows r;
  r.name({"Ana", "Ben", "Cy"});
  r.rows().beginRenaming();
  ASSERT_TRUE(r.rows().isRenaming());
  auto fields = r.rows().renameFields();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[2]->placeholderText(), "Speaker 3");
  // The blank field must not be sent as a new name, and the untouched third one is skipped too, so
  // the only call is for the second speaker.
  fields[0]->setText("   ");
  fields[1]->setText(" Bo ");
  testing::saveScreenshot(*r.rows().renamePopover(), "speech-rows-rename-popover");
  QTest::keyClick(fields[1], Qt::Key_Return);  // Return renames
  EXPECT_FALSE(r.rows().isRenaming());
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.tools.calls.size() == 1; }, 3000));
  // The speaker goes as its zero-based index in text form, and the name keeps its spaces exactly
  // as typed.
  EXPECT_EQ(r.tools.calls[0].arguments, Json({{"project", r.project()}, {"speaker", "1"}, {"name", " Bo "}}));

  // Nothing changed: nothing sent.
  r.rows().beginRenaming();
  r.rows().renameSpeakers();
  // Gives a call sent by mistake time to be recorded before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(r.tools.calls.size(), 1u);

  r.tools.calls.clear();
  r.tools.fail("rename_speaker", "Couldn't save the transcript: disk full.");
  r.rows().beginRenaming();
  fields = r.rows().renameFields();
  // Two names change here, so a second call would follow if the first one's failure did not end
  // the run.
  fields[0]->setText("Ann");
  fields[2]->setText("Cyd");
  r.rows().renameSpeakers();
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.rows().speakersDetailIsError(); }, 3000));
  // The error shows after the first answer; the extra wait would let a wrongly sent second rename
  // appear.
  QTest::qWait(50);
  EXPECT_EQ(r.tools.names(), std::vector<std::string>{"rename_speaker"}) << "the second is not sent";
  EXPECT_EQ(r.rows().speakersDetail(), "Couldn't save the transcript: disk full.");

  // Escape cancels and sends nothing.
  r.tools.calls.clear();
  r.rows().beginRenaming();
  r.rows().renameFields()[0]->setText("Zed");
  QTest::keyClick(r.rows().renameFields()[0], Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !r.rows().isRenaming(); }, 1000));
  EXPECT_TRUE(r.tools.calls.empty());
}

TEST(SpeechRows, TheSpeakerMenuSetsWhoSaysTheSelectedWords) {
  Rows r;
  select(r.f, 4, 9);
  EXPECT_EQ(r.f.panel->speakerMenuButton(), nullptr) << "no menu before speakers are labelled";
  r.name({"Ana", "Ben"});
  // Selected again, because a text rebuilt with the speakers' names loses its selection.
  select(r.f, 4, 9);
  QToolButton* menu = r.f.panel->speakerMenuButton();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->toolTip(), "Who says the selected words");
  // Emitted by hand in place of opening the menu, so that its entries are ready without a popup on
  // the screen.
  emit menu->menu()->aboutToShow();
  ASSERT_EQ(menu->menu()->actions().size(), 2);
  EXPECT_EQ(menu->menu()->actions()[1]->text(), "Ben");
  testing::saveScreenshot(*r.f.panel, "speech-rows-speaker-menu-bar");
  menu->menu()->actions()[0]->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.tools.calls.size() == 1; }, 3000));
  // The word indexes are numbers and include both ends, while the speaker is an index in text
  // form.
  EXPECT_EQ(r.tools.calls[0].arguments, Json({{"project", r.project()}, {"from", 4}, {"to", 9}, {"speaker", "0"}}));
}

TEST(SayItInMyVoice, ClonesFirstOnlyWithoutAStoredVoiceAndKeepsThePopoverOnFailure) {
  Rows r;
  select(r.f, 2, 3);
  r.f.panel->beginCorrection();
  EXPECT_FALSE(r.f.panel->respeakButton()->isVisible()) << "no ElevenLabs key";
  r.f.panel->applyCorrection();

  r.tools.keys[std::string(secret_keys::elevenLabsApiKey)] = "key";
  // Moves the selection away and back, so that selecting words 2 to 3 is a real change and not a
  // repeat of the same range.
  select(r.f, 5, 5);
  select(r.f, 2, 3);
  r.f.panel->beginCorrection();
  QPushButton* button = r.f.panel->respeakButton();
  ASSERT_TRUE(button->isVisible());
  // No voice is stored in the settings yet, so the button announces the cloning step.
  EXPECT_EQ(button->toolTip(), "Clones your voice from this recording first");
  r.f.panel->correctionField()->setText("   ");
  EXPECT_FALSE(button->isEnabled());
  r.f.panel->correctionField()->setText("we all");
  EXPECT_TRUE(button->isEnabled());
  testing::saveScreenshot(*r.f.panel->correctionField()->window(), "say-it-popover");

  // Only respeak is set to fail. The clone before it succeeds, which shows that a failure in the
  // second step also keeps the popover open.
  r.tools.fail("respeak", "Those words cross a cut. Pick words inside one segment.");
  // The delay applies to each tool, so clone and respeak together take about 300 ms, well within
  // the 5 seconds of settle().
  r.tools.delay = std::chrono::milliseconds(150);
  button->click();
  EXPECT_TRUE(r.f.panel->respeaking());
  testing::saveScreenshot(*r.f.panel->correctionField()->window(), "say-it-respeaking");
  ASSERT_TRUE(r.settle());
  EXPECT_EQ(r.tools.names(), (std::vector<std::string>{"clone_my_voice", "respeak"}));
  EXPECT_EQ(r.tools.calls[1].arguments, Json({{"project", r.project()}, {"from", 2}, {"to", 3}, {"text", "we all"}}));
  EXPECT_TRUE(r.f.panel->isCorrecting()) << "the popover stays with the draft";
  EXPECT_EQ(r.f.panel->respeakError(), "Those words cross a cut. Pick words inside one segment.");
  EXPECT_EQ(r.f.panel->correctionField()->text(), "we all");
  testing::saveScreenshot(*r.f.panel->correctionField()->window(), "say-it-failed");

  // With a voice stored only respeak goes; success closes the popover and the selection.
  r.tools.settings[std::string(voice_settings::myVoiceID)] = "clone-1";
  r.tools.calls.clear();
  r.f.panel->respeakSelection();
  // Checked before the delayed answer can arrive, so the error was cleared by the new attempt and
  // not by its success.
  EXPECT_EQ(r.f.panel->respeakError(), "") << "an old error goes at once";
  ASSERT_TRUE(r.settle());
  EXPECT_EQ(r.tools.names(), std::vector<std::string>{"respeak"});
  EXPECT_FALSE(r.f.panel->isCorrecting());
  EXPECT_FALSE(r.f.panel->selection());
}

TEST(SayItInMyVoice, NewWordsSinceThePopoverOpenedAreNotRespokenAndAFailedCloneStops) {
  Rows r;
  r.tools.keys[std::string(secret_keys::elevenLabsApiKey)] = "key";
  select(r.f, 2, 3);
  r.f.panel->beginCorrection();
  r.f.panel->correctionField()->setText("we all");
  Transcript t = *r.f.model->transcript();
  // Word 2 is one of the words the open popover was meant to replace. Its draft now belongs to a
  // text that is gone, so neither a clone nor a respeak may go out.
  t.words[2].text = "they";  // a new transcription meanwhile
  r.f.model->setTranscript(t);
  r.f.panel->respeakSelection();
  QTest::qWait(50);
  EXPECT_TRUE(r.tools.calls.empty());
  EXPECT_FALSE(r.f.panel->selection());
  EXPECT_TRUE(r.f.panel->respeakError().startsWith("The transcript changed since you opened this"));

  r.f.panel->applyCorrection();
  select(r.f, 5, 5);
  select(r.f, 2, 3);
  r.f.panel->beginCorrection();
  // No voice is stored in this test, so the clone comes first and its failure has to end the whole
  // action.
  r.tools.fail("clone_my_voice", "Cloning needs the person's own consent first.");
  r.f.panel->respeakSelection();
  ASSERT_TRUE(r.settle());
  EXPECT_EQ(r.tools.names(), std::vector<std::string>{"clone_my_voice"}) << "a failed clone sends no respeak";
  EXPECT_EQ(r.f.panel->respeakError(), "Cloning needs the person's own consent first.");
}

TEST(SayItInMyVoice, AContinuationOutlivingThePanelTouchesNothingAndItsChangeLands) {
  auto r = std::make_unique<Rows>();
  r->tools.keys[std::string(secret_keys::elevenLabsApiKey)] = "key";
  r->tools.settings[std::string(voice_settings::myVoiceID)] = "clone-1";
  // Keeps the tool waiting while the panel is destroyed below; the effect then runs with no panel
  // left.
  r->tools.delay = std::chrono::milliseconds(100);
  bool landed = false;
  r->tools.effects["respeak"] = [&landed](const Json&) { landed = true; };
  select(r->f, 2, 3);
  r->f.panel->beginCorrection();
  r->f.panel->respeakSelection();
  // Only the panel goes. The model and the tools stay alive in r, so the waiting call can still
  // finish its work.
  r->f.panel.reset();  // the window closes while the tool works
  EXPECT_TRUE(QTest::qWaitFor([&] { return landed; }, 3000));
  // Lets what follows the tool's answer run as well; if it used the destroyed panel, the test
  // would crash here.
  QTest::qWait(50);
}

}  // namespace
}  // namespace brevanto
