// The assistant in the whole program on the desktop session, answering through a
// scripted model server on 127.0.0.1: typing goes through the X server (xdotool),
// the answer streams in, the start screen's question chips, files dropped on its
// box and its refusal to attach them, the sentence on setting up a provider, and
// the editor's confirmation card declined with a click. Screenshots of the windows
// as the screen shows them go to <build>/screenshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/server/AgentServer.h"
#include "chatpanel/ChatPanel.h"
#include "chatpanel/ChatRowDelegate.h"
#include "chatpanel/ComposerChip.h"
#include "chatpanel/ConversationView.h"
#include "chatpanel/MessageComposer.h"
#include "compositor/Compositor.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "editor/VersionsMenu.h"
#include "editor/inspector/SessionCard.h"
#include "editor/timeline/TimelineView.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "editor/toolstrip/ToolButtons.h"
#include "generate/FlowCatalogStore.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "home/BriefRow.h"
#include "home/HomeCards.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "home/ScriptCard.h"
#include "model/plans/VideoPlan.h"
#include "model/project/ProjectBundle.h"
#include "model/timeline/Track.h"
#include "player/Player.h"
#include "prompter/PrompterModel.h"
#include "recorder/RecorderView.h"
#include "scenes/ProgramFixture.h"
#include "scenes/RootView.h"
#include "scripts/ScriptDrafts.h"
#include "storyboard/views/StoryboardCard.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/SseStandIn.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Item = ChatModel::Item;

// The conversation so far, a line an item: "tool TITLE DETAIL", "says …", "error …".
std::string conversation(const ChatModel& chat) {
  std::string out;
  for (const auto& item : chat.items()) {
    if (const auto* t = std::get_if<Item::Tool>(&item.kind))
      out += "tool " + t->title + " " + t->detail.value_or("") + "\n";
    if (const auto* a = std::get_if<Item::Assistant>(&item.kind)) out += "says " + a->text + "\n";
    if (const auto* e = std::get_if<Item::Error>(&item.kind)) out += "error " + e->text + "\n";
  }
  return out;
}

std::string chunk(const Json& delta) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", delta}}})}}.dump() + "\n\n";
}
testing::SseFixture words(const std::string& text, std::chrono::milliseconds delay = 0ms) {
  testing::SseFixture f;
  std::size_t longest = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at + 1), text.size());
    const std::string piece = chunk({{"content", text.substr(at, end - at)}});
    longest = std::max(longest, piece.size());
    f.body += piece;
    at = end;
  }
  f.body += "data: [DONE]\n\n";
  if (delay > 0ms) {
    f.chunkBytes = longest;
    f.delay = delay;
  }
  return f;
}
testing::SseFixture toolCall(const std::string& name, const Json& args) {
  testing::SseFixture f;
  f.body = chunk({{"tool_calls", Json::array({{{"index", 0},
                                               {"id", "call_1"},
                                               {"type", "function"},
                                               {"function", {{"name", name}, {"arguments", args.dump()}}}}})}}) +
           "data: [DONE]\n\n";
  return f;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  return QTest::qWaitFor(done, int(std::chrono::milliseconds(limit).count()));
}
void click(QWidget* widget) { testing::clickHandled(*widget); }
// What a text field holds: a text box's plain text or a line's text.
QString textOf(const QObject& field) {
  const QVariant plain = field.property("plainText");
  return plain.isValid() ? plain.toString() : field.property("text").toString();
}
// Types into the field with the focus, and returns once it holds all that was typed.
void type(const std::string& text) {
  const QPointer<QWidget> field = QApplication::focusWidget();
  ASSERT_TRUE(field) << "nothing has the focus to type into";
  testing::hands::type(text, 20ms);
  EXPECT_TRUE(waitFor([&] { return field && textOf(*field).endsWith(QString::fromStdString(text)); }))
      << "typed so far: " << (field ? textOf(*field).toStdString() : std::string("(gone)"));
}
void key(const std::string& keys) { testing::keyHandled(keys); }
void shoot(QWidget* window, const std::string& name) {
  testing::shownAtRest(*window);
  const QRect frame = window->frameGeometry();
  const QImage image = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  testing::saveScreenshot(image, name);
}

// Brings the window to the front as a click on its task button would; the window
// manager may take its time to hand over the focus.
void activate(QWidget* window) {
  testing::bringToFront(*window);
  testing::shownAtRest(*window);
}

