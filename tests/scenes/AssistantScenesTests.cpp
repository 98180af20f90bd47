/*
 * Runs the whole program against a server on this computer that plays the model, and types into
 * two of its chat boxes: the one on the start screen and the one in an editor's assistant tab. The
 * provider and the scripted reply are in place before start(), so the first message already finds
 * them. Each test then checks both ends, the request body the server recorded and what the chat
 * holds afterwards. The reply arrives through the event loop, so it is polled for with qWaitFor.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTabBar>

#include "ProgramFixture.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "chatpanel/ChatPanel.h"
#include "chatpanel/ConversationView.h"
#include "chatpanel/MessageComposer.h"
#include "editor/EditorView.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "scenes/RootView.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

using Item = ChatModel::Item;

// Sends the whole text as one delta, then the [DONE] that ends the stream; the blank line after
// each ends its event. dump() escapes quotes and newlines, so any text stays on its one data line.
std::string answer(const std::string& text) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}}.dump() +
         "\n\ndata: [DONE]\n\n";
}

// The program with a model server on this computer (the stand-in) as its provider.
class AssistantScenes : public testing::ProgramFixture {
 protected:
  void useStandIn() { chatThrough(server.address("/v1")); }
  // The user's words are the last message, after the one that opens the request. at() throws when
  // the request or a key is absent, which fails the test instead of reading past the end.
  std::string lastUserContent(std::size_t request) {
    const Json body = Json::parse(server.requests().at(request).body);
    return body.at("messages").back().at("content").get<std::string>();
  }
  testing::SseStandIn server;
};

TEST_F(AssistantScenes, TheStartScreenBoxSendsWithReturn) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  useStandIn();
  testing::SseFixture reply;
  reply.body = answer("Here is a first draft of your launch script.");
  server.script({reply});
  start();
  QWidget* window = mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* home = qobject_cast<HomeView*>(window->findChild<RootView*>()->content());
  ASSERT_NE(home, nullptr);
  home->draftBox()->setFocus();
  QTest::keyClicks(home->draftBox(), "A launch video for my app");
  QTest::keyClick(home->draftBox(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(home->draftBox(), "under a minute");
  EXPECT_TRUE(home->model().chat().items().empty()) << "Shift+Return is a new line";
  QTest::keyClick(home->draftBox(), Qt::Key_Return);
  EXPECT_TRUE(home->draftBox()->toPlainText().isEmpty());
  ChatModel& chat = home->model().chat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isWorking(); }, 20000));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(lastUserContent(0), "A launch video for my app\nunder a minute");
  EXPECT_EQ(chat.items().back().kind, (Item::Kind{Item::Assistant{"Here is a first draft of your launch script."}}));
  QTest::qWait(50);
  testing::saveScreenshot(*window, "main-window-home-answered");
}

TEST_F(AssistantScenes, TheEditorsAssistantTabSendsToItsProjectsChat) {
  useStandIn();
  testing::SseFixture reply;
  reply.body = answer("The intro is 6 seconds long.");
  server.script({reply});
  start();
  const auto project = dir / "Videos" / "Talk.brevn";
  app().openProject(project);
  const auto editors = program->windows().windows(SceneID::editor);
  ASSERT_EQ(editors.size(), 1U);
  auto* editor = editors[0]->findChild<EditorView*>();
  ASSERT_NE(editor, nullptr);
  editor->state().openAssistant();
  ChatPanel* view = nullptr;
  // The assignment inside the condition keeps the panel once a poll finds it; the tab need not be
  // built by the time openAssistant() returns.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (view = editor->findChild<ChatPanel*>("assistantPanel")) != nullptr; }, 5000));
  QTest::keyClicks(view->composer()->textField(), "How long is the intro?");
  QTest::keyClick(view->composer()->textField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->list()->model()->rowCount() == 2; }, 20000));
  const Json body = Json::parse(server.requests()[0].body);
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find(project.string()), std::string::npos)
      << "the editor's chat works on its project";
  EXPECT_EQ(lastUserContent(0), "How long is the intro?");
  QTest::qWait(50);
  testing::saveScreenshot(*editors[0], "editor-assistant-tab");
}

}  // namespace
}  // namespace brevanto
