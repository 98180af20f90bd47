// The one request against an https stand-in on 127.0.0.1: the address rule, the cap
// on a hostile answer, the redirect rule, the authorities SSL_CERT_FILE names, the
// whole-time bound, cancellation, and the sentences that never carry the address.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QIODevice>
#include <QSslCertificate>
#include <QTimer>

#include "platform/net/Web.h"
#include "platform/net/WebForm.h"
#include "platform/net/WebStream.h"
#include "support/EventWait.h"
#include "support/FreePort.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/SseStandIn.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

WebRequest requestTo(const std::string& address) {
  WebRequest r;
  r.url = QUrl(QString::fromStdString(address));
  r.idleTimeout = std::chrono::seconds(20);
  return r;
}

WebAnswer answerOf(WebRequest request) {
  auto got = testing::runTask(sendWebRequest(std::move(request)));
  if (auto* failed = std::get_if<std::string>(&got)) ADD_FAILURE() << "threw: " << *failed;
  return std::holds_alternative<WebAnswer>(got) ? std::get<WebAnswer>(got) : WebAnswer{};
}

// Sets SSL_CERT_FILE for the life of the object, and takes it away again.
class CertFileVariable {
 public:
  explicit CertFileVariable(const std::string& file) { ::setenv("SSL_CERT_FILE", file.c_str(), 1); }
  ~CertFileVariable() { ::unsetenv("SSL_CERT_FILE"); }
};

TEST(WebRequest, OnlyHttpsOrThisComputerIsSentTo) {
  testing::ensureOffscreenApplication();
  struct Case {
    std::string address;
    WebRequest::Reach reach;
    bool refused;
  };
  const int closed = testing::freePort();
  const std::string local = "http://127.0.0.1:" + std::to_string(closed) + "/x";
  const std::vector<Case> cases{
      {"http://example.com/x", WebRequest::Reach::secureOrLoopback, true},
      {"ftp://127.0.0.1/x", WebRequest::Reach::secureOrLoopback, true},
      {"ftp://127.0.0.1/x", WebRequest::Reach::anyWebAddress, true},
      {"not an address", WebRequest::Reach::secureOrLoopback, true},
      {"https:///nohost", WebRequest::Reach::secureOrLoopback, true},
      // Sent (to a port nothing listens on), so the failure is the connection's own.
      {local, WebRequest::Reach::secureOrLoopback, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    WebRequest r = requestTo(c.address);
    r.reach = c.reach;
    const WebAnswer answer = answerOf(r);
    EXPECT_FALSE(answer.status);
    EXPECT_EQ(answer.failure == WebFailure::refusedAddress, c.refused);
  }
  EXPECT_TRUE(tokenMayGoTo(QUrl("https://api.example.com/v1")));
  EXPECT_TRUE(tokenMayGoTo(QUrl("http://localhost:8080/v1")));
  EXPECT_FALSE(tokenMayGoTo(QUrl("http://192.168.1.4/v1")));
}

TEST(WebRequest, AHostileAnswerStopsAtItsCap) {
  testing::ensureOffscreenApplication();
  testing::ServiceStandIn standIn;
  TlsAnswer endless;
  endless.body = "{";
  endless.endless = std::string(64 * 1024, 'x');
  standIn.answer("/endless", endless);
  TlsAnswer announced;
  announced.fillerBytes = 10;
  announced.announcedLength = 50'000'000;
  standIn.answer("/announced", announced);
  TlsAnswer exact;
  exact.fillerBytes = 1000;
  standIn.answer("/exact", exact);

  struct Case {
    std::string path;
    bool tooLarge;
  };
  for (const Case& c : {Case{"/endless", true}, Case{"/announced", true}, Case{"/exact", false}}) {
    SCOPED_TRACE(c.path);
    WebRequest r = requestTo(standIn.address(c.path));
    r.largestAnswer = 1000;
    const WebAnswer answer = answerOf(r);
    EXPECT_EQ(answer.tooLarge, c.tooLarge);
    EXPECT_EQ(answer.failure, c.tooLarge ? WebFailure::tooLarge : WebFailure::none);
    EXPECT_EQ(answer.body.size(), c.tooLarge ? 0 : 1000);
  }
  // A HEAD's length is the resource's, not an answer to read.
  WebRequest head = requestTo(standIn.address("/announced"));
  head.method = "HEAD";
  head.largestAnswer = 1000;
  const WebAnswer probed = answerOf(head);
  EXPECT_EQ(probed.status, 200);
  EXPECT_EQ(probed.failure, WebFailure::none);
  EXPECT_EQ(probed.header("content-length"), "50000000");

  EXPECT_TRUE(testing::waitHandlingEvents([&] { return standIn.earlyCloses() >= 1; }, std::chrono::seconds(20)))
      << "the endless answer's connection is cut, not read on";
}

TEST(WebRequest, ARedirectIsAnAnswerUnlessFollowedToAnAddressAsSafe) {
  testing::ensureOffscreenApplication();
  testing::ServiceStandIn standIn;
  standIn.json("/target", R"({"here":true})");
  TlsAnswer toSecure;
  toSecure.status = 302;
  toSecure.headers = {{"Location", standIn.address("/target")}};
  standIn.answer("/toSecure", toSecure);
  TlsAnswer toPlain;
  toPlain.status = 302;
  toPlain.headers = {{"Location", "http://127.0.0.1:" + std::to_string(testing::freePort()) + "/file"}};
  standIn.answer("/toPlain", toPlain);

  struct Case {
    std::string path;
    WebRequest::Redirects rule;
    std::optional<int> status;
    WebFailure failure;
  };
  const std::vector<Case> cases{
      {"/toSecure", WebRequest::Redirects::answer, 302, WebFailure::none},
      {"/toSecure", WebRequest::Redirects::followSafe, 200, WebFailure::none},
      {"/toPlain", WebRequest::Redirects::answer, 302, WebFailure::none},
      {"/toPlain", WebRequest::Redirects::followSafe, std::nullopt, WebFailure::insecureRedirect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.rule == WebRequest::Redirects::answer ? " answered" : " followed"));
    WebRequest r = requestTo(standIn.address(c.path));
    r.redirects = c.rule;
    const WebAnswer answer = answerOf(r);
    if (c.status) {
      EXPECT_EQ(answer.status, c.status);
    }
    EXPECT_EQ(answer.failure, c.failure);
  }
  EXPECT_EQ(standIn.requestsTo("/target").size(), 1u);
}

