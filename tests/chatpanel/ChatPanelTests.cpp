/*
 * Drives the chat panel and the code around it through Qt widgets and compares what the model
 * holds with what the view paints. Most tests build a ChatModel with injected settings, keys,
 * memory, clock and transport, put a ChatPanel over it, then append rows, press keys or click, and
 * read the result back from the model. Painted buttons are not widgets, so tests find them by
 * asking ChatRowDelegate::layout for the row and clicking inside the rectangle it returns. Model
 * work continues in the event loop, so a test has to wait until the chat is idle, or a card is
 * pending, before it asserts or sends again. The last part checks plain functions without a panel:
 * reference entries, model menu entries and thumbnails.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <sys/stat.h>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/chat/NextSteps.h"
#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "chatpanel/ChatPanel.h"
#include "chatpanel/ChatRowDelegate.h"
#include "chatpanel/ComposerActions.h"
#include "chatpanel/ComposerMenus.h"
#include "chatpanel/MessageComposer.h"
#include "chatpanel/ModelMenuEntries.h"
#include "chatpanel/PanelButtons.h"
#include "chatpanel/ReferenceEntries.h"
#include "design/Motion.h"
#include "design/Transitions.h"
#include "generate/ModelCatalog.h"
#include "model/edit/EditDocument.h"
#include "picture/qt/Thumbnails.h"
#include "storyboard/views/StoryboardCard.h"
#include "support/SseStandIn.h"
#include "support/qt/SteppedClock.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Item = ChatModel::Item;
using Face = ComposerActions::SendButton;

// Rows that just came in are still fading in: a screenshot waits until they are drawn whole.
void settle() { QTest::qWait(ChatRowDelegate::appearMs() + 60); }

// Refuses every request: the model menu asks a provider for its list as it opens.
class NoNetwork final : public HttpLineTransport {
 public:
  // The receiver is ended inside the call itself, so the caller sees the failure before send
  // returns, and then gets a null Call because there is nothing left to cancel.
  std::shared_ptr<Call> send(Request, std::shared_ptr<Receiver> receiver) override {
    receiver->end(std::make_exception_ptr(TransportError("no network in this test")), false);
    return nullptr;
  }
};

// A chat with no model behind it: sends are recorded by the rows they add, and the
// chat never reaches a server (no key is stored, so a turn stays on this computer,
// and what it would ask for is refused).
class ChatPanelTest : public ::testing::Test {
 protected:
  // The folder's name joins the process id and the test's name, so test processes running side by
  // side don't share files. The registry made here has an empty environment; a test that wants
  // tools replaces it before it calls makeChat.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    dir = fs::temp_directory_path() / ("chat-panel-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that crashed under the same process id may have left files behind, and these would
    // show up as attachments' contents or as a stored plan.
    fs::remove_all(dir);
    fs::create_directories(dir);
    registry = std::make_unique<ToolRegistry>(ToolRegistry::Environment{});
  }
  void TearDown() override { fs::remove_all(dir); }

  // The project is optional. The card and storyboard tests pass a folder, the others leave it out.
  // The chat is given *registry by reference, so the registry must not be replaced while a chat
  // made here is alive.
  std::unique_ptr<ChatModel> makeChat(std::optional<fs::path> project = std::nullopt) {
    ChatModel::Environment e;
    e.loadSettings = [] {
      LLMProviderSettings s;
      s.preset = LLMProviderPreset::openai;
      return s;
    };
    // Looks into keys at the time of the call, not when the chat is made, so a test may store a
    // key after makeChat. An account that is not in the map reads as having no key.
    e.readKey = [this](std::string_view account) -> std::optional<std::string> {
      const auto it = keys.find(std::string(account));
      if (it == keys.end()) return std::nullopt;
      return it->second;
    };
    e.memory = [] { return CreatorMemory{}; };
    // This clock stands still at zero, so time measured with it never advances during a test.
    e.monotonicMs = [] { return std::int64_t(0); };
    e.transport = std::make_shared<NoNetwork>();
    return std::make_unique<ChatModel>(*registry, std::move(project), std::move(e));
  }
  // The stream is a temporary: it is flushed and closed at the end of that statement, so the bytes
  // are on disk before the path is returned. With the default "x" the files differ by name alone,
  // which is what the attachment tests rely on.
  fs::path file(const std::string& name, const std::string& bytes = "x") {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // QImage::save picks the format from the file's extension, so the name needs one Qt can write,
  // such as .png.
  fs::path picture(const std::string& name, int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const fs::path p = dir / name;
    image.save(QString::fromStdString(p.string()));
    return p;
  }
  // Collects the user rows in order and skips every other kind, which makes it the tests' record
  // of what was sent, however the turn ended.
  std::vector<std::string> userTexts(const ChatModel& chat) {
    std::vector<std::string> out;
    for (const auto& item : chat.items())
      if (const auto* user = std::get_if<Item::User>(&item.kind)) out.push_back(user->text);
    return out;
  }

  fs::path dir;
  // Maps an account name to its key. readKey and the availableModels callbacks in the tests below
  // read it live.
  std::map<std::string, std::string> keys;
  // Must outlive the chats, which is given because a test's local chat is destroyed before the
  // fixture's members are.
  std::unique_ptr<ToolRegistry> registry;
};

// Ten rows go straight into the model and are then measured at a fixed width of 340, so the limits
// don't depend on the panel's real width. Rows are addressed by their order here: 0 is the
// message, 1 the answer, 2 to 4 the tool steps, 5 the card, 6 and 7 the questions, 8 the next
// steps, 9 the error.
TEST_F(ChatPanelTest, EveryKindOfRowIsPaintedWithItsLimits) {
  auto chat = makeChat();
  ChatPanel panel(*chat, {});
  panel.resize(380, 900);
  chat->appendItem(Item::User{"Make the **intro** shorter and add captions that stay at the bottom of the frame"});
  chat->appendItem(
      Item::Assistant{"I cut **six seconds** and kept `Intro`. See [the guide](https://example.org) "
                      "![x](file:///etc/passwd) <b>raw</b>"});
  // The last field is the step's outcome: empty while it runs, true when it worked, false when it
  // failed or was refused.
  chat->appendItem(Item::Tool{"Transcript", std::nullopt, std::nullopt});
  chat->appendItem(Item::Tool{"Cut words", "one\ntwo\nthree\nfour\nfive", true});
  chat->appendItem(Item::Tool{"Captions", "The transcript is not ready.", false});
  std::string preview;
  // Twelve lines, so the preview is longer than the eight a card may show and has to be clipped.
  for (int i = 1; i <= 12; ++i) preview += "line " + std::to_string(i) + "\n";
  chat->appendItem(Item::Confirm{"Clean up", preview});
  chat->appendItem(Item::Choices{"Who is it for?", {"Developers", "Designers", "Everyone"}});
  chat->appendItem(Item::Choices{"Nothing to pick", {}});
  chat->appendItem(Item::NextSteps{{"Add bold captions", "Make it 9:16", "Export"}});
  chat->appendItem(Item::Error{"The model server answered 500: <i>model</i> not loaded"});
  panel.show();
  QApplication::setActiveWindow(&panel);
  QApplication::processEvents();
  EXPECT_FALSE(panel.emptyState()->isVisible());
  EXPECT_EQ(panel.list()->model()->rowCount(), 10);

  const QPalette palette = panel.palette();
  const int width = 340;
  // Lays the row out again on each call from the item as it stands, so it needs no painting to
  // have happened first.
  const auto lay = [&](int row) { return ChatRowDelegate::layout(chat->items()[std::size_t(row)], width, palette); };
  // The bubble keeps 32 pixels free on its left and wraps inside.
  EXPECT_GE(lay(0).bubble.left(), ChatRowDelegate::kBubbleInset);
  EXPECT_GT(lay(0).lines, 1);
  // Columns count from 0, so 339 is the last one of a 340 pixel row: the bubble sits flush with
  // the right edge.
  EXPECT_EQ(lay(0).bubble.right(), width - 1);
  // Markdown is read in answers only: no images, no raw HTML, links kept.
  AnswerDocument answer(QString::fromStdString(std::get<Item::Assistant>(chat->items()[1].kind).text), width);
  EXPECT_FALSE(answer.toPlainText().contains(QStringLiteral("**")));
  EXPECT_TRUE(answer.toPlainText().contains(QStringLiteral("<b>raw</b>"))) << "HTML shown as typed";
  // The cursor that find returns ends behind the match, and charFormat describes the character
  // before the cursor, here the last letter of "seconds". Its weight therefore tells whether the
  // starred words became bold.
  QTextCursor bold(answer.find(QStringLiteral("six seconds")));
  EXPECT_GE(bold.charFormat().fontWeight(), QFont::Bold);
  // toHtml would write a picture as an img tag, so the lack of one shows that the image mark in
  // the answer produced no picture.
  EXPECT_FALSE(answer.toHtml().contains(QStringLiteral("<img"))) << answer.toHtml().toStdString();
  // Lines the model broke stay broken; a list and a code fence read as before.
  for (const auto& [text, shown] : std::vector<std::pair<QString, QString>>{
           {"Two takes are ready.\nPick one.", QStringLiteral("Two takes are ready.\nPick one.")},
           {"First:\r\n- one\n- two", QStringLiteral("First:\none\ntwo")},
           {"Run:\n```\nbrevanto record\nbrevanto export\n```",
            QStringLiteral("Run:\nbrevanto record\nbrevanto export")},
           {"One paragraph.\n\nAnother.", QStringLiteral("One paragraph.\nAnother.")}}) {
    SCOPED_TRACE(text.toStdString());
    // In plain text a bullet is formatting and not a character, and paragraphs are parted by one
    // line break: "- one" reads as "one", and two newlines read as one. Trimming keeps blank lines
    // at either end from mattering.
    EXPECT_EQ(AnswerDocument(text, width).toPlainText().trimmed().toStdString(), shown.toStdString());
  }
  // Tool details stop at three lines, card previews at eight.
  EXPECT_EQ(lay(3).lines, 3);
  EXPECT_TRUE(lay(3).clipped);
  EXPECT_EQ(lay(4).lines, 1);
  EXPECT_EQ(lay(5).lines, 8);
  EXPECT_TRUE(lay(5).clipped);
  // Asserted, not expected, because the next two lines index into the list. The order matters to
  // later tests too: button 0 refuses and button 1 applies.
  ASSERT_EQ(lay(5).buttons.size(), 2u);
  EXPECT_EQ(lay(5).buttons[0].text, QStringLiteral("Don't"));
  EXPECT_EQ(lay(5).buttons[1].text, QStringLiteral("Apply"));
  EXPECT_EQ(lay(6).buttons.size(), 3u);
  EXPECT_TRUE(lay(7).buttons.empty()) << "a question without options shows only itself";
  EXPECT_EQ(lay(8).buttons.size(), 3u);
  // Copied text reads as shown: the answer without its marks, the message as typed.
  EXPECT_TRUE(ChatListView::rowText(chat->items()[1]).startsWith(QStringLiteral("I cut six seconds")));
  EXPECT_TRUE(ChatListView::rowText(chat->items()[0]).contains(QStringLiteral("**intro**")));
  // The http and https anchors are to open; a local file, a script, the program's own scheme and
  // an empty anchor are not.
  for (const auto& [anchor, opens] : std::vector<std::pair<QString, bool>>{{"https://example.org/a", true},
                                                                           {"http://example.org", true},
                                                                           {"file:///etc/passwd", false},
                                                                           {"javascript:alert(1)", false},
                                                                           {"brevanto://open", false},
                                                                           {"", false}}) {
    SCOPED_TRACE(anchor.toStdString());
    EXPECT_EQ(ChatRowDelegate::opensLink(anchor), opens);
  }
  settle();
  testing::saveScreenshot(panel, "chat-panel-rows");
  // The list is scrolled and given time again before the second shot, so rows that come into view
  // are drawn whole there as well.
  panel.list()->scrollToBottom();
  QApplication::processEvents();
  settle();
  testing::saveScreenshot(panel, "chat-panel-rows-end");
}

// Tools of the test's own: a change that asks, and the dry run behind apply_edit.
ToolRegistry::Environment askingTools() {
  // Builds one family of three tools whose run ignores its arguments and returns a fixed answer.
  // What a card shows can then be traced either to the arguments of the call or to these
  // constants.
  ToolRegistry::Environment e;
  e.families = {
      {"projectTools", [](ToolRegistry&) {
         const auto make = [](std::string name, std::string title, Json answer) {
           AgentTool t;
           t.name = std::move(name);
           t.title = std::move(title);
           t.description = "Does it.";
           t.properties = {{"project", projectProperty()},
                           {"from", {{"type", "number"}}},
                           {"to", {{"type", "number"}}},
                           {"words", {{"type", "array"}}}};
           // The body never awaits, so it reads the captured answer once and finishes in one go. A
           // tool that suspended here would need its closure kept alive until it resumed.
           t.run = [answer](Json) -> QCoro::Task<ToolValue> {
             Json value = answer;
             co_return value;
           };
           return t;
         };
         // The answer of propose_edit is what the card for apply_edit prints later: 42 and 37.5
         // appear as seconds with one decimal, and wordsCut appears in quotation marks.
         return std::vector<AgentTool>{
             make("cut_words", "Cut words", {{"message", "Cut 2 words."}}),
             make("propose_edit", "Propose an edit",
                  {{"secondsBefore", 42}, {"secondsAfter", 37.5}, {"wordsCut", "um, you know, so basically"}}),
             make("apply_edit", "Apply the edit", {{"message", "Applied."}}),
         };
       }}};
  // Throws for any input, so the project's name on the cards in the next test can't have come from
  // here.
  e.resolveProject = [](const Json&, const ToolCallContext&) -> std::filesystem::path {
    throw ToolError("No project here.");
  };
  return e;
}

// Polls at most 2000 times with 10 ms between, about 20 seconds, before giving up. qWait runs the
// event loop meanwhile, which is what lets a suspended call go on. The final check counts a
// condition that came true during the last wait.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) QTest::qWait(10);
  return done();
}

// Starts a tool call that the test itself doesn't await. name and args are taken by value so that
// they live in the coroutine's frame, while chat and out are references and must stay alive until
// the call has ended.
QCoro::Task<> startCall(ChatModel& chat, std::string name, Json args, std::optional<LLMToolOutput>& out) {
  // Braced lists are evaluated from left to right, so the id, such as "c-cut_words", is built from
  // name before name is moved away.
  auto running = chat.performToolCall({"c-" + name, std::move(name), args.dump()}, 12000, true);
  // out is filled after the whole call has finished, so out.has_value() is the test's sign that
  // the confirmation was answered and the tool has run.
  out = co_await std::move(running);
}

// Each confirmed call follows the same order: start it, wait for the pending card, read the card,
// resolve it, wait for the output. The call stays suspended at its card, so waiting for the output
// before resolving would run into the time limit.
TEST_F(ChatPanelTest, CardsPreviewTheirCallsAndChipsOfferChoicesAndNextSteps) {
  // Replaced before makeChat, since the chat refers to the registry that exists when it is made;
  // swapping it later would destroy the one in use.
  registry = std::make_unique<ToolRegistry>(askingTools());
  // A project is a folder. Its name without the extension is what the cards show, so "Demo.brevn"
  // appears as "Demo".
  const fs::path project = dir / "Demo.brevn";
  fs::create_directories(project);
  // A fresh screen recording with a transcript.
  Manifest manifest;
  // The manifest and the document are not saved to the project. They are the input of
  // NextSteps::suggest further down and have no part in the cards.
  manifest.screenSize = {1920, 1080};
  manifest.cameraSize = Manifest::Size{1280, 720};
  manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
  EditDocument document;
  Timeline::Segment whole;
  whole.id = "s1";
  // One uncut segment of a minute makes this an edit nobody has worked on yet.
  whole.sourceEndMs = 60'000;
  document.timeline.segments = {whole};
  auto chat = makeChat(project);
  ChatPanel panel(*chat, {});
  panel.resize(380, 760);
  panel.show();
  QApplication::setActiveWindow(&panel);
  chat->appendItem(Item::User{"Cut the ums from the intro"});

  // An ordinary call: the card names the project, then lists the call's arguments,
  // sorted, one a line.
  std::optional<LLMToolOutput> cut, applied;
  startCall(*chat, "cut_words", {{"from", 3}, {"to", 9}, {"words", {"um", "uh"}}}, cut);
  ASSERT_TRUE(waitFor([&] { return chat->pendingConfirmation().has_value(); }));
  // A reference into the chat's own rows. It is read before resolveConfirmation, which turns the
  // card into a step and so ends its life as a Confirm.
  const auto& card = std::get<Item::Confirm>(chat->items().back().kind);
  // The gaps inside the brackets match an array printed over several lines with a two-space
  // indent, each line break having become one space. That keeps one argument to one line of the
  // card.
  EXPECT_EQ(card.preview, "Project: \u201CDemo\u201D\nfrom: 3\nto: 9\nwords: [   \"um\",   \"uh\" ]");
  settle();
  testing::saveScreenshot(panel, "chat-panel-confirm-arguments");
  chat->resolveConfirmation(true);
  ASSERT_TRUE(waitFor([&] { return cut.has_value(); }));

  // apply_edit: the card tells what the dry run found.
  startCall(*chat, "apply_edit", {{"ops", "cut"}}, applied);
  ASSERT_TRUE(waitFor([&] { return chat->pendingConfirmation().has_value(); }));
  // The call's own argument, ops, doesn't appear: for this tool the figures from propose_edit take
  // the place of the argument list.
  EXPECT_EQ(std::get<Item::Confirm>(chat->items().back().kind).preview,
            "Project: \u201CDemo\u201D\n42.0 s \u2192 37.5 s \u00B7 cuts \u201Cum, you know, so basically\u201D");
  settle();
  testing::saveScreenshot(panel, "chat-panel-confirm-dry-run");
  chat->resolveConfirmation(true);
  ASSERT_TRUE(waitFor([&] { return applied.has_value(); }));

  // The follow-ups for a fresh recording.
  chat->appendItem(Item::NextSteps{NextSteps::suggest(document, manifest, true)});
  settle();
  testing::saveScreenshot(panel, "chat-panel-next-steps");

  // The home screen's questions as chips.
  auto home = makeChat();
  home->homeContext = [] { return std::string("Home."); };
  ChatPanel homePanel(*home, {});
  homePanel.resize(380, 560);
  homePanel.show();
  home->appendItem(Item::User{"Script a launch video"});
  std::optional<LLMToolOutput> asked;
  // Three questions for three cases: one with five options, one with two, and one with none.
  const Json questions = {
      {"questions",
       {{{"question", "Who is it for?"}, {"options", {"Developers", "Designers", "Team leads", "Everyone", "Nobody"}}},
        {{"question", "What should they do after?"}, {"options", {"Sign up", "Book a demo"}}},
        {{"question", "Skipped: no options"}, {"options", Json::array()}}}}};
  // ask_choices is not one of the tools of askingTools and puts up no card here, so there is
  // nothing to resolve: the call ends once its questions are in the chat.
  startCall(*home, "ask_choices", questions, asked);
  ASSERT_TRUE(waitFor([&] { return asked.has_value(); }));
  EXPECT_EQ(asked->text, ChatModel::kChipsShown);
  // The user's message and two questions. The question without options added no row.
  ASSERT_EQ(home->items().size(), 3u);
  // The first question came with five options and keeps four, so "Nobody" is not offered.
  EXPECT_EQ(std::get<Item::Choices>(home->items()[1].kind).options.size(), 4u);
  // However long, the options of a row stay inside the panel's width.
  const int width = homePanel.list()->viewport()->width() - 40;
  // Checks two rows with the same code: the first question of the home chat and the next steps
  // appended last to the other chat.
  for (const auto& kind : {home->items()[1], chat->items().back()}) {
    const auto lay = ChatRowDelegate::layout(kind, width, homePanel.palette());
    // buttons.back() below needs at least one button, and a row without any would otherwise prove
    // nothing.
    ASSERT_FALSE(lay.buttons.empty());
    EXPECT_LE(lay.buttons.back().rect.right(), width);
  }
  settle();
  testing::saveScreenshot(homePanel, "chat-panel-choices");
}

// Options stay usable after a click and send again each time, whereas a card can be answered once.
// The first half clicks through the view, the second answers two cards, one by key and one through
// the rows.
TEST_F(ChatPanelTest, OptionsSendOnEveryClickAndCardsTurnIntoSteps) {
  auto chat = makeChat();
  ChatPanel panel(*chat, {});
  panel.resize(380, 600);
  panel.show();
  QApplication::setActiveWindow(&panel);
  chat->appendItem(Item::NextSteps{{"Add bold captions", "Make it 9:16", "Export"}});
  QApplication::processEvents();
  auto& rows = panel.list()->rows();
  // Laid out at the same 340 pixels as in the first test; the centre of a tile is used below, so a
  // small difference from the painted width doesn't make the click miss.
  const auto tiles = ChatRowDelegate::layout(chat->items()[0], 340, panel.palette()).buttons;
  // Clicks on the painted tile, through the view.
  const QRect rowRect = panel.list()->visualRect(panel.list()->model()->index(0, 0));
  // Button rectangles count from the corner of the row's content, so that corner has to be added
  // to get a point in the viewport. The point is worked out once and serves both clicks, which
  // holds as long as row 0 stays where it is.
  const QPoint at = ChatRowDelegate::contentRect(rowRect, 0).topLeft() + tiles[1].rect.center();
  QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, at);
  // The first turn has to end before the second click, so that both clicks are sent from an idle
  // chat.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isWorking(); }, 5000));
  QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isWorking(); }, 5000));
  EXPECT_EQ(userTexts(*chat), (std::vector<std::string>{"Make it 9:16", "Make it 9:16"}));

  // A pending card: "Apply" turns it into a running step, "Don't" into a refused one.
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "Apply" : "Don't");
    AgentTool tool;
    tool.name = "clean_up";
    tool.title = "Clean up";
    // Called directly, without a tool call around it, so nothing runs after the answer and the
    // step keeps the state the answer gave it. The returned task is held to see when the answer
    // arrives.
    auto waiting = chat->confirm(tool, Json{{"fillers", true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->pendingConfirmation().has_value(); }, 3000));
    // The answered card is replaced by a step in the same place, so the test remembers the index
    // and looks the row up again.
    const int row = int(chat->items().size()) - 1;
    QApplication::processEvents();
    settle();
    testing::saveScreenshot(panel, allow ? "chat-panel-pending-card" : "chat-panel-pending-card-2");
    // Taken while the card still waits. The same buttons are pressed once more at the end of the
    // round, when the row is no longer a card.
    const auto buttons = ChatRowDelegate::layout(chat->items()[std::size_t(row)], 340, panel.palette()).buttons;
    if (allow) {
      // Return presses Apply while the focus is outside the composer.
      panel.list()->setFocus();
      QTest::keyClick(panel.list(), Qt::Key_Return);
    } else {
      // The refusal takes the shorter way: the rows are told which button was pressed, without a
      // mouse event.
      rows.press(row, buttons[0]);
    }
    const auto* step = std::get_if<Item::Tool>(&chat->items()[std::size_t(row)].kind);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->title, "Clean up");
    EXPECT_EQ(step->detail, std::string(allow ? ChatModel::kApplying : ChatModel::kNotApplied));
    // Applying means the step has started and has no outcome yet, hence the empty value. A refusal
    // is an outcome already, so it is false at once.
    EXPECT_EQ(step->ok, allow ? std::nullopt : std::optional<bool>(false));
    // The row changes at once, but the waiting task may be resumed later by the event loop, so its
    // end is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.isReady(); }, 3000));
    rows.press(row, buttons[1]);  // nothing waits any more: nothing happens
  }
  QApplication::processEvents();
  settle();
  testing::saveScreenshot(panel, "chat-panel-answered-cards");
}

// The list handles Tab itself, since its buttons are painted and Qt's focus chain knows nothing of
// them. Three buttons are on show: two options in row 0 and one step in row 1.
TEST_F(ChatPanelTest, TabReachesThePaintedButtonsAndReturnPressesThem) {
  auto chat = makeChat();
  ChatPanel panel(*chat, {});
  panel.resize(380, 600);
  panel.show();
  // Focus belongs to the active window. Without this call focusWidget() could be null and setFocus
  // would take no effect yet.
  QApplication::setActiveWindow(&panel);
  chat->appendItem(Item::Choices{"Who is it for?", {"Developers", "Designers"}});
  chat->appendItem(Item::NextSteps{{"Export"}});
  QApplication::processEvents();
  ChatListView& list = *panel.list();
  list.setFocus();
  QTest::keyClick(&list, Qt::Key_Tab);
  // The pair is the row and the button in it. Giving the list the focus selects no button; the
  // first Tab does.
  EXPECT_EQ(list.focusedButton(), (std::optional<std::pair<int, int>>{{0, 0}}));
  QTest::keyClick(&list, Qt::Key_Tab);
  QTest::keyClick(&list, Qt::Key_Tab);
  // Two more Tabs go to (0, 1) and then across the row's end to (1, 0).
  EXPECT_EQ(list.focusedButton(), (std::optional<std::pair<int, int>>{{1, 0}}));
  settle();
  testing::saveScreenshot(panel, "chat-panel-focused-option");
  // Goes back from (1, 0) to (0, 1), which is "Designers", the text Return then sends.
  QTest::keyClick(&list, Qt::Key_Backtab);
  QTest::keyClick(&list, Qt::Key_Return);
  EXPECT_EQ(userTexts(*chat), (std::vector<std::string>{"Designers"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isWorking(); }, 5000));
  list.setFocus();
  // Keys go to whichever widget has the focus at that moment, because it leaves the list part-way
  // through the loop. With three buttons, four Tabs are enough to get past the last.
  for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(list.focusedButton()) << "past the last button the focus leaves the list";
  EXPECT_NE(QApplication::focusWidget(), &list);
}

// A proposed plan of the given beats, each keeping one stretch.
void saveProposedPlan(const fs::path& project, const std::string& title, const std::vector<std::string>& beats) {
  // Fills a plan with fixed figures and one beat for each purpose. Title and beats vary from call
  // to call; the id, the brief and keptSeconds stay the same however many beats there are.
  VideoPlan plan;
  plan.id = "ab12cd34";
  plan.brief.goal = "Launch";
  plan.brief.audience = "Developers";
  plan.brief.lengthSeconds = 45;
  plan.keptSeconds = 32;
  plan.storyboard.title = title;
  plan.storyboard.hook = {"One click.", {1, 3, std::nullopt}, std::nullopt};
  double at = 10;
  for (const std::string& purpose : beats) {
    PlanBeat beat;
    beat.purpose = purpose;
    // The first beat keeps 10 to 18, the second 20 to 28, and so on: stretches of 8 that start 10
    // apart and so never overlap.
    beat.ranges = {{at, at + 8, std::nullopt}};
    at += 10;
    plan.storyboard.beats.push_back(beat);
  }
  // Overwrites the project's plan. The plan ends up in plan.json inside the folder, the file the
  // next test deletes to take the plan away.
  plan.save(project);
}

// Here the test's folder itself is the project. The plan is saved before the chat and the panel
// are made, so the card is there from the first showing.
TEST_F(ChatPanelTest, TheStoryboardCardSitsAboveTheComposerAndAnswersTheChat) {
  saveProposedPlan(dir, "Launch cut", {"Problem", "Demo of the new export"});
  auto chat = makeChat(dir);
  ChatPanel panel(*chat, {});
  panel.resize(380, 720);
  chat->appendItem(Item::User{"Plan a 45-second launch video"});
  chat->appendItem(Item::Tool{"Plan video", std::nullopt, true});
  chat->appendItem(Item::Assistant{"Here is a storyboard. Approve it or tell me what to change."});
  panel.show();
  QApplication::setActiveWindow(&panel);
  QApplication::processEvents();
  StoryboardCard* card = panel.storyboardCard();
  ASSERT_TRUE(card->isVisible());
  EXPECT_GE(card->geometry().top(), panel.list()->geometry().bottom()) << "below the conversation";
  // geometry() counts from a widget's own parent, so the card is compared with the composer's
  // container and not with the composer.
  EXPECT_LE(card->geometry().bottom(), panel.composer()->parentWidget()->geometry().top()) << "above the composer";
  settle();
  testing::saveScreenshot(panel, "chat-panel-storyboard");

  chat->setComposerDraft("something else");
  QTest::mouseClick(card->changeButton(), Qt::LeftButton);
  // The button replaces the draft, "something else" included, unlike a picked idea, which is added
  // to it.
  EXPECT_EQ(chat->composerDraft(), "Change the storyboard: ");
  QTest::mouseClick(card->approveButton(), Qt::LeftButton);
  EXPECT_EQ(userTexts(*chat).back(), ChatPanel::kStoryboardApproved);

  // A long plan in a short panel scrolls its beats and leaves the conversation room.
  std::vector<std::string> beats;
  for (int i = 0; i < 14; ++i) beats.push_back("Beat " + std::to_string(i + 1));
  saveProposedPlan(dir, "Long", beats);
  // The plan was rewritten on disk after the card had read it, so the card has to be told to read
  // it again.
  card->reload();
  panel.resize(380, 520);
  QApplication::processEvents();
  EXPECT_EQ(card->storyboard()->beats.size(), 14u);
  // The card may take 45 percent of the panel's height: 234 of 520 pixels, with one pixel allowed
  // for rounding.
  EXPECT_LE(card->height(), int(520 * 0.45) + 1);
  EXPECT_GE(panel.list()->height(), 120);
  settle();
  testing::saveScreenshot(panel, "chat-panel-storyboard-long");

  // A project without a plan shows no card.
  fs::remove(dir / "plan.json");
  // Nothing calls reload this time. Going busy and idle again plays a finished turn, after which
  // the card is expected to notice by itself that the plan is gone.
  chat->setIsWorking(true);
  chat->setIsWorking(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !card->isVisible(); }, 3000));
}

TEST_F(ChatPanelTest, TheEmptyStateStartsRequestsAndTheIndicatorWaitsForCards) {
  auto chat = makeChat();
  ChatPanel panel(*chat, {});
  panel.resize(380, 640);
  panel.show();
  QApplication::setActiveWindow(&panel);
  QApplication::processEvents();
  EXPECT_TRUE(panel.emptyState()->isVisible());
  // Asserted because the fourth starter is clicked below by its index.
  ASSERT_EQ(panel.starters().size(), 4);
  settle();
  testing::saveScreenshot(panel, "chat-panel-empty");
  chat->setComposerDraft("keep me");
  QTest::mouseClick(panel.starters()[3], Qt::LeftButton);
  EXPECT_EQ(userTexts(*chat), (std::vector<std::string>{"Export a version under 25 MB"}));
  // A starter sends its own text and leaves alone what the user has typed so far.
  EXPECT_EQ(chat->composerDraft(), "keep me");
  EXPECT_FALSE(panel.emptyState()->isVisible());

  // A storyboard approved while a turn runs still reaches the assistant.
  chat->setIsWorking(true);
  panel.approveStoryboard();
  // Checked without waiting for the turn to end: the approval must become a user row while the
  // chat is still busy.
  EXPECT_EQ(userTexts(*chat).back(), ChatPanel::kStoryboardApproved);
  EXPECT_TRUE(panel.list()->rows().showsWorking());
  AgentTool tool;
  tool.name = "clean_up";
  tool.title = "Clean up";
  // Keeps the task in a variable while its card is up. The card is answered below through
  // resolveConfirmation, as no button is pressed in this test.
  auto waiting = chat->confirm(tool, Json::object());
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->pendingConfirmation().has_value(); }, 3000));
  QApplication::processEvents();
  EXPECT_FALSE(panel.list()->rows().showsWorking()) << "hidden while a card waits";
  chat->resolveConfirmation(false);
  QApplication::processEvents();
  EXPECT_TRUE(panel.list()->rows().showsWorking());
  chat->appendItem(Item::Tool{"Cut words", std::nullopt, std::nullopt});
  QApplication::processEvents();
  settle();
  testing::saveScreenshot(panel, "chat-panel-busy");
  chat->setIsWorking(false);
}

TEST_F(ChatPanelTest, IdeasGoIntoTheDraftAndEscapeStopsATurn) {
  auto chat = makeChat();
  ChatPanel panel(*chat, {});
  panel.resize(380, 600);
  panel.show();
  QApplication::setActiveWindow(&panel);
  struct Case {
    std::string draft, want;
  };
  // An empty draft becomes just the idea. Otherwise the draft is trimmed first and the idea goes
  // on a line of its own, so "  make it short\n" gives two lines without a blank one between.
  for (const Case& c :
       {Case{"", "Zoom in where I clicked"}, Case{"  make it short\n", "make it short\nZoom in where I clicked"}}) {
    SCOPED_TRACE(c.draft);
    chat->setComposerDraft(c.draft);
    panel.pickIdea("Zoom in where I clicked");
    EXPECT_EQ(chat->composerDraft(), c.want);
    EXPECT_FALSE(panel.showingIdeas());
    // Focus has to return to the text field so that the user can go on typing after the picked
    // idea.
    EXPECT_EQ(QApplication::focusWidget(), panel.composer()->textField());
  }
  // Escape anywhere in the panel stops a running turn: its queued message goes.
  chat->setIsWorking(true);
  chat->queuedNext = "then export";
  // The key is sent to the text field, where the focus normally is, so the field must not keep
  // Escape to itself.
  QTest::keyClick(panel.composer()->textField(), Qt::Key_Escape);
  EXPECT_FALSE(chat->queuedNext.has_value());
  chat->setIsWorking(false);
}

// Works on the model through ComposerActions without a panel. The parts build on each other: the
// attachments left by one table row are the starting point of the next.
TEST_F(ChatPanelTest, ComposerActionsFollowTheirTables) {
  auto chat = makeChat();
  const fs::path a = picture("a.png", 40, 30, Qt::red), b = file("b.wav"), c = file("c.mov"), pdf = file("d.pdf");
  // A folder and, below, a pipe both carry a .png name, so a check by extension alone would take
  // them for pictures.
  fs::create_directories(dir / "folder.png");
  const fs::path fifo = dir / "pipe.png";
  // Opening a pipe for reading blocks while nobody writes to it, so attaching has to recognise it
  // by its file type first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Attach {
    const char* name;
    std::vector<fs::path> given;
    bool added;
    std::vector<fs::path> after;
  };
  // The order of the rows matters. The first leaves a and b, the second offers b again and adds
  // just c, and the third offers nothing usable, so attach returns false and the list stays the
  // same.
  for (const Attach& t : std::vector<Attach>{
           {"kinds in order", {a, pdf, b}, true, {a, b}},
           {"one already there", {b, c}, true, {a, b, c}},
           {"nothing new", {a, pdf, dir / "folder.png", fifo, "/dev/null"}, false, {a, b, c}},
       }) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(ComposerActions::attach(*chat, t.given), t.added);
    EXPECT_EQ(chat->composerAttachments(), t.after);
  }

  ComposerActions::removeAttachment(*chat, b);
  EXPECT_EQ(chat->composerAttachments(), (std::vector<fs::path>{a, c})) << "the others keep their order";

  struct Reference {
    std::string draft, want;
  };
  // A space goes before the reference when the draft ends in a letter, but not when the draft is
  // empty or already ends in a space. One always follows, so typing can go on.
  for (const Reference& r : {Reference{"", "@playhead (0:01.0) "}, Reference{"look ", "look @playhead (0:01.0) "},
                             Reference{"look", "look @playhead (0:01.0) "}}) {
    SCOPED_TRACE(r.draft);
    chat->setComposerDraft(r.draft);
    ComposerActions::insertReference(*chat, "@playhead (0:01.0)");
    EXPECT_EQ(chat->composerDraft(), r.want);
  }

  // The four faces of the send button.
  struct FaceCase {
    bool working;
    std::string draft;
    bool files;
    Face face;
  };
  // A copy, because the loop overwrites the chat's attachments in each round.
  const auto kept = chat->composerAttachments();
  // Whitespace counts as no text. While a turn runs, a blank draft gives stop and a written one
  // steer; when idle, either text or a file is enough for send.
  for (const FaceCase& f : {FaceCase{true, " ", false, Face::stop}, FaceCase{true, "x", false, Face::steer},
                            FaceCase{false, "x", false, Face::send}, FaceCase{false, " \n", false, Face::sendDisabled},
                            FaceCase{false, " ", true, Face::send}}) {
    SCOPED_TRACE(f.draft + (f.working ? " working" : " idle"));
    chat->setIsWorking(f.working);
    chat->setComposerDraft(f.draft);
    chat->setComposerAttachments(f.files ? kept : std::vector<fs::path>{});
    EXPECT_EQ(ComposerActions::sendButton(*chat), f.face);
  }
  chat->setIsWorking(false);

  // sendDraft: notes in the order of the files, then dropped; labels kept.
  chat->setComposerAttachments({a, b, c});
  // b has no note, and the PDF has a note without being attached, so the test can tell notes that
  // were sent from those that must stay.
  chat->setAttachmentNotes({{c, "note c"}, {a, "note a"}, {pdf, "unrelated"}});
  chat->setAttachmentLabels({{a, "Frame at 0:03.0"}});
  chat->setComposerDraft("   ");
  EXPECT_TRUE(ComposerActions::sendDraft(*chat)) << "files go even with a blank draft";
  EXPECT_TRUE(chat->composerAttachments().empty());
  EXPECT_EQ(chat->composerDraft(), "");
  // Notes of the sent files are gone, while the note of the PDF, which wasn't part of the message,
  // is still there.
  EXPECT_EQ(chat->attachmentNotes(), (std::map<fs::path, std::string>{{pdf, "unrelated"}}));
  EXPECT_EQ(chat->attachmentLabels().size(), 1u);
  ASSERT_FALSE(chat->items().empty());
  // The label travels in the text of the message, so the assistant reads "Frame at 0:03.0" along
  // with the file.
  EXPECT_NE(std::get<Item::User>(chat->items()[0].kind).text.find("Frame at 0:03.0"), std::string::npos);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isWorking(); }, 5000));

  chat->setComposerDraft("  ");
  EXPECT_FALSE(ComposerActions::sendDraft(*chat)) << "blank, nothing attached";
  // A refused send leaves the draft as typed, blanks included.
  EXPECT_EQ(chat->composerDraft(), "  ");
}

TEST_F(ChatPanelTest, TheComposerShowsChipsFacesAndBothArrangements) {
  auto chat = makeChat();
  // The chat already exists at this point; the key still counts because it is looked up when
  // needed.
  keys[*LLMProviderPreset(LLMProviderPreset::openai).apiKeyAccount()] = "sk-test";
  ChatPanel::Environment environment;
  // Looks keys up afresh on each call, so a rebuilt menu follows the keys stored at that time.
  environment.availableModels = [this] {
    return ChatModel::ModelChoice::available([this](std::string_view account) -> std::optional<std::string> {
      const auto it = keys.find(std::string(account));
      if (it == keys.end()) return std::nullopt;
      return it->second;
    });
  };
  // Declared before the panel and so destroyed after it, as the reference menu gets just its
  // address.
  EditDocument document;
  // The second callback gives the playhead in milliseconds: 75300 is 75.3 seconds, which the
  // reference menu writes as 1:15.3 further down.
  environment.references = ReferenceMenuButton::Source{[&document] { return &document; }, [] { return 75300.0; }};
  ChatPanel panel(*chat, environment);
  panel.resize(420, 600);
  panel.show();
  QApplication::setActiveWindow(&panel);
  QApplication::processEvents();
  MessageComposer& composer = *panel.composer();
  EXPECT_EQ(composer.sendButton()->face(), Face::sendDisabled);
  EXPECT_FALSE(composer.sendButton()->isEnabled());

  const fs::path pic = picture("screenshot.png", 3840, 2160, QColor(40, 120, 220));
  const fs::path sound = file("voice-over take with a very long file name for the chip.wav");
  const fs::path film = file("clip.mp4");
  EXPECT_TRUE(composer.attach({pic, sound, film}));
  chat->setAttachmentLabels({{pic, "Frame at 0:03.0"}});
  QApplication::processEvents();
  const auto chips = composer.chips();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_TRUE(chips[0]->showsThumbnail());
  // A label set after attaching replaces the file name on a chip that is already showing.
  EXPECT_EQ(chips[0]->shownLabel(), QStringLiteral("Frame at 0:03.0"));
  EXPECT_EQ(chips[1]->symbol(), "waveform");
  EXPECT_EQ(chips[2]->symbol(), "film");
  // However long the file name, the label is cut at kLabelWidth; the other numbers add up to 46
  // pixels around it.
  EXPECT_LE(chips[1]->width(), 8 + 12 + 4 + AttachmentChip::kLabelWidth + 4 + 14 + 4);
  EXPECT_EQ(QApplication::focusWidget(), composer.textField());
  EXPECT_EQ(composer.sendButton()->face(), Face::send);
  settle();
  testing::saveScreenshot(panel, "chat-panel-chips");

  // Return sends; Shift+Return and Alt+Return add a line at the end of the draft.
  chat->setComposerDraft("first");
  QTextCursor cursor = composer.textField()->textCursor();
  // The cursor is put inside the word on purpose. A line break at the cursor would split it as
  // "fi" and "rst", while the expected draft has both breaks behind "first".
  cursor.setPosition(2);
  composer.textField()->setTextCursor(cursor);
  QTest::keyClick(composer.textField(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(composer.textField(), Qt::Key_Return, Qt::AltModifier);
  EXPECT_EQ(chat->composerDraft(), "first\n\n");
  chat->setComposerAttachments({});
  chat->setIsWorking(true);
  chat->setComposerDraft("");
  EXPECT_EQ(composer.sendButton()->face(), Face::stop);
  settle();
  testing::saveScreenshot(panel, "chat-panel-stop");
  // One typed letter has to pass from the field into the chat's draft and back to the button for
  // the face to change from stop to steer.
  QTest::keyClicks(composer.textField(), "s");
  EXPECT_EQ(composer.sendButton()->face(), Face::steer);
  EXPECT_EQ(composer.sendButton()->toolTip().toStdString(), SendButton::kSteerTip);
  settle();
  testing::saveScreenshot(panel, "chat-panel-steer");
  chat->setIsWorking(false);
  chat->setComposerDraft("");

  // The model menu: the key's three models, the checkmark following the choice.
  composer.modelButton()->rebuild();
  auto actions = composer.modelButton()->menu()->actions();
  QStringList titles;
  for (QAction* action : actions)
    if (!action->isSeparator()) titles << action->text();
  // Dividers are left out, so five titles are the settings entry, the key's three models and the
  // entry for adding a key.
  ASSERT_EQ(titles.size(), 5) << titles.join('|').toStdString();
  EXPECT_EQ(titles.front(), QStringLiteral("As in Settings"));
  EXPECT_EQ(titles.back(), QString::fromUtf8("Add a provider key\u2026"));
  EXPECT_TRUE(actions[0]->property("chosen").toBool());
  // The actions do include dividers: index 0 is the settings entry, 1 a divider and 2 the first
  // model.
  actions[2]->trigger();
  ASSERT_TRUE(chat->modelChoice().has_value());
  EXPECT_EQ(chat->modelChoice()->preset, LLMProviderPreset::openai);
  composer.modelButton()->rebuild();
  // Fetched again because rebuild makes the menu anew, and the pointers from before must not be
  // used after that.
  actions = composer.modelButton()->menu()->actions();
  EXPECT_FALSE(actions[0]->property("chosen").toBool());
  EXPECT_TRUE(actions[2]->property("chosen").toBool());
  EXPECT_FALSE(actions[2]->icon().isNull());
  EXPECT_EQ(composer.modelButton()->text().toStdString(), chat->modelChoice()->title + " \u25BE");

  // The reference menu inserts the playhead.
  composer.referenceButton()->rebuild();
  // The playhead is the first entry, even for an edit without markers, items or segments.
  composer.referenceButton()->menu()->actions().front()->trigger();
  EXPECT_EQ(chat->composerDraft(), "@playhead (1:15.3) ");

  // Narrow: the compact row, the model chip a symbol, its help still naming the model.
  EXPECT_FALSE(composer.isCompact());
  // 420 pixels gave the full row; 300 must switch to the compact one through the resize alone.
  panel.resize(300, 600);
  QApplication::processEvents();
  EXPECT_TRUE(composer.isCompact());
  EXPECT_TRUE(composer.modelButton()->text().isEmpty());
  EXPECT_EQ(composer.modelButton()->symbol(), "cpu");
  EXPECT_TRUE(composer.modelButton()->toolTip().contains(QString::fromStdString(chat->modelChoice()->modelId)));
  settle();
  testing::saveScreenshot(panel, "chat-panel-compact");
  // popup returns at once where exec would block until the menu closed, so the test can take its
  // shot and hide the menu itself.
  composer.modelButton()->menu()->popup(panel.mapToGlobal(QPoint(20, 400)));
  QApplication::processEvents();
  testing::saveScreenshot(*composer.modelButton()->menu(), "chat-panel-model-menu");
  composer.modelButton()->menu()->hide();
}

// The models the provider-models catalogue suggests are the menu's for a provider
// with a key; a provider it leaves out keeps its own.
TEST_F(ChatPanelTest, TheModelMenuOffersTheCataloguesModels) {
  // Cached model lists outlive a single test in the same process, so the cache is emptied before
  // and after, and the order of the tests doesn't matter.
  LLMModelCatalog::clearCache();
  // The list covers three cases: OpenAI with a speech model among its entries, Anthropic, for
  // which no key is stored, and no entry at all for Gemini, which does have a key.
  ModelCatalog::apply(QByteArray(R"({"providerModels": {
      "openai": [{"id": "gpt-7", "label": "GPT-7"}, {"id": "gpt-7-tts", "label": "Speech"},
                 {"id": "gpt-7-mini", "label": "GPT-7 mini"}],
      "anthropic": [{"id": "claude-x", "label": "Claude X"}]}})"));
  auto chat = makeChat();
  keys[*LLMProviderPreset(LLMProviderPreset::openai).apiKeyAccount()] = "sk-test";
  keys[*LLMProviderPreset(LLMProviderPreset::gemini).apiKeyAccount()] = "g-test";
  ChatPanel::Environment environment;
  environment.availableModels = [this] {
    return ChatModel::ModelChoice::available([this](std::string_view account) -> std::optional<std::string> {
      const auto it = keys.find(std::string(account));
      return it == keys.end() ? std::nullopt : std::optional(it->second);
    });
  };
  ChatPanel panel(*chat, environment);
  panel.resize(420, 600);
  panel.show();
  MessageComposer& composer = *panel.composer();
  composer.modelButton()->rebuild();
  QStringList titles;
  for (QAction* action : composer.modelButton()->menu()->actions())
    if (!action->isSeparator()) titles << action->text();
  // Titles skip the dividers, so index 0 is the settings entry and the first model is at index 1.
  // The size is asserted because the lines below index into the list.
  ASSERT_GE(titles.size(), 4) << titles.join('|').toStdString();
  // The chosen provider's models come in the list's order, newest first, not quick
  // ones first.
  EXPECT_EQ(titles[1], QStringLiteral("GPT-7"));
  EXPECT_EQ(titles[2], QStringLiteral("GPT-7 mini"));
  EXPECT_FALSE(titles.contains(QStringLiteral("Speech"))) << "a speech model is never suggested";
  EXPECT_FALSE(titles.contains(QStringLiteral("Claude X"))) << "no Anthropic key, no Anthropic models";
  const auto gemini = LLMProviderPreset(LLMProviderPreset::gemini).entry();
  EXPECT_TRUE(titles.contains(QString::fromUtf8(gemini[0].label.data(), qsizetype(gemini[0].label.size()))))
      << titles.join('|').toStdString();
  settle();
  composer.modelButton()->menu()->popup(panel.mapToGlobal(QPoint(20, 300)));
  QApplication::processEvents();
  testing::saveScreenshot(*composer.modelButton()->menu(), "chat-panel-model-menu-catalogue");
  composer.modelButton()->menu()->hide();
  LLMModelCatalog::clearCache();
}

// Chips come in fading and growing on the appear spring and go out easing out, the
// chips after a removed one sliding into its place; the strip opens and closes with
// them (Reduce Motion changes none of it), and sending empties it at once.
TEST_F(ChatPanelTest, AttachmentsSpringInEaseOutAndLeaveAtOnceWhenSent) {
  // Made before the panel, so that its animations run on this clock from the start. Time then
  // moves by step alone, and a position part-way through a movement can be checked exactly.
  testing::SteppedClock clock;
  auto chat = makeChat();
  ChatPanel panel(*chat, {});
  panel.resize(420, 600);
  panel.show();
  QApplication::processEvents();
  MessageComposer& composer = *panel.composer();
  // Measured while the strip is closed; the later positions of the field are compared with it.
  // Fully open, the strip pushes the field down by a chip's height plus 8.
  const int fieldTop = composer.textField()->y();
  const int open = AttachmentChip::kHeight + 8;
  const auto effectOf = [](QWidget* chip) { return qobject_cast<RiseEffect*>(chip->graphicsEffect()); };
  // Counts the chip widgets that exist, including those on their way out, whereas composer.chips()
  // lists the attached ones. Pending deletions are carried out first, or chips that are already
  // finished would still be found.
  const auto allChips = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return composer.strip()->widget()->findChildren<AttachmentChip*>(Qt::FindDirectChildrenOnly);
  };
  const fs::path a = picture("a.png", 64, 48, QColor(200, 60, 60)), b = file("b.wav"), c = file("c.mp4");

  ReduceMotion::shared().set(true);  // the composer moves the same either way
  ASSERT_TRUE(composer.attach({a, b}));
  clock.step(60);
  // progress takes seconds while step takes milliseconds, so 60 ms is written as 0.06 here.
  const double partWay = Motion::appear.progress(0.06);
  EXPECT_NEAR(composer.stripOpenness(), partWay, 0.1);
  ASSERT_EQ(composer.chips().size(), 2);
  ASSERT_TRUE(effectOf(composer.chips()[0])) << "the chip grows in about its centre";
  EXPECT_NEAR(effectOf(composer.chips()[0])->progress(), partWay, 0.1);
  EXPECT_GT(composer.textField()->y(), fieldTop);
  EXPECT_LT(composer.textField()->y(), fieldTop + open) << "the field makes way part-way";
  testing::saveScreenshot(panel, "composer-chips-arriving");
  // The setting is shared by the whole process, so it is switched back before the test goes on.
  ReduceMotion::shared().set(false);
  clock.step(1000);
  EXPECT_DOUBLE_EQ(composer.stripOpenness(), 1);
  EXPECT_EQ(composer.textField()->y(), fieldTop + open);
  EXPECT_FALSE(effectOf(composer.chips()[0])) << "at rest a chip draws without the effect";

  // A picture written anew shows in its chip, which stays where it is.
  AttachmentChip* before = composer.chips()[0];
  QImage blue(64, 48, QImage::Format_RGB32);
  blue.fill(QColor(40, 60, 220));
  ASSERT_TRUE(blue.save(QString::fromStdString(a.string())));
  // Two writes in quick succession can get the same time stamp. Moving it on by a second makes the
  // file differ from the one the chip was made from.
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(1));
  // Thumbnails are cached by path, so the old picture would come back for the new chip if it
  // weren't dropped first.
  picture::forgetThumbnail(a);
  // Hands the chat the list it already has. This makes the composer look at its files again
  // without adding or removing one.
  chat->setComposerAttachments(chat->composerAttachments());
  clock.step(20);
  ASSERT_EQ(composer.chips().size(), 2);
  EXPECT_NE(composer.chips()[0], before) << "the chip is made anew from the new picture";
  EXPECT_EQ(composer.chips()[0]->x(), 0);
  EXPECT_FALSE(effectOf(composer.chips()[0])) << "and does not come in again";

  // The middle one of three goes: it fades where it was, the last slides left.
  ASSERT_TRUE(composer.attach({c}));
  clock.step(1000);
  QWidget* last = composer.chips()[2];
  // The target is the place of the middle chip: the first chip's right end plus a gap of 4.
  const int from = last->x(), to = composer.chips()[0]->x() + composer.chips()[0]->width() + 4;
  AttachmentChip* going = composer.chips()[1];
  ComposerActions::removeAttachment(*chat, b);
  // 90 ms falls inside the leaving movement, so both the fading chip and the sliding one are
  // caught between their ends.
  clock.step(90);
  ASSERT_EQ(composer.chips().size(), 2);
  EXPECT_EQ(allChips().size(), 3) << "the removed chip is still going";
  ASSERT_TRUE(effectOf(going));
  EXPECT_NEAR(effectOf(going)->progress(), 1 - Motion::dismiss.progress(0.09), 0.1);
  EXPECT_TRUE(going->testAttribute(Qt::WA_TransparentForMouseEvents)) << "a going chip takes no clicks";
  EXPECT_GT(going->x(), composer.chips()[0]->x()) << "it keeps its place after the first";
  EXPECT_LT(last->x(), from);
  EXPECT_GT(last->x(), to) << "the last chip slides part-way";
  testing::saveScreenshot(panel, "composer-chip-leaving");
  // Now 290 ms after the removal, past the end of both movements, so the removed chip's widget
  // must be gone too.
  clock.step(200);
  EXPECT_EQ(allChips().size(), 2);
  EXPECT_EQ(last->x(), to);
  EXPECT_DOUBLE_EQ(composer.stripOpenness(), 1);

  // The last ones go: the strip closes easing out, then hides.
  ComposerActions::removeAttachment(*chat, a);
  ComposerActions::removeAttachment(*chat, c);
  clock.step(90);
  EXPECT_NEAR(composer.stripOpenness(), 1 - Motion::dismiss.progress(0.09), 0.1);
  // The strip's container stays visible while it closes and is hidden after it has reached zero;
  // hiding it at once would cut the movement short.
  EXPECT_TRUE(composer.strip()->parentWidget()->isVisible());
  clock.step(200);
  EXPECT_DOUBLE_EQ(composer.stripOpenness(), 0);
  EXPECT_FALSE(composer.strip()->parentWidget()->isVisible());
  EXPECT_EQ(composer.textField()->y(), fieldTop);
  EXPECT_TRUE(allChips().empty());

  // Sent: the files leave with the message, at once.
  ASSERT_TRUE(composer.attach({a}));
  clock.step(1000);
  chat->setComposerDraft("look at this");
  composer.sendDraft();
  // The clock isn't stepped between sending and these checks, so they fail if the strip were to
  // close in a movement.
  EXPECT_DOUBLE_EQ(composer.stripOpenness(), 0);
  EXPECT_FALSE(composer.strip()->parentWidget()->isVisible());
  EXPECT_TRUE(allChips().empty());
  clock.step(20);
  EXPECT_EQ(composer.textField()->y(), fieldTop);
}

TEST_F(ChatPanelTest, DropsHighlightThePanelAndAttachOnlyMedia) {
  auto chat = makeChat();
  ChatPanel panel(*chat, {});
  panel.resize(380, 600);
  panel.show();
  QApplication::setActiveWindow(&panel);
  QApplication::processEvents();
  const fs::path pdf = file("notes.pdf");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(pdf.string()))});
  // The events are built and sent by hand, without a real drag. Entering highlights the panel even
  // for a PDF; which files are usable is decided at the drop.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&panel, &enter);
  EXPECT_TRUE(panel.dropTargeted());
  QTest::qWait(250);
  settle();
  testing::saveScreenshot(panel, "chat-panel-drop-highlight");
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&panel, &drop);
  // The highlight has to go at the drop even if nothing was attached.
  EXPECT_FALSE(panel.dropTargeted());
  EXPECT_TRUE(chat->composerAttachments().empty()) << "a PDF attaches nothing";
}

TEST(References, FollowTheEditsMarkersItemsAndSegments) {
  EditDocument document;
  Timeline& t = document.timeline;
  const auto segment = [](std::string id, double from, double to, double speed) {
    Timeline::Segment s;
    s.id = std::move(id);
    s.sourceStartMs = from;
    s.sourceEndMs = to;
    s.speed = speed;
    return s;
  };
  // The first segment fills 0 to 10 s of the result. The second has 3 s of source at double speed,
  // so it takes 1.5 s and runs from 10 to 11.5 s; the source between 10 and 20 s is cut.
  t.segments = {segment("s1", 0, 10000, 1), segment("s2", 20000, 23000, 2)};
  // Marker times are source times. X at 5 s stays at 5 s; M2 lies 1 s into the second segment,
  // which is 0.5 s at double speed, so it shows at 10.5 s; M3 falls into the cut and is listed at
  // 0:00.0. X has no title, so its id stands in the reference.
  t.markers = {{"X", 5000, "", Marker::Color::orange},
               {"M2", 21000, "Intro", Marker::Color::orange},
               {"M3", 15000, "Gone", Marker::Color::orange}};
  Track music;
  music.id = "t1";
  music.kind = Track::Kind::music;
  TrackItem song;
  song.id = "i2";
  song.title = "Music";
  song.kind = TrackItem::Kind::audio;
  song.anchor = Anchor::output(0);
  song.durationMs = 5000;
  TrackItem late = song;
  late.id = "i3";
  late.title = "Late";
  // The anchor is already in output time. 60 s lies beyond the result's end at 11.5 s, so the
  // entry says "cut" and its reference carries no times.
  late.anchor = Anchor::output(60000);
  music.items = {song, late};
  t.tracks = {music};

  // 3723400 ms are 1 hour, 2 minutes and 3.4 seconds; the hour is written because it isn't zero.
  const auto entries = referenceEntries(&document, 3723400);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : entries) got.emplace_back(e.label, e.reference);
  // Entries come as playhead, markers, items, segments. Markers keep the document's order and are
  // not sorted by time, so the one at 0:00.0 comes last.
  const std::vector<std::pair<std::string, std::string>> want{
      {"Playhead (1:02:03.4)", "@playhead (1:02:03.4)"},
      {"Marker \u00B7 0:05.0", "@X (marker X at 0:05.0)"},
      {"Intro \u00B7 0:10.5", "@Intro (marker M2 at 0:10.5)"},
      {"Gone \u00B7 0:00.0", "@Gone (marker M3 at 0:00.0)"},
      {"Music \u00B7 0:00.0", "@Music (item i2, 0:00.0\u20130:05.0)"},
      {"Late \u00B7 cut", "@Late (item i3)"},
      {"s1 \u00B7 0:00.0", "@s1 (segment from 0:00.0, 10.0 s)"},
      {"s2 \u00B7 0:10.0", "@s2 (segment from 0:10.0, 1.5 s)"},
  };
  EXPECT_EQ(got, want);
  // Without a document the playhead can still be referred to, and it is the one entry.
  EXPECT_EQ(
      referenceEntries(nullptr, 75300),
      (std::vector<ReferenceEntry>{{ReferenceEntry::Section::playhead, "Playhead (1:15.3)", "@playhead (1:15.3)"}}));
  // A single segment is the whole edit and isn't worth naming, so with markers and tracks gone the
  // playhead alone remains.
  t.segments.resize(1);
  t.markers.clear();
  t.tracks.clear();
  EXPECT_EQ(referenceEntries(&document, 0).size(), 1u) << "one segment, no markers, no items";
}

TEST(ModelMenu, ListsStoredKeysAndChecksTheChoice) {
  const auto onlyOpenAI = [](std::string_view account) -> std::optional<std::string> {
    if (account == LLMProviderPreset(LLMProviderPreset::openai).apiKeyAccount()) return "sk";
    return std::nullopt;
  };
  const auto choices = ChatModel::ModelChoice::available(onlyOpenAI);
  ASSERT_EQ(choices.size(), 3u);
  using Kind = ModelMenuEntry::Kind;
  const auto none = modelMenuEntries(std::nullopt, {});
  // With no models the menu still has its four fixed entries, the settings entry first and the key
  // entry last.
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[0].kind, Kind::asInSettings);
  EXPECT_TRUE(none[0].checked);
  EXPECT_EQ(none[3].kind, Kind::addKey);
  const auto chosen = modelMenuEntries(choices[1], choices);
  // Four fixed entries and three models. The models start at index 2, so the chosen choices[1] is
  // entry 3.
  ASSERT_EQ(chosen.size(), 7u);
  EXPECT_FALSE(chosen[0].checked);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chosen[std::size_t(2 + i)].checked, i == 1);
}

// The titles of a menu's entries, a divider as "-".
std::vector<std::string> titlesOf(const std::vector<ModelMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.kind == ModelMenuEntry::Kind::divider ? "-" : e.title);
  return out;
}

TEST(ModelMenu, TheProvidersOwnListTakesThePlaceOfItsSuggestionsAndTheChoiceStays) {
  using P = LLMProviderPreset;
  using Choice = ChatModel::ModelChoice;
  const std::vector<Choice> suggested{
      {P::openai, "gpt-5.6-sol", "GPT-5.6 Sol"}, {P::openai, "gpt-5.5", "GPT-5.5"}, {P::xai, "grok-4.6", "Grok 4.6"}};
  std::vector<Choice> listed;
  // Fifteen models, three more than the menu shows directly.
  for (int i = 0; i < 15; ++i) listed.push_back({P::openai, "m" + std::to_string(i), "M " + std::to_string(i)});

  EXPECT_EQ(titlesOf(modelMenuEntries(std::nullopt, suggested)),
            (std::vector<std::string>{"As in Settings", "-", "GPT-5.6 Sol", "GPT-5.5", "Grok 4.6", "-",
                                      "Add a provider key\u2026"}))
      << "without a list, the suggestions";

  // The listed models replace the suggestions of their own provider, OpenAI; the xAI suggestion
  // stays. M 0 to M 11 are shown directly and the rest go behind "More models".
  const auto entries = modelMenuEntries(Choice{P::openai, "m13", "M 13"}, suggested, listed);
  std::vector<std::string> expected{"As in Settings", "-"};
  for (int i = 0; i < 12; ++i) expected.push_back("M " + std::to_string(i));
  expected.insert(expected.end(), {"More models", "Grok 4.6", "-", "Add a provider key\u2026"});
  EXPECT_EQ(titlesOf(entries), expected);
  // Two entries before the models and twelve models put the submenu at index 14.
  const auto& more = entries[14];
  ASSERT_EQ(more.kind, ModelMenuEntry::Kind::more);
  EXPECT_EQ(titlesOf(more.more), (std::vector<std::string>{"M 12", "M 13", "M 14"}));
  EXPECT_TRUE(more.more[1].checked);
  // Counts the top level alone. The chosen M 13 sits in the submenu and carries its checkmark
  // there, so none of the entries outside it is checked.
  EXPECT_EQ(std::ranges::count_if(entries, [](const ModelMenuEntry& e) { return e.checked; }), 0);

  // A choice no list holds any more stays in the menu, checked, at the top.
  const auto kept = modelMenuEntries(Choice{P::openai, "gone-model", "Gone"}, suggested,
                                     std::vector<Choice>(listed.begin(), listed.begin() + 2));
  EXPECT_EQ(titlesOf(kept), (std::vector<std::string>{"As in Settings", "-", "Gone", "M 0", "M 1", "Grok 4.6", "-",
                                                      "Add a provider key\u2026"}));
  EXPECT_TRUE(kept[2].checked);
  EXPECT_FALSE(kept[0].checked);
  // The same model under another title is the one checked, not shown twice.
  const auto retitled = modelMenuEntries(Choice{P::openai, "m1", "Old title"}, {}, listed);
  // Models are matched by provider and id, not by title: m1 is found in the list at entry 3 and
  // shown under the list's title, "M 1".
  EXPECT_TRUE(retitled[3].checked);
  EXPECT_EQ(retitled[3].title, "M 1");
}

TEST_F(ChatPanelTest, TheModelMenuOffersTheModelsTheProviderLists) {
  LLMModelCatalog::clearCache();
  // Declared before the chat and so destroyed after it, since loadSettings holds a reference to
  // the server.
  testing::SseStandIn server;
  testing::SseFixture list;
  list.headers = {{"Content-Type", "application/json"}};
  list.body = R"({"data":[{"id":"qwen3:32b"},{"id":"gemma3"}]})";
  list.framing = testing::SseFixture::Framing::sized;
  server.script({list});
  // Built by hand and not with makeChat, whose transport refuses everything: this chat has to
  // reach the local server.
  ChatModel::Environment e;
  e.loadSettings = [&server] {
    LLMProviderSettings s;
    s.preset = LLMProviderPreset::thisMac;
    s.baseURL = server.address("/v1");
    return s;
  };
  // No key is stored for any account, and the models are listed all the same: this preset works
  // without one.
  e.readKey = [](std::string_view) { return std::optional<std::string>(); };
  e.memory = [] { return CreatorMemory{}; };
  e.monotonicMs = [] { return std::int64_t(0); };
  ChatModel chat(*registry, std::nullopt, std::move(e));
  ChatPanel panel(chat, {});
  panel.resize(420, 600);
  panel.show();
  QApplication::processEvents();
  ModelMenuButton& button = *panel.composer()->modelButton();
  EXPECT_TRUE(server.requests().empty()) << "asked for only as the menu opens";
  const auto titles = [&button] {
    QStringList out;
    for (QAction* action : button.menu()->actions())
      if (!action->isSeparator()) out << action->text();
    return out.join('|').toStdString();
  };
  button.menu()->popup(panel.mapToGlobal(QPoint(20, 400)));
  // The menu opens before the answer has come and is filled while it is open, so its titles are
  // polled until the server's models appear.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return titles() == "As in Settings|qwen3:32b|gemma3|Add a provider key\u2026"; }, 10000))
      << titles();
  button.menu()->actions()[2]->trigger();
  ASSERT_TRUE(chat.modelChoice());
  EXPECT_EQ(chat.modelChoice()->modelId, "qwen3:32b");
  // The server gave ids without labels, so the id serves as the title on the button.
  EXPECT_EQ(button.text().toStdString(), "qwen3:32b \u25BE");
  button.menu()->hide();
  // One request in all: opening the menu asked once, and choosing a model didn't ask again.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/v1/models");
  LLMModelCatalog::clearCache();
}

TEST(Thumbnails, AreSmallCachedAndRefuseWhatIsNoPicture) {
  testing::ensureOffscreenApplication();
  const fs::path dir = fs::temp_directory_path() / ("thumbs-" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder.png");
  QImage big(1000, 500, QImage::Format_RGB32);
  big.fill(Qt::green);
  const fs::path file = dir / "big.png";
  big.save(QString::fromStdString(file.string()));
  const QImage thumb = picture::thumbnailImage(file, 64);
  // The longer side is brought to 64 and the proportions are kept, so 1000 by 500 becomes 64 by
  // 32.
  EXPECT_EQ(thumb.size(), QSize(64, 32));
  // With the file gone, the next thumbnail can come from the cache alone.
  fs::remove(file);
  EXPECT_EQ(picture::thumbnailImage(file, 64).size(), QSize(64, 32)) << "cached by path";
  picture::forgetThumbnail(file);
  // Once forgotten, the path is read again, and a file that doesn't exist gives a null image
  // instead of the old picture.
  EXPECT_TRUE(picture::thumbnailImage(file, 64).isNull());
  EXPECT_TRUE(picture::thumbnailImage(dir / "folder.png", 64).isNull());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brevanto
