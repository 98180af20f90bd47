// The Dub sheet on the offscreen platform against fake dub tools: the choices as a
// person without keys sees them (greyed, saying what they need), a planned Hindi
// dub with what is sent where and what it costs, the plan after 350 ms of quiet,
// the line list with its fit meters, and a failure in the footer; each state
// written as a screenshot.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "assistant/ToolRegistry.h"
#include "editor/dubsheet/DubSheet.h"
#include "editor/dubsheet/DubSheetTesting.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

DubLine line(int id, double from, double to, std::string original, std::optional<std::string> translation) {
  DubLine l;
  l.id = id;
  l.sourceStartMs = from;
  l.sourceEndMs = to;
  l.original = std::move(original);
  l.translation = std::move(translation);
  return l;
}

DubScript hindiDub() {
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = "hi";
  s.voice = {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  s.translator = DubTranslator::sarvam;
  s.createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(5));
  s.lines = {line(0, 1200, 3400, "Hello and welcome to the product tour.", std::nullopt),
             line(1, 4000, 6100, "Today we'll record a screen and edit it by its words.", std::nullopt),
             line(2, 7000, 8200, "Let's start.", std::nullopt)};
  return s;
}

class DubSheetViewTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    bundle = dir / "Product Tour.brevn";
    fs::create_directories(bundle);
    registry =
        testing::dubToolStandIns([this](std::string name, Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
          // Noted before a failure is thrown, so a test can wait on calls even for a tool that
          // fails.
          calls.emplace_back(name, arguments);
          if (failing.contains(name)) throw ToolError(failing[name]);
          // Whatever language is asked for, the plan leaves the Hindi dub, so a test that looks at
          // the result has to choose Hindi.
          if (name == "dub_plan") hindiDub().save(bundle);
          if (name == "dub_translate") {
            // The loaded dub is used without a check: a Hindi dub must be in the bundle already,
            // from a plan or saved by the test.
            DubScript s = *DubScript::load(bundle, "hi");
            s.lines[0].translation =
                "\u0928\u092E\u0938\u094D\u0924\u0947 \u0914\u0930 \u0938\u094D\u0935\u093E\u0917\u0924 "
                "\u0939\u0948";
            // Ninety letters in 2,100 ms are more than can be spoken, so this is the line counted
            // as too long although it has no take yet.
            s.lines[1].translation = std::string(90, 'a');
            s.lines[2].translation = "\u091A\u0932\u093F\u090F";
            // The take carries the same text as the translation, and its 1,150 ms stay within the
            // line's 1,200. It is the "1 spoken" in the summary.
            DubTake take;
            take.text = *s.lines[2].translation;
            take.spokenMs = 1150;
            take.placement.verdict = DubFitVerdict::fits;
            s.lines[2].take = take;
            s.save(bundle);
          }
          co_return Json{{"ok", true}};
        });
  }

  // The credit has 12,000 used of 10,000, to show how an overdrawn account reads. No voices are
  // provided here, unlike in a test of the stock voice picker.
  std::unique_ptr<DubSheet> sheet() {
    DubSheetModel::Environment e = testing::dubSheetEnvironment(bundle, registry.get(), settings, keys);
    e.credit = []() -> QCoro::Task<ElevenLabs::Credit> {
      co_return ElevenLabs::Credit{12000, 10000, std::nullopt, ""};
    };
    auto s = std::make_unique<DubSheet>(std::move(e), [this] { ++settingsOpened; });
    s->show();
    return s;
  }
  static void screenshot(QWidget& w, const std::string& name) {
    // Drawn at rest: a band that fades in is taken once its fade has ended.
    (void)QTest::qWaitFor(
        [&] {
          // Qt gives an animation that loops forever a total duration of -1. Such a one is passed
          // over, since waiting for it would use up the whole three seconds.
          for (const auto* animation : w.findChildren<QAbstractAnimation*>())
            if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0) return false;
          return true;
        },
        3000);
    // Several rounds, because handling one event can post others, such as a new layout followed by
    // a repaint.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    testing::saveScreenshot(w, name);
  }
  // Gives null when no child has both the type and the name. Rows are looked up as plain QWidget,
  // and their parts are then searched for inside the row, since names like "translation" repeat
  // from line to line.
  template <class W>
  static W* find(QWidget& w, const char* name) {
    return w.findChild<W*>(QString::fromUtf8(name));
  }

  fs::path bundle;
  std::set<std::string> keys;
  std::map<std::string, QVariant> settings;
  std::unique_ptr<ToolRegistry> registry;
  std::vector<std::pair<std::string, Json>> calls;
  std::map<std::string, std::string> failing;
  int settingsOpened = 0;
};