// What a streamed request came to: its head's status, its body and how it ended.
struct Streamed {
  std::optional<int> status;
  std::string body;
  std::optional<WebFailure> end;
};

Streamed streamedAnswer(WebRequest request) {
  struct Collect final : WebStream::Receiver {
    Streamed got;
    bool head(const WebStream::Head& head) override {
      got.status = head.status;
      return true;
    }
    bool data(std::string_view bytes) override {
      got.body += bytes;
      return true;
    }
    void end(WebFailure failure) override { got.end = failure; }
  };
  auto receiver = std::make_shared<Collect>();
  const auto call = WebStream::start(std::move(request), receiver);
  EXPECT_TRUE(testing::waitHandlingEvents([&] { return receiver->got.end.has_value(); }, std::chrono::seconds(20)));
  return receiver->got;
}

// Both forms of the request judge each redirect by one rule before it is followed:
// never to plain http away from this computer (from plain http here too), and a
// request's key never to another server: that redirect is its answer. Within its
// server the key goes along.
TEST(WebRequest, BothFormsJudgeEachRedirectBeforeItIsFollowed) {
  testing::ensureOffscreenApplication();
  testing::SseStandIn plain;
  testing::SseFixture away;
  away.status = 302;
  away.headers = {{"Location", "http://elsewhere.invalid/file"}};
  away.framing = testing::SseFixture::Framing::sized;
  plain.script({away});
  testing::ServiceStandIn other;
  other.json("/target", R"({"there":true})");
  testing::ServiceStandIn standIn;
  standIn.json("/target", R"({"here":true})");
  TlsAnswer toOther;
  toOther.status = 302;
  toOther.headers = {{"Location", other.address("/target")}};
  standIn.answer("/toOther", toOther);
  TlsAnswer within;
  within.status = 302;
  within.headers = {{"Location", "/target"}};
  standIn.answer("/within", within);

  struct Case {
    std::string address;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<int> status;  // none: refused
    WebFailure failure;
    std::size_t otherHears;  // requests that reached the other server
  };
  const std::vector<Case> cases{
      {plain.address("/file"), {}, std::nullopt, WebFailure::insecureRedirect, 0},
      {standIn.address("/toOther"), {{"Authorization", "Bearer k3y"}}, 302, WebFailure::none, 0},
      {standIn.address("/toOther"), {{"x-goog-api-key", "k3y"}}, 302, WebFailure::none, 0},
      {standIn.address("/toOther"), {{"Accept", "application/json"}}, 200, WebFailure::none, 1},
      {standIn.address("/within"), {{"Authorization", "Bearer k3y"}}, 200, WebFailure::none, 0},
  };
  std::size_t heard = 0;
  for (const bool streamed : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.address + " " + (c.headers.empty() ? "" : c.headers[0].first.toStdString()) +
                   (streamed ? " streamed" : " whole"));
      WebRequest r = requestTo(c.address);
      r.idleTimeout = std::chrono::seconds(5);
      r.redirects = WebRequest::Redirects::followSafe;
      r.headers = c.headers;
      std::optional<int> status;
      WebFailure failure = WebFailure::none;
      if (streamed) {
        const Streamed got = streamedAnswer(r);
        status = got.status;
        failure = got.end.value_or(WebFailure::failed);
      } else {
        const WebAnswer got = answerOf(r);
        status = got.status;
        failure = got.failure;
        if (failure != WebFailure::none) {
          EXPECT_EQ(got.transportFailure, webFailureText(failure)) << "the layer's own sentence";
        }
      }
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(failure, c.failure);
      heard += c.otherHears;
      EXPECT_EQ(other.requests().size(), heard);
    }
  for (const TlsRequest& r : other.requests()) EXPECT_FALSE(r.header("authorization")) << "no key ever went there";
  EXPECT_EQ(standIn.requestsTo("/target").size(), 2u) << "the redirect within the server was followed, key and all";
  for (const TlsRequest& r : standIn.requestsTo("/target")) EXPECT_EQ(r.header("authorization"), "Bearer k3y");
}