// Files dropped on a widget as a file manager drops them.
void dropFiles(QWidget* target, const std::vector<fs::path>& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

// A window's picture as the screen shows it now, even while something in it moves.
void shootNow(QWidget* window, const std::string& name) {
  const QRect frame = window->frameGeometry();
  testing::saveScreenshot(
      window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(), name);
}

// The brief of a 30-second promo of the example take.
Json promoBrief() {
  return {{"goal", "A 30-second promo of the editor"},
          {"audience", "people who record tutorials"},
          {"lengthSeconds", 30},
          {"tone", {"upbeat"}},
          {"mustInclude", Json::array()}};
}

// A storyboard of that promo written from the take's transcript: its first phrase is
// the hook, the next four make two beats and the thanks closes it, with the quiet
// between the phrases kept as screen time, so the cut runs close to 30 s.
Json promoStoryboard(const fs::path& project) {
  std::vector<std::pair<double, double>> phrases;  // seconds
  std::string hook;
  const Json transcript = Json::parse(std::ifstream(project / "transcript.json"));
  for (const Json& word : transcript.at("words")) {
    const double start = word.at("startMs").get<double>() / 1000, end = word.at("endMs").get<double>() / 1000;
    if (phrases.empty() || start - phrases.back().second > 0.7)
      phrases.emplace_back(start, end);
    else
      phrases.back().second = end;
    if (phrases.size() == 1) hook += (hook.empty() ? "" : " ") + word.at("text").get<std::string>();
  }
  EXPECT_EQ(phrases.size(), 6u) << "the example's six phrases";
  if (phrases.size() != 6) return Json::object();
  const double end = Json::parse(std::ifstream(project / "manifest.json")).at("duration").get<double>() - 0.05;
  const auto& p = phrases;
  const auto said = [](double from, double to) { return Json{{"fromSeconds", from}, {"toSeconds", to}}; };
  const auto quiet = [](double from, double to) {
    return Json{{"fromSeconds", from}, {"toSeconds", to}, {"silent", true}};
  };
  const auto between = [&](std::size_t i) { return quiet(p[i].second + 0.1, p[i + 1].first - 0.1); };
  return {{"title", "Brevanto in 30 seconds"},
          {"hook",
           {{"text", hook},
            {"range", said(p[0].first - 0.1, p[0].second + 0.1)},
            {"onScreen", {{"text", "Edit by words"}, {"template", "lower-third"}}}}},
          {"beats",
           Json::array(
               {{{"purpose", "Pick a backdrop and place a zoom"},
                 {"ranges", {between(0), said(p[1].first - 0.1, p[2].second + 0.1)}}},
                {{"purpose", "The camera bubble, then the export"},
                 {"ranges", {between(2), said(p[3].first - 0.1, p[4].second + 0.1)}}},
                {{"purpose", "Thanks for watching"},
                 {"ranges", {between(4), said(p[5].first - 0.1, p[5].second + 0.1), quiet(p[5].second + 0.1, end)}}}})},
          {"music", {{"mood", "upbeat"}, {"bpm", 120}}},
          {"endCard", {{"title", "Try Brevanto"}, {"cta", "Download it today"}}}};
}

std::string labelText(const QWidget& widget, const char* name) {
  const auto* label = widget.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text().toStdString() : std::string();
}

class AssistantOnDesktop : public testing::ProgramFixture {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr || QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_scenes_desktop";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QApplication(argc, argv);  // lives as long as the test program
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
  }

  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ProgramFixture::SetUp();
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    settings->set("agentServer.enabled", false);
    server = std::make_unique<testing::SseStandIn>();  // after the application
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    server.reset();
  }

  void useStandIn() {
    LLMProviderSettings chosen;
    chosen.preset = LLMProviderPreset::thisMac;
    chosen.baseURL = server->address("/v1");
    chosen.modelId = "local-chat";
    chosen.save(*settings);
  }
  HomeView* startHome() {
    start();
    QWidget* window = mainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    activate(window);
    auto* home = qobject_cast<HomeView*>(window->findChild<RootView*>()->content());
    EXPECT_NE(home, nullptr);
    if (home) click(home->draftBox());
    return home;
  }

  // A copy of the example take (30 s of spoken phrases with their transcript) in the
  // library, under this name.
  fs::path exampleTake(const std::string& name) {
    const fs::path examples = BV_BINARY_DIR "/examples";
    if (!fs::exists(examples / "example.brevn"))
      testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    const fs::path project = ProjectBundle::defaultFolder(dir / "Videos") / name;
    fs::create_directories(project.parent_path());
    fs::copy(examples / "example.brevn", project, fs::copy_options::recursive);
    fs::remove(project / ".made");
    return project;
  }
  // The project open in its editor with the assistant's panel slid open.
  std::pair<QWidget*, ChatPanel*> editorWithAssistant(const fs::path& project) {
    app().openProject(project);
    QWidget* window = program->windows().window(SceneID::editor, project);
    EXPECT_NE(window, nullptr);
    if (!window) return {};
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    activate(window);
    auto* editor = window->findChild<EditorView*>();
    EXPECT_NE(editor, nullptr);
    if (!editor) return {};
    editor->state().openAssistant();
    ChatPanel* view = nullptr;
    EXPECT_TRUE(waitFor([&] { return (view = editor->findChild<ChatPanel*>("assistantPanel")) != nullptr; }));
    if (!view) return {};
    waitFor([&] { return view->composer()->textField()->isVisible(); });
    testing::shownAtRest(*window);  // the panel has slid open
    return {window, view};
  }
  // Clicks the first button (Don't) of the card the chat shows last, where it is drawn.
  void clickFirstButtonOfTheLastCard(ChatPanel& view) { clickButtonOfTheLastCard(view, false); }
  // Clicks the first button, or the last one (the one that goes ahead), of the card
  // the chat shows last, where it is drawn.
  void clickButtonOfTheLastCard(ChatPanel& view, bool last) {
    ChatModel& chat = view.chat();
    const int row = int(chat.items().size()) - 1;
    ChatListView* list = view.list();
    const QRect rowRect = list->visualRect(list->model()->index(row, 0));
    const auto buttons =
        ChatRowDelegate::layout(chat.items()[std::size_t(row)], rowRect.width(), list->palette()).buttons;
    ASSERT_FALSE(buttons.empty());
    const QPoint at =
        ChatRowDelegate::contentRect(rowRect, row).topLeft() + (last ? buttons.back() : buttons.front()).rect.center();
    testing::clickHandled(*list->viewport(), at);
  }

  struct AgentAnswer {
    bool isError = true;
    std::string text;
    Json value() const { return Json::parse(text, nullptr, false); }
  };
  // One call of a tool that asks nothing of the person (a family's tool, such as
  // "plan", with its `action`), as an outside agent on this computer makes it with
  // the official MCP client (tests/support/mcp), against the running program's agent
  // server; what the agent was told.
  AgentAnswer callAsAgent(const fs::path& project, const std::string& tool, const Json& arguments = Json::object()) {
    QProcess agent;
    agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                          QString::fromStdString(app().agentServer().localMCPAddress()),
                          QString::fromStdString(project.string()), QString::fromStdString(tool),
                          QString::fromStdString(arguments.dump())});
    EXPECT_TRUE(agent.waitForStarted(10000));
    EXPECT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 240s)) << tool << " came back";
    const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
    if (!said.is_object()) {
      ADD_FAILURE() << tool << ": the agent printed no answer (exit " << agent.exitCode() << ")";
      return {};
    }
    return {said.value("isError", true), said.value("text", std::string())};
  }
  // A filter of jq over a file, as the agent's side reads the project.
  static std::string jq(const std::string& filter, const fs::path& file) {
    const testing::ProgramRun ran = testing::runCommand({"jq", "-c", filter, file.string()});
    EXPECT_EQ(ran.status, 0) << "jq " << filter << ": " << ran.err;
    return QString::fromStdString(ran.out).trimmed().toStdString();
  }

  std::unique_ptr<testing::SseStandIn> server;
};

// Opens a popup menu with a click on `opener` and answers it from a timer, since the
// menu runs its own event loop from the press: `choose` gets the menu on show and
// each submenu as it opens, and returns the action to click there (null: none yet).
// Returns the texts of the first menu's actions.
std::vector<std::string> answerMenu(QWidget& opener, const std::string& screenshot,
                                    const std::function<QAction*(QMenu&)>& choose) {
  std::vector<std::string> offered;
  QPointer<QMenu> answered;
  QTimer driver;
  driver.setInterval(100);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || menu == answered || menu->actions().isEmpty()) return;
    if (offered.empty()) {
      for (const QAction* action : menu->actions()) offered.push_back(action->text().toStdString());
      testing::saveScreenshot(menu->screen()->grabWindow(0).toImage(), screenshot);
    }
    if (QAction* action = choose(*menu)) {
      answered = menu;
      const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
      testing::hands::click(at.x(), at.y());
    } else {
      answered = menu;
      testing::hands::key("Escape");
    }
  });
  driver.start();
  testing::clickHandled(opener);
  EXPECT_TRUE(waitFor([&] { return !offered.empty() && QApplication::activePopupWidget() == nullptr; }))
      << "the menu was not answered";
  return offered;
}

QAction* actionNamed(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

TEST_F(AssistantOnDesktop, TheStartScreenStreamsTheAnswerThenAsksWithChips) {
  useStandIn();
  server->script(
      {words("Here is a first draft of your launch script. It opens on the problem your app solves, "
             "shows the three steps that fix it, and ends on where to download it. Each step gets one "
             "short line and a close-up of the screen.",
             120ms),
       toolCall(
           "ask_choices",
           {{"questions",
             Json::array({{{"question", "Who is the video for?"}, {"options", {"Developers", "Designers", "Everyone"}}},
                          {{"question", "How long should it be?"}, {"options", {"30 seconds", "One minute"}}}})}}),
       words("Pick what fits and I'll shape the script.")});
  HomeView* home = startHome();
  ASSERT_NE(home, nullptr);
  ChatModel& chat = home->model().chat();
  type("A launch video for my app");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return chat.items().size() == 2; }));
  ASSERT_TRUE(waitFor([&] {
    const auto* text = std::get_if<Item::Assistant>(&chat.items()[1].kind);
    return text && text->text.size() > 60;
  }));
  EXPECT_TRUE(chat.isWorking()) << "still streaming";
  EXPECT_TRUE(home->stopButton()->isVisible());
  shoot(home->window(), "desktop-home-streaming");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking(); }));

  key("Return");  // an empty box sends nothing
  type("Now ask me what you need to know");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking() && server->requests().size() == 3; }));
  int questions = 0;
  for (const auto& item : chat.items()) questions += std::holds_alternative<Item::Choices>(item.kind);
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(chat.items().back().kind, (Item::Kind{Item::Assistant{"Pick what fits and I'll shape the script."}}));
  shoot(home->window(), "desktop-home-choice-chips");
}

