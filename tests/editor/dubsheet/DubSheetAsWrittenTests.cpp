// The Dub sheet held to what a person reads and does in it, case by case: the
// titles of its pickers, a line's translation wrapping onto at most four lines, the stock voices fetched whenever their
// picker comes on screen, a line's field keeping what was typed until the stored text changes, and the choices fading
// in and planning again when they come back in place of the line list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

#include "assistant/ToolRegistry.h"
#include "editor/dubsheet/DubSheet.h"
#include "editor/dubsheet/DubSheetTesting.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Passing no translation leaves the line untranslated. The original is built from the id, so
// writtenLine(1, ...) reads "Sentence 1." and the lines of one dub stay distinct.
DubLine writtenLine(int id, double from, double to, std::optional<std::string> translation) {
  DubLine l;
  l.id = id;
  l.sourceStartMs = from;
  l.sourceEndMs = to;
  l.original = "Sentence " + std::to_string(id) + ".";
  l.translation = std::move(translation);
  return l;
}

// The translator is fixed to Sarvam and the creation time to five seconds after the epoch, so
// nothing a test reads from the saved dub depends on the clock.
DubScript writtenDub(std::string target, DubVoice voice, std::vector<DubLine> lines) {
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = std::move(target);
  s.voice = std::move(voice);
  s.translator = DubTranslator::sarvam;
  s.createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(5));
  s.lines = std::move(lines);
  return s;
}

const DubVoice kShubh = {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};

class DubSheetAsWritten : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    bundle = dir / "Written.brevn";
    fs::create_directories(bundle);
    registry =
        testing::dubToolStandIns([this](std::string name, Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
          // The call is noted before it can fail, so count() includes calls that end in a
          // ToolError.
          calls.emplace_back(name, arguments);
          if (failing.contains(name)) throw ToolError(failing[name]);
          // Without a script in planned the tool still answers ok but leaves the bundle as it was,
          // which suits the tests that write their dub themselves.
          if (name == "dub_plan" && planned) planned->save(bundle);
          if (name == "dub_translate" && translated) translated->save(bundle);
          co_return Json{{"ok", true}};
        });
  }

  // A dub the sheet should open on has to be saved in the bundle before this is called. Keys and
  // settings are looked up through references, so later changes to them are seen too.
  std::unique_ptr<DubSheet> open() {
    DubSheetModel::Environment e = testing::dubSheetEnvironment(bundle, registry.get(), settings, keys);
    e.credit = []() -> QCoro::Task<ElevenLabs::Credit> { co_return ElevenLabs::Credit{0, 10000, std::nullopt, ""}; };
    // Counting the requests lets a test tell one fetch from a repeated one, which the filled
    // picker alone would not show.
    e.voices = [this]() -> QCoro::Task<std::vector<ElevenLabs::Voice>> {
      ++voiceAsks;
      co_return std::vector<ElevenLabs::Voice>{{"v1", "Aria"}, {"v2", "Roger"}};
    };
    auto s = std::make_unique<DubSheet>(std::move(e), [] {});
    s->show();
    // The fields take the focus only in the active window.
    s->activateWindow();
    // An EXPECT, since gtest's ASSERT macros return without a value and can't stand in a function
    // that returns the sheet.
    EXPECT_TRUE(QTest::qWaitForWindowActive(s.get()));
    return s;
  }
  // Whether a label with exactly this text is on screen.
  static bool labelShown(QWidget& w, const QString& text) {
    // isVisible() is also false when a parent is hidden, so a title on the page of the stack that
    // isn't showing doesn't count.
    for (auto* l : w.findChildren<QLabel*>())
      if (l->text() == text && l->isVisible()) return true;
    return false;
  }
  int count(const std::string& tool) const {
    return int(std::ranges::count_if(calls, [&](const auto& c) { return c.first == tool; }));
  }

  fs::path bundle;
  std::set<std::string> keys;
  std::map<std::string, QVariant> settings;
  std::unique_ptr<ToolRegistry> registry;
  std::vector<std::pair<std::string, Json>> calls;
  // Maps a tool's name to the message it fails with; a name that is absent succeeds.
  std::map<std::string, std::string> failing;
  std::optional<DubScript> planned, translated;
  int voiceAsks = 0;
};

const std::string kElevenKey = keyName(VoiceServiceID::elevenLabs), kSarvamKey = keyName(VoiceServiceID::sarvam);