TEST(WebRequest, TheAuthoritiesOfSslCertFileAreTrusted) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  // Servers whose authorities this process trusts only once the variable names them
  // (two of them: the network keeps a host's first connection settings).
  const auto answer = [](const TlsRequest&) { return TlsAnswer::json(R"({"ok":true})"); };
  testing::TlsStandIn unnamed(answer);
  testing::TlsStandIn server(answer);
  const auto file = folder / "authority.pem";
  std::ofstream(file) << server.caCertificatePem();

  const WebAnswer untrusted = answerOf(requestTo(unnamed.address("/a")));
  EXPECT_FALSE(untrusted.status);
  EXPECT_EQ(untrusted.failure, WebFailure::untrusted);
  {
    const CertFileVariable variable(file.string());
    const WebAnswer trusted = answerOf(requestTo(server.address("/b")));
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, R"({"ok":true})");
  }
}

TEST(WebRequest, TheWholeTimeBoundAndTheCallerStopAnAnswer) {
  testing::ensureOffscreenApplication();
  testing::ServiceStandIn standIn;
  TlsAnswer trickle;
  trickle.endless = "x";
  standIn.answer("/trickle", trickle);
  TlsAnswer late = TlsAnswer::json("{}");
  late.delayMs = 15'000;
  standIn.answer("/late", late);

  WebRequest bounded = requestTo(standIn.address("/trickle"));
  bounded.wholeTimeout = std::chrono::milliseconds(300);
  bounded.largestAnswer = 1LL << 40;
  const WebAnswer timedOut = answerOf(bounded);
  EXPECT_EQ(timedOut.failure, WebFailure::tookTooLong);
  EXPECT_EQ(timedOut.transportFailure, "the transfer took longer than it may");

  std::stop_source stop;
  WebRequest stoppable = requestTo(standIn.address("/late"));
  stoppable.stop = stop.get_token();
  QTimer::singleShot(100, [&stop] { stop.request_stop(); });
  const WebAnswer stopped = answerOf(stoppable);
  EXPECT_EQ(stopped.failure, WebFailure::stopped);
  EXPECT_FALSE(stopped.status);

  // A request stopped before it starts is never sent.
  const auto before = standIn.requestsTo("/late").size();
  const WebAnswer never = answerOf(stoppable);
  EXPECT_EQ(never.failure, WebFailure::stopped);
  EXPECT_EQ(standIn.requestsTo("/late").size(), before);
}

