/*
 * Runs a live agent server and sends it raw HTTP text, cut into chosen pieces at chosen intervals,
 * then checks the status, the body and whether the connection was closed; the last tests check how
 * the port is chosen and tried again. The fixture starts the server before each test and
 * afterwards waits until no connection is alive. Requests go to exchange, which returns a future,
 * and finish collects the outcome, so several clients can be under way at once. A request's
 * deadline covers its arrival, not the tool it starts.
 */
#include <gtest/gtest.h>

#include "ServerTesting.h"
#include "assistant/server/HttpConnection.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"

namespace brevanto {
namespace {

using testing::exchange;
using testing::finish;

class Connections : public testing::ServerTest {
 protected:
  // The port is read only after the server is known to run. A fatal failure here makes GoogleTest
  // skip the test body, so no test sends to port 0.
  void SetUp() override {
    ServerTest::SetUp();
    server->start();
    ASSERT_TRUE(server->isRunning()) << server->error().value_or("");
    port = server->port();
  }
  void TearDown() override {
    // The pointer is null when a test has destroyed the server itself; its connections must still
    // drain to zero within the wait below.
    if (server) server->stop();
    // Every connection ends, whatever its peer did.
    EXPECT_TRUE(QTest::qWaitFor([] { return HTTPConnection::liveCount() == 0; }, 5000)) << HTTPConnection::liveCount();
  }
  // Content-Length is counted from the arguments, so the default "{}" declares 2 bytes. The body
  // comes last in the text, which lets a test hold back part of it by cutting the end off.
  std::string call(const std::string& tool, const std::string& arguments = "{}") const {
    return "POST /tools/" + tool + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + server->localToken() +
           "\r\nContent-Length: " + std::to_string(arguments.size()) + "\r\n\r\n" + arguments;
  }
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
  // Anything that doesn't begin that way, an empty reply included, gives 0, which the tables below
  // use for "no reply".
  static int status(const testing::Exchange& e) {
    if (!e.received.starts_with("HTTP/1.1 ")) return 0;
    return std::stoi(e.received.substr(9, 3));
  }
  // Everything after the first blank line. Without a blank line the result is empty, the same as
  // for a reply that has no body.
  static std::string bodyOf(const testing::Exchange& e) {
    const auto at = e.received.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : e.received.substr(at + 4);
  }
  std::uint16_t port = 0;
};

TEST_F(Connections, ARequestSplitIntoManyReadsIsAnsweredOnce) {
  const std::string wire = call("echo", R"({"said": "hello"})");
  std::vector<std::string> bytes;
  // Pieces of seven bytes ignore the borders between lines and between head and body, so the
  // server has to join reads before it can parse. substr shortens the last piece when fewer than
  // seven bytes are left.
  for (std::size_t i = 0; i < wire.size(); i += 7) bytes.push_back(wire.substr(i, 7));
  auto pending = exchange(port, bytes, std::chrono::milliseconds(2));
  const auto seen = finish(pending);
  EXPECT_EQ(status(seen), 200) << seen.received;
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(Json::parse(bodyOf(seen))["result"]["said"], "hello");
  // The header tells the client what the closed flag above confirms: one reply, then the end of
  // the connection.
  EXPECT_NE(seen.received.find("\r\nConnection: close\r\n"), std::string::npos);
}

TEST_F(Connections, APeerThatFinishedSendingStillGetsItsReply) {
  // The tool sleeps 300 ms after the only piece has gone out, so the reply has to be written to a
  // peer that has nothing more to send.
  auto pending = exchange(port, {call("sleep_ms", R"({"ms": 300})")}, std::chrono::milliseconds(0),
                          std::chrono::milliseconds(10000), true);
  const auto seen = finish(pending);
  EXPECT_EQ(status(seen), 200) << seen.received;
  EXPECT_EQ(Json::parse(bodyOf(seen))["result"]["slept"], true);
}

TEST_F(Connections, OnlyTheFirstOfTwoRequestsOnOneConnectionIsAnswered) {
  // Both requests travel in a single piece, so the second is already there when the first is
  // answered and has to be dropped.
  auto pending = exchange(port, {call("quick_status") + call("echo")});
  const auto seen = finish(pending);
  EXPECT_EQ(status(seen), 200);
  EXPECT_TRUE(seen.closed);
  // The search starts at index 1 to pass over the status line at index 0; a second reply would
  // bring another "HTTP/1.1". The text checked next shows that the one reply came from
  // quick_status.
  EXPECT_EQ(seen.received.find("HTTP/1.1", 1), std::string::npos) << seen.received;
  EXPECT_NE(seen.received.find("Not recording."), std::string::npos);
}

TEST_F(Connections, SlowAndGarbledClientsHoldNoOneUp) {
  // Set before any client connects, and shorter than the 2500 ms tool call below, so that call
  // also shows the deadline no longer counts once a request is complete.
  server->setRequestDeadline(1500);
  // One trickles a head byte by byte, one sends garbage without a blank line, one
  // waits in a slow tool; the others are answered meanwhile.
  const std::string slowHead = "POST /tools/echo HTTP/1.1\r\nX-Pad: " + std::string(200, 'x');
  // The head is 27 + 7 + 200 = 234 bytes with no blank line at its end. At 5 ms a byte it takes
  // about 1.2 seconds to send and is still incomplete when the deadline comes.
  std::vector<std::string> trickle;
  for (const char c : slowHead) trickle.emplace_back(1, c);
  auto trickling = exchange(port, trickle, std::chrono::milliseconds(5), std::chrono::milliseconds(8000));
  // Two lots of 5000 bytes stay well below the 64 KiB cap on a head, so it is the deadline that
  // ends this connection and not the size.
  auto garbage = exchange(port, {std::string(5000, '\x07'), std::string(5000, 'z')}, std::chrono::milliseconds(50));
  auto sleeping = exchange(port, {call("sleep_ms", R"({"ms": 2500})")});

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::future<testing::Exchange>> quick;
  // All twenty are started before the first is awaited, so they compete with each other as well as
  // with the three slow clients.
  for (int i = 0; i < 20; ++i) quick.push_back(exchange(port, {call("quick_status")}));
  for (auto& q : quick) EXPECT_EQ(status(finish(q)), 200);
  // Waiting 0 ms only asks whether the future is ready. This holds only if all twenty quick
  // replies came in within the 2500 ms that the tool sleeps.
  EXPECT_EQ(sleeping.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the quick calls were answered while the slow one still ran";
  (void)started;

  const auto slow = finish(sleeping);
  EXPECT_EQ(status(slow), 200) << "a tool may run past the deadline once its request is in";
  const auto trickled = finish(trickling);
  EXPECT_TRUE(trickled.closed);
  EXPECT_EQ(trickled.received, "") << "closed at the deadline without a reply";
  const auto garbled = finish(garbage);
  EXPECT_TRUE(garbled.closed);
  EXPECT_EQ(garbled.received, "");
}

TEST_F(Connections, SilentClientsAreClosedAtTheDeadline) {
  server->setRequestDeadline(800);
  auto quiet = exchange(port, {}, std::chrono::milliseconds(0), std::chrono::milliseconds(5000));
  // This head does end in a blank line, but its first line is no HTTP request. It gets the same
  // treatment as silence: closed, with no error reply.
  auto oneWord = exchange(port, {"HELLO\r\n\r\n"}, std::chrono::milliseconds(0), std::chrono::milliseconds(5000));
  // A std::future can't be copied into an initializer list, so the loop goes over pointers.
  for (auto* pending : {&quiet, &oneWord}) {
    const auto seen = finish(*pending);
    EXPECT_TRUE(seen.connected);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.received, "");
  }
}

TEST_F(Connections, CapsAndRefusals) {
  struct Case {
    std::string name;
    std::string wire;
    int status;  // 0: closed without a reply
  };
  const std::string token = server->localToken();
  // Left open, without its blank line, so that each case can add its own length headers and then
  // end the head.
  const std::string head = "POST /tools/echo HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n";
  // A body whose length is too large or contradictory, or a head that is too long, ends the
  // connection without a reply; the other refusals get a status. 8388609 is 8 * 1024 * 1024 + 1,
  // and that case sends no body at all, so the declared length alone is enough to refuse it.
  const std::vector<Case> cases = {
      {"length over the limit", head + "Content-Length: 8388609\r\n\r\n", 0},
      {"conflicting lengths", head + "Content-Length: 2\r\nContent-Length: 20\r\n\r\n{}", 0},
      {"a head over 64 KiB", head + "X-Pad: " + std::string(70'000, 'p') + "\r\nContent-Length: 2\r\n\r\n{}", 0},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 411},
      {"wrong passcode", "GET /tools HTTP/1.1\r\nAuthorization: Bearer nope\r\n\r\n", 401},
      {"405 on GET /mcp", "GET /mcp/" + token + " HTTP/1.1\r\n\r\n", 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pending = exchange(port, {c.wire});
    const auto seen = finish(pending);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(status(seen), c.status) << seen.received.substr(0, 200);
    // A 405 has to name the method that is allowed; the check after it makes sure that no other
    // outcome carries the header.
    if (c.status == 405) {
      EXPECT_NE(seen.received.find("\r\nAllow: POST\r\n"), std::string::npos);
    }
    if (c.status != 405) {
      EXPECT_EQ(seen.received.find("Allow:"), std::string::npos);
    }
  }

  // The largest body, after a head, however it is cut into pieces.
  const std::string arguments = R"({"pad": ")" + std::string(http_limits::body - 11, 'b') + R"("})";
  // The wrapper takes 11 bytes, 9 for the opening up to the quote and 2 for the closing quote and
  // brace, so the padding brings the body to exactly the limit.
  ASSERT_EQ(arguments.size(), http_limits::body);
  const std::string wire = call("echo", arguments);
  std::vector<std::string> pieces;
  // Cuts fall at 700001, 1400002 and so on. The first piece holds the whole head and the start of
  // the body, and the last is whatever remains.
  for (std::size_t at = 0; at < wire.size(); at += 700'001) pieces.push_back(wire.substr(at, 700'001));
  auto big = exchange(port, pieces, std::chrono::milliseconds(1), std::chrono::milliseconds(30000));
  const auto seen = finish(big, 60000);
  EXPECT_EQ(status(seen), 200);
  // The echoed padding must have its full length, which shows that no piece was lost or added
  // twice.
  EXPECT_EQ(Json::parse(bodyOf(seen))["result"]["pad"].get<std::string>().size(), http_limits::body - 11);
}

// A body of 100,000 nested levels, in a call's id or in its arguments, with the
// passcode: one sentence back, and the server answers the next request.
TEST_F(Connections, DeepBodiesAreAnsweredWithASentenceAndTheServerStaysUp) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Each level costs five bytes to open and one to close, so the text is 600,001 bytes long: far
  // below the length refused in CapsAndRefusals, which leaves the depth as the reason for refusal.
  const std::string deepObject = [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "{\"a\":";
    return text + "0" + std::string(100'000, '}');
  }();
  const auto post = [&](const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + server->localToken() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string sentence = "The value nests arrays and objects more than 256 levels deep.";
  struct Case {
    std::string name;
    std::string wire;
    Json answer;
  };
  // -32700 is JSON-RPC's parse error. The id is null even in the case that sends id 1, because a
  // body refused while being read yields no id to answer with.
  const Json rpcRefusal = {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", sentence}}}};
  const Json restRefusal = {{"ok", false}, {"result", sentence}, {"text", sentence}};
  const std::vector<Case> cases = {
      {"MCP, in the id", post("/mcp", R"({"jsonrpc": "2.0", "method": "ping", "id": )" + deep + "}"), rpcRefusal},
      {"MCP, in the arguments",
       post("/mcp",
            R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "echo", "arguments": {"x": )" +
                deepObject + "}}}"),
       rpcRefusal},
      {"REST, in the arguments", post("/tools/echo", R"({"x": )" + deep + "}"), restRefusal},
      {"REST, the whole body", post("/tools/echo", deepObject), restRefusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pending = exchange(port, {c.wire});
    const auto seen = finish(pending);
    EXPECT_EQ(status(seen), 400) << seen.received.substr(0, 300);
    // A reply that isn't JSON turns into a null value, so the comparison fails with the text
    // shown.
    EXPECT_EQ(tryParseJson(bodyOf(seen)).value_or(Json()), c.answer) << bodyOf(seen).substr(0, 300);
    ASSERT_TRUE(server->isRunning());
    auto next = exchange(port, {call("echo", R"({"said": "still here"})")});
    const auto answered = finish(next);
    EXPECT_EQ(status(answered), 200) << answered.received.substr(0, 300);
    EXPECT_EQ(tryParseJson(bodyOf(answered)).value_or(Json())["result"]["said"], "still here");
  }
  // At the cap, a call is read and answered whole.
  const std::string deepest = std::string(250, '[') + std::string(250, ']');
  // Three objects (the call, its params and its arguments) around 250 arrays make 253 levels,
  // within the 256 that the refusal sentence names.
  auto atCap = exchange(port, {post("/mcp", R"({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": )"
                                            R"({"name": "echo", "arguments": {"x": )" +
                                                deepest + "}}}")});
  const auto seen = finish(atCap);
  EXPECT_EQ(status(seen), 200) << seen.received.substr(0, 300);
  const Json answer = tryParseJson(bodyOf(seen)).value_or(Json());
  EXPECT_EQ(answer["id"], 2) << bodyOf(seen).substr(0, 300);
  EXPECT_FALSE(answer.contains("error")) << bodyOf(seen).substr(0, 300);
}

TEST_F(Connections, ARequestCompletedAfterTheServerIsGoneIsAnswered503) {
  const std::string wire = call("quick_status");
  // The last two bytes are the body "{}", so the first piece carries a complete head and the
  // server is left waiting for the body.
  const auto split = wire.size() - 2;
  auto late = exchange(port, {wire.substr(0, split), wire.substr(split)}, std::chrono::milliseconds(600));
  // The connection must exist before the server is destroyed, and the server must be gone before
  // the second piece follows at 600 ms.
  ASSERT_TRUE(QTest::qWaitFor([] { return HTTPConnection::liveCount() > 0; }, 5000));
  server.reset();
  const auto seen = finish(late);
  EXPECT_EQ(status(seen), 503);
  EXPECT_EQ(Json::parse(bodyOf(seen)), Json({{"error", "shutting down"}}));
}

TEST_F(Connections, APortInUseIsReportedAndTriedAgain) {
  const std::uint16_t taken = testing::freePort();
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::LocalHost, taken));
  // The order matters: the port is stored while it is taken, then the server is stopped, so that
  // enabling it has to make a new attempt on that port.
  settings->set(AgentServer::kPortKey, static_cast<int>(taken));
  server->stop();
  server->setEnabled(true);
  EXPECT_FALSE(server->isRunning());
  const std::string expected = "The agent server couldn't use port " + std::to_string(taken) + ": ";
  // Only the start is compared, since the reason after the colon isn't fixed here.
  EXPECT_TRUE(server->error().value_or("").starts_with(expected)) << server->error().value_or("");
  other.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->isRunning(); }, 5000)) << "a new attempt follows a second later";
  EXPECT_FALSE(server->error());
  EXPECT_EQ(server->port(), taken);
}

TEST_F(Connections, PortSetting) {
  struct Case {
    int stored;
    int used;
  };
  // 1024 and 65535 are the ends of the range that is used as stored; values outside it fall back
  // to 7879. The server isn't restarted in between, so port() follows the setting at once.
  for (const Case c : {Case{80, 7879}, Case{0, 7879}, Case{70000, 7879}, Case{1024, 1024}, Case{65535, 65535}}) {
    SCOPED_TRACE(c.stored);
    settings->set(AgentServer::kPortKey, c.stored);
    EXPECT_EQ(server->port(), c.used);
  }
  settings->set(AgentServer::kPortKey, static_cast<int>(port));
}

}  // namespace
}  // namespace brevanto