// A new person's road from the start screen to the prompter: a direction card and
// a length picked, the brief sent, the script card read, edited in its sheet and
// used, the script then on the prompter's pill.
TEST_F(AssistantOnDesktop, ADirectionCardAndALengthGiveAScriptCardThatIsEditedAndUsed) {
  useStandIn();
  const std::string script =
      "# Launch day\n\n## Hook\nWe saved forty hours a week.\n\n## Demo\n[cue: Click Record]\nPress Record once and "
      "talk.\n\n## Call to action\nTry it today. [fill: where to download it]\n";
  server->script({toolCall("propose_script", {{"markdown", script},
                                              {"brief", "A product launch about my app"},
                                              {"direction", "product-launch"},
                                              {"targetSeconds", 30},
                                              {"assumptions", {"Mac users", "one minute of setup"}}}),
                  words("The script is on the card.")});
  HomeView* home = startHome();
  ASSERT_NE(home, nullptr);
  ASSERT_TRUE(home->showsWelcome());
  shoot(home->window(), "desktop-home-welcome");

  // The Product launch card: the brief takes it, and the empty box starts the request.
  DirectionCard* launch = nullptr;
  for (QWidget* card : home->directionGrid()->cards())
    if (auto* d = qobject_cast<DirectionCard*>(card); d && d->direction().id == "product-launch") launch = d;
  ASSERT_NE(launch, nullptr);
  home->welcomePage()->ensureWidgetVisible(launch);
  testing::shownAtRest(*home->window());
  click(launch);
  ASSERT_TRUE(waitFor([&] { return home->model().brief().direction.has_value(); }));
  EXPECT_EQ(home->draftBox()->toPlainText().toStdString(), "A product launch about ");
  EXPECT_TRUE(launch->isPicked());
  EXPECT_EQ(home->briefRow()->directionChip()->text(), "Product launch");

  // 30 s from the Length menu.
  const auto lengths = answerMenu(*home->briefRow()->lengthChip(), "desktop-home-length-menu",
                                  [](QMenu& menu) { return actionNamed(menu, "30 s"); });
  EXPECT_EQ(lengths, (std::vector<std::string>{"30 s", "60 s", "2 min", "5 min", "10 min", "30 min", "1 h"}));
  ASSERT_TRUE(waitFor([&] { return home->model().brief().length.seconds() == 30; }));
  EXPECT_EQ(home->briefRow()->lengthChip()->text(), "30 s");

  home->draftBox()->setFocus();
  home->draftBox()->moveCursor(QTextCursor::End);
  type("my app");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return !home->model().chat().isWorking() && server->requests().size() == 2; }, 60s));
  EXPECT_NE(server->requests()[0].body.find("Target length: 30 s ("), std::string::npos)
      << "the brief went with the message";
  ScriptCard* card = home->scriptCard();
  ASSERT_TRUE(waitFor([&] { return card->isVisible(); }));
  EXPECT_FALSE(home->showsWelcome());
  EXPECT_EQ(card->findChild<QLabel*>("scriptCardTitle")->text(), "Launch day");
  const QStringList lines = card->lineTexts();
  for (const char* expected : {"Hook", "Demo", "Click Record", "Call to action", "Fill in before recording",
                               "where to download it", "Assumed: Mac users · one minute of setup"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << " in " << lines.join(" | ").toStdString();
  testing::shownAtRest(*home->window());
  shoot(home->window(), "desktop-home-script-card");

  // Edit: the sheet with the Markdown; a changed hook saved back onto the card.
  click(card->editButton());
  ASSERT_TRUE(waitFor([&] { return home->scriptEditor() && home->scriptEditor()->isVisible(); }));
  ScriptEditor* editor = home->scriptEditor();
  testing::shownAtRest(*editor);
  editor->editor()->setFocus();
  QTextCursor at = editor->editor()->document()->find(QStringLiteral("We saved forty hours a week."));
  ASSERT_FALSE(at.isNull());
  editor->editor()->setTextCursor(at);
  testing::hands::type("We saved forty hours a week, every week.", 20ms);
  ASSERT_TRUE(waitFor([&] { return editor->editor()->toPlainText().contains("every week."); }));
  shoot(editor, "desktop-home-script-editor");
  click(editor->saveButton());
  ASSERT_TRUE(waitFor([&] { return home->scriptEditor() == nullptr; }));
  ASSERT_TRUE(app().scriptDrafts().current());
  EXPECT_NE(app().scriptDrafts().current()->markdown.find("every week."), std::string::npos);

  // Use: saved in Scripts and on the prompter's pill, the recorder staged.
  activate(home->window());
  click(card->useButton());
  const fs::path file = dir / "Videos" / "Brevanto" / "Scripts" / "Launch day.md";
  ASSERT_TRUE(waitFor([&] { return app().prompter().script() == file; }));
  EXPECT_NE(readFile(file).find("every week."), std::string::npos);
  EXPECT_TRUE(app().prompter().isPill());
  EXPECT_TRUE(app().recorderStaged());
  // The recorder page takes the chat's place, ready for the take.
  ASSERT_TRUE(waitFor([&] { return home->showsRecorder() && home->recorderPage()->isVisible(); }));
  testing::shownAtRest(*home->window());
  testing::saveScreenshot(home->window()->screen()->grabWindow(0).toImage(), "desktop-home-script-on-prompter");
}

TEST_F(AssistantOnDesktop, FilesDroppedOnTheStartScreenAreChipsThatItCannotAttach) {
  useStandIn();
  HomeView* home = startHome();
  ASSERT_NE(home, nullptr);
  ChatModel& chat = home->model().chat();
  const fs::path shot = dir / "shot.png", voice = dir / "voice over.m4a", notes = dir / "notes.txt";
  for (const auto& f : {shot, voice, notes}) std::ofstream(f) << "x";
  dropFiles(home->draftBox()->viewport(), {shot, voice, notes});
  const auto chips = home->attachmentChips()->findChildren<QAbstractButton*>("attachmentChip");
  ASSERT_EQ(chips.size(), 2) << "the text file is not an attachment";
  EXPECT_EQ(chat.composerAttachments(), (std::vector<fs::path>{shot, voice}));
  type("Use these in the intro");
  shoot(home->window(), "desktop-home-attachment-chips");

  key("Return");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking() && chat.items().size() == 2; }));
  EXPECT_EQ(chat.items()[0].kind,
            (Item::Kind{Item::User{"Use these in the intro\nAttached: shot.png, voice over.m4a"}}));
  EXPECT_EQ(chat.items()[1].kind, (Item::Kind{Item::Error{"Open a project to attach files."}}));
  EXPECT_TRUE(server->requests().empty()) << "nothing went to the model";
  EXPECT_FALSE(home->attachmentChips()->isVisible()) << "the chips went with the message";
  shoot(home->window(), "desktop-home-attach-refused");
}

TEST_F(AssistantOnDesktop, WithoutAProviderTheStartScreenSaysHowToSetOneUp) {
  HomeView* home = startHome();
  ASSERT_NE(home, nullptr);
  ChatModel& chat = home->model().chat();
  type("Write me a launch script");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking() && chat.items().size() == 2; }));
  const auto* error = std::get_if<Item::Error>(&chat.items()[1].kind);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, std::string(ChatModel::kNoModelHelp));
  shoot(home->window(), "desktop-home-no-provider");
}

TEST_F(AssistantOnDesktop, TheEditorsCardWaitsForAClickAndDeclineRunsNothing) {
  useStandIn();
  // While the assistant works in its edit session its edits wait for review there; a
  // zoom that reads the screen is asked for at once.
  server->script({toolCall("auto_zoom", {{"smart", true}}),
                  words("All right, I left the zooms as they are. Tell me where to zoom instead.")});
  const fs::path project = exampleTake("Talk.brevn");
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  click(view->composer()->textField());
  type("Zoom in where I point at things");
  key("Return");
  ChatModel& chat = view->chat();
  ASSERT_FALSE(chat.items().empty()) << "Return sent the message";
  ASSERT_TRUE(waitFor([&] { return chat.pendingConfirmation().has_value(); }));
  shoot(window, "desktop-editor-confirmation-card");
  clickFirstButtonOfTheLastCard(*view);
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking(); }));
  EXPECT_EQ(server->requests().size(), 2u);
  EXPECT_EQ(chat.items().back().kind,
            (Item::Kind{Item::Assistant{"All right, I left the zooms as they are. Tell me where to zoom instead."}}));
  shoot(window, "desktop-editor-card-declined");
}