// A request its idle bound, its whole-time bound or its caller ends is aborted, and
// the aborted reply is not read again: Qt has closed it (and warns of a read).
TEST(WebRequest, AnAbortedReplyIsNotReadAgain) {
  testing::ensureOffscreenApplication();
  testing::ServiceStandIn standIn;
  TlsAnswer late = TlsAnswer::json("{}");
  late.delayMs = 15'000;
  standIn.answer("/late", late);
  static std::vector<std::string> warnings;
  struct Case {
    const char* what;
    std::function<void(WebRequest&, std::stop_source&)> bound;
    WebFailure failure;
  };
  const std::vector<Case> cases{
      {"the idle bound", [](WebRequest& r, std::stop_source&) { r.idleTimeout = std::chrono::milliseconds(300); },
       WebFailure::timedOut},
      {"the whole-time bound",
       [](WebRequest& r, std::stop_source&) { r.wholeTimeout = std::chrono::milliseconds(300); },
       WebFailure::tookTooLong},
      {"the caller's stop",
       [](WebRequest& r, std::stop_source& stop) {
         r.stop = stop.get_token();
         QTimer::singleShot(300, [&stop] { stop.request_stop(); });
       },
       WebFailure::stopped},
  };
  for (const Case& c : cases) {
    std::stop_source stop;
    WebRequest r = requestTo(standIn.address("/late"));
    c.bound(r, stop);
    warnings.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
          if (type == QtWarningMsg) warnings.push_back(text.toStdString());
        });
    const WebAnswer answer = answerOf(r);
    qInstallMessageHandler(before);
    EXPECT_EQ(answer.failure, c.failure) << c.what;
    EXPECT_TRUE(answer.body.isEmpty()) << c.what;
    EXPECT_EQ(warnings, std::vector<std::string>{}) << c.what;
  }
}

// The stand-in's thread has wholly ended, its thread-local state gone, once the
// stand-in is: what a thread leaves to its last moment (OpenSSL's state) never
// runs beside the test program's exit.
TEST(TlsStandInThread, HasWhollyEndedOnceTheStandInIsGone) {
  testing::ensureOffscreenApplication();
  static std::atomic<bool> gone{false};
  struct SlowToGo {
    ~SlowToGo() {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      gone = true;
    }
  };
  {
    testing::TlsStandIn standIn([](const TlsRequest&) {
      thread_local SlowToGo last;
      (void)last;
      return TlsAnswer::json("{}");
    });
    WebRequest r = requestTo(standIn.address("/"));
    r.authorities = QSslCertificate::fromData(QByteArray::fromStdString(standIn.caCertificatePem()));
    ASSERT_EQ(answerOf(r).status, 200);
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone) << "the thread's own teardown outlived the stand-in";
}

