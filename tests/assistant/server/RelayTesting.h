#pragma once
// Stand-ins for the relay's far ends on 127.0.0.1: a scripted HTTP server (playing
// Cloudflare's API, or a relay refusing the key), the relay worker itself in
// miniflare, and a way to run one coroutine to its end on the event loop.

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "assistant/server/HttpMessage.h"
#include "foundation/Json.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

// The outcome of a coroutine run to its end: its value or what it threw.
template <class T>
struct Ran {
  std::optional<T> value;
  std::exception_ptr error;
  std::string what() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};
struct Nothing {};

// The event loop runs without pauses until the coroutine ends: a wait that polls
// (QTest::qWaitFor sleeps 10 ms between rounds) would let an upload send only a
// socket buffer's worth every round.
template <class T>
Ran<T> run(QCoro::Task<T> task, int patienceMs = 30000) {
  Ran<T> out;
  bool done = false;
  QEventLoop loop;
  [](QCoro::Task<T> t, Ran<T>& o, bool& d, QEventLoop& l) -> QCoro::Task<> {
    try {
      o.value = co_await std::move(t);
    } catch (...) {
      o.error = std::current_exception();
    }
    d = true;
    l.quit();
  }(std::move(task), out, done, loop);
  if (!done) {
    QTimer::singleShot(patienceMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_TRUE(done);
  return out;
}

inline Ran<Nothing> run(QCoro::Task<void> task, int patienceMs = 30000) {
  return run(
      [](QCoro::Task<void> t) -> QCoro::Task<Nothing> {
        co_await std::move(t);
        co_return Nothing{};
      }(std::move(task)),
      patienceMs);
}

// One scripted answer.
struct FakeReply {
  FakeReply(int statusIn = 200, std::string bodyIn = {},
            std::vector<std::pair<std::string, std::string>> headersIn = {}, std::string type = "application/json")
      : status(statusIn), body(std::move(bodyIn)), headers(std::move(headersIn)), contentType(std::move(type)) {}
  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType;
};

// Cloudflare's envelopes.
inline FakeReply success(Json result = nullptr) {
  return {200, Json{{"success", true}, {"errors", Json::array()}, {"result", std::move(result)}}.dump()};
}
inline FakeReply cloudflareError(int status, int code, std::string message = "refused") {
  return {status,
          Json{{"success", false}, {"errors", {{{"code", code}, {"message", message}}}}, {"result", nullptr}}.dump()};
}

// An HTTP server on 127.0.0.1 that answers each request from `answer` and keeps
// every request it saw (headers lower-cased, the raw body).
class FakeHTTP : public QObject {
 public:
  struct Seen {
    HTTPRequest request;
    std::string target;  // path and query as sent
  };
  std::function<FakeReply(const Seen&)> answer = [](const Seen&) { return FakeReply{404, "{}"}; };
  std::vector<Seen> seen;
  bool silent = false;  // takes requests in and never answers them

  FakeHTTP() {
    ensureOffscreenApplication();
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<std::string>();
        auto parser = std::make_shared<HTTPRequestParser>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, parser] {
          buffer->append(socket->readAll().toStdString());
          const auto result = parser->parse(*buffer);
          if (result.outcome == HTTPRequestParser::Outcome::incomplete) return;
          if (!result.request) {
            socket->abort();
            return;
          }
          Seen entry{*result.request, targetOf(*buffer)};
          seen.push_back(entry);
          const FakeReply reply = answer(entry);
          if (silent) return;
          std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                            "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
          for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
          out += "\r\n" + reply.body;
          socket->write(out.data(), static_cast<qint64>(out.size()));
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl url(const QString& path = {}) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  std::uint16_t port() const { return server_.serverPort(); }

 private:
  static std::string targetOf(const std::string& raw) {
    const auto space = raw.find(' ');
    const auto end = raw.find(' ', space + 1);
    return raw.substr(space + 1, end - space - 1);
  }
  QTcpServer server_;
};

// An account as Cloudflare keeps it: whether the script and the subdomain exist,
// whether R2 is on, which subdomains are taken.
struct FakeAccount {
  bool scriptExists = false;
  bool hasR2 = true;
  bool bucketExists = false;
  std::optional<std::string> subdomain;
  std::set<std::string> taken;
  int subdomainLookupCode = 0;  // a failure code for the subdomain look-up
  int healthStatus = 200;
  bool deletionFails = false;

  FakeReply answer(const FakeHTTP::Seen& seen) {
    const auto& r = seen.request;
    const std::string a = "/client/v4/accounts/acc";
    if (r.path == "/health") return {healthStatus, "ok", {}, "text/plain"};
    if (r.method == "GET" && r.path == a + "/workers/scripts/brevanto-relay/settings")
      return scriptExists ? success(Json::object()) : cloudflareError(404, 10007, "no such script");
    if (r.method == "POST" && r.path == a + "/r2/buckets") {
      if (!hasR2) return cloudflareError(403, 10042, "Please enable R2");
      if (bucketExists) return cloudflareError(409, 10004, "exists");
      bucketExists = true;
      return success(Json{{"name", "brevanto-media"}});
    }
    if (r.method == "PUT" && r.path == a + "/workers/scripts/brevanto-relay") {
      scriptExists = true;
      return success(Json{{"id", "brevanto-relay"}});
    }
    if (r.method == "POST" && r.path == a + "/workers/scripts/brevanto-relay/subdomain")
      return success(Json{{"enabled", true}});
    if (r.method == "GET" && r.path == a + "/workers/subdomain") {
      if (subdomainLookupCode) return cloudflareError(400, subdomainLookupCode, "odd");
      return subdomain ? success(Json{{"subdomain", *subdomain}}) : cloudflareError(404, 10007, "none");
    }
    if (r.method == "PUT" && r.path == a + "/workers/subdomain") {
      const std::string wanted = Json::parse(r.body)["subdomain"];
      if (taken.contains(wanted)) return cloudflareError(409, 10031, "taken");
      subdomain = wanted;
      return success(Json{{"subdomain", wanted}});
    }
    if (r.method == "DELETE" && r.path == a + "/workers/scripts/brevanto-relay") {
      if (deletionFails) return cloudflareError(500, 10013, "deletion failed");
      if (!scriptExists) return cloudflareError(404, 10007, "no such script");
      scriptExists = false;
      return success();
    }
    if (r.method == "GET" && r.path == "/client/v4/accounts")
      return success(Json::array({{{"id", "acc"}, {"name", "first"}}, {{"id", "other"}}}));
    return {404, "{}"};
  }
};

// The relay worker in miniflare, with its address (ending in "/").
class MiniflareRelay {
 public:
  explicit MiniflareRelay(const std::string& key, bool media = true) {
    QStringList args{QStringLiteral(BV_SOURCE_DIR "/tests/support/relay/serve-relay.mjs"), QString::fromStdString(key)};
    if (!media) args << QStringLiteral("--no-media");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("node"), args);
    if (!QTest::qWaitFor([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, 60000))
      return;
    const QByteArray line = process_.readLine();
    const Json parsed = Json::parse(line.toStdString(), nullptr, false);
    if (parsed.is_object() && parsed.contains("url"))
      url = QUrl(QString::fromStdString(parsed["url"].get<std::string>()));
  }
  ~MiniflareRelay() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
      process_.terminate();
      process_.waitForFinished(5000);
    }
  }
  QUrl url;

 private:
  QProcess process_;
};

}  // namespace brevanto::testing
