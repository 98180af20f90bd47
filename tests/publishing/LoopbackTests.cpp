/*
 * Tests the loopback sign-in listener over real TCP sockets, driven by the Qt event loop. Listener
 * tests start a server that expects one state, send raw request text through exchange() and check
 * the bytes that come back, then ask waitForRedirect() for the stored outcome. The sign-in tests
 * go one level higher: an Opener receives the address meant for a browser, takes redirect_uri and
 * state from it and plays the redirect back. A failed sign-in comes back as a sentence in the
 * string alternative of the result.
 */
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include "publishing/Loopback.h"
#include "publishing/SocialRequest.h"
#include "support/TaskTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// Sockets and timers need a Qt application object. The first call makes it and it stays until the
// process ends. argc and argv are static because QCoreApplication keeps referring to them after
// its constructor returns.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "publishing-tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// What a client sends and reads back over a real socket, in pieces.
std::string exchange(std::uint16_t port, const std::vector<std::string>& pieces) {
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", port);
  EXPECT_TRUE(socket.waitForConnected(5000));
  std::string answer;
  // Each piece is flushed and followed by 20 ms of event loop, so the listener can read it before
  // the next one comes; this is how a split request line is tried.
  for (const auto& piece : pieces) {
    socket.write(piece.data(), qint64(piece.size()));
    socket.flush();
    QTest::qWait(20);
  }
  // Reading inside the predicate gathers the answer while qWaitFor() keeps the event loop turning.
  // The listener's close marks the end, not a byte count, so a connection left open fails after 5
  // s.
  const bool closed = QTest::qWaitFor(
      [&] {
        answer += socket.readAll().toStdString();
        return socket.state() == QAbstractSocket::UnconnectedState;
      },
      5000);
  EXPECT_TRUE(closed) << "the listener closes each connection once answered";
  answer += socket.readAll().toStdString();
  return answer;
}

class Loopback : public ::testing::Test {
 protected:
  Loopback() { ensureApplication(); }
};

// A SHA-256 digest is 32 bytes, or 43 characters of base64url without padding, so the challenge
// has one length whatever the verifier. The last check draws a second set to show that state
// changes between calls.
TEST_F(Loopback, PkceFollowsTheRfcVector) {
  EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const PKCE p = makePKCE();
  EXPECT_EQ(p.verifier.size(), 64u);
  EXPECT_EQ(p.challenge.size(), 43u);
  EXPECT_EQ(p.state.size(), 22u);
  EXPECT_EQ(p.challenge, pkceChallenge(p.verifier));
  EXPECT_NE(makePKCE().state, p.state);
}

// A redirect is accepted by its state, not by its success: error=access_denied with state S is
// answered 200, the same error with state OTHER 400. Both show the page of an unfinished sign-in.
// Rows without a page check the status line alone.
TEST_F(Loopback, RequestsAreAnsweredAsTheirTargetsAsk) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    const char* status;
    std::optional<std::string> page;  // the heading the page shows
  };
  const Case cases[] = {
      {"icon", {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"}, "404", {}},
      {"one word", {"GET\r\n\r\n"}, "404", {}},
      {"wrong state", {"GET /?state=OTHER&code=C HTTP/1.1\r\n\r\n"}, "400", "Sign-in didn't finish."},
      {"no state", {"GET /?code=C HTTP/1.1\r\n\r\n"}, "400", "Sign-in didn't finish."},
      {"error of another state",
       {"GET /?error=access_denied&state=OTHER HTTP/1.1\r\n\r\n"},
       "400",
       "Sign-in didn't finish."},
      {"error", {"GET /?error=access_denied&state=S HTTP/1.1\r\n\r\n"}, "200", "Sign-in didn't finish."},
      {"split request line", {"GET /?state=S&co", "de=C HTTP/1.1\r\nHo", "st: x\r\n\r\n"}, "200", "You're signed in."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.expectState("S");
    const auto port = server.start();
    const std::string answer = exchange(port, c.pieces);
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + c.status)) << answer;
    if (c.page) {
      EXPECT_NE(answer.find("<h2>" + *c.page + "</h2>"), std::string::npos) << answer;
      const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
      EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    }
  }
}