// With its connections kept open, the stand-in reads each request on a connection
// afresh: bodies it keeps and bodies it only counts, one after another.
TEST(TlsStandInConnections, KeptOpenTheyCarryEachRequestWhole) {
  testing::ensureOffscreenApplication();
  testing::TlsStandIn standIn(
      [](const TlsRequest& r) {
        return TlsAnswer::json("{\"bytes\": " + std::to_string(r.bodyBytes) + ", \"kept\": \"" + r.body + "\"}");
      },
      1'000);
  standIn.keepConnectionsOpen();
  const QList<QSslCertificate> authority =
      QSslCertificate::fromData(QByteArray::fromStdString(standIn.caCertificatePem()));
  const std::pair<std::string, std::string> sent[] = {
      {"PUT", "first"}, {"PUT", std::string(5'000, 'x')}, {"GET", ""}, {"POST", "last"}};
  for (const auto& [method, body] : sent) {
    WebRequest r = requestTo(standIn.address("/" + method));
    r.method = QByteArray::fromStdString(method);
    r.body = QByteArray::fromStdString(body);
    r.authorities = authority;
    const WebAnswer answer = answerOf(r);
    ASSERT_EQ(answer.status, 200) << method;
    const std::string kept = body.size() > 1'000 ? "" : body;
    EXPECT_EQ(answer.body.toStdString(),
              "{\"bytes\": " + std::to_string(body.size()) + ", \"kept\": \"" + kept + "\"}");
    EXPECT_FALSE(answer.header("Connection")) << "the connection stays for the next request";
  }
  ASSERT_EQ(standIn.requests().size(), std::size(sent));
  EXPECT_EQ(standIn.requests().back().target, "/POST");
}

TEST(WebRequest, AFailureIsToldWithoutTheAddressOrItsKey) {
  testing::ensureOffscreenApplication();
  const int closed = testing::freePort();
  WebRequest r = requestTo("http://127.0.0.1:" + std::to_string(closed) + "/v1?key=s3cr3t");
  r.bearer("t0ken");
  const WebAnswer answer = answerOf(r);
  ASSERT_TRUE(answer.transportFailure);
  EXPECT_EQ(answer.failure, WebFailure::connectionRefused);
  EXPECT_EQ(*answer.transportFailure, "the server refused the connection");
}

TEST(WebRequest, RetryAfterIsReadInSecondsOrAsADate) {
  const auto now = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    std::string value;
    std::optional<double> seconds;  // as seconds only
    std::optional<double> wait;     // as seconds or a date
  };
  const std::vector<Case> cases{
      {"3", 3.0, 3.0},
      {" 1.5 ", 1.5, 1.5},
      {"0", 0.0, 0.0},
      {"-1", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"soon", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"2x", std::nullopt, std::nullopt},
      {"Sun, 06 Nov 1994 08:50:07 GMT", std::nullopt, 30.0},
      {"Sun, 06 Nov 1994 08:40:00 GMT", std::nullopt, 0.0},  // a date gone by: now
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(retryAfterSeconds(c.value), c.seconds);
    EXPECT_EQ(retryAfterWait(c.value, now), c.wait);
  }
}

TEST(WebRequest, RetryPausesDoubleWithinTheirBoundAndHonourTheServer) {
  using std::chrono::milliseconds;
  EXPECT_EQ(retryPause(0, milliseconds(500), milliseconds(8000), std::nullopt, 0), milliseconds(500));
  EXPECT_EQ(retryPause(3, milliseconds(500), milliseconds(8000), std::nullopt, 0), milliseconds(4000));
  EXPECT_EQ(retryPause(10, milliseconds(500), milliseconds(8000), std::nullopt, 0), milliseconds(8000));
  EXPECT_EQ(retryPause(0, milliseconds(500), milliseconds(8000), 3.0, 0), milliseconds(3000));
  EXPECT_EQ(retryPause(0, milliseconds(500), milliseconds(8000), 600.0, 0), milliseconds(8000));
  // Jitter spreads pauses within a fifth either way, never past the bound.
  std::set<long long> seen;
  for (int i = 0; i < 50; ++i) {
    const auto pause = retryPause(1, milliseconds(1000), milliseconds(60'000)).count();
    EXPECT_GE(pause, 1600);
    EXPECT_LE(pause, 2400);
    seen.insert(pause);
  }
  EXPECT_GT(seen.size(), 1u);
}

// A form's body is its parts one after another, its length known before it is
// read, the same on every try; a file that shrank since fails the read instead of
// sending a torn body.
TEST(WebForm, TheBodyIsItsPartsInOrderOnEveryTryAndAShrunkFileFailsTheRead) {
  testing::ScratchFolder folder;
  const auto clip = folder.path() / "clip.bin";
  { std::ofstream(clip, std::ios::binary) << std::string(100'000, 'c'); }
  WebForm form("B");
  form.field("name", "me").file("audio", clip, "a\"b.bin", "audio/x\r\nX: y");
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=\"B\"");
  const QByteArray expected =
      "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nme\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a%22b.bin\"\r\n"
      "Content-Type: audio/xX: y\r\n\r\n" +
      QByteArray(100'000, 'c') + "\r\n--B--\r\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::unique_ptr<QIODevice> body = form.body();
    ASSERT_TRUE(body->isOpen());
    EXPECT_FALSE(body->isSequential());
    EXPECT_EQ(body->size(), expected.size());
    QByteArray read;
    while (!body->atEnd()) read += body->read(7'000);
    EXPECT_EQ(read, expected) << "try " << attempt;
    ASSERT_TRUE(body->reset());
    EXPECT_EQ(body->readAll(), expected) << "read again from the start, as a redirect resends it";
  }

  const std::unique_ptr<QIODevice> body = form.body();
  std::filesystem::resize_file(clip, 10);
  QByteArray read;
  bool failed = false;
  while (!body->atEnd() && !failed) {
    const QByteArray piece = body->read(7'000);
    failed = piece.isEmpty();
    read += piece;
  }
  EXPECT_TRUE(failed);
  EXPECT_LT(read.size(), expected.size());

  std::filesystem::remove(clip);
  EXPECT_FALSE(form.body()->isOpen()) << "a file gone since fails the request";
}

// A field may say its type, a file part may be bytes held already or one segment of
// a file on disk (read from its offset as it is sent), and no name can end its part's
// header or add a part of its own.
TEST(WebForm, TypedFieldsHeldFilesSegmentsAndNamesThatCannotBreakTheirHeaders) {
  testing::ScratchFolder folder;
  const auto clip = folder.path() / "clip.bin";
  {
    std::ofstream out(clip, std::ios::binary);
    for (int i = 0; i < 1000; ++i) out << char('a' + i % 26);
  }
  WebForm form("B");
  form.field("metadata", "{}", "application/json")
      .heldFile("relay.js", "export default {};", "relay.js", "application/javascript+module")
      .file("media", clip, "chunk", "application/octet-stream", 260, 26);
  const QByteArray expected =
      "--B\r\nContent-Disposition: form-data; name=\"metadata\"\r\nContent-Type: application/json\r\n\r\n{}\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"relay.js\"; filename=\"relay.js\"\r\n"
      "Content-Type: application/javascript+module\r\n\r\nexport default {};\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"media\"; filename=\"chunk\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nabcdefghijklmnopqrstuvwxyz\r\n--B--\r\n";
  EXPECT_EQ(form.body()->size(), expected.size());
  EXPECT_EQ(form.body()->readAll(), expected);
  EXPECT_EQ(form.whole(), expected);

  // A segment past what the file now holds fails the read, as a shrunk file does.
  WebForm past("B");
  past.file("media", clip, "chunk", "application/octet-stream", 990, 26);
  EXPECT_TRUE(past.whole().isEmpty());

  struct Case {
    QByteArray name;
    QByteArray quoted;
  };
  for (const Case& c : {Case{"talk.mp4", "talk.mp4"}, Case{"my \"cut\".mp4", "my %22cut%22.mp4"},
                        Case{"a\r\nContent-Type: text/html.mp4", "a%0D%0AContent-Type: text/html.mp4"},
                        Case{"caf\xc3\xa9 100%.mp4", "caf\xc3\xa9 100%.mp4"}}) {
    SCOPED_TRACE(c.name.toStdString());
    WebForm named("B");
    named.heldFile(c.name, "1", c.name, "image/png\r\nX: y").field(c.name, "2");
    EXPECT_EQ(named.whole(), "--B\r\nContent-Disposition: form-data; name=\"" + c.quoted + "\"; filename=\"" +
                                 c.quoted + "\"\r\nContent-Type: image/pngX: y\r\n\r\n1\r\n" +
                                 "--B\r\nContent-Disposition: form-data; name=\"" + c.quoted +
                                 "\"\r\n\r\n2\r\n--B--\r\n");
  }
}

// A related body is its parts, each saying only its media type, the first the root:
// held bytes and a segment of a file read as it is sent, the same on every try, and
// no media type can add a header of its own.
TEST(WebForm, ARelatedBodyIsItsTypedPartsInOrder) {
  testing::ScratchFolder folder;
  const auto track = folder.path() / "track.srt";
  { std::ofstream(track, std::ios::binary) << "0123456789"; }
  WebForm body = WebForm::related("B");
  body.part("application/json; charset=UTF-8", R"({"snippet":{}})")
      .filePart("application/octet-stream\r\nX: y", track, 2, 5)
      .filePart("text/plain", track);
  EXPECT_EQ(body.mediaType(), "multipart/related");
  EXPECT_EQ(body.contentType(), "multipart/related; boundary=\"B\"");
  const QByteArray expected =
      "--B\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"snippet\":{}}\r\n"
      "--B\r\nContent-Type: application/octet-streamX: y\r\n\r\n23456\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\n0123456789\r\n--B--\r\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::unique_ptr<QIODevice> device = body.body();
    ASSERT_TRUE(device->isOpen());
    EXPECT_EQ(device->size(), expected.size());
    EXPECT_EQ(device->readAll(), expected) << "try " << attempt;
  }
  EXPECT_EQ(body.whole(), expected);
  EXPECT_EQ(WebForm("B").mediaType(), "multipart/form-data") << "a form stays a form";
}

}  // namespace
}  // namespace brevanto
