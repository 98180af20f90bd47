/*
 * Drives a ConversationView on top of a real ChatModel, offscreen and against a scripted server on
 * this computer. Some tests append items to the model and look at the rows that come out. Others
 * type into the composer or call sendDraft, then keep the event loop running until isWorking turns
 * false, and check both the model's items and the drawn rows. The server, settings and registry
 * belong to the fixture and are built anew for each test. The model's callbacks read the settings
 * from there, so a test that needs others changes them before it sends.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "chatpanel/ConversationView.h"
#include "support/SseStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::SseFixture;
using testing::SseStandIn;
using Item = ChatModel::Item;
using namespace std::chrono_literals;

// One server-sent event holding a piece of answer text at choices[0].delta.content. The blank line
// ends the event, and dump() escapes line breaks inside the text, so they can't end it early.
std::string chunk(const std::string& text) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}}.dump() + "\n\n";
}

class Conversation : public ::testing::Test {
 protected:
  // The address is asked of the running server, so the server has to exist before baseURL is
  // filled in.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    server = std::make_unique<SseStandIn>();
    registry = std::make_unique<ToolRegistry>(ToolRegistry::Environment{});
    settings.preset = LLMProviderPreset::custom;
    settings.baseURL = server->address("/v1");
    settings.modelId = "m";
  }
  // loadSettings captures the fixture and copies the settings when it is called, so a later change
  // to them is still seen. Without a key, readKey answers nullopt rather than an empty string. The
  // clock stands still at 0.
  ChatModel::Environment environment(bool withKey = true) {
    ChatModel::Environment e;
    e.loadSettings = [this] { return settings; };
    e.readKey = [withKey](std::string_view) -> std::optional<std::string> {
      if (!withKey) return std::nullopt;
      return "sk-test";
    };
    e.memory = [] { return CreatorMemory{}; };
    e.monotonicMs = [] { return std::int64_t(0); };
    e.referer = "https://example.org/brevanto";
    // The program's own transport; every address here is the stand-in's on 127.0.0.1.
    return e;
  }
  // Joins the texts of a row with '|', labels first and streamed text after them. A row with a
  // single StreamingText and no labels therefore gives its bare text, which the streaming test
  // relies on.
  QString rowText(ConversationList& list, int index) {
    QStringList texts;
    for (auto* label : list.row(index)->findChildren<QLabel*>()) texts << label->text();
    for (auto* answer : list.row(index)->findChildren<StreamingText*>()) texts << answer->text();
    return texts.join('|');
  }

  std::unique_ptr<SseStandIn> server;  // after the application: it would make a core one
  LLMProviderSettings settings;
  std::unique_ptr<ToolRegistry> registry;
};

// The rows are looked up by the order of appending: 0 user, 1 assistant, 2 to 4 tools, 5 confirm,
// 6 choices, 7 next steps, 8 error. An item put in between shifts the indexes below.
TEST_F(Conversation, EveryKindOfRowIsDrawn) {
  ChatModel chat(*registry, std::filesystem::path("/projects/Demo.brevn"), environment());
  ConversationView view(chat);
  view.resize(380, 860);
  chat.appendItem(Item::User{"Tighten the intro and add captions"});
  chat.appendItem(Item::Assistant{"I'll read the transcript first, then cut the slow start."});
  // The last field is the tool's outcome: nullopt draws an ellipsis, true a tick and false a
  // cross, as rows 2, 3 and 4 check.
  chat.appendItem(Item::Tool{"Transcript", std::nullopt, std::nullopt});
  chat.appendItem(Item::Tool{"Cut words", "6.4 s \u2192 5.7 s \u00B7 cuts \u201CHi, this\u201D", true});
  chat.appendItem(Item::Tool{"Captions", "The transcript is not ready.", false});
  chat.appendItem(Item::Confirm{"Clean up", "fillers: true\nminGapMs: 600"});
  chat.appendItem(Item::Choices{"Who is it for?", {"Developers", "Designers", "Everyone"}});
  chat.appendItem(Item::NextSteps{{"Add bold captions at the bottom", "Make it 9:16 for Reels and Shorts"}});
  chat.appendItem(Item::Error{"The model server answered 500: model not loaded"});
  view.list()->flush();
  ASSERT_EQ(view.list()->rowCount(), 9);
  EXPECT_EQ(view.list()->row(0)->objectName(), "userRow");
  EXPECT_EQ(view.list()->row(2)->findChild<QLabel*>("toolState")->text(), QString("\u2026"));
  EXPECT_EQ(view.list()->row(3)->findChild<QLabel*>("toolState")->text(), QString("\u2713"));
  EXPECT_EQ(view.list()->row(4)->findChild<QLabel*>("toolState")->text(), QString("\u2715"));
  EXPECT_TRUE(view.list()->row(5)->findChild<QPushButton*>("allow"));
  EXPECT_TRUE(view.list()->row(5)->findChild<QPushButton*>("decline"));
  EXPECT_EQ(view.list()->row(8)->objectName(), "errorRow");
  testing::saveScreenshot(view, "conversation-every-row");

  // A streamed answer grows in its row; the chip row is replaced, not added to.
  chat.updateItem(1, Item::Assistant{"I'll read the transcript first, then cut the slow start. Done: 0.7 s shorter."});
  // Item 7 is the next-steps row. Without it the error moves up from 8 to 7 and nine rows become
  // eight, while the answer keeps index 1.
  chat.removeItem(7);
  view.list()->flush();
  EXPECT_EQ(view.list()->rowCount(), 8);
  EXPECT_TRUE(rowText(*view.list(), 1).endsWith("Done: 0.7 s shorter."));
}

// Uses the text widget alone, with no model or server. The fixed width keeps the wrapping, and so
// the height, from depending on a surrounding layout.
TEST_F(Conversation, AStreamedAnswerGrowsAtItsEndAndIsAsTallAsItsLines) {
  StreamingText text;
  text.setFixedWidth(300);
  text.show();
  std::string shown;
  // Each call hands over the whole text so far, not just the new word. A paragraph ends at i = 11,
  // 23 and so on up to 395, which makes 33 line breaks.
  for (int i = 0; i < 400; ++i) {
    shown += i % 12 == 11 ? "word.\n" : "word ";
    text.showText(shown);
  }
  EXPECT_EQ(text.text().toStdString(), shown);
  // 400 / 12 = 33 full paragraphs. This is a lower bound, since the last four words stand on a
  // line of their own and wrapping can only add more.
  const int lines = 400 / 12;
  EXPECT_GE(text.height(), lines * text.fontMetrics().lineSpacing()) << "every paragraph is shown, none scrolled away";
  const int tall = text.height();

  // The cases run in order on the same widget, so each one starts from the text the case before it
  // left behind.
  struct Case {
    const char* name;
    std::string next;
    std::string expected;
  };
  // The texts are cut in the middle of UTF-8 characters, as a stream may cut them. 0xC3 opens a
  // two-byte character, so "Caf" is shown until 0xA9 arrives and completes it; 0xF0 0x9F is half
  // of a four-byte one, and nothing is drawn for it.
  const std::vector<Case> cases = {
      {"a text that doesn't extend the shown one replaces it", "Stopped.", "Stopped."},
      {"a character cut off at the end waits for its rest", "Caf\xC3", "Caf"},
      {"its rest arrives", "Caf\xC3\xA9 au lait", "Caf\u00E9 au lait"},
      {"an emoji in four bytes, cut after two", "Done \xF0\x9F", "Done "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text.showText(c.next);
    EXPECT_EQ(text.text(), QString::fromUtf8(c.expected.c_str()));
  }
  // The last case leaves one short line. The earlier height was at least 33 lines, so a quarter of
  // it still leaves room for about eight.
  EXPECT_LT(text.height(), tall / 4) << "a short text is short again";
}

TEST_F(Conversation, ReturnSendsAndTheAnswerStreamsInStopEndsIt) {
  // Sixty equal events, with chunkBytes set to the size of one, so that words come singly. At 40
  // ms each that is about 2.4 s, long enough to press Stop in mid-answer.
  SseFixture slow;
  for (int i = 0; i < 60; ++i) slow.body += chunk("word ");
  slow.body += "data: [DONE]\n\n";
  slow.chunkBytes = chunk("word ").size();
  slow.delay = 40ms;
  SseFixture quick;
  quick.body = chunk("Captions go at the bottom, in bold.") + "data: [DONE]\n\n";
  // Replies are used in this order: the first question gets the quick answer, the second the slow
  // one.
  server->script({quick, slow});
  ChatModel chat(*registry, std::filesystem::path("/projects/Demo.brevn"), environment());
  ConversationView view(chat);
  view.resize(380, 520);
  view.show();
  ComposerBox* box = view.composer()->box();
  box->setFocus();
  QTest::keyClicks(box, "Where do captions go?");
  QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(box->toPlainText(), "Where do captions go?\n") << "Shift+Return is a new line";
  EXPECT_TRUE(chat.items().empty());
  // Takes the new line away again, so that the sent item equals the bare question.
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClick(box, Qt::Key_Return);
  // Checked without waiting: the draft is cleared, the question listed and Stop shown as soon as
  // Return is handled.
  EXPECT_TRUE(box->toPlainText().isEmpty());
  ASSERT_FALSE(chat.items().empty());
  EXPECT_EQ(chat.items()[0].kind, (Item::Kind{Item::User{"Where do captions go?"}}));
  EXPECT_TRUE(view.composer()->stopButton()->isVisible());
  // qWaitFor keeps processing events while it waits, which the answer needs in order to arrive; a
  // plain sleep would block it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isWorking(); }, 20000));
  view.list()->flush();
  EXPECT_EQ(rowText(*view.list(), 1), "Captions go at the bottom, in bold.");
  EXPECT_FALSE(view.composer()->stopButton()->isVisible());
  QTest::qWait(50);  // the new rows' layout
  testing::saveScreenshot(view, "conversation-answered");

  QTest::keyClicks(box, "And the title?");
  QTest::keyClick(box, Qt::Key_Return);
  // Two questions and two answers make four items, so index 3 is the answer now streaming.
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat.items().size() == 4; }, 20000)) << "the answer starts streaming";
  // More than 20 characters means at least five pieces of "word ", so Stop is pressed on an answer
  // that is partly there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::get<Item::Assistant>(chat.items()[3].kind).text.size() > 20; }, 20000));
  view.list()->flush();
  QTest::qWait(50);
  testing::saveScreenshot(view, "conversation-streaming");
  QTest::mouseClick(view.composer()->stopButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isWorking(); }, 20000));
  EXPECT_EQ(chat.items().back().kind, (Item::Kind{Item::Assistant{"Stopped."}}));
}

// A card asking the person arrives under a conversation taller than the list: the
// list scrolls until the whole card shows, buttons and all, however its wrapped
// lines settle.
TEST_F(Conversation, ANewConfirmationCardIsScrolledIntoView) {
  ChatModel chat(*registry, std::nullopt, environment());
  ConversationView view(chat);
  view.resize(380, 420);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ConversationList& list = *view.list();
  // Sixteen rows in a window 420 high, so that the list has something to scroll.
  for (int i = 0; i < 8; ++i) {
    chat.appendItem(Item::User{"Tighten the intro and add captions, please"});
    chat.appendItem(
        Item::Assistant{"I'll read the transcript first, then cut the slow start and the long pause "
                        "after the greeting, so that the first sentence lands sooner."});
  }
  // Lets these rows be laid out first, so the card arrives under a conversation that is already
  // too tall.
  QTest::qWait(50);
  auto* area = list.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  QWidget* viewport = area->viewport();
  chat.appendItem(Item::Confirm{"Clean up",
                                "Removes 12 fillers and shortens 4 pauses over 0.6 s, 9.2 s in all; "
                                "the words you marked to keep stay as they are."});
  QWidget* card = list.row(list.rowCount() - 1);
  ASSERT_EQ(card->objectName(), "confirmRow");
  // Its buttons at their own height and inside the list's view: the card laid out
  // and shown.
  auto* allow = card->findChild<QPushButton*>("allow");
  // Maps the button into the viewport's coordinates and asks for its full rectangle. The height is
  // compared too, because a button still squeezed by an unfinished layout could lie inside the
  // view without being readable.
  const auto shown = [&] {
    const QRect button(allow->mapTo(viewport, QPoint(0, 0)), allow->size());
    return allow->height() >= allow->sizeHint().height() && viewport->rect().contains(button);
  };
  EXPECT_TRUE(QTest::qWaitFor(shown, 3000)) << "Allow at " << allow->mapTo(viewport, QPoint(0, 0)).y() << ", "
                                            << allow->height() << " high, in a view " << viewport->height() << " high";
  // A later layout pass could push the card out again, so the same condition is checked once more.
  QTest::qWait(100);
  EXPECT_TRUE(shown()) << "and it stays so";
  testing::saveScreenshot(view, "conversation-confirmation-arrived");
}

TEST_F(Conversation, WithoutAProviderTheAnswerIsOneSentenceOnSettingOneUp) {
  settings.baseURL = "https://models.example.org/v1";  // a custom server elsewhere needs its key
  ChatModel chat(*registry, std::nullopt, environment(false));
  ConversationView view(chat);
  view.resize(380, 300);
  view.composer()->box()->setPlainText("Write me a launch script");
  view.composer()->sendDraft();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isWorking(); }, 5000));
  view.list()->flush();
  ASSERT_EQ(view.list()->rowCount(), 2);
  EXPECT_EQ(view.list()->row(1)->objectName(), "errorRow");
  // The row may hold other labels before the sentence, so only the last piece is compared.
  EXPECT_EQ(rowText(*view.list(), 1).split('|').last().toStdString(), std::string(ChatModel::kNoModelHelp));
  testing::saveScreenshot(view, "conversation-no-provider");
}

// A ChatModel given nullopt for its project is the home chat. The refusal comes on sending, not
// when the files are added.
TEST_F(Conversation, DroppedFilesBecomeChipsAndTheHomeChatRefusesThem) {
  ChatModel chat(*registry, std::nullopt, environment());
  ConversationView view(chat);
  view.resize(380, 300);
  chat.setComposerAttachments({"/tmp/shot.png", "/tmp/voice.m4a"});
  EXPECT_EQ(view.composer()->chips()->findChildren<QAbstractButton*>("attachmentChip").size(), 2);
  testing::saveScreenshot(view, "conversation-attachment-chips");
  view.composer()->sendDraft();
  // The attachments leave the composer even though this turn ends in an error.
  EXPECT_TRUE(chat.composerAttachments().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isWorking(); }, 5000));
  EXPECT_EQ(chat.items().back().kind, (Item::Kind{Item::Error{"Open a project to attach files."}}));
  // With an empty draft the question is made from the file names alone: /tmp/shot.png becomes
  // shot.png.
  EXPECT_EQ(chat.items().front().kind, (Item::Kind{Item::User{"Attached: shot.png, voice.m4a"}}));
}

}  // namespace
}  // namespace brevanto