// The assistant asks to approve a flow of Yours whose node pack is pinned and whose
// model file has its download: the editor's card asks the person first, naming the
// tool, and a click on the button that goes ahead records the approval in the flow's
// flow.json, after which the flow reads runnable.
TEST_F(AssistantOnDesktop, AFlowsPacksAndDownloadsAreApprovedOnTheEditorsCard) {
  useStandIn();
  server->script({toolCall("approve_flow_install", {{"id", "yours-glow"}}),
                  words("Approved: Glow's node pack and its model download. It is ready for test_flow.")});
  const fs::path project = exampleTake("Talk.brevn");
  start();
  UserFlow glow;
  glow.flow.id = "yours-glow";
  glow.flow.title = "Glow";
  glow.packs = {PackRef{std::nullopt,
                        "https://github.com/kijai/ComfyUI-KJNodes",
                        "e4d1c2b3a4f5061728394a5b6c7d8e9f00112233",
                        std::nullopt,
                        {"GlowKJ"},
                        std::string("GPL-3.0")}};
  ModelFile base;
  base.name = "glow_base.safetensors";
  base.folder = "checkpoints";
  base.url = "https://huggingface.co/glow/base/resolve/main/glow_base.safetensors";
  base.sizeBytes = 2'000'000'000;
  glow.models = {base};
  UserFlowStore& yours = app().generate().catalog().yours();
  yours.save(glow);
  const fs::path flowFile = yours.folder() / "yours-glow" / UserFlowStore::kFlowFile;
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  ChatModel& chat = view->chat();
  click(view->composer()->textField());
  type("Set up the Glow flow I imported");
  key("Return");
  const auto said = [&] { return conversation(chat); };
  ASSERT_TRUE(waitFor([&] { return chat.pendingConfirmation().has_value(); })) << said();
  const auto* card = std::get_if<Item::Confirm>(&chat.items().back().kind);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->title, "Approve a flow's packs and downloads");
  EXPECT_EQ(jq(".packsConfirmed", flowFile), "false") << "nothing is recorded before the person answers";
  shoot(window, "desktop-editor-flow-approval-card");
  clickButtonOfTheLastCard(*view, true);
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking(); }, 40s)) << said();
  EXPECT_NE(said().find("says Approved: Glow's node pack and its model download. It is ready for test_flow."),
            std::string::npos)
      << said();
  EXPECT_EQ(jq("[.packsConfirmed, .modelsConfirmed]", flowFile), "[true,true]");
  EXPECT_TRUE(yours.flow("yours-glow")->isRunnable());
  shoot(window, "desktop-editor-flow-approved");
}

// The chat of one take, told to apply without asking, is led by the model to cut
// another take named in its call: a card asks first and names that other take, and
// Don't leaves its edit as it was, byte for byte.
TEST_F(AssistantOnDesktop, AChangeToAnotherProjectAsksOnACardNamingItAndDeclineLeavesItAsItWas) {
  useStandIn();
  server->script({toolCall("cut_words", {{"project", "Ren"}, {"from", 0}, {"to", 40}}),
                  words("Understood, I left Ren as it is.")});
  const fs::path project = exampleTake("Talk.brevn");
  const fs::path other = exampleTake("Ren.brevn");
  start();
  // The other take's edit as the editor first saves it.
  app().openProject(other);
  ASSERT_TRUE(waitFor([&] { return fs::exists(other / "edit.json"); }));
  const auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string before = bytes(other / "edit.json");
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  ChatModel& chat = view->chat();
  chat.setApplyWithoutAsking(true);
  click(view->composer()->textField());
  type("Tidy up the intro");
  key("Return");
  const auto said = [&] { return conversation(chat); };
  ASSERT_TRUE(waitFor([&] { return chat.pendingConfirmation().has_value(); })) << said();
  const auto* card = std::get_if<Item::Confirm>(&chat.items().back().kind);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->preview.starts_with("Another project: \u201CRen\u201D, not the one this chat is about\n"))
      << card->preview;
  shoot(window, "desktop-editor-card-another-project");
  clickFirstButtonOfTheLastCard(*view);
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking(); }));
  EXPECT_EQ(chat.items().back().kind, (Item::Kind{Item::Assistant{"Understood, I left Ren as it is."}}));
  EXPECT_EQ(bytes(other / "edit.json"), before) << "the other take is as it was";
}

// Asked in the editor for a dissolve on every cut, a saved version and a layout of
// its own, the assistant (a scripted model server) calls set_transition, versions
// and design_layout: the dissolves land on the cuts, the version shows in the
// Versions menu and the design in the Layout menu, where it is picked for the whole
// video; Ctrl+Z takes the design and then the dissolves away again.
TEST_F(AssistantOnDesktop, DissolvesAVersionAndADesignFromTheAssistantShowInTheEditorAndUndoAway) {
  useStandIn();
  const Json tall{{"screen", {{"x", 0.03}, {"y", 0.05}, {"w", 0.62}, {"h", 0.9}, {"radius", 0.04}}},
                  {"camera", {{"x", 0.68}, {"y", 0.3}, {"w", 0.29}, {"h", 0.4}, {"radius", 0.5}, {"square", true}}}};
  server->script(
      {toolCall("set_transition", {{"all", true}, {"kind", "dissolve"}, {"duration_ms", 800}}),
       toolCall("versions", {{"action", "save"}, {"name", "With dissolves"}}),
       toolCall("design_layout", {{"name", "Corner Talk"}, {"stage", "light"}, {"tall", tall}, {"wide", tall}}),
       words("Every cut dissolves now, it is saved as With dissolves, and Corner Talk is in your "
             "Layout menu.")});
  const fs::path project = exampleTake("Talk.brevn");
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  auto* editor = window->findChild<EditorView*>();
  ChatModel& chat = view->chat();
  chat.setApplyWithoutAsking(true);
  click(view->composer()->textField());
  type("Put a dissolve on every cut, save a version, and make me a layout with the camera in a circle");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking(); }, 60s));
  ASSERT_EQ(server->requests().size(), 4u);
  // The answer, then the next steps that suit the project.
  EXPECT_TRUE(std::ranges::any_of(chat.items(), [](const Item& item) {
    return item.kind == Item::Kind{Item::Assistant{"Every cut dissolves now, it is saved as With dissolves, and "
                                                   "Corner Talk is in your Layout menu."}};
  }));

  const auto dissolves = [&] {
    std::string kinds;
    for (const auto& segment : editor->model().document()->timeline.segments)
      kinds += segment.transitionIn ? std::string(toText(segment.transitionIn->kind)) + "," : std::string("-,");
    return kinds;
  };
  ASSERT_TRUE(waitFor([&] { return dissolves() == "-,dissolve,dissolve,"; })) << dissolves();
  shoot(window, "desktop-editor-assistant-dissolves");

  // The menu draws the versions it last read and reads them again as it opens: the
  // saved one is waited for in the reading first, so the open menu holds it.
  VersionsMenuModel& versionsModel = editor->versionsMenu()->model();
  versionsModel.reload();
  ASSERT_TRUE(waitFor([&] {
    return std::ranges::any_of(versionsModel.versions(),
                               [](const EditVersion& v) { return v.name == "With dissolves"; });
  }));
  std::vector<std::string> versions =
      answerMenu(*editor->versionsMenu(), "desktop-editor-versions-menu", [](QMenu&) { return nullptr; });
  EXPECT_TRUE(std::ranges::any_of(versions, [](const std::string& v) {
    return v.starts_with("With dissolves \u2014 ");
  })) << ::testing::PrintToString(versions);

  // Layout › Whole video › Designs › Corner Talk.
  auto* strip = window->findChild<EditToolStrip*>();
  ASSERT_NE(strip, nullptr);
  ToolEntryButton* layout = strip->button(ToolEntryID::layout);
  ASSERT_NE(layout, nullptr);
  int designsSeen = 0;
  answerMenu(*layout, "desktop-editor-layout-menu", [&](QMenu& menu) -> QAction* {
    if (QAction* design = actionNamed(menu, "Corner Talk")) return design;
    // The second Designs submenu is the whole video's.
    QAction* last = nullptr;
    for (QAction* action : menu.actions())
      if (action->text() == "Designs") last = action;
    if (last && ++designsSeen == 1) return last;
    return nullptr;
  });
  ASSERT_TRUE(waitFor([&] {
    const auto& design = editor->model().document()->canvas.defaultDesign;
    return design && design->id == "corner-talk";
  }));
  // The player draws the design: its light stage where the screen's right edge was.
  const auto stageShows = [&] {
    const QImage picture = editor->playerSurface()->grab().toImage();
    const QColor at = picture.pixelColor(int(picture.width() * 0.8), int(picture.height() * 0.12));
    return at.red() > 200 && at.green() > 200 && at.blue() > 200;
  };
  EXPECT_TRUE(waitFor(stageShows, 20s)) << "the player still shows the bubble";
  shoot(window, "desktop-editor-corner-talk");

  key("ctrl+z");
  ASSERT_TRUE(waitFor([&] { return !editor->model().document()->canvas.defaultDesign; }));
  key("ctrl+z");
  ASSERT_TRUE(waitFor([&] { return dissolves() == "-,-,-,"; })) << dissolves();
  EXPECT_TRUE(waitFor([&] { return !stageShows(); }, 20s)) << "the player still shows the design";
  shoot(window, "desktop-editor-dissolves-undone");
}

