// The voice menu on the real edit tool strip, its prompt sheet and the consent
// alert, against recording stand-ins of the voice tools: which items each stored
// key enables, what each item and sheet kind sends, the keys that press and close,
// and screenshots of the menu and the sheets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "config/SecretStore.h"
#include "editor/EditorWindowState.h"
#include "editor/ToolStripBinding.h"
#include "editor/VoiceControls.h"
#include "editor/transcript/SpeechFakes.h"
#include "editor/transcript/TranscriptFixture.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

using testing::SpeechToolFakes;

// The entry names under which the fake tools hold the two services' keys. An entry with an empty
// value and a missing entry are separate cases for the tests, and the menu has to treat both as no
// key.
const std::string kEleven(secret_keys::elevenLabsApiKey), kSarvam(secret_keys::sarvamApiKey);

// Member order matters here. The binding is built from the model, the window state and the undo
// stack, so it stands below all three; `strip` starts null because it can be made only in the
// constructor, once `window` exists. `window` comes last, so it is destroyed first, while the
// binding, the state and the tools are still there.
struct Strip {
  testing::TranscriptFixture f;
  SpeechToolFakes tools;
  EditorWindowState state;
  ToolStripBinding binding{*f.model, state, f.undo, {}};
  EditToolStrip* strip = nullptr;
  QWidget window;
  Strip() {
    // The services go in before makeStrip, so the strip is made by a binding that already has
    // them.
    binding.setSpeechServices(tools.services());
    strip = binding.makeStrip(&window);
    window.resize(900, 120);
    strip->resize(900, 120);
    window.show();
  }
  // Brings the menu up to date without opening it. Qt emits aboutToShow just before a menu pops
  // up, so emitting it by hand runs the same handlers against the keys stored now. Look actions up
  // again after each call instead of keeping pointers from an earlier one, since which items exist
  // depends on the keys.
  QMenu& voiceMenu() {
    auto* menu = strip->findChild<QMenu*>(QStringLiteral("menu.voice"));
    EXPECT_NE(menu, nullptr);
    menu->hide();
    emit menu->aboutToShow();
    return *menu;
  }
  std::string project() const { return f.model->project().url.string(); }
};

// Equality covers both fields, so comparing two vectors of items catches a wrong title, a wrong
// enabled state, a missing item and a wrong order in one check.
struct Item {
  QString text;
  bool enabled;
  bool operator==(const Item&) const = default;
};

std::vector<Item> items(QMenu& menu) {
  std::vector<Item> out;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) out.push_back({a->text(), a->isEnabled()});
  return out;
}

// The whole text has to match, so "Clone My Voice" does not find "Clone My Voice Again". Disabled
// actions are found too. Null means that no such item exists, which the tests use to show that one
// is gone.
QAction* find(QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions())
    if (a->text() == text) return a;
  return nullptr;
}

// GoogleTest finds this overload through the namespace of Item and uses it in failure messages,
// which then show titles and "(off)" instead of raw bytes.
void PrintTo(const Item& item, std::ostream* os) { *os << item.text.toStdString() << (item.enabled ? "" : " (off)"); }

