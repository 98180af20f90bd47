/*
 * Sends message texts straight to McpMethods::answer and checks both the reply and what the tool
 * runner was handed. A test goes through start, which runs the answer as a coroutine and leaves
 * the reply in an optional, or through send, which also turns the Qt event loop until the reply is
 * there. The runner notes each call in runs and, with hold set, parks on a timer that letGo fires
 * early, so that a test can act while a call is under way. hold is read once as a call starts, so
 * clearing it later frees nothing.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>

#include "ServerTesting.h"
#include "assistant/server/McpMethods.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using Reply = McpMethods::Reply;
using Kind = McpMethods::Reply::Kind;

// The MCP methods alone, without HTTP, over the tests' tool registry, with a tool
// runner of the test's own: it notes every call and, while `hold` is set, keeps
// each one under way until the test lets it go.
class McpFraming : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }

  // One entry for each tool call, in the order they started. gate points at a timer inside the
  // runner's coroutine, so it is null before the call parks and again once it goes on.
  struct Run {
    std::string name;
    Json arguments;
    ToolCallContext caller;
    QTimer* gate = nullptr;  // while held
  };

  // sender is the same text for a local and a remote client of one name; only the caller's remote
  // flag tells them apart, which the cancel test relies on.
  static McpMethods::Envelope from(std::string client, bool remote = false) {
    McpMethods::Envelope envelope;
    envelope.caller = ToolCallContext::agent(client, remote);
    envelope.sender = "\n" + client;
    return envelope;
  }
  // Starts a message; its reply lands in `out` whenever it comes.
  void start(std::string text, McpMethods::Envelope envelope, std::optional<Reply>& out) {
    // The lambda captures nothing and takes text and envelope by value, because parameters are
    // kept in the coroutine's frame while captures would go with the lambda at the end of this
    // statement. The task is not kept: QCoro runs it at once up to its first suspension, and it
    // goes on without its handle. m and o are references, so `out` must live until the reply
    // lands.
    [](McpMethods& m, std::string t, McpMethods::Envelope e, std::optional<Reply>& o) -> QCoro::Task<> {
      o = co_await m.answer(std::move(t), std::move(e));
    }(methods, std::move(text), std::move(envelope), out);
  }
  Reply send(std::string text, McpMethods::Envelope envelope) {
    std::optional<Reply> out;
    start(std::move(text), std::move(envelope), out);
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(Reply{});
  }
  Reply send(const Json& message, McpMethods::Envelope envelope = from("agent-a")) {
    return send(message.dump(), std::move(envelope));
  }
  // Only for a run that is parked. Restarting the timer at 0 ms replaces its one-hour wait, but
  // the runner goes on only when the event loop next turns, so the test has to wait for the answer
  // afterwards.
  void letGo(std::size_t run) {
    ASSERT_TRUE(runs.at(run).gate);
    runs.at(run).gate->start(0);
  }

  ToolRegistry registry{[] {
    ToolRegistry::Environment e;
    e.families = testing::serverFamilies();
    return e;
  }()};
  std::vector<Run> runs;
  bool hold = false;
  // In the reply, true becomes isError false, "done" the text content and the object the
  // structuredContent.
  ToolResult result{true, "done", Json{{"done", true}}, {}};
  McpMethods methods{registry,
                     [this](std::string name, Json arguments, ToolCallContext caller) -> QCoro::Task<ToolResult> {
                       // An index and not a reference, since a second call may add to runs while
                       // this one is parked and so move its elements.
                       const std::size_t at = runs.size();
                       runs.push_back({std::move(name), std::move(arguments), std::move(caller)});
                       if (hold) {
                         QTimer gate;
                         gate.setSingleShot(true);
                         // The timer must be running, as co_await doesn't suspend on an inactive
                         // one. An hour is far longer than the waits in these tests, which leaves
                         // letGo to end it.
                         gate.start(std::chrono::hours(1));
                         runs[at].gate = &gate;
                         co_await gate;
                         // The timer dies with this block, so the pointer is cleared first and a
                         // late letGo fails its assertion instead of touching a dead timer.
                         runs[at].gate = nullptr;
                       }
                       ToolResult answer = result;
                       co_return answer;
                     }};
};

TEST_F(McpFraming, WhatIsNotACallGetsNoAnswerOrAnError) {
  const Json parseError = Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  const auto invalid = [](const Json& id) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32600}, {"message", "Invalid Request"}}}};
  };
  const auto notFound = [](const Json& id, const std::string& method) {
    return Json{
        {"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "Method not found: " + method}}}};
  };
  const auto emptyPing = [](const Json& id) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", Json::object()}};
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> declared;  // the method the transport says the message carries
    // Kind::refused is for text that is unreadable, is no valid request or contradicts the
    // declared method. An unknown method or protocol version gives an error too, but as
    // Kind::answer.
    Kind kind;
    Json message;  // null when there is none
  };
  const std::vector<Case> cases = {
      // Unreadable: a parse error without an id, whatever the id was.
      {"not JSON", "not json", {}, Kind::refused, parseError},
      {"nothing", "", {}, Kind::refused, parseError},
      {"cut short", R"({"id": 1, "method": "ping")", {}, Kind::refused, parseError},
      // JSON that is no request: an invalid request, with its id where it names a call.
      {"a string", R"("ping")", {}, Kind::refused, invalid(nullptr)},
      {"an empty list", "[]", {}, Kind::refused, invalid(nullptr)},
      {"a batch", R"([{"jsonrpc": "2.0", "id": 1, "method": "ping"}])", {}, Kind::refused, invalid(nullptr)},
      {"an empty object", "{}", {}, Kind::refused, invalid(nullptr)},
      {"no method", R"({"jsonrpc": "2.0", "id": 1})", {}, Kind::refused, invalid(1)},
      {"a number for the method", R"({"id": 1, "method": 5})", {}, Kind::refused, invalid(1)},
      {"null for the method", R"({"id": "a", "method": null})", {}, Kind::refused, invalid("a")},
      {"an id that names no call", R"({"id": {"x": 1}, "method": 5})", {}, Kind::refused, invalid(nullptr)},
      {"a result, not a call", R"({"jsonrpc": "2.0", "id": 1, "result": {}})", {}, Kind::refused, invalid(1)},
      // Notifications are never answered, and never run anything.
      {"initialized", R"({"jsonrpc": "2.0", "method": "notifications/initialized"})", {}, Kind::none, nullptr},
      {"an unknown notice", R"({"method": "what/ever"})", {}, Kind::none, nullptr},
      {"a call without an id", R"({"method": "tools/call", "params": {"name": "echo"}})", {}, Kind::none, nullptr},
      {"a cancel naming an object",
       R"({"method": "notifications/cancelled", "params": {"requestId": {"a": 1}}})",
       {},
       Kind::none,
       nullptr},
      {"a notice not the declared method", R"({"method": "notifications/initialized"})", "tools/list", Kind::none,
       nullptr},
      // Calls of methods this server does not have.
      {"unknown method", R"({"id": 1, "method": "resources/list"})", {}, Kind::answer, notFound(1, "resources/list")},
      {"empty method", R"({"id": "x", "method": ""})", {}, Kind::answer, notFound("x", "")},
      {"methods are case-sensitive", R"({"id": 2, "method": "PING"})", {}, Kind::answer, notFound(2, "PING")},
      // What is odd but readable is answered, its id as it came.
      {"params that are a list", R"({"id": 3, "method": "ping", "params": [1, 2]})", {}, Kind::answer, emptyPing(3)},
      {"an object id", R"({"id": {"odd": true}, "method": "ping"})", {}, Kind::answer, emptyPing({{"odd", true}})},
      {"a fraction id", R"({"id": 2.5, "method": "ping"})", {}, Kind::answer, emptyPing(2.5)},
      {"a null id", R"({"id": null, "method": "ping"})", {}, Kind::answer, emptyPing(nullptr)},
      // The transport's word on the method must match the body's.
      {"declared method matches", R"({"id": 4, "method": "ping"})", "ping", Kind::answer, emptyPing(4)},
      {"declared method differs",
       R"({"id": 5, "method": "tools/call", "params": {"name": "echo"}})",
       "tools/list",
       Kind::refused,
       {{"jsonrpc", "2.0"},
        {"id", 5},
        {"error", {{"code", -32020}, {"message", "Mcp-Method header doesn't match the request body"}}}}},
      // A version this server does not speak.
      {"unsupported version",
       R"({"id": 6, "method": "tools/call", "params": {"name": "echo",
           "_meta": {"io.modelcontextprotocol/protocolVersion": "2024-11-05"}}})",
       {},
       Kind::answer,
       {{"jsonrpc", "2.0"},
        {"id", 6},
        {"error",
         {{"code", -32022},
          {"message", "Unsupported protocol version"},
          {"data",
           {{"supported", {"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26"}}, {"requested", "2024-11-05"}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto envelope = from("agent-a");
    // A mismatch counts only for a call with an id: the notification declared as tools/list still
    // gets no reply.
    envelope.declaredMethod = c.declared;
    const Reply reply = send(c.text, envelope);
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.message, c.message);
    EXPECT_FALSE(reply.large);
  }
  // The streamed operand is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(runs.empty()) << runs.front().name;
  EXPECT_EQ(methods.callsUnderWay(), 0U);
}

TEST_F(McpFraming, ToolsCallRunsTheToolForTheAdmittedCaller) {
  struct Case {
    std::string name;
    Json params;
    bool remote;
    std::string tool;
    Json arguments;
    std::string caller;  // as the tool runner is told
  };
  // Arguments that are missing or given as the list [1, 2] become an empty object, and a call
  // without a name still reaches the runner, with "". A clientInfo name that is text replaces the
  // admitted one after "agent: ", while 7 is ignored and agent-a stays.
  const std::vector<Case> cases = {
      {"the guard's caller",
       {{"name", "echo"}, {"arguments", {{"a", 1}}}},
       false,
       "echo",
       {{"a", 1}},
       "agent: agent-a"},
      {"remote", {{"name", "echo"}}, true, "echo", Json::object(), "agent: agent-a"},
      {"the client's own name",
       {{"name", "echo"}, {"_meta", {{"io.modelcontextprotocol/clientInfo", {{"name", "claude-code"}}}}}},
       false,
       "echo",
       Json::object(),
       "agent: claude-code"},
      {"a client name that is no text",
       {{"name", "echo"}, {"_meta", {{"io.modelcontextprotocol/clientInfo", {{"name", 7}}}}}},
       false,
       "echo",
       Json::object(),
       "agent: agent-a"},
      {"arguments that are no object",
       {{"name", "echo"}, {"arguments", {1, 2}}},
       false,
       "echo",
       Json::object(),
       "agent: agent-a"},
      {"no name", Json::object(), false, "", Json::object(), "agent: agent-a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runs.clear();
    const Reply reply = send({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"}, {"params", c.params}},
                             from("agent-a", c.remote));
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].name, c.tool);
    EXPECT_EQ(runs[0].arguments, c.arguments);
    EXPECT_EQ(runs[0].caller.caller, c.caller);
    EXPECT_TRUE(runs[0].caller.outsideAgent);
    EXPECT_EQ(runs[0].caller.remote, c.remote);
    EXPECT_EQ(reply.kind, Kind::answer);
    EXPECT_EQ(reply.message["id"], 9);
    EXPECT_EQ(reply.message["result"]["content"], Json::parse(R"([{"type": "text", "text": "done"}])"));
    EXPECT_EQ(reply.message["result"]["structuredContent"], Json({{"done", true}}));
    EXPECT_EQ(reply.message["result"]["isError"], false);
  }

  // A long answer is marked to be written out away from the loop.
  for (const std::size_t length : {McpMethods::kLargeReplyBytes - 1, McpMethods::kLargeReplyBytes}) {
    SCOPED_TRACE(length);
    result.text = std::string(length, 't');
    const Reply reply = send({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}});
    // The limit itself counts as large: a text of kLargeReplyBytes - 1 is not marked, one of
    // kLargeReplyBytes is.
    EXPECT_EQ(reply.large, length >= McpMethods::kLargeReplyBytes);
    EXPECT_EQ(reply.message["result"]["content"][0]["text"], result.text);
  }
}

TEST_F(McpFraming, ACancelStopsOnlyTheCallOfItsSenderKindAndId) {
  hold = true;
  std::optional<Reply> answer;
  start(Json({{"id", 7}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}}).dump(), from("agent-a"), answer);
  ASSERT_EQ(runs.size(), 1U);
  ASSERT_EQ(methods.callsUnderWay(), 1U);
  const std::stop_token stop = runs[0].caller.stop;

  const auto cancel = [](const Json& id) {
    return Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}};
  };
  // Each row differs from the running call in one point: the number 8, the text "7" in place of
  // the number 7, another client, or the remote flag. Too loose a match on any of them would stop
  // a call that belongs to someone else.
  const struct {
    const char* what;
    Json id;
    McpMethods::Envelope from;
  } others[] = {{"another id", 8, from("agent-a")},
                {"the id as text", "7", from("agent-a")},
                {"another client", 7, from("agent-b")},
                {"a remote caller of the same name", 7, from("agent-a", true)}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    EXPECT_EQ(send(cancel(other.id), other.from).kind, Kind::none);
    EXPECT_FALSE(stop.stop_requested());
  }
  EXPECT_EQ(send(cancel(7), from("agent-a")).kind, Kind::none);
  EXPECT_TRUE(stop.stop_requested());

  // The call's own answer still comes, and then it is no longer under way.
  EXPECT_FALSE(answer);
  // A stop is only a request, and this runner doesn't look at it, so the call ends when its gate
  // is opened.
  letGo(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
  EXPECT_EQ(answer->message["id"], 7);
  EXPECT_EQ(methods.callsUnderWay(), 0U);
}

TEST_F(McpFraming, TheTransportsHangUpStopsTheCall) {
  hold = true;
  std::stop_source hangUp;
  auto envelope = from("agent-a");
  // The token that the transport puts in the envelope has to stop the runner's token too, without
  // any cancel message.
  envelope.caller.stop = hangUp.get_token();
  std::optional<Reply> answer;
  start(Json({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}}).dump(), envelope, answer);
  std::optional<Reply> other;
  // The same client, but an envelope without the hang-up, which shows that the stop is tied to the
  // call and not to its sender.
  start(Json({{"id", 2}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}}).dump(), from("agent-a"), other);
  ASSERT_EQ(runs.size(), 2U);
  hangUp.request_stop();
  EXPECT_TRUE(runs[0].caller.stop.stop_requested());
  EXPECT_FALSE(runs[1].caller.stop.stop_requested());
  letGo(0);
  letGo(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer && other; }, 5000));
  EXPECT_EQ(methods.callsUnderWay(), 0U);
}

}  // namespace
}  // namespace brevanto
