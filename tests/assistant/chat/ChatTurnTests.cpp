#include <gtest/gtest.h>

#include <QTimer>

#include "ChatTesting.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

using testing::ChatWorld;
using testing::FakeTools;
using testing::SseFixture;
using testing::SseStandIn;
using Item = ChatModel::Item;

// Chat-completions answers as a server streams them.
std::string chunk(const Json& delta) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", delta}}})}}.dump() + "\n\n";
}
SseFixture answer(const std::vector<std::string>& texts,
                  const std::vector<std::tuple<std::string, std::string, std::string>>& calls = {}) {
  SseFixture f;
  for (const auto& t : texts) f.body += chunk({{"content", t}});
  Json toolCalls = Json::array();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& [id, name, args] = calls[i];
    toolCalls.push_back(
        {{"index", i}, {"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", args}}}});
  }
  if (!calls.empty()) f.body += chunk({{"tool_calls", toolCalls}});
  f.body += "data: [DONE]\n\n";
  return f;
}
SseFixture models(const Json& list) {
  SseFixture f;
  f.headers = {{"Content-Type", "application/json"}};
  f.body = list.dump();
  f.framing = SseFixture::Framing::sized;
  return f;
}

class ChatTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    world.settings.preset = LLMProviderPreset::custom;
    world.settings.baseURL = server.address("/v1");
    world.settings.modelId = "m";
    world.keys = {{*LLMProviderPreset(LLMProviderPreset::custom).apiKeyAccount(), "sk-test"}};
  }

  SseStandIn server;
  FakeTools fakes;
  ToolRegistry registry{testing::registryEnvironment(
      fakes, {{"get_transcript", true}, {"get_project", true}, {"cut_words"}, {"export_project"}})};
  ChatWorld world;

  std::unique_ptr<ChatModel> chat() {
    auto c = std::make_unique<ChatModel>(registry, std::filesystem::path("/projects/Demo.brevn"), world.environment());
    c->setApplyWithoutAsking(true);
    return c;
  }

  // Adds the person's message and runs the turn; the error's sentence, if any.
  std::string turn(ChatModel& c, const std::string& message) {
    c.appendItem(Item::User{message});
    c.history.push_back({LLMRole::user, message, {}, {}, std::nullopt});
    auto settings = c.clientSettings(c.modelChoice());
    EXPECT_TRUE(settings);
    if (!settings) return "no client";
    try {
      testing::run([](ChatModel& m, ClientSettings s, std::string text) -> QCoro::Task<int> {
        auto turn = m.runTurn(std::move(s.settings), std::move(s.client), std::move(text));
        co_await std::move(turn);
        co_return 0;
      }(c, *settings, message));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  using ClientSettings = ChatModel::ClientSettings;

  Json requestBody(std::size_t i) { return Json::parse(server.requests().at(i).body); }
};

TEST_F(ChatTurn, TextSplitsAtToolCallsAndTheFinalAnswerJoinsTheHistory) {
  server.script({answer({"Let me ", "look."}, {{"c1", "get_transcript", "{}"}}), answer({"Cut ", "done."})});
  auto c = chat();
  ASSERT_EQ(turn(*c, "Tighten the intro"), "");
  ASSERT_EQ(c->items().size(), 4u);
  EXPECT_EQ(c->items()[1].kind, (Item::Kind{Item::Assistant{"Let me look."}}));
  EXPECT_EQ(c->items()[2].kind, (Item::Kind{Item::Tool{"Title get_transcript", "Ran get_transcript.", true}}));
  EXPECT_EQ(c->items()[3].kind, (Item::Kind{Item::Assistant{"Cut done."}}));

  ASSERT_EQ(c->history.size(), 4u);
  EXPECT_EQ(c->history[1].content, "Let me look.");
  EXPECT_EQ(c->history[1].toolCalls.size(), 1u);
  EXPECT_EQ(c->history[2].toolCallID, "c1");
  EXPECT_EQ(c->history[3], (LLMMessage{LLMRole::assistant, "Cut done.", {}, {}, std::nullopt}));
  EXPECT_FALSE(c->steerable());

  // The request: the system prompt first, the tools of the registry with their schemas.
  const Json body = requestBody(0);
  EXPECT_EQ(body["model"], "m");
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], c->systemPrompt());
  EXPECT_EQ(body["messages"][1]["content"], "Tighten the intro");
  std::vector<std::string> offered, listed;
  for (const auto& t : body["tools"]) offered.push_back(t["function"]["name"]);
  for (const auto& t : registry.tools()) listed.push_back(t.name);
  EXPECT_EQ(offered, listed);
  EXPECT_EQ(std::vector<std::string>(offered.begin(), offered.begin() + 4),
            (std::vector<std::string>{"get_transcript", "get_project", "cut_words", "export_project"}));
  EXPECT_EQ(body["tools"][0]["function"]["parameters"],
            Json::parse(registry.tool("get_transcript")->inputSchema().dump()));
  EXPECT_EQ(fakes.seen["get_transcript"]["project"], "/projects/Demo.brevn");
}