TEST_F(DubSheetAsWritten, EachPickerShowsItsTitle) {
  struct Case {
    std::string language;
    DubVoiceKind voice;
    std::vector<QString> shown;
  };
  // Only the title of the voice's own picker differs between the cases: "Speaker" for an Indian
  // voice, "Voice" for a stock one.
  const std::vector<Case> cases = {
      {"hi", DubVoiceKind::indian, {"Dub into", "Speaker", "You speak as", "Music and room sound"}},
      {"hi", DubVoiceKind::elevenStock, {"Dub into", "Voice", "You speak as", "Music and room sound"}},
  };
  keys = {kElevenKey, kSarvamKey};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.voice));
    auto s = open();
    // The language comes first because choosing one can bring its own suggested translator and
    // voice. Set afterwards, the case's values are the ones that stand.
    s->model().chooseLanguage(c.language);
    s->model().setTranslator(DubTranslator::sarvam);
    s->model().setVoiceKind(c.voice);
    for (const auto& title : c.shown) EXPECT_TRUE(labelShown(*s, title)) << title.toStdString();
  }
}

TEST_F(DubSheetAsWritten, TheStockVoicesLoadWhenTheirPickerComesOnScreen) {
  keys = {kElevenKey};
  struct Case {
    std::string name;
    bool savedInStockVoice;
  };
  for (const Case& c : {Case{"opened on a dub in a stock voice", true}, Case{"the row clicked", false}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one bundle, so the stock dub saved by the first must go, or the second
    // would open on it and its click would prove nothing.
    fs::remove_all(bundle / "dub");
    voiceAsks = 0;
    if (c.savedInStockVoice)
      writtenDub("hi", {DubVoiceKind::elevenStock, "v2", "Roger", "eleven_v4"}, {writtenLine(0, 0, 2000, {})})
          .save(bundle);
    auto s = open();
    // The click goes to the button inside the row, the way a person picks the voice, so the fetch
    // is shown to follow from the interface and not from a call on the model.
    if (!c.savedInStockVoice) s->findChild<QWidget*>("voice.elevenStock")->findChild<QAbstractButton*>()->click();
    auto* picker = s->findChild<QComboBox*>("elevenVoice");
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->count() == 2; }, 3000)) << "the picker lists the voices";
    EXPECT_EQ(voiceAsks, 1);
    // The saved dub names voice v2, so Roger is selected although he is second in the list. With
    // nothing saved the first voice listed, Aria, is taken.
    EXPECT_EQ(picker->currentText(), c.savedInStockVoice ? "Roger" : "Aria");
  }
}

TEST_F(DubSheetAsWritten, ALineFieldKeepsWhatWasTypedUntilTheStoredTextChanges) {
  keys = {kSarvamKey};
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    QString typed;
    bool storeFails;
    // Whether the field's edit goes out.
    bool sent;
  };
  // The two cases are the ways a redraw could lose typing: putting the stored 40 letters back into
  // a cleared field, or emptying a field whose edit failed to reach the store.
  const std::vector<Case> cases = {
      {"a cleared field stays clear and sends nothing", std::string(40, 'a'), "", false, false},
      {"an edit that failed to store stays typed", std::nullopt, "namaste", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bundle / "dub");
    calls.clear();
    failing.clear();
    if (c.storeFails) failing["dub_update_line"] = "The line could not be stored.";
    DubLine first = writtenLine(0, 0, 2000, std::string("pehla"));
    DubTake take;
    take.text = "pehla";
    take.spokenMs = 1500;
    first.take = take;
    writtenDub("hi", kShubh, {first, writtenLine(1, 2000, 4000, c.stored)}).save(bundle);
    auto s = open();
    auto* middle = s->findChild<QStackedWidget*>();
    ASSERT_EQ(middle->currentIndex(), 1);
    EXPECT_EQ(middle->currentWidget()->graphicsEffect(), nullptr) << "the sheet opens on its band at once";
    QWidget* row = s->findChild<QWidget*>("line.1");
    ASSERT_NE(row, nullptr);
    auto* field = row->findChild<QPlainTextEdit*>("translation");
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 3000));
    field->selectAll();
    // keyClicks with an empty string presses nothing, so clearing the selected text takes a
    // Backspace.
    if (c.typed.isEmpty())
      QTest::keyClick(field, Qt::Key_Backspace);
    else
      QTest::keyClicks(field, c.typed);
    // Moving the focus to the other line ends the edit, and that is the moment the field decides
    // whether to send it.
    s->findChild<QWidget*>("line.0")->findChild<QPlainTextEdit*>("translation")->setFocus();
    if (c.sent) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return count("dub_update_line") == 1; }, 3000));
    }
    // The failed step has to be over before the redraw below, otherwise the check could run while
    // the edit is still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->model().working(); }, 3000));
    // Another redraw of the list, as any change of the sheet's model brings.
    s->model().setConsent(!s->model().consent());
    QCoreApplication::processEvents();
    // The pointer was taken before the redraw, so the test also relies on the list keeping its row
    // widgets instead of building new ones.
    EXPECT_EQ(field->toPlainText(), c.typed);
    // Exactly one call in the failing case: the redraw must not send the same edit a second time.
    EXPECT_EQ(count("dub_update_line"), c.sent ? 1 : 0);
  }
}