TEST_F(DubSheetViewTest, WithoutKeysEveryChoiceSaysWhatItNeeds) {
  auto s = sheet();
  EXPECT_EQ(s->size(), QSize(DubSheet::kWidth, DubSheet::kHeight));
  for (const char* row : {"voice.myVoice", "voice.indian", "voice.elevenStock"}) {
    QWidget* r = find<QWidget>(*s, row);
    ASSERT_NE(r, nullptr) << row;
    EXPECT_FALSE(r->findChild<QAbstractButton*>()->isEnabled()) << row;
  }
  // Takes the last label found in the row as its detail text, so a label added to a row after it
  // would break these checks.
  const auto detail = [&](const char* row) { return find<QWidget>(*s, row)->findChildren<QLabel*>().back()->text(); };
  // Each says where its key goes.
  EXPECT_EQ(detail("voice.myVoice"), "Needs an ElevenLabs key (Settings \u203A AI).");
  EXPECT_EQ(detail("voice.indian"), "Needs a Sarvam key (Settings \u203A AI).");
  EXPECT_EQ(detail("voice.elevenStock"), "Needs an ElevenLabs key (Settings \u203A AI).");
  EXPECT_FALSE(find<QLabel>(*s, "credit")->isVisible());
  EXPECT_FALSE(find<QLabel>(*s, "sarvamCredit")->isVisible());
  EXPECT_FALSE(s->mainButton()->isEnabled()) << "nothing planned";
  // With no keys the suggested translator is Automatic, and the button is named after that one
  // step.
  EXPECT_EQ(s->mainButton()->text(), "Dub with ElevenLabs");
  screenshot(*s, "dub-sheet-no-keys");
}

TEST_F(DubSheetViewTest, AHindiDubIsPlannedOnceTheChoicesRestThenTranslatedAndReviewedLineByLine) {
  keys = {keyName(VoiceServiceID::sarvam)};
  auto s = sheet();
  s->model().chooseLanguage("hi");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 3000));
  // The language is chosen before the quiet time after opening has passed, so the first plan is
  // put off and the two reasons for planning merge into one call.
  ASSERT_EQ(calls.size(), 1u) << "one plan for the choices the sheet opened with and the language chosen at once";
  EXPECT_EQ(calls[0].first, "dub_plan");
  EXPECT_EQ(calls[0].second.value("voice", ""), "indian");
  // The call is noted when the tool starts, but the script appears only after the model has read
  // the bundle again, hence a second wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().script().has_value(); }, 3000));
  EXPECT_TRUE(find<QWidget>(*s, "dataSharing")->isVisible());
  EXPECT_EQ(find<QLabel>(*s, "languagePair")->text(), "English \u2192 Hindi");
  // Only the start is compared, so the test holds when the estimated amount changes.
  EXPECT_TRUE(s->mainButton()->text().startsWith("Translate (\u2248 \u20B9")) << s->mainButton()->text().toStdString();
  EXPECT_TRUE(s->mainButton()->isEnabled());
  EXPECT_TRUE(find<QWidget>(*s, "gender")->isVisible()) << "Hindi verbs change with who speaks";
  screenshot(*s, "dub-sheet-hindi-choices");

  // Five quick letters in the kept terms plan once.
  auto* keep = find<QLineEdit>(*s, "keep");
  keep->setFocus();
  QTest::keyClicks(keep, "Tours");
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 3000));
  // Waits longer than the quiet time so that a surplus plan would have had time to arrive; at 350
  // ms that is 500 ms in all. Without it the count below could pass too early.
  QTest::qWait(DubSheet::kReplanQuietMs + 150);
  EXPECT_EQ(calls.size(), 2u);
  // The plan carries the whole word, so it was the last letter that started the wait, not the
  // first.
  EXPECT_EQ(calls[1].second.value("keep", ""), "Tours");

  s->mainButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().started(); }, 3000));
  EXPECT_EQ(calls.back().first, "dub_translate");
  auto* middle = s->findChild<QStackedWidget*>();
  EXPECT_EQ(middle->currentIndex(), 1) << "the line list in place of the choices";
  EXPECT_EQ(find<QLabel>(*s, "summary")->text(), "3 sentences \u00B7 1 spoken");
  EXPECT_EQ(find<QLabel>(*s, "tooLong")->text(), "\u24D8 1 too long");
  EXPECT_TRUE(s->mainButton()->text().startsWith("Make the Dub (")) << s->mainButton()->text().toStdString();
  QWidget* second = find<QWidget>(*s, "line.1");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>(*second, "shorter")->isVisible(); }, 3000));
  EXPECT_FALSE(find<QPushButton>(*second, "shorter")->isEnabled()) << "no language model set up";
  screenshot(*s, "dub-sheet-hindi-lines");

  // An edit goes out as the line's new text; the same text again sends nothing.
  auto* field = find<QPlainTextEdit>(*second, "translation");
  field->setFocus();
  // With everything selected the first letter typed replaces the 90 letters, so the text sent is
  // just the new word.
  field->selectAll();
  QTest::keyClicks(field, "chhota");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.back().first == "dub_update_line"; }, 3000));
  EXPECT_EQ(calls.back().second.value("text", ""), "chhota");
  EXPECT_EQ(calls.back().second.value("line", -1), 1);
  EXPECT_TRUE(std::ranges::none_of(calls, [](const auto& c) { return c.first == "dub_generate"; }))
      << "Return in a line's field never makes the dub";
}