// Asked in the editor's chat for a title and chapters, the assistant drafts them with
// write_metadata through the chat model: metadata.json holds the title and three
// chapters at the starts of the spoken sections of a take slowed to 0.4 times (75 s
// of video, so that three chapters fit), and the chat says what it saved.
TEST_F(AssistantOnDesktop, ATitleAndChaptersAskedForInTheChatAreSavedWithTheProject) {
  useStandIn();
  const fs::path project = exampleTake("Tour.brevn");
  constexpr double speed = 0.4;
  Json edit = Json::parse(std::ifstream(project / "edit.json"));
  Json segment = edit["timeline"]["segments"][0];
  segment["sourceStartMs"] = 0;
  segment["sourceEndMs"] = 30000;
  segment["speed"] = speed;
  edit["timeline"]["segments"] = Json::array({segment});
  edit["timeline"]["zooms"] = Json::array();
  std::ofstream(project / "edit.json") << edit.dump();
  const Json drafted{{"title", "A quick tour of the editor"},
                     {"description", "How a take becomes a video."},
                     {"hashtags", {"tour", "editing"}},
                     {"thumbnailText", "Quick tour"},
                     {"chapters",
                      {{{"section", 0}, {"title", "Welcome"}},
                       {{"section", 1}, {"title", "Zooms and the camera"}},
                       {{"section", 2}, {"title", "Export"}}}}};
  const std::string answer = "Saved: the title A quick tour of the editor and three chapters.";
  server->script({toolCall("write_metadata", Json::object()), words(drafted.dump()), words(answer)});
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  ChatModel& chat = view->chat();
  chat.setApplyWithoutAsking(true);
  click(view->composer()->textField());
  type("Give this video a title and chapters");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking(); }, 60s)) << conversation(chat);
  ASSERT_EQ(server->requests().size(), 3u) << conversation(chat);
  EXPECT_TRUE(std::ranges::any_of(chat.items(), [&](const Item& item) {
    return item.kind == Item::Kind{Item::Assistant{answer}};
  })) << conversation(chat);
  // The draft was asked with the edited words, and saved with the project.
  EXPECT_NE(server->requests()[1].body.find("video_metadata"), std::string::npos);
  ASSERT_TRUE(fs::exists(project / "metadata.json")) << conversation(chat);
  EXPECT_EQ(jq(".title", project / "metadata.json"), "\"A quick tour of the editor\"");
  EXPECT_EQ(jq("[.chapters[].title]", project / "metadata.json"), R"(["Welcome","Zooms and the camera","Export"])");
  const Json starts = Json::parse(jq("[.chapters[].startMs]", project / "metadata.json"));
  const Json transcript = Json::parse(std::ifstream(project / "transcript.json"));
  const auto startOf = [&](const std::string& text) {
    for (const Json& word : transcript["words"])
      if (word["text"] == text) return word["startMs"].get<double>() / speed;
    return -1.0;
  };
  ASSERT_EQ(starts.size(), 3u) << starts.dump();
  const std::vector<double> sections{0, startOf("Then"), startOf("Finally")};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(starts[i].get<double>(), sections[i], 1.0) << i;
  shoot(window, "desktop-editor-assistant-title-and-chapters");
}