TEST_F(ChatTurn, HomeChatOffersAskChoicesAfterTheRegistryTools) {
  server.script({answer({"Hi."})});
  auto c = std::make_unique<ChatModel>(registry, std::nullopt, world.environment());
  c->homeContext = [] { return std::string("Length: 60 s"); };
  ASSERT_EQ(turn(*c, "Help me script a launch"), "");
  const Json tools = requestBody(0)["tools"];
  ASSERT_EQ(tools.size(), registry.tools().size() + 1);
  EXPECT_EQ(tools.back()["function"]["name"], "ask_choices");
  EXPECT_EQ(tools.back()["function"]["parameters"], Json::parse(ChatModel::askChoicesTool().parametersJSON));
}

TEST_F(ChatTurn, ReadOnlyCallsRunTogetherAndChangesOneAtATime) {
  fakes.work = std::chrono::milliseconds(60);
  server.script({answer({}, {{"a", "get_transcript", "{}"}, {"b", "get_project", "{}"}}), answer({"Both read."}),
                 answer({}, {{"c", "cut_words", "{}"}, {"d", "export_project", "{}"}}), answer({"Both done."})});
  auto c = chat();
  ASSERT_EQ(turn(*c, "Read both"), "");
  EXPECT_EQ(fakes.mostRunning, 2);
  fakes.mostRunning = 0;
  ASSERT_EQ(turn(*c, "Change both"), "");
  EXPECT_EQ(fakes.mostRunning, 1);
}

TEST_F(ChatTurn, RoundBudgetsEndWithTheNotice) {
  struct Case {
    bool inSession;
    int rounds;
  };
  for (const auto& c : {Case{false, 10}, Case{true, 40}}) {
    SCOPED_TRACE(c.rounds);
    const auto before = server.requests().size();
    auto model = chat();
    if (c.inSession) model->sessionKey = "/projects/Demo.brevn";
    server.script({answer({}, {{"a", "get_project", "{}"}})});  // calls a tool for ever
    ASSERT_EQ(turn(*model, "Go on"), "");
    const auto requests = server.requests().size() - before;
    EXPECT_EQ(requests, std::size_t(c.rounds + 1)) << "the budget's rounds and one wrap-up turn";
    EXPECT_FALSE(requestBody(server.requests().size() - 1).contains("tools")) << "the wrap-up turn offers no tools";
    EXPECT_EQ(
        model->items().back().kind,
        (Item::Kind{Item::Assistant{"I stopped at my step limit (" + std::to_string(c.rounds) +
                                    " tool calls). Say \u201Ccontinue\u201D and I'll pick up where I left off."}}));
  }
}