TEST(VoiceMenu, ItemsFollowTheStoredNonEmptyKeys) {
  Strip s;
  const QString keysItem = VoiceText::addKeys;
  struct Case {
    std::map<std::string, std::string> keys;
    std::vector<bool> enabled;  // voiceover, sound, music, studio, clone, hinglish
    bool keysOffered;
    const char* screenshot;
  };
  // Voiceover needs either key, Hinglish only Sarvam's, and the other four only ElevenLabs'. In
  // the second row the ElevenLabs entry exists but is empty, so just the first and last items are
  // on. The item that offers to add keys stays until both values are non-empty, hence true in the
  // third row and false in the fourth.
  const std::vector<Case> cases = {
      {{}, {false, false, false, false, false, false}, true, "voice-menu-no-keys"},
      {{{kEleven, ""}, {kSarvam, "s"}}, {true, false, false, false, false, true}, true, "voice-menu-sarvam-key"},
      {{{kEleven, "e"}}, {true, true, true, true, true, false}, true, "voice-menu-elevenlabs-key"},
      {{{kEleven, "e"}, {kSarvam, "s"}}, {true, true, true, true, true, true}, false, "voice-menu-both-keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screenshot);
    s.tools.keys = c.keys;
    QMenu& menu = s.voiceMenu();
    const std::vector<QString> titles = {"Voiceover\u2026", "Sound Effect\u2026", "Music\u2026",
                                         "Studio Voice",    "Clone My Voice",     "Transcribe Hinglish with Sarvam"};
    std::vector<Item> expected;
    for (std::size_t i = 0; i < titles.size(); ++i) expected.push_back({titles[i], c.enabled[i]});
    if (c.keysOffered) expected.push_back({keysItem, true});
    std::vector<Item> shown;
    // Entries that bear only a service's name are left out, so the comparison does not depend on
    // them or on where they stand.
    for (const Item& item : items(menu))
      if (item.text != "ElevenLabs" && item.text != "Sarvam") shown.push_back(item);
    EXPECT_EQ(shown, expected);
    // popup() returns at once, where exec() would hold the test inside the menu's own event loop.
    menu.popup(s.window.mapToGlobal(QPoint(0, 0)));
    testing::saveScreenshot(menu, c.screenshot);
    menu.hide();
  }
  EXPECT_EQ(find(s.voiceMenu(), keysItem), nullptr) << "with both keys the item is gone";
  // The loop ended with both keys stored. Clearing them brings the item back at the next refill,
  // so there is an action to trigger.
  s.tools.keys.clear();
  find(s.voiceMenu(), keysItem)->trigger();
  EXPECT_EQ(s.tools.settingsOpened, 1);
}

TEST(VoiceMenu, RunsReportWorkingThenTheOutcomeWhichClearsAfterSixSeconds) {
  Strip s;
  s.tools.keys = {{kEleven, "e"}, {kSarvam, "s"}};
  // The delay keeps the tool running after trigger() returns; without it the outcome could replace
  // "Working…" before the next line reads it.
  s.tools.delay = std::chrono::milliseconds(100);
  find(s.voiceMenu(), "Transcribe Hinglish with Sarvam")->trigger();
  EXPECT_EQ(s.strip->statusLine()->text(), "Working\u2026");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.strip->statusLine()->text() == "Transcribed with Sarvam."; }, 3000));
  EXPECT_EQ(s.tools.calls.at(0).arguments, Json({{"engine", "sarvam"}, {"project", s.project()}}));

  s.tools.fail("studio_voice", "ElevenLabs refused the API key.");
  find(s.voiceMenu(), "Studio Voice")->trigger();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return s.strip->statusLine()->text() == "ElevenLabs refused the API key."; }, 3000));
  // The list of calls is not cleared between the two runs, so the second run is at index 1.
  EXPECT_EQ(s.tools.calls.at(1).arguments, Json({{"project", s.project()}}));
  testing::saveScreenshot(*s.strip, "voice-menu-status-failure");
  // Brackets the six seconds: the message must still stand after 5 s and be gone within a further
  // 2.5 s. The slack on both sides absorbs the polling of qWaitFor and the time the screenshot
  // takes.
  QTest::qWait(5000);
  EXPECT_EQ(s.strip->statusLine()->text(), "ElevenLabs refused the API key.");
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.strip->statusLine()->text().isEmpty(); }, 2500));
}

