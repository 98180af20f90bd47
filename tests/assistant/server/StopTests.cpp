/*
 * Checks that a tool call ends early when its MCP client cancels it, when its client closes the
 * connection, or while it still waits for approval. Each test starts a call on a server whose
 * registry holds two special tools, waits until that call is under way or queued, and then stops
 * it. The outcome is read from the answer, the server's number of calls under way and a shared
 * tally that the tools write to. The waits run the event loop, which the waiting tool's timer
 * needs to make progress.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ServerTesting.h"
#include "assistant/server/HttpConnection.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using testing::exchange;
using testing::finish;

// A tool that waits until its caller stops it (or ten seconds pass), and one that
// needs the person's approval first; both count what happened to them.
struct Counts {
  int stopped = 0;
  int ran = 0;
};

// The tools keep a reference to counts, so it must outlive any registry built from these families.
ToolRegistry::Families stoppingFamilies(Counts& counts) {
  auto families = testing::serverFamilies();
  families["appTools"] = [&counts](ToolRegistry&) {
    AgentTool waiting =
        testing::serverTool("waits_for_stop", [&counts](Json, ToolCallContext call) -> QCoro::Task<ToolValue> {
          const std::stop_token stop = call.stop;
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          // The ten-second limit ends the call even if no stop arrives, so a failing test doesn't
          // hang.
          while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
            // Awaiting a short timer returns control to the event loop between checks, so a cancel
            // can be handled meanwhile. A blocking sleep would hold the loop up.
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
          }
          // The loop also ends at the time limit, so the token is asked again: only a real stop is
          // counted and answered with an error.
          if (stop.stop_requested()) {
            ++counts.stopped;
            throw ToolError("The wait was stopped.");
          }
          Json waited = {{"waited", true}};
          co_return waited;
        });
    AgentTool asking = testing::serverTool("asks_first", [&counts](Json) -> QCoro::Task<ToolValue> {
      // Counted on entry, so zero means that the body never began.
      ++counts.ran;
      Json done = {{"done", true}};
      co_return done;
    });
    asking.confirm = true;
    return std::vector<AgentTool>{waiting, asking};
  };
  return families;
}

class Stops : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    server = std::make_unique<AgentServer>(stopping, *settings, secrets);
  }
  void TearDown() override {
    // The server pointer belongs to the base class, which is destroyed after this class's members.
    // Without the reset below, the server would outlive the registry it refers to.
    server->stop();
    EXPECT_TRUE(QTest::qWaitFor([] { return HTTPConnection::liveCount() == 0; }, 5000)) << HTTPConnection::liveCount();
    // The server goes before the registry it was given.
    server.reset();
  }

  HTTPRequest mcpRequest(const Json& message, const std::string& client) {
    auto r = local("POST", "/mcp", message.dump());
    r.headers["user-agent"] = client;
    return r;
  }
  // The id is Json rather than a number or a string, so 7 and "7" stay different on the wire.
  static Json call(const Json& id, const std::string& tool) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}}}};
  }
  static Json cancel(const Json& id) {
    return {{"jsonrpc", "2.0"},
            {"method", "notifications/cancelled"},
            {"params", {{"requestId", id}, {"reason", "The person pressed Escape"}}}};
  }
  std::string wire(const std::string& path, const std::string& body) const {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + server->localToken() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Declared before the registry, whose tools refer to it: members are destroyed in reverse order,
  // so the tally goes last.
  Counts counts;
  ToolRegistry stopping{[this] {
    ToolRegistry::Environment e;
    e.families = stoppingFamilies(counts);
    // Far longer than the five-second waits below, so an approval that ends within a test was not
    // ended by this timeout.
    e.approvals.timeout = std::chrono::seconds(30);
    return e;
  }()};
};

TEST_F(Stops, AnMcpCancelStopsOnlyTheCallItNames) {
  std::optional<HTTPResponse> answer;
  start(mcpRequest(call(7, "waits_for_stop"), "agent-a"), answer);
  // Without this wait the cancels below could come before there is a call to stop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->callsUnderWay() == 1; }, 5000));

  // Each row differs from the running call, id 7 of agent-a, in one respect only.
  const struct {
    const char* what;
    Json id;
    std::string client;
  } others[] = {{"another id", 8, "agent-a"}, {"the id as text", "7", "agent-a"}, {"another client", 7, "agent-b"}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    EXPECT_EQ(ask(mcpRequest(cancel(other.id), other.client)).status, 202);
    // Time for about ten of the tool's 5 ms checks, so a wrongly delivered stop would show.
    QTest::qWait(50);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(server->callsUnderWay(), 1U);
  }

  EXPECT_EQ(ask(mcpRequest(cancel(7), "agent-a")).status, 202);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
  const Json reply = Json::parse(answer->body, nullptr, false);
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(reply["result"]["isError"], true) << answer->body;
  EXPECT_EQ(reply["result"]["content"][0]["text"], "The wait was stopped.");
  EXPECT_EQ(counts.stopped, 1);
  EXPECT_EQ(server->callsUnderWay(), 0U);

  // A cancel that comes after the answer, and a call after it, change nothing.
  EXPECT_EQ(ask(mcpRequest(cancel(7), "agent-a")).status, 202);
  // The same id is used again: the late cancel must not be held against a later call.
  const Json quick = Json::parse(ask(mcpRequest(call(7, "quick_status"), "agent-a")).body, nullptr, false);
  EXPECT_EQ(quick["result"]["isError"], false) << quick.dump();
}

TEST_F(Stops, AClientThatHangsUpStopsItsCall) {
  server->start();
  ASSERT_TRUE(server->isRunning()) << server->error().value_or("");
  const struct {
    const char* what;
    std::string request;
  } forms[] = {{"MCP", wire("/mcp", call("c-1", "waits_for_stop").dump())},
               {"REST", wire("/tools/waits_for_stop", "{}")}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    // The tally runs on over both forms, so each is compared with its own starting value.
    const int before = counts.stopped;
    // The client gives up after a quarter of a second and closes its socket.
    auto pending =
        exchange(server->port(), {form.request}, std::chrono::milliseconds(0), std::chrono::milliseconds(250));
    const auto seen = finish(pending);
    EXPECT_TRUE(seen.connected);
    // Nothing came back, so the client left before any answer.
    EXPECT_EQ(seen.received, "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return counts.stopped == before + 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->callsUnderWay() == 0; }, 5000));
  }
}

TEST_F(Stops, ACancelledCallNoLongerWaitsForThePerson) {
  std::optional<HTTPResponse> answer;
  start(mcpRequest(call(3, "asks_first"), "agent-a"), answer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stopping.approvals().queue().size() == 1; }, 5000));
  EXPECT_EQ(ask(mcpRequest(cancel(3), "agent-a")).status, 202);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
  EXPECT_TRUE(stopping.approvals().queue().empty()) << "the person is no longer asked";
  const Json reply = Json::parse(answer->body, nullptr, false);
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_EQ(reply["result"]["content"][0]["text"],
            "The call of asks_first was stopped while it waited for the person's answer; it did not run.");
  EXPECT_EQ(counts.ran, 0);
}

}  // namespace
}  // namespace brevanto