// Asked in the editor for a short song, the assistant writes its lyrics with
// write_song_lyrics on the person's model (the same stand-in answers the song
// writer's draft in the "song" schema), and the checked lyrics with their fit and
// notes go back to it; its answer shows the words and the notes.
TEST_F(AssistantOnDesktop, AShortSongAskedForInTheEditorComesBackWithItsLyricsAndTheChecksNotes) {
  useStandIn();
  const fs::path project = exampleTake("Song.brevn");
  // A flow catalog whose Song flow offers two styles and two keys.
  const Json song = {{"id", "song"},
                     {"title", "Song"},
                     {"summary", "A sung song from lyrics and a style."},
                     {"category", "music"},
                     {"symbol", "music.note"},
                     {"licence", {{"name", "Apache-2.0"}}},
                     {"modelSets", Json::array()},
                     {"output", "audio"},
                     {"estimatedSeconds", 120},
                     {"inputs",
                      {{{"key", "style"}, {"label", "Style"}, {"kind", "choice"}, {"options", {"Pop", "Rock"}}},
                       {{"key", "key"}, {"label", "Key"}, {"kind", "choice"}, {"options", {"C major", "A minor"}}},
                       {{"key", "lyrics"}, {"label", "Lyrics"}, {"kind", "longText"}}}},
                     {"graph", {{"1", {{"class_type", "SaveAudio"}, {"inputs", {{"lyrics", {{"$in", "lyrics"}}}}}}}}}};
  fs::create_directories(dir / "support");
  std::ofstream(dir / "support" / "comfy-flows.json")
      << Json{{"version", 50}, {"modelSets", Json::object()}, {"flows", {song}}}.dump();
  std::ifstream sheetFile(BV_FIXTURES_DIR "/lyrics/english.txt", std::ios::binary);
  std::string lyrics((std::istreambuf_iterator<char>(sheetFile)), std::istreambuf_iterator<char>());
  lyrics.replace(lyrics.find("the neon lights are burning bright"), 34, "the corner shop has dimmed its light");
  const Json draft = {{"title", "Last train home"},
                      {"hookOptions", {{{"text", "Last train home"}, {"score", 8}, {"why", "short"}}}},
                      {"lyrics", lyrics},
                      {"style", "pop"},
                      {"caption", "pop, bittersweet, warm female vocal, piano, soft drums"},
                      {"metas", {{"bpm", 100}, {"key", "C major"}, {"timeSignature", "4"}, {"seconds", 45}}},
                      {"gloss", Json::array()},
                      {"scan", Json::array()},
                      {"question", ""},
                      {"lineOptions", Json::array()},
                      {"rhymes", Json::array()}};
  const std::string answer = "Here is \"Last train home\":\n\n" + lyrics.substr(0, lyrics.find("\n\n")) +
                             "\n\nThe checks' notes: the title isn't in the chorus yet, and a short song should "
                             "open on its hook. Shall I fix those two?";
  server->script({toolCall("write_song_lyrics", {{"about", "the last train home"}, {"seconds", 45}, {"style", "Pop"}}),
                  testing::SseFixture::chatAnswer(draft.dump()),
                  testing::SseFixture::chatAnswer(R"({"fixes": [], "remove": [], "caption": ""})"),
                  testing::SseFixture::chatAnswer(R"({"fixes": [], "remove": [], "caption": ""})"), words(answer)});
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  ChatModel& chat = view->chat();
  chat.setApplyWithoutAsking(true);
  click(view->composer()->textField());
  type("Write me a short song about the last train home");
  key("Return");
  // The writing tool asks first on its card; Apply runs it.
  ASSERT_TRUE(waitFor([&] {
    if (chat.items().empty()) return false;
    return std::holds_alternative<Item::Confirm>(chat.items().back().kind);
  })) << conversation(chat);
  testing::shownAtRest(*window);
  shootNow(window, "desktop-editor-assistant-short-song-card");
  clickButtonOfTheLastCard(*view, true);
  const bool ended = waitFor([&] { return !chat.isWorking(); }, 60s);
  if (!ended) shootNow(window, "desktop-editor-assistant-short-song-waiting");
  ASSERT_TRUE(ended) << conversation(chat) << server->requests().size() << " requests";
  ASSERT_EQ(server->requests().size(), 5u) << conversation(chat);
  // The song writer asked for the "song" schema, then for fixes of what its checks
  // found (45 s is short for the sheet), twice; the checked lyrics went back with the notes.
  const Json asked = Json::parse(server->requests()[1].body);
  EXPECT_EQ(asked["response_format"]["json_schema"]["name"], "song");
  EXPECT_EQ(Json::parse(server->requests()[2].body)["response_format"]["json_schema"]["name"], "song_fixes");
  EXPECT_EQ(Json::parse(server->requests()[3].body)["response_format"]["json_schema"]["name"], "song_fixes");
  const std::string toolResult = server->requests()[4].body;
  EXPECT_NE(toolResult.find("checks"), std::string::npos) << toolResult.substr(0, 3000);
  EXPECT_NE(toolResult.find("isn't in the chorus"), std::string::npos);
  EXPECT_NE(toolResult.find("opens on its hook"), std::string::npos);
  const std::size_t note = toolResult.find("Fails: ");
  std::cout << "the checks' first note: "
            << (note == std::string::npos ? std::string("(none)") : toolResult.substr(note, 160)) << "\n";
  EXPECT_NE(toolResult.find("lineScores"), std::string::npos);
  EXPECT_NE(toolResult.find("Last train home"), std::string::npos);
  EXPECT_NE(toolResult.find("\\\"fit\\\""), std::string::npos) << toolResult.substr(0, 2000);
  EXPECT_TRUE(std::ranges::any_of(chat.items(), [&](const Item& item) {
    return item.kind == Item::Kind{Item::Assistant{answer}};
  })) << conversation(chat);
  EXPECT_NE(conversation(chat).find("tool Write song lyrics"), std::string::npos) << conversation(chat);
  shoot(window, "desktop-editor-assistant-short-song");
}

// Asked to hide what the screen shows, the assistant finds the key and the address on
// the take's screen (a settings page drawn over it) and pixelates them in the open
// editor; they stay hidden as the take plays, and one Ctrl+Z over the timeline takes
// every mask away.
TEST_F(AssistantOnDesktop, HidesTheSecretsOnTheScreenAndOneCtrlZTakesTheMasksAway) {
  useStandIn();
  server->script({toolCall("find_sensitive_text", {{"use_model", false}}),
                  toolCall("blur_sensitive_text", {{"use_model", false}, {"style", "pixelate"}}),
                  words("I pixelated the API key and the e-mail address on your screen.")});
  const fs::path project = exampleTake("Secrets.brevn");
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const auto line = [&](int y, const std::string& text) {
    return "drawtext=fontfile=" + font + ":fontcolor=black:fontsize=44:x=160:y=" + std::to_string(y) + ":text='" +
           text + "'";
  };
  testing::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=white:s=1920x1080:r=30:d=30", "-vf",
                    line(200, "Account settings") + "," + line(400, "OPENAI_API_KEY=sk-proj-AbCdEf0123456789GhIjKl") +
                        "," + line(560, "Contact jane.doe@example.com"),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    (project / "screen.mov").string()});
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  EditorView* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  EditorModel& model = editor->model();
  ChatModel& chat = view->chat();
  chat.setApplyWithoutAsking(true);
  const int stepsBefore = editor->undoStack().count();
  click(view->composer()->textField());
  type("Hide the secrets on my screen before I share this");
  key("Return");
  const auto said = [&] { return conversation(chat); };
  const auto masks = [&] {
    std::size_t n = 0;
    if (model.document())
      for (const Track& track : model.document()->timeline.tracks)
        for (const TrackItem& item : track.items) n += item.kind == TrackItem::Kind::mask;
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return server->requests().size() == 3 && !chat.isWorking(); }, 240s)) << said();
  EXPECT_NE(said().find("says I pixelated the API key and the e-mail address on your screen."), std::string::npos)
      << said();
  ASSERT_TRUE(waitFor([&] { return masks() >= 2; }, 30s)) << said();
  // The assistant's work on the take lands as one step named after the request.
  EXPECT_EQ(editor->undoStack().count(), stepsBefore + 1) << said();
  // The player shows them pixelated once it has rebuilt the picture with the masks.
  ASSERT_TRUE(waitFor([&] { return !model.isBuilding(); }, 60s));
  const auto showAt = [&](double ms) {
    QSignalSpy shown(&model.player(), &Player::frameChanged);
    model.seek(ms);
    EXPECT_TRUE(waitFor([&] { return shown.count() > 0; }, 20s)) << "no frame came at " << ms;
  };
  showAt(1500);
  shoot(window, "desktop-editor-secrets-pixelated");
  model.togglePlayback();
  waitFor([&] { return model.currentTimeMs() > 3000; }, 20s);
  shoot(window, "desktop-editor-secrets-playing");
  if (model.isPlaying()) model.togglePlayback();

  testing::clickHandled(*editor->timelineView(), QPoint(editor->timelineView()->width() / 2, 8));
  key("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return masks() == 0; }, 10s)) << masks() << " masks left";
  ASSERT_TRUE(waitFor([&] { return !model.isBuilding(); }, 60s));
  showAt(1500);
  shoot(window, "desktop-editor-secrets-undone");
}

// Asked in the editor how the edit looks, the assistant (a scripted model server)
// looks at stills of it: look_at_frames renders them, and the model's next request
// carries them as pictures beside the tool's answer; the panel shows the tool's row
// and the answer.
TEST_F(AssistantOnDesktop, TheAssistantLooksAtStillsOfTheEdit) {
  useStandIn();
  server->script({toolCall("look_at_frames", {{"every_seconds", 10}}),
                  words("I looked at three frames: colour bars with the camera in the corner.")});
  const fs::path project = exampleTake("Frames.brevn");
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  ChatModel& chat = view->chat();
  click(view->composer()->textField());
  type("How does my edit look?");
  key("Return");
  const auto said = [&] { return conversation(chat); };
  ASSERT_TRUE(waitFor([&] { return server->requests().size() == 2 && !chat.isWorking(); }, 120s)) << said();
  EXPECT_NE(said().find("tool Look at frames"), std::string::npos) << said();
  EXPECT_NE(said().find("says I looked at three frames"), std::string::npos) << said();
  const std::string& second = server->requests()[1].body;
  std::size_t pictures = 0;
  for (std::size_t at = second.find("data:image/jpeg;base64,"); at != std::string::npos;
       at = second.find("data:image/jpeg;base64,", at + 1))
    ++pictures;
  EXPECT_EQ(pictures, 3u) << "the stills go to the model as pictures";
  EXPECT_NE(second.find("3 image(s) attached: frame at"), std::string::npos);
  shoot(window, "desktop-editor-assistant-looked-at-frames");
}