// The long text has 600 letters without a space, so it must break inside the word to wrap at all.
TEST_F(DubSheetAsWritten, ALongTranslationWrapsOntoAtMostFourLines) {
  keys = {kSarvamKey};
  writtenDub("hi", kShubh,
             {writtenLine(0, 0, 2000, std::string("pehla")), writtenLine(1, 2000, 4000, std::string(600, 'a') + " b")})
      .save(bundle);
  auto s = open();
  auto* one = s->findChild<QWidget*>("line.0")->findChild<QPlainTextEdit*>("translation");
  auto* many = s->findChild<QWidget*>("line.1")->findChild<QPlainTextEdit*>("translation");
  // Each line as tall as the field lays it out, and no taller than the text: a one-line
  // field needs no scroll bar.
  const auto lineHeight = [](QPlainTextEdit* field) {
    return qCeil(field->document()->firstBlock().layout()->lineAt(0).height());
  };
  // Frame and margins are the same in both fields and cancel out, leaving three extra lines. With
  // a line of 18 and a one-line field of 26, the long one must be 26 + 54 = 80 high. It is polled
  // because the heights settle only once the fields are laid out.
  EXPECT_TRUE(QTest::qWaitFor([&] { return many->height() == one->height() + 3 * lineHeight(many); }, 3000))
      << one->height() << " and " << many->height();
  EXPECT_FALSE(one->verticalScrollBar()->isVisible()) << "one line shows whole";
  EXPECT_EQ(many->toPlainText().size(), 602) << "the whole text, scrolled beyond four lines";
}

TEST_F(DubSheetAsWritten, AFailureShowsAtMostThreeLinesInTheFooter) {
  keys = {kSarvamKey};
  writtenDub("hi", kShubh, {writtenLine(0, 0, 2000, {})}).save(bundle);
  // Forty repeats of 38 characters make 1,520, far more than three footer lines can hold.
  std::string wordy;
  for (int i = 0; i < 40; ++i) wordy += "Sarvam could not translate this line. ";
  failing["dub_translate"] = wordy;
  auto s = open();
  // click() does nothing on a disabled button, so the test waits until the dub can be translated.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->mainButton()->isEnabled(); }, 3000));
  s->mainButton()->click();
  auto* status = s->findChild<QLabel*>("status");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().error().has_value(); }, 3000));
  QCoreApplication::processEvents();
  EXPECT_LE(status->height(), 3 * status->fontMetrics().lineSpacing());
  // The label may be cut short, so the end of the message is looked for in the tooltip, down to
  // its trailing space.
  EXPECT_TRUE(status->toolTip().endsWith("this line. ")) << "the whole text";
}

TEST_F(DubSheetAsWritten, TheChoicesPlanAgainWhenTheyComeBackInPlaceOfTheLines) {
  keys = {kSarvamKey};
  // The two scripts differ only in the translation, so the switch between choices and line list
  // can come from nothing else.
  planned = writtenDub("hi", kShubh, {writtenLine(0, 0, 2000, {})});
  translated = writtenDub("hi", kShubh, {writtenLine(0, 0, 2000, std::string("namaste"))});
  auto s = open();
  s->model().chooseLanguage("hi");
  ASSERT_TRUE(QTest::qWaitFor([&] { return count("dub_plan") == 1 && s->mainButton()->isEnabled(); }, 3000));
  s->mainButton()->click();
  auto* middle = s->findChild<QStackedWidget*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return middle->currentIndex() == 1; }, 3000));
  // The dub is planned afresh elsewhere (the assistant, say): nothing translated any more.
  planned->save(bundle);
  // Saving went straight to the bundle and not through the tool, so the count of dub_plan is still
  // one here and the second plan checked below must come from the sheet.
  s->model().reload();
  ASSERT_EQ(middle->currentIndex(), 0);
  // Checked before events run again, since the effect is removed once the fade has ended.
  EXPECT_NE(middle->currentWidget()->graphicsEffect(), nullptr) << "the choices fade in";
  EXPECT_TRUE(QTest::qWaitFor([&] { return middle->currentWidget()->graphicsEffect() == nullptr; }, 3000))
      << "and come to rest";
  EXPECT_TRUE(QTest::qWaitFor([&] { return count("dub_plan") == 2; }, 3000)) << "planned again once back";
}

}  // namespace
}  // namespace brevanto