TEST_F(DubSheetViewTest, AFailureShowsInTheFooterWithTheWayToSettings) {
  keys = {keyName(VoiceServiceID::sarvam)};
  // Saved before the sheet is made, so it opens on this dub with the translation as its next step.
  hindiDub().save(bundle);
  failing["dub_translate"] = "Sarvam refused the key: check it in Settings.";
  auto s = sheet();
  // The sheet plans by itself after opening. Only dub_translate is set to fail, so this call goes
  // through and the error that follows can only come from the click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 3000));
  s->mainButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().error().has_value(); }, 3000));
  EXPECT_EQ(find<QLabel>(*s, "status")->text(), "\u26A0 Sarvam refused the key: check it in Settings.");
  screenshot(*s, "dub-sheet-failure");
  QTest::keyClick(s.get(), Qt::Key_Escape);
  EXPECT_FALSE(s->isVisible()) << "Escape closes the sheet";
}

TEST_F(DubSheetViewTest, PricesAndTheCreditLeftReadAsAPersonExpects) {
  // The amounts are chosen to show the rounding: 1,234.5 credits go up to 1,235, $0.1234 becomes
  // $0.12 and 2.345 rupees become 2.35. An item without any price is one the person's own model
  // does.
  EXPECT_EQ(DubSheet::priceText({"elevenLabs", "x", 1234.5, 0.1234, std::nullopt}),
            "1,235 credits \u00B7 \u2248 $0.12");
  EXPECT_EQ(DubSheet::priceText({"sarvam", "x", std::nullopt, std::nullopt, 2.345}), "\u2248 \u20B92.35");
  EXPECT_EQ(DubSheet::priceText({"", "x", std::nullopt, std::nullopt, std::nullopt}), "on your model");
  keys = {keyName(VoiceServiceID::elevenLabs)};
  auto s = sheet();
  auto* credit = find<QLabel>(*s, "credit");
  // The credit is fetched after the sheet opens, and its label stays hidden until the answer is
  // in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return credit->isVisible(); }, 3000));
  // 10,000 less 12,000 would be -2,000; the label stops at zero.
  EXPECT_EQ(credit->text(), "ElevenLabs: 0 credits left") << "more used than the limit leaves none";
  EXPECT_FALSE(find<QLabel>(*s, "sarvamCredit")->isVisible()) << "no Sarvam key, no link";
  // Your voice without a clone: the consent block shows and the first step waits for the tick.
  EXPECT_TRUE(find<QWidget>(*s, "consentBox")->isVisible());
}

}  // namespace
}  // namespace brevanto