TEST(VoiceMenu, CloningAsksForConsentOnceAndRunsOnlyWhenGiven) {
  testing::TranscriptFixture f;
  SpeechToolFakes tools;
  tools.keys = {{kEleven, "e"}};
  std::vector<QString> reports;
  int asked = 0;
  bool answer = false;
  // The items are built directly, without the strip, so that a lambda can answer the consent
  // question in place of the alert. Reports land in a vector, which keeps their order as well as
  // their text.
  VoiceMenuItems voice(*f.model, tools.services(),
                       {{},
                        [&](const QString& r) { reports.push_back(r); },
                        [&] {
                          ++asked;
                          return answer;
                        }});
  QMenu menu;
  voice.fill(menu);
  find(menu, "Clone My Voice")->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(reports.empty()) << "declining shows nothing and runs nothing";
  EXPECT_TRUE(tools.calls.empty());

  answer = true;
  find(menu, "Clone My Voice")->trigger();
  // The stored setting is what lets the third trigger skip the question: `asked` is 1 after the
  // refusal, 2 after the agreement, and stays 2. A refusal stores no consent, or the second
  // trigger would not have asked.
  EXPECT_EQ(tools.settings[std::string(voice_settings::cloneConsent)], true);
  // Two reports mean that the run has ended, so the next trigger does not meet one still under
  // way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 2; }, 3000));
  EXPECT_EQ(reports, (std::vector<QString>{"Working\u2026", "Your voice is ready."}));
  find(menu, "Clone My Voice")->trigger();
  EXPECT_EQ(asked, 2) << "once given, consent is not asked again";

  // A stored voice id changes the item's title. A second menu is filled, so the title can only
  // come from this fill.
  tools.settings[std::string(voice_settings::myVoiceID)] = "clone-1";
  QMenu again;
  voice.fill(again);
  EXPECT_TRUE(find(again, "Clone My Voice Again"));
}

TEST(CloneConsent, ReturnDoesNotConfirmAndEscapeCancels) {
  testing::ensureOffscreenApplication();
  CloneConsentDialog dialog;
  // open() shows the dialog and returns, unlike exec(), so the test can go on to send it keys.
  dialog.open();
  // Return in a QDialog presses the default button if there is one. Here it must leave the dialog
  // open, so that agreeing takes a press on the button itself.
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  testing::saveScreenshot(dialog, "voice-clone-consent");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(dialog.confirmButton()->text(), "It's My Voice, Clone It");
}