// Asked in the editor for reaction stickers where the speaker reacts, the assistant
// (a scripted model server) calls add_reactions: the facepalm the words call for
// lands as one undo step and the player draws it over the take; Ctrl+Z over the
// timeline takes it away and the player's picture is as it was.
TEST_F(AssistantOnDesktop, AReactionStickerFromTheAssistantShowsInThePlayerAndCtrlZTakesItAway) {
  useStandIn();
  server->script({toolCall("add_reactions", {{"source", "sticker"}}),
                  words("I put a facepalm sticker where you say you broke it.")});
  const fs::path project = exampleTake("Oops.brevn");
  // "... short tour of the editor." becomes "... Oops, I broke it!".
  {
    Json transcript = Json::parse(std::ifstream(project / "transcript.json"));
    const char* said[] = {"Oops,", "I", "broke", "it!"};
    for (int i = 0; i < 4; ++i) transcript["words"][std::size_t(4 + i)]["text"] = said[i];
    std::ofstream(project / "transcript.json") << transcript.dump();
  }
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  EditorView* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  EditorModel& model = editor->model();
  ChatModel& chat = view->chat();
  chat.setApplyWithoutAsking(true);
  const auto reactions = [&] {
    std::vector<TrackItem> found;
    if (model.document())
      for (const Track& track : model.document()->timeline.tracks)
        for (const TrackItem& item : track.items)
          if (item.title.starts_with("Reaction")) found.push_back(item);
    return found;
  };
  // A player's frame over a box (shares of the frame, centre and size), as colours on
  // an 8 x 8 grid: the frame's size follows the view's, the grid does not.
  // The frame on screen, copied out of the player's pool.
  const auto onScreen = [&] {
    const auto frame = model.player().frame();
    if (!frame || frame->layout != FrameLayout::rgba8) return QImage();
    return QImage(frame->pixels(), frame->width, frame->height, frame->bytesPerRow, QImage::Format_RGBA8888).copy();
  };
  const auto colours = [](const QImage& frame, const Box& box) {
    std::vector<int> out;
    if (frame.isNull()) return out;
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        const int x = std::clamp(int((box.x + box.w * ((i + 0.5) / 8 - 0.5)) * frame.width()), 0, frame.width() - 1);
        const int y = std::clamp(int((box.y + box.h * ((j + 0.5) / 8 - 0.5)) * frame.height()), 0, frame.height() - 1);
        out.push_back(int(frame.pixel(x, y) & 0xffffff));
      }
    return out;
  };
  // The share of the grid's points whose colour is clearly another.
  const auto changed = [](const std::vector<int>& before, const std::vector<int>& now) {
    if (before.size() != now.size() || now.empty()) return 1.0;
    int differ = 0;
    for (std::size_t k = 0; k < now.size(); ++k) {
      const int a = before[k], b = now[k];
      differ += std::abs((a & 255) - (b & 255)) + std::abs((a >> 8 & 255) - (b >> 8 & 255)) +
                    std::abs((a >> 16) - (b >> 16)) >
                60;
    }
    return double(differ) / double(now.size());
  };
  const auto showAt = [&](double ms) {
    QSignalSpy shown(&model.player(), &Player::frameChanged);
    model.seek(ms);
    EXPECT_TRUE(waitFor([&] { return shown.count() > 0; }, 20s)) << "no frame came at " << ms;
  };
  // Where the sticker is to come: as "broke it!" is said.
  ASSERT_TRUE(waitFor([&] { return !model.isBuilding(); }, 60s));
  const double at = 4000;
  showAt(at);
  const QImage frameBefore = onScreen();
  ASSERT_FALSE(frameBefore.isNull());
  const int stepsBefore = editor->undoStack().count();

  click(view->composer()->textField());
  type("Add reaction stickers where I react");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking(); }, 60s));
  ASSERT_EQ(server->requests().size(), 2u);
  ASSERT_TRUE(waitFor([&] { return reactions().size() == 1; }, 10s));
  EXPECT_EQ(editor->undoStack().count(), stepsBefore + 1) << "one step";
  const TrackItem sticker = reactions().front();
  const auto span = sticker.outputRange(model.document()->timeline, model.document()->timeline.durationMs());
  ASSERT_TRUE(span);
  EXPECT_LE(span->start, at) << span->start << ".." << span->end;
  EXPECT_GT(span->end, at + 400) << span->start << ".." << span->end;

  // The player redraws the frame with the sticker over it: much of its box changes.
  const std::vector<int> without = colours(frameBefore, sticker.box);
  const auto shownNow = [&] { return changed(without, colours(onScreen(), sticker.box)); };
  ASSERT_TRUE(waitFor([&] { return !model.isBuilding(); }, 60s));
  showAt(at);
  EXPECT_TRUE(waitFor([&] { return shownNow() > 0.25; }, 20s)) << "the player shows no sticker: " << shownNow();
  shoot(window, "desktop-editor-reaction-sticker");

  testing::clickHandled(*editor->timelineView(), QPoint(editor->timelineView()->width() / 2, 8));
  key("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return reactions().empty(); }, 10s)) << reactions().size() << " reactions left";
  ASSERT_TRUE(waitFor([&] { return !model.isBuilding(); }, 60s));
  showAt(at);
  EXPECT_TRUE(waitFor([&] { return shownNow() < 0.05; }, 20s)) << "the sticker is still drawn: " << shownNow();
  shoot(window, "desktop-editor-reaction-sticker-undone");
}