// Both exchanges are over before waitForRedirect() runs, so the listener has to store the outcome.
// Of code=A&code=B the map keeps B; the second request's Z is answered like a success but does not
// replace it.
TEST_F(Loopback, ARedirectBeforeTheWaitIsKeptAndOnlyTheFirstCounts) {
  LoopbackServer server;
  server.expectState("S");
  const auto port = server.start();
  exchange(port, {"GET /?code=A&code=B&state=S HTTP/1.1\r\n\r\n"});
  const std::string second = exchange(port, {"GET /?code=Z&state=S HTTP/1.1\r\n\r\n"});
  EXPECT_NE(second.find("You're signed in."), std::string::npos) << "a later redirect still gets the page";
  auto got = testing::runTask(server.waitForRedirect(1s));
  // The extra parentheses keep the comma in the map type from splitting the macro's arguments. The
  // streamed std::get runs only when the assertion fails, when the variant does hold a string.
  ASSERT_TRUE((std::holds_alternative<std::map<std::string, std::string>>(got))) << std::get<std::string>(got);
  EXPECT_EQ(std::get<0>(got).at("code"), "B") << "the later of two items wins";
}

// A redirect that does not carry the sign-in's state (a stale tab, a link made to
// end the sign-in) is refused; the sign-in's own still arrives after it.
TEST_F(Loopback, ARedirectOfAnotherStateLeavesTheWaitForTheRightOne) {
  LoopbackServer server;
  server.expectState("S");
  const auto port = server.start();
  for (const char* forged :
       {"GET /?state=FORGED&code=EVIL HTTP/1.1\r\n\r\n", "GET /?state=FORGED&error=access_denied HTTP/1.1\r\n\r\n",
        "GET /?code=EVIL HTTP/1.1\r\n\r\n"}) {
    SCOPED_TRACE(forged);
    EXPECT_TRUE(exchange(port, {forged}).starts_with("HTTP/1.1 400"));
  }
  auto waited = testing::runTask(server.waitForRedirect(100ms));
  EXPECT_EQ(std::get<std::string>(waited), std::string(kSignInTimedOutSentence)) << "none of them ended the wait";

  LoopbackServer again;
  again.expectState("S");
  const auto second = again.start();
  exchange(second, {"GET /?state=FORGED&code=EVIL HTTP/1.1\r\n\r\n"});
  const std::string right = exchange(second, {"GET /?state=S&code=GOOD HTTP/1.1\r\n\r\n"});
  EXPECT_NE(right.find("You're signed in."), std::string::npos) << right;
  auto got = testing::runTask(again.waitForRedirect(1s));
  ASSERT_TRUE((std::holds_alternative<std::map<std::string, std::string>>(got))) << std::get<std::string>(got);
  EXPECT_EQ(std::get<0>(got).at("code"), "GOOD");
}

// The headers never get their closing blank line. 20,000 filler characters pass the bound of
// 16,384 bytes, and the request line before them is complete, so the state can be matched. A
// listener that held out for the blank line would make exchange() time out.
TEST_F(Loopback, HeadersThatNeverEndAreCutAtTheBound) {
  LoopbackServer server;
  server.expectState("S");
  const auto port = server.start();
  const std::string answer = exchange(port, {"GET /?state=S&code=C HTTP/1.1\r\nX: " + std::string(20000, 'a')});
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << "answered once 16 KiB came, without waiting for more";
}

// Takes the place of the browser and reports success each time. With an empty onOpen it acts as a
// person who never finishes the page, so the sign-in has to end by its own timeout.
class Opener final : public BrowserOpener {
 public:
  std::function<void(const QUrl&)> onOpen;
  int opened = 0;
  bool open(const QUrl& address) override {
    ++opened;
    if (onOpen) onOpen(address);
    return true;
  }
};