TEST(VoicePromptSheet, EachKindSendsItsToolAndArgumentsAtThePlayheadWhenPressed) {
  testing::TranscriptFixture f;
  SpeechToolFakes tools;
  f.model->seek(4200);
  struct Case {
    VoicePromptKind kind;
    std::string tool;
    Json arguments;
  };
  const std::string project = f.model->project().url.string();
  // Read back from the model, so the expected output_ms is the position the model really holds
  // after the seek.
  const double playhead = f.model->currentTimeMs();
  // The text is sent with its outer spaces and line break intact; only the check that enables the
  // button disregards them. Voiceover names it `text`, the other two `prompt`, and music carries
  // no output_ms because it is not placed at the playhead.
  const std::vector<Case> cases = {
      {VoicePromptKind::voiceover,
       "add_voiceover",
       {{"project", project}, {"text", "  Hello there \n"}, {"service", "elevenLabs"}, {"output_ms", playhead}}},
      {VoicePromptKind::sound,
       "generate_sound",
       {{"project", project}, {"prompt", "  Hello there \n"}, {"output_ms", playhead}}},
      {VoicePromptKind::music, "generate_music", {{"project", project}, {"prompt", "  Hello there \n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    VoicePromptSheet sheet(c.kind, *f.model, tools.services());
    sheet.show();
    EXPECT_FALSE(sheet.makeButton()->isEnabled());
    sheet.textField()->setPlainText(" \n ");
    EXPECT_FALSE(sheet.makeButton()->isEnabled()) << "spaces and line breaks only";
    testing::saveScreenshot(sheet, "voice-sheet-empty-" + c.tool);
    sheet.textField()->setPlainText("  Hello there \n");
    EXPECT_TRUE(sheet.makeButton()->isEnabled());
    // Emptied for each kind, so a size of 1 proves that this one key press made exactly one call.
    tools.calls.clear();
    QTest::keyClick(sheet.textField(), Qt::Key_Return);  // Return presses Make It
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 3000)) << "success closes the sheet";
    ASSERT_EQ(tools.calls.size(), 1u);
    EXPECT_EQ(tools.calls[0].name, c.tool);
    EXPECT_EQ(tools.calls[0].arguments, c.arguments);
  }
}

TEST(VoicePromptSheet, SarvamPickersShowOnlyForSarvamAndAFailureStaysWithTheText) {
  testing::TranscriptFixture f;
  SpeechToolFakes tools;
  tools.settings[std::string(voice_settings::myVoiceID)] = "clone-1";
  VoicePromptSheet sheet(VoicePromptKind::voiceover, *f.model, tools.services());
  sheet.show();
  EXPECT_EQ(sheet.servicePicker()->itemText(0), "My voice (ElevenLabs)");
  EXPECT_FALSE(sheet.showsSarvamPickers());
  sheet.servicePicker()->setCurrentIndex(1);
  EXPECT_TRUE(sheet.showsSarvamPickers());
  EXPECT_EQ(sheet.languagePicker()->count(), 11);
  EXPECT_EQ(sheet.speakerPicker()->count(), 37);
  EXPECT_EQ(sheet.speakerPicker()->itemText(0), "Shubh");
  // The pickers show names but the arguments carry codes: row 3 has to give "ta-IN" and row 23
  // "anand". A change in the order of either list shows up here.
  sheet.languagePicker()->setCurrentIndex(3);
  sheet.speakerPicker()->setCurrentIndex(23);
  sheet.textField()->setPlainText("Namaste");
  const Json sarvam = sheet.arguments();
  EXPECT_EQ(sarvam["service"], "sarvam");
  EXPECT_EQ(sarvam["language"], "ta-IN");
  EXPECT_EQ(sarvam["voice"], "anand");
  testing::saveScreenshot(sheet, "voice-sheet-sarvam");
  // The choices made for Sarvam must not leak into an ElevenLabs call, so both arguments have to
  // be absent, not merely empty.
  sheet.servicePicker()->setCurrentIndex(0);
  EXPECT_FALSE(sheet.showsSarvamPickers());
  EXPECT_FALSE(sheet.arguments().contains("language"));
  EXPECT_FALSE(sheet.arguments().contains("voice"));

  tools.fail("add_voiceover", "Add your ElevenLabs API key in Settings \u203A AI \u203A Voice and languages.");
  // Leaves time to check the working state and take its screenshot before the failure arrives.
  tools.delay = std::chrono::milliseconds(150);
  sheet.make();
  EXPECT_TRUE(sheet.working());
  EXPECT_FALSE(sheet.makeButton()->isEnabled());
  testing::saveScreenshot(sheet, "voice-sheet-working");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.working(); }, 3000));
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.error(), "Add your ElevenLabs API key in Settings \u203A AI \u203A Voice and languages.");
  EXPECT_EQ(sheet.textField()->toPlainText(), "Namaste");
  testing::saveScreenshot(sheet, "voice-sheet-error");
  sheet.make();
  EXPECT_EQ(sheet.error(), "") << "a second try clears the error first";
  QTest::keyClick(sheet.textField(), Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  // Escape closed the sheet while the second try was still running. Waiting for it to end keeps
  // the call from outliving the sheet, which is a local of this test.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.working(); }, 3000));
}

TEST(VoicePromptSheet, TheStripPresentsTheSheetWindowModal) {
  Strip s;
  s.tools.keys = {{kEleven, "e"}};
  find(s.voiceMenu(), "Sound Effect\u2026")->trigger();
  auto* sheet = qobject_cast<VoicePromptSheet*>(s.strip->openSheet());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->kind(), VoicePromptKind::sound);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  sheet->textField()->setPlainText("a soft whoosh");
  sheet->make();
  sheet->reject();  // closed while the tool works: its outcome is no longer shown
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.tools.calls.size() == 1; }, 3000));
  // Gives the outcome time to come back to a sheet that is already closed. Nothing is asserted
  // after it: the test only has to get through.
  QTest::qWait(100);
}

}  // namespace
}  // namespace brevanto