// An outside agent plans a promo of a take with plan_video, and the plan family's
// approve puts it in front of the person: the take opens in its editor with the
// storyboard card in the assistant's tab. A click on Approve stores the approval;
// the agent's apply builds the cut into an edit session, which it reviews and
// applies; the saved edit reads back with jq and `brevanto timeline` as the cut.
TEST_F(AssistantOnDesktop, AnAgentsStoryboardIsApprovedOnTheCardThenBuiltReviewedAndApplied) {
  settings->set(std::string(AgentServer::kEnabledKey), true);
  const fs::path project = exampleTake("Promo.brevn");
  const fs::path planFile = project / "plan.json";
  const Json storyboard = promoStoryboard(project);
  start();
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));

  const AgentAnswer planned =
      callAsAgent(project, "plan_video", {{"brief", promoBrief()}, {"candidates", Json::array({storyboard})}});
  ASSERT_FALSE(planned.isError) << planned.text;
  EXPECT_EQ(planned.value().value("status", ""), "proposed") << planned.text;
  EXPECT_EQ(jq(".status", planFile), "\"proposed\"");
  EXPECT_EQ(program->windows().window(SceneID::editor, project), nullptr) << "nothing opened yet";

  const AgentAnswer asked = callAsAgent(project, "plan", {{"action", "approve"}});
  ASSERT_FALSE(asked.isError) << asked.text;
  EXPECT_EQ(asked.value().value("status", ""), "proposed") << asked.text;
  QWidget* window = nullptr;
  ASSERT_TRUE(waitFor([&] { return (window = program->windows().window(SceneID::editor, project)) != nullptr; }))
      << "approve_plan opens the take";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  activate(window);
  auto* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  StoryboardCard* card = nullptr;
  ASSERT_TRUE(waitFor([&] {
    card = window->findChild<StoryboardCard*>(QStringLiteral("storyboardCard"));
    return card && card->isVisible() && card->approveButton() && card->approveButton()->isVisible();
  })) << "the card is in front of the person";
  EXPECT_EQ(labelText(*card, "storyboardTitle"), "Brevanto in 30 seconds");
  shoot(window, "desktop-agent-storyboard-card");

  click(card->approveButton());
  ASSERT_TRUE(waitFor([&] {
    const auto plan = VideoPlan::load(project);
    return plan && plan->status == VideoPlan::Status::approved;
  })) << "Approve stores the approval";
  EXPECT_FALSE(card->storyboard().has_value());
  // The chat was asked to build it; without a model it only says how to set one up.
  auto* chatPanel = window->findChild<ChatPanel*>(QStringLiteral("assistantPanel"));
  ASSERT_NE(chatPanel, nullptr);
  ASSERT_TRUE(waitFor([&] { return !chatPanel->chat().isWorking(); }));
  EXPECT_EQ(callAsAgent(project, "plan", {{"action", "approve"}}).value().value("status", ""), "approved");

  const Json before = editor->model().document()->timeline.toJson();
  const AgentAnswer built = callAsAgent(project, "plan", {{"action", "apply"}, {"agent", "Planner"}});
  ASSERT_FALSE(built.isError) << built.text;
  const Json build = built.value();
  EXPECT_EQ(build.value("graphics", Json::array()), (Json::array({"Hook: lower-third", "End card"}))) << built.text;
  EXPECT_EQ(jq(".status", planFile), "\"applied\"");
  ASSERT_TRUE(waitFor([&] { return editor->sessionCard()->shows(); })) << "the build waits in its session";
  EXPECT_EQ(editor->model().document()->timeline.toJson(), before) << "nothing lands before it is applied";
  shoot(window, "desktop-agent-plan-in-session");

  const AgentAnswer reviewed = callAsAgent(project, "edit_session", {{"action", "review"}});
  ASSERT_FALSE(reviewed.isError) << reviewed.text;
  const AgentAnswer applied = callAsAgent(project, "edit_session", {{"action", "apply"}});
  ASSERT_FALSE(applied.isError) << applied.text;
  ASSERT_TRUE(waitFor([&] { return !editor->sessionCard()->shows(); }));
  ASSERT_TRUE(waitFor([&] { return editor->model().document()->timeline.toJson() != before; }));

  // The saved edit is the storyboard's cut: it starts where the hook does.
  const fs::path editFile = project / "edit.json";
  const double hookStartMs = storyboard["hook"]["range"]["fromSeconds"].get<double>() * 1000;
  ASSERT_TRUE(waitFor([&] {
    const std::string start = jq(".timeline.segments[0].sourceStartMs", editFile);
    return !start.empty() && std::abs(std::stod(start) - hookStartMs) < 1;
  })) << jq(".timeline.segments", editFile);
  EXPECT_EQ(jq("[.timeline.segments[].sourceStartMs] | . == sort", editFile), "true")
      << "the storyboard plays in its order: " << jq(".timeline.segments", editFile);
  const fs::path timelineFile = dir / "timeline.json";
  std::ofstream(timelineFile) << jq(".timeline", editFile);
  const testing::ProgramRun printed = testing::runCommand({BV_PROGRAM, "timeline", timelineFile.string()});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const Timeline& cut = editor->model().document()->timeline;
  EXPECT_NE(printed.out.find("Segments: " + std::to_string(cut.segments.size()) + "\n"), std::string::npos)
      << printed.out;
  const std::string lengthLine = "Edit duration: ";
  const auto length = printed.out.find(lengthLine);
  ASSERT_NE(length, std::string::npos) << printed.out;
  EXPECT_NEAR(std::stod(printed.out.substr(length + lengthLine.size())), cut.durationMs(), 1) << printed.out;
  shoot(window, "desktop-agent-plan-applied");
}

// Tried as a new user: in the editor they ask the assistant (a scripted model server)
// for a 30-second promo. The storyboard it proposes shows on the card; a click on
// Approve has the assistant build it in the chat's session while the card says the
// edit is ready; Apply on the session's card lands it as one step, and Ctrl+Z over
// the timeline takes it away again.
TEST_F(AssistantOnDesktop, APromoPlannedByTheAssistantIsApprovedOnTheCardBuiltAndUndone) {
  useStandIn();
  const fs::path project = exampleTake("Promo.brevn");
  server->script({toolCall("plan_video", {{"brief", promoBrief()}, {"candidates", {promoStoryboard(project)}}}),
                  words("Here is a storyboard for a 30-second promo. Read it on the card, and press Approve when "
                        "it looks right."),
                  toolCall("apply_plan", Json::object()),
                  words("Your promo is built. Look it over, then apply it on the card over the video.")});
  start();
  const auto [window, view] = editorWithAssistant(project);
  ASSERT_NE(view, nullptr);
  auto* editor = window->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  ChatModel& chat = view->chat();
  const auto said = [&] { return conversation(chat); };
  auto* card = view->findChild<StoryboardCard*>(QStringLiteral("storyboardCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->isVisible()) << "no plan yet";

  click(view->composer()->textField());
  type("Plan a 30-second promo of this recording");
  key("Return");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking() && server->requests().size() == 2; }, 60s)) << said();
  ASSERT_TRUE(waitFor([&] { return card->isVisible() && card->approveButton(); })) << said();
  EXPECT_EQ(labelText(*card, "storyboardTitle"), "Brevanto in 30 seconds");
  EXPECT_EQ(labelText(*card, "storyboardEnd"), "Try Brevanto \u00B7 Download it today");
  EXPECT_EQ(labelText(*card, "storyboardMusic"), "upbeat, 120 BPM");
  const Json before = editor->model().document()->timeline.toJson();
  const int stepsBefore = editor->undoStack().count();
  shoot(window, "desktop-editor-storyboard-proposed");

  click(card->approveButton());
  ASSERT_TRUE(waitFor([&] { return card->celebrating(); }, 120s)) << said();
  EXPECT_EQ(labelText(*card, "storyboardReady"), "Your edit is ready");
  // Once the row has faded in (the mascot goes on moving).
  EXPECT_TRUE(waitFor([&] { return card->celebrationRow() && !card->celebrationRow()->graphicsEffect(); }, 3s));
  shootNow(window, "desktop-editor-storyboard-ready");
  ASSERT_TRUE(waitFor([&] { return !chat.isWorking() && server->requests().size() == 4; }, 120s)) << said();
  EXPECT_TRUE(std::ranges::any_of(
      chat.items(),
      [](const Item& item) { return item.kind == Item::Kind{Item::User{ChatPanel::kStoryboardApproved}}; }))
      << "Approve asked the assistant to build it: " << said();
  EXPECT_EQ(VideoPlan::load(project)->status, VideoPlan::Status::applied);
  ASSERT_TRUE(waitFor([&] { return !card->celebrating() && !card->isVisible(); }, 20s))
      << "the card goes after a while";

  SessionCard* session = editor->sessionCard();
  ASSERT_TRUE(waitFor([&] { return session->shows(); })) << said();
  EXPECT_EQ(editor->model().document()->timeline.toJson(), before) << "it waits for review";
  shoot(window, "desktop-editor-promo-for-review");
  click(session->applyButton());
  ASSERT_TRUE(waitFor([&] { return editor->model().document()->timeline.toJson() != before; })) << said();
  EXPECT_EQ(editor->undoStack().count(), stepsBefore + 1) << "one step";
  const double hookStartMs = promoStoryboard(project)["hook"]["range"]["fromSeconds"].get<double>() * 1000;
  EXPECT_NEAR(editor->model().document()->timeline.segments.front().sourceStartMs, hookStartMs, 1);
  ASSERT_TRUE(waitFor([&] { return !session->shows(); }));
  shoot(window, "desktop-editor-promo-built");

  testing::clickHandled(*editor->timelineView(), QPoint(editor->timelineView()->width() / 2, 8));
  key("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return editor->model().document()->timeline.toJson() == before; })) << "undone";
  shoot(window, "desktop-editor-promo-undone");
}

}  // namespace
}  // namespace brevanto
