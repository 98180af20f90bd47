#pragma once
// The agent server on a free loopback port with settings, secrets and tools of the
// test's own; requests to it through the in-memory transport, and a plain blocking
// client that runs beside the event loop for the tests of the HTTP transport.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoro/QCoroTimer>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/InMemoryTransport.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

// A port nobody listens on right now.
inline std::uint16_t freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

inline AgentTool serverTool(std::string name, AgentTool::Run run, bool remote = true) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = "Title of " + tool.name;
  tool.description = "Does " + tool.name + ".";
  tool.properties = {{"ms", {{"type", "integer"}}}};
  tool.readOnly = true;
  tool.remote = remote;
  tool.run = std::move(run);
  return tool;
}

// Tools in three toolsets: core (quick_status, pictures, kept_here, fails,
// sleep_ms, echo), edit (edit_thing) and media (media_thing). echo answers with its
// arguments and, given `echoCalls`, notes the context of each call it gets there.
inline ToolRegistry::Families serverFamilies(std::vector<ToolCallContext>* echoCalls = nullptr) {
  ToolRegistry::Families families;
  families["projectTools"] = [echoCalls](ToolRegistry&) {
    std::vector<AgentTool> tools;
    tools.push_back(serverTool("quick_status", [](Json) -> QCoro::Task<ToolValue> {
      Json text = "Not recording.";
      co_return text;
    }));
    tools.push_back(serverTool("pictures", [](Json) -> QCoro::Task<ToolValue> {
      WithImages value{Json{{"count", 2}}, {{"\x89PNG", "image/png", "first"}, {"abc", "image/jpeg", "second"}}};
      co_return value;
    }));
    tools.push_back(serverTool(
        "kept_here",
        [](Json) -> QCoro::Task<ToolValue> {
          Json done = {{"done", true}};
          co_return done;
        },
        false));
    tools.push_back(serverTool("fails", [](Json) -> QCoro::Task<ToolValue> {
      throw ToolError("That went wrong.");
      co_return Json();
    }));
    tools.push_back(serverTool("sleep_ms", [](Json arguments) -> QCoro::Task<ToolValue> {
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(static_cast<int>(intArgument(arguments, "ms").value_or(0)));
      co_await timer;
      Json slept = {{"slept", true}};
      co_return slept;
    }));
    tools.push_back(serverTool("echo", [echoCalls](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      if (echoCalls) echoCalls->push_back(std::move(call));
      Json copy = arguments;
      co_return copy;
    }));
    return tools;
  };
  families["timelineTools"] = [](ToolRegistry&) {
    return std::vector<AgentTool>{serverTool("edit_thing", [](Json) -> QCoro::Task<ToolValue> {
      Json value = {{"edited", true}};
      co_return value;
    })};
  };
  families["mediaTools"] = [](ToolRegistry&) {
    return std::vector<AgentTool>{serverTool("media_thing", [](Json) -> QCoro::Task<ToolValue> {
      Json value = {{"media", true}};
      co_return value;
    })};
  };
  return families;
}

class ServerTest : public ScratchTest {
 protected:
  void SetUp() override {
    ensureOffscreenApplication();
    settings->set(AgentServer::kPortKey, static_cast<int>(freePort()));
  }

  // Starts a request through the in-memory transport; its reply lands in `out`
  // whenever it comes.
  void start(HTTPRequest request, std::optional<HTTPResponse>& out) {
    [](const InMemoryTransport& t, HTTPRequest r, std::optional<HTTPResponse>& o) -> QCoro::Task<> {
      o = co_await t.send(std::move(r));
    }(transport, std::move(request), out);
  }
  // The request's reply, run to its end on the event loop.
  HTTPResponse ask(HTTPRequest request) {
    std::optional<HTTPResponse> out;
    start(std::move(request), out);
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(HTTPResponse{});
  }
  // A local request with the bearer header.
  HTTPRequest local(std::string method, std::string path, std::string body = {}) {
    HTTPRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.body = std::move(body);
    r.headers = {{"host", "127.0.0.1:7879"}, {"authorization", "Bearer " + server->localToken()}};
    return r;
  }
  Json mcp(const Json& message, std::map<std::string, std::string, std::less<>> query = {}) {
    auto r = local("POST", "/mcp", message.dump());
    r.query = std::move(query);
    const auto reply = ask(r);
    return Json::parse(reply.body, nullptr, false);
  }

  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
  SecretStore secrets{std::make_unique<MemorySecretBackend>(), *settings};
  std::vector<ToolCallContext> echoCalls;  // the context of each call of echo, in order
  ToolRegistry registry{[this] {
    ToolRegistry::Environment e;
    e.families = serverFamilies(&echoCalls);
    return e;
  }()};
  std::unique_ptr<AgentServer> server = std::make_unique<AgentServer>(registry, *settings, secrets);
  // To whichever server the test has now.
  InMemoryTransport transport{
      [this](HTTPRequest request, std::stop_token hangUp) { return server->handle(std::move(request), hangUp); }};
};

// What a blocking client saw: the bytes it got, and whether the server closed.
struct Exchange {
  std::string received;
  bool closed = false;  // the server ended the connection
  bool connected = false;
};

// Connects to 127.0.0.1:port, sends each piece after waiting `gap`, then reads
// until the server closes or `patience` passes. Runs on a thread of its own, so
// that the event loop keeps serving.
// With `halfClose` it says it has finished sending after the last piece.
inline std::future<Exchange> exchange(std::uint16_t port, std::vector<std::string> pieces,
                                      std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                                      std::chrono::milliseconds patience = std::chrono::milliseconds(10000),
                                      bool halfClose = false) {
  return std::async(std::launch::async, [=] {
    Exchange out;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return out;
    }
    out.connected = true;
    for (const auto& piece : pieces) {
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      std::size_t sent = 0;
      while (sent < piece.size()) {
        const ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    if (halfClose) ::shutdown(fd, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + patience;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        out.closed = true;
        break;
      }
      out.received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
  });
}

// Waits on the event loop for the client's end.
inline Exchange finish(std::future<Exchange>& pending, int timeoutMs = 40000) {
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, timeoutMs));
  return pending.get();
}

}  // namespace brevanto::testing