TEST_F(ChatTurn, SessionWrapsUpByCallCountAndByTime) {
  struct Case {
    const char* name;
    int calls;
    std::int64_t msPerCall;
    bool inSession;
    bool wrapsUp;
  };
  const std::vector<Case> cases{
      {"120 calls announced", 120, 0, true, true},
      {"119 calls announced", 119, 0, true, false},
      {"900 seconds passed", 1, 900'000, true, true},
      {"899 seconds passed", 1, 899'999, true, false},
      {"outside a session neither counts", 120, 900'000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SseStandIn own;  // request indexes count from this server's first request
    world.settings.baseURL = own.address("/v1");
    std::vector<std::tuple<std::string, std::string, std::string>> calls;
    for (int i = 0; i < c.calls; ++i) calls.emplace_back("c" + std::to_string(i), "get_project", "{}");
    own.script({answer({}, calls), answer({"Over."})});
    fakes.onRun = [this, &c](const std::string&) { world.nowMs += c.msPerCall; };
    auto model = chat();
    if (c.inSession) model->sessionKey = "/projects/Demo.brevn";
    ASSERT_EQ(turn(*model, "Do everything"), "");
    ASSERT_EQ(own.requests().size(), 2u);
    EXPECT_EQ(Json::parse(own.requests()[1].body).contains("tools"), !c.wrapsUp);
    const bool notice =
        std::get<Item::Assistant>(model->items().back().kind)
            .text.starts_with("I stopped at my step limit (" + std::to_string(c.calls) + " tool calls)");
    EXPECT_EQ(notice, c.wrapsUp);
  }
}

TEST_F(ChatTurn, HistoryKeepsNoImageDataAndIsTrimmed) {
  fakes.answers["get_project"] = WithImages{"A frame.", {{"PNGDATA", "image/png", "frame at 1 s"}}};
  server.script({answer({}, {{"a", "get_project", "{}"}}), answer({"I see it."})});
  auto c = chat();
  for (int i = 0; i < 3; ++i) c->history.push_back(LLMMessage::toolResult("old", std::string(50'000, 'x')));
  for (int i = 0; i < 10; ++i) c->history.push_back({LLMRole::user, "ok", {}, {}, std::nullopt});
  ASSERT_EQ(turn(*c, "Look at it"), "");
  // The model saw the image within the turn ...
  EXPECT_NE(requestBody(1).dump().find("data:image/png;base64,"), std::string::npos);
  // ... the stored history holds none and says so, and its oldest result is cut
  // until the history fits.
  ASSERT_EQ(c->history.size(), 17u);
  for (const auto& m : c->history) EXPECT_TRUE(m.images.empty());
  EXPECT_EQ(c->history[15].content, "A frame.\n[1 image(s) attached: frame at 1 s]\n[1 earlier image(s) omitted]");
  EXPECT_EQ(c->history[0].content, std::string(400, 'x') + " \u2026 [older result trimmed]");
  EXPECT_EQ(c->history[1].content.size(), 50'000u);
}

TEST_F(ChatTurn, AFailedTurnLeavesTheRowsAndOnlyTheUsersMessage) {
  SseFixture failing;
  failing.status = 500;
  failing.headers = {{"Content-Type", "application/json"}};
  failing.body = R"({"error":{"message":"The server had an error."}})";
  failing.framing = SseFixture::Framing::sized;
  server.script({answer({"Working on it."}, {{"a", "get_project", "{}"}}), failing});
  auto c = chat();
  EXPECT_NE(turn(*c, "Try"), "");
  EXPECT_FALSE(c->steerable());
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->items().size(), 3u) << "the streamed text and the tool row stay";
}

// An answer that holds no event of the interface, or events that say nothing and
// call nothing, fails the turn: the panel shows the sentence, nothing joins the history.
TEST_F(ChatTurn, AnAnswerOfNoEventsOrNothingFailsTheTurn) {
  SseFixture page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body = "<html><body>Bad gateway</body></html>\n";
  SseFixture unstreamed;
  unstreamed.headers = {{"Content-Type", "application/json"}};
  unstreamed.body = R"({"choices":[{"message":{"content":"Hi"}}]})";
  unstreamed.framing = SseFixture::Framing::sized;
  const struct {
    const char* name;
    SseFixture fixture;
    std::string error;
  } cases[] = {
      {"a web page", page,
       "Could not read the model response: the server sent no streamed answer; it began: <html><body>Bad "
       "gateway</body></html>"},
      {"a whole answer, unstreamed", unstreamed,
       R"(Could not read the model response: the server sent no streamed answer; it began: {"choices":[{"message":{"content":"Hi"}}]})"},
      {"only the end of a stream", answer({}), "The model sent an empty answer."},
      {"an empty text", answer({""}), "The model sent an empty answer."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    server.script({k.fixture});
    auto c = chat();
    EXPECT_EQ(turn(*c, "Hi"), k.error);
    EXPECT_EQ(c->history.size(), 1u);
    EXPECT_EQ(c->items().size(), 1u);
    EXPECT_FALSE(c->steerable());
  }
}

TEST_F(ChatTurn, AChatClosedDuringTheTurnRunsNoMoreTools) {
  server.script(
      {answer({}, {{"a", "get_project", "{}"}}), answer({}, {{"b", "get_transcript", "{}"}}), answer({"Bye."})});
  auto c = chat();
  fakes.onRun = [&c](const std::string&) { c.reset(); };
  ChatModel& model = *c;
  EXPECT_EQ(turn(model, "Go"), "");
  EXPECT_FALSE(c);
  EXPECT_EQ(fakes.runs["get_transcript"], 0);
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(requestBody(2)["messages"].back()["content"], "The chat closed.");
}

TEST_F(ChatTurn, AChatClosedWhileACardWaitsDeclinesIt) {
  server.script({answer({}, {{"a", "cut_words", "{}"}}), answer({"Bye."})});
  auto c = chat();
  c->setApplyWithoutAsking(false);
  QObject::connect(c.get(), &ChatModel::itemInserted, c.get(), [&c](int row) {
    if (std::holds_alternative<Item::Confirm>(c->items()[std::size_t(row)].kind))
      QTimer::singleShot(0, [&c] { c.reset(); });
  });
  ChatModel& model = *c;
  EXPECT_EQ(turn(model, "Cut"), "");
  EXPECT_FALSE(c);
  EXPECT_EQ(fakes.runs["cut_words"], 0);
  EXPECT_EQ(requestBody(1)["messages"].back()["content"], "The chat closed.");
}

TEST_F(ChatTurn, ModelIdChoice) {
  using P = LLMProviderPreset;
  struct Case {
    const char* name;
    P preset;
    std::string saved;
    bool inSession;
    int words;
    std::string model;
  };
  const std::vector<Case> cases{
      {"home, anthropic, nothing saved", P::anthropic, "", false, 3, "claude-haiku-5-5"},
      {"session and a long message", P::openai, "", true, 12, "gpt-5.6-sol"},
      {"session and a short message", P::openai, "", true, 11, "gpt-5.4-mini"},
      {"no session, long message", P::gemini, "", false, 20, "gemini-3.5-flash"},
      {"a saved model wins", P::openai, "gpt-5.5", true, 20, "gpt-5.5"},
  };
  auto c = chat();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c->sessionKey = k.inSession ? std::optional<std::string>("/projects/Demo.brevn") : std::nullopt;
    LLMProviderSettings s;
    s.preset = k.preset;
    s.modelId = k.saved;
    std::string message;
    for (int i = 0; i < k.words; ++i) message += (i ? " \n " : "") + std::string("word");
    EXPECT_EQ(testing::run(c->turnModelId(s, message)), k.model);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChatTurn, ALocalServerWithoutAModelTakesTheFirstChatModelItLists) {
  world.settings.preset = LLMProviderPreset::thisMac;
  world.settings.modelId = "";
  world.keys.clear();
  server.script(
      {models({{"object", "list"}, {"data", {{{"id", "nomic-embed-text"}}, {{"id", "llama3.2"}}, {{"id", "qwen"}}}}}),
       answer({"Hello."})});
  auto c = chat();
  ASSERT_EQ(turn(*c, "Hi"), "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_FALSE(requests[0].header("authorization")) << "no key for a local server";
  EXPECT_EQ(requestBody(1)["model"], "llama3.2");
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Hello."}}));
}

// A model list that never ends is let go of at the largest list any provider
// sends, and the turn asks with no model, as with no list.
TEST_F(ChatTurn, ALocalServersEndlessModelListIsLetGoOf) {
  world.settings.preset = LLMProviderPreset::thisMac;
  world.settings.modelId = "";
  world.keys.clear();
  auto endless = models(Json::object());
  endless.body = "{\"data\":[\n";
  endless.endless = std::string(1000, ' ') + "{\"id\":\"m\"},\n";
  server.script({endless, answer({"Hello."})});
  auto c = chat();
  ASSERT_EQ(turn(*c, "Hi"), "");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(requestBody(1)["model"], "");
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Hello."}}));
}

TEST_F(ChatTurn, NotesTakenDuringTheTurnOpenANewTextRow) {
  server.script({answer({"First."}), answer({"Second."})});
  auto c = chat();
  // The person types a note while the first answer streams.
  QObject::connect(c.get(), &ChatModel::itemInserted, c.get(), [&c](int row) {
    if (std::holds_alternative<Item::Assistant>(c->items()[std::size_t(row)].kind) && c->items().size() == 2)
      c->steering.push_back("also shorter");
  });
  ASSERT_EQ(turn(*c, "Write"), "");
  EXPECT_TRUE(c->steering.empty());
  EXPECT_EQ(requestBody(1)["messages"].back()["content"], "also shorter");
  ASSERT_EQ(c->items().size(), 3u);
  EXPECT_EQ(c->items()[1].kind, (Item::Kind{Item::Assistant{"First."}}));
  EXPECT_EQ(c->items()[2].kind, (Item::Kind{Item::Assistant{"Second."}}));
}

}  // namespace
}  // namespace brevanto