TEST_F(Loopback, SignInFlowsCheckStateAndFailSoundly) {
  Opener opener;
  opener.onOpen = [](const QUrl& address) {
    const QUrlQuery q(address);
    const QUrl back(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const std::string state = q.queryItemValue("state").toStdString();
    const auto port = std::uint16_t(back.port());
    // The zero timer lets open() return before the redirect is sent; called directly, exchange()
    // would run a nested event loop inside open(). port and state are copied because the inner
    // lambda outlives this call.
    QTimer::singleShot(
        0, [port, state] { exchange(port, {"GET /x/callback?state=" + state + "&code=THE-CODE HTTP/1.1\r\n\r\n"}); });
  };
  auto got = testing::runTask(
      signInWithX(opener, "https://x.test", "client", "challenge", "S1", SignInRoute{std::nullopt, "/x/callback", 5s}));
  ASSERT_TRUE(std::holds_alternative<SignInCode>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<SignInCode>(got).code, "THE-CODE");
  // The route fixed no port, so the check stops at the colon before it.
  EXPECT_TRUE(std::get<SignInCode>(got).redirectURI.starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(std::get<SignInCode>(got).redirectURI.ends_with("/x/callback"));

  opener.onOpen = [](const QUrl& address) {
    const QUrl back(QUrlQuery(address).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const auto port = std::uint16_t(back.port());
    QTimer::singleShot(0, [port] { exchange(port, {"GET /?state=S1&error=access_denied HTTP/1.1\r\n\r\n"}); });
  };
  got = testing::runTask(signInWithGoogle(opener, "https://g.test", "client", "c", "S1", SignInRoute{{}, "", 5s}));
  EXPECT_EQ(std::get<std::string>(got), "Sign-in didn't finish: access_denied.");

  opener.onOpen = [](const QUrl& address) {
    const QUrl back(QUrlQuery(address).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const auto port = std::uint16_t(back.port());
    // A forged redirect first: refused, and the person's own still signs in.
    QTimer::singleShot(0, [port] {
      // exchange() returns once its connection is closed, so the refusal is complete before the
      // right redirect is sent.
      exchange(port, {"GET /?state=FORGED&code=C HTTP/1.1\r\n\r\n"});
      exchange(port, {"GET /?state=S1&code=RIGHT HTTP/1.1\r\n\r\n"});
    });
  };
  got = testing::runTask(signInWithGoogle(opener, "https://g.test", "client", "c", "S1", SignInRoute{{}, "", 5s}));
  ASSERT_TRUE(std::holds_alternative<SignInCode>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<SignInCode>(got).code, "RIGHT");

  opener.onOpen = [](const QUrl& address) {
    const QUrl back(QUrlQuery(address).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const auto port = std::uint16_t(back.port());
    QTimer::singleShot(0, [port] { exchange(port, {"GET /?state=S1&code= HTTP/1.1\r\n\r\n"}); });
  };
  got = testing::runTask(signInWithGoogle(opener, "https://g.test", "client", "c", "S1", SignInRoute{{}, "", 5s}));
  EXPECT_EQ(std::get<std::string>(got), std::string(kSignInNoCodeSentence)) << "the right state with an empty code";

  opener.onOpen = {};
  got = testing::runTask(signInWithGoogle(opener, "https://g.test", "client", "c", "S1", SignInRoute{{}, "", 200ms}));
  EXPECT_EQ(std::get<std::string>(got), std::string(kSignInTimedOutSentence));
}

// The first server holds port 7881, so the sign-in cannot listen and ends with the busy sentence.
// opened staying 0 shows that listening comes before the browser.
TEST_F(Loopback, ASecondSignInOnAHeldPortFailsAtOnceWithoutABrowser) {
  LoopbackServer first(7881);
  first.start();
  Opener opener;
  auto got =
      testing::runTask(signInWithX(opener, "https://x.test", "client", "c", "S", SignInRoute{7881, "/x/callback", 5s}));
  EXPECT_EQ(std::get<std::string>(got), std::string(kSignInBusySentence));
  EXPECT_EQ(opener.opened, 0);
  first.stop();
  LoopbackServer again(7881);
  EXPECT_EQ(again.start(), 7881) << "the port is free once the first sign-in ends";
}

// Nothing answers the address, so the 50 ms timeout ends the sign-in and its result is dropped;
// the captured address is what counts. The space in the client ID must travel as %20 and decode
// back to a space.
TEST_F(Loopback, TheGoogleAddressAsksForTheFixedItems) {
  Opener opener;
  QUrl seen;
  opener.onOpen = [&seen](const QUrl& address) { seen = address; };
  testing::runTask(signInWithGoogle(opener, "https://g.test", "the client", "CH", "ST", SignInRoute{{}, "", 50ms}));
  EXPECT_EQ(seen.path(), "/o/oauth2/v2/auth");
  const QUrlQuery q(seen);
  EXPECT_EQ(q.queryItemValue("client_id", QUrl::FullyDecoded), "the client");
  EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded).toStdString(), std::string(kGoogleScopes));
  EXPECT_EQ(q.queryItemValue("access_type"), "offline");
  EXPECT_EQ(q.queryItemValue("prompt"), "consent");
  EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
  EXPECT_TRUE(seen.toString(QUrl::FullyEncoded).contains("the%20client"));
}

}  // namespace
}  // namespace brevanto
