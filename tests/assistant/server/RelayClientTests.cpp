// The relay connection against relays of the tests' own on 127.0.0.1 (one refusing
// the key, a QWebSocketServer, and the real worker in miniflare), its set-up and
// removal against the stand-in Cloudflare API, and media hosting.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include "RelayTesting.h"
#include "ServerTesting.h"
#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::FakeAccount;
using testing::FakeHTTP;
using testing::run;
using State = RelayClient::State;

// Drive the relay client, its Cloudflare set-up and its media hosting from the outside, each
// against a far end the test controls. A fixture builds the client on the agent server of its base
// class and records the states it reports. A test saves the relay's address and key first, since
// the client stays off without them, then turns it on and lets the event loop run until a state,
// socket or request shows up. Client, server and most far ends share that loop, so a blocking wait
// would stall the very thing waited for.
constexpr const char* kRemote = "0123456789abcdef0123456789abcdef0123456789abcdef";

class RelayTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Calls under /mcp/ followed by this value are let in as remote ones. The set-up tests erase
    // it when they want to see a passcode generated.
    secrets.set(std::string(kRemote), secret_keys::agentServerRemoteToken);
  }
  std::unique_ptr<RelayClient> makeClient() {
    auto c = std::make_unique<RelayClient>(*server, *settings, secrets);
    // One back-off second lasts 1 ms here, while the seconds reported in the state stay the full
    // figures: a wait shown as 60 is over after 60 ms.
    c->retryUnitMs = 1;
    c->fullName = [] { return std::string("  Ana Lima"); };
    // The raw pointer is captured because `c` is moved out on return, while the client it points
    // to keeps its address. The connection ends with the client, and the client is destroyed
    // before the fixture's `states`.
    QObject::connect(c.get(), &RelayClient::changed, [this, raw = c.get()] { states.push_back(raw->state()); });
    return c;
  }
  // Only stores the two values. A client already running is not told, so a test that swaps the key
  // calls connectToRelay() afterwards.
  void saveRelay(const QUrl& url, const std::string& key) {
    settings->set(RelayClient::kURLKey, url.toString());
    secrets.set(key, secret_keys::relayKey);
  }
  // Lists the announced back-off seconds in order. Each change signal seen while waiting adds an
  // entry, so comparing with an exact list also checks that one wait is announced once.
  std::vector<int> waits() const {
    std::vector<int> out;
    for (const auto& s : states)
      if (s.kind == State::Kind::waiting) out.push_back(s.seconds);
    return out;
  }
  // Runs curl on the event loop's side; its standard output and exit code.
  static std::pair<std::string, int> curl(QStringList args) {
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{"-sS", "--max-time", "120"} + args);
    // Events are processed while curl runs, because the client that has to answer it lives on this
    // thread. The 130 s patience is longer than curl's own 120 s limit, so a stuck call ends as a
    // curl error first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 130000));
    return {p.readAllStandardOutput().toStdString(), p.exitCode()};
  }

  // Filled by clients from makeClient() only; a client built directly in a test leaves it empty.
  std::vector<State> states;
};

TEST(RelayAddress, ConnectsBelowTheRelayWithAWebSocketScheme) {
  // The scheme follows the relay's, http to ws and https to wss, and "connect" goes below whatever
  // path there is, without doubling a trailing slash.
  EXPECT_EQ(RelayClient::connectAddress(QUrl("http://127.0.0.1:8787/"))->toString(), "ws://127.0.0.1:8787/connect");
  EXPECT_EQ(RelayClient::connectAddress(QUrl("https://r.example.dev"))->toString(), "wss://r.example.dev/connect");
  EXPECT_EQ(RelayClient::connectAddress(QUrl("https://r.example.dev/base"))->toString(),
            "wss://r.example.dev/base/connect");
  // The first word counts after leading spaces are skipped; a blank or empty name falls back to
  // the program's own.
  EXPECT_EQ(RelayClient::preferredName("  Ana Lima"), "Ana");
  EXPECT_EQ(RelayClient::preferredName("   "), "brevanto");
  EXPECT_EQ(RelayClient::preferredName(""), "brevanto");
}

TEST_F(RelayTest, StaysOffWithoutAnAddressOrKey) {
  settings->set(RelayClient::kEnabledKey, true);
  auto client = makeClient();
  EXPECT_EQ(client->state().kind, State::Kind::off);
  EXPECT_EQ(client->statusText(), "Off");
  // With a back-off unit of 1 ms, 50 ms is time enough for several retries to be recorded if the
  // client tried to connect.
  QTest::qWait(50);
  EXPECT_TRUE(waits().empty());
}

TEST_F(RelayTest, ARefusedKeyBacksOffUpToAMinuteAndOffStopsRetrying) {
  FakeHTTP relay;
  // A plain HTTP 401 in reply to the WebSocket handshake, so the connection never opens and every
  // try counts as a failure.
  relay.answer = [](const FakeHTTP::Seen&) { return testing::FakeReply{401, R"({"error":"no"})"}; };
  saveRelay(relay.url("/"), "k");
  auto client = makeClient();
  client->setEnabled(true);
  // The waits before the ninth add up to 1+2+4+8+16+32+60+60 = 183 units, which is about 0.2 s
  // here and over three minutes at full length.
  ASSERT_TRUE(QTest::qWaitFor([&] { return waits().size() >= 9; }, 20000));
  const auto seen = waits();
  // The wait doubles from 1; after 32 it would be 64, but it is capped at 60 and stays there.
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 9), (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  EXPECT_EQ(client->state().message, "The relay refused this computer's key");
  EXPECT_EQ(relay.seen.front().request.header("authorization"), "Bearer k");
  EXPECT_EQ(relay.seen.front().request.path, "/connect");
  client->setEnabled(false);
  const auto tries = relay.seen.size();
  // Five times the longest wait of 60 ms, so a retry still pending after the switch-off would
  // reach the relay within it.
  QTest::qWait(300);
  EXPECT_EQ(relay.seen.size(), tries);
  EXPECT_EQ(client->state().kind, State::Kind::off);
}

// A relay of the test's own: remembers each connection and does `onConnect` to it.
class SocketRelay : public QObject {
 public:
  // In order of connection, so an index tells which attempt it was. The pointers turn null when a
  // socket is deleted, which is why a test checks one before reading it.
  std::vector<QPointer<QWebSocket>> sockets;
  std::vector<QString> authorizations;
  std::vector<QString> received;
  std::function<void(QWebSocket&, std::size_t index)> onConnect = [](QWebSocket&, std::size_t) {};
  QWebSocketServer server{QStringLiteral("relay"), QWebSocketServer::NonSecureMode};

  SocketRelay() {
    // Port 0 lets the system pick a free one; url() reads it back.
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QWebSocketServer::newConnection, this, [this] {
      while (QWebSocket* s = server.nextPendingConnection()) {
        sockets.emplace_back(s);
        authorizations.push_back(QString::fromUtf8(s->request().rawHeader("Authorization")));
        // Connected before `onConnect` runs, so no reply to what that function sends can be
        // missed.
        connect(s, &QWebSocket::textMessageReceived, this, [this](const QString& t) { received.push_back(t); });
        onConnect(*s, sockets.size() - 1);
      }
    });
  }
  // Given as http, as a saved relay address is; the client turns it into ws and adds its own path,
  // which this server doesn't check.
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())); }
};

TEST_F(RelayTest, APongResetsTheBackOffAndAWakeReconnects) {
  SocketRelay relay;
  // The first two connections are closed at once, and from the third on a pong is sent. A client
  // reports itself connected once that pong arrives.
  relay.onConnect = [](QWebSocket& s, std::size_t index) {
    if (index < 2)
      s.close();
    else
      s.sendTextMessage(QStringLiteral("pong"));
  };
  saveRelay(relay.url(), "k");
  auto client = makeClient();
  client->setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->state().kind == State::Kind::connected; }, 10000));
  // The second wait is 2 although the first socket had opened: an open socket alone doesn't reset
  // the back-off, otherwise this would read 1 and 1.
  EXPECT_EQ(waits(), (std::vector<int>{1, 2}));
  EXPECT_EQ(client->statusText(), "Connected");
  EXPECT_EQ(relay.authorizations.back(), "Bearer k");

  client->wake();
  // Connection 0 and 1 were closed, 2 was the live one, and the wake adds 3, which gets its pong
  // as well because its index isn't below 2.
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.sockets.size() == 4; }, 10000));
  // The far side learns of the close through the event loop, and by then the socket may already be
  // deleted, hence the two conditions.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !relay.sockets[2] || relay.sockets[2]->state() != QAbstractSocket::ConnectedState; }, 10000));
  if (relay.sockets[2]) {
    // The old connection is closed with a proper close code instead of being cut off, so the relay
    // can tell that this end left on purpose.
    EXPECT_EQ(relay.sockets[2]->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->state().kind == State::Kind::connected; }, 10000));

  // The connection drops: the count started over at the pong, so 1 s again.
  relay.sockets[3]->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return waits().size() == 3; }, 10000));
  // Without the reset at the pong the doubling would have gone on from 2 and given 4.
  EXPECT_EQ(waits().back(), 1);
  EXPECT_EQ(states[states.size() - 1].message, "Disconnected");
}

// A bus of the test's own on which it plays logind: owns its name and sends the
// sleep signal.
class PrivateBus {
 public:
  PrivateBus() {
    // The temporary stream is closed at the end of this statement, so the daemon started next
    // reads a complete file. The policy lets any connection own any name, which is what allows a
    // test to claim logind's.
    std::ofstream(scratch.path() / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:path=" << (scratch.path() / "bus").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
           "</policy></busconfig>\n";
    // With --fork the command returns while the daemon runs on, so its process id has to come from
    // standard output; the destructor needs it to stop the daemon.
    const auto run = testing::runCommand(
        {"dbus-daemon", "--config-file=" + (scratch.path() / "bus.conf").string(), "--fork", "--print-pid=1"});
    EXPECT_EQ(run.status, 0) << run.err;
    pid = run.out.substr(0, run.out.find('\n'));
    address = QString::fromStdString("unix:path=" + (scratch.path() / "bus").string());
  }
  ~PrivateBus() {
    // Qt keeps named connections for the whole process. Left in place, the next bus of this kind
    // would be handed the old connection to a daemon that is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("relay-login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("relay-client"));
    if (!pid.empty()) testing::runCommand({"kill", pid});
  }
  // Asking again under the same name returns the same connection. So the one that registers
  // logind's name is also the one that sends the signal in prepareForSleep().
  QDBusConnection login1() { return QDBusConnection::connectToBus(address, QStringLiteral("relay-login1")); }
  QDBusConnection client() { return QDBusConnection::connectToBus(address, QStringLiteral("relay-client")); }
  // As logind does, passes true before going to sleep and false after waking. The result says only
  // that the message was sent, not that anyone received it.
  bool prepareForSleep(bool sleeping) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    return login1().send(signal);
  }

  // Holds the configuration and the socket; as a member it goes after the destructor's body, when
  // the daemon has been told to stop.
  testing::ScratchFolder scratch;
  std::string pid;
  QString address;
};

TEST_F(RelayTest, WakingFromSleepOnTheBusReconnectsAndGoingToSleepDoesNot) {
  PrivateBus bus;
  ASSERT_TRUE(bus.login1().isConnected()) << bus.login1().lastError().message().toStdString();
  // Owning the name is what makes the signals below count as logind's.
  ASSERT_TRUE(bus.login1().registerService(QStringLiteral("org.freedesktop.login1")));
  SocketRelay relay;
  relay.onConnect = [](QWebSocket& s, std::size_t) { s.sendTextMessage(QStringLiteral("pong")); };
  saveRelay(relay.url(), "k");
  auto client = makeClient();
  client->listenForWake(bus.client());
  client->setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->state().kind == State::Kind::connected; }, 10000));
  ASSERT_EQ(relay.sockets.size(), 1u);

  // Going to sleep leaves the connection alone; only the wake rebuilds it.
  ASSERT_TRUE(bus.prepareForSleep(true));
  // That nothing happens can only be shown by waiting; the wake further down uses the same path
  // and does lead to a new connection.
  QTest::qWait(300);
  EXPECT_EQ(relay.sockets.size(), 1u);

  ASSERT_TRUE(bus.prepareForSleep(false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.sockets.size() == 2; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->state().kind == State::Kind::connected; }, 10000));
  EXPECT_EQ(relay.authorizations.back(), "Bearer k");

  // The same signal from anyone but logind is not a wake.
  QDBusConnection other = QDBusConnection::connectToBus(bus.address, QStringLiteral("relay-other"));
  // Path, interface, member and argument equal those of a real wake. Only the sending connection
  // differs, and it doesn't own logind's name.
  QDBusMessage forged =
      QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
  forged << false;
  ASSERT_TRUE(other.send(forged));
  QTest::qWait(300);
  EXPECT_EQ(relay.sockets.size(), 2u);
  QDBusConnection::disconnectFromBus(QStringLiteral("relay-other"));
}

TEST_F(RelayTest, FramesReachTheAgentServerAsRemoteCallsAndAreAnsweredById) {
  SocketRelay relay;
  saveRelay(relay.url(), "k");
  const Json list = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}};
  // Builds one request as the relay passes it on: an id to answer under, the HTTP parts, and the
  // body in base64 so that any bytes fit into JSON.
  const auto frame = [&](std::string id, std::string path) {
    return Json{{"id", std::move(id)},
                {"method", "POST"},
                {"path", std::move(path)},
                {"headers", {{"Content-Type", "application/json"}, {"Host", "relay.example"}}},
                {"body", QByteArray::fromStdString(list.dump()).toBase64().toStdString()}};
  };
  relay.onConnect = [&](QWebSocket& s, std::size_t) {
    const std::string remote = std::string("/mcp/") + kRemote;
    // Four frames go out in one go: two with the same id, one with the passcode meant for local
    // callers, and one that has neither headers nor body.
    for (const auto& f :
         {frame("same", remote + "?toolsets=core"), frame("same", remote + "?toolsets=core"),
          frame("local", "/mcp/" + server->localToken()), Json{{"id", "bad"}, {"method", "GET"}, {"path", "/mcp"}}})
      s.sendTextMessage(QString::fromStdString(f.dump()));
  };
  auto client = makeClient();
  client->setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.received.size() >= 3; }, 10000));
  // Three replies are expected; the extra time gives a fourth, to the incomplete frame, a chance
  // to appear before the exact count is checked.
  QTest::qWait(200);
  ASSERT_EQ(relay.received.size(), 3u);
  std::map<std::string, std::vector<Json>> byId;
  for (const auto& text : relay.received) {
    const Json reply = Json::parse(text.toStdString());
    byId[reply["id"]].push_back(reply);
  }
  // Equal ids don't merge: each frame is run and answered on its own, and the id is just handed
  // back.
  ASSERT_EQ(byId["same"].size(), 2u);
  for (const auto& reply : byId["same"]) {
    EXPECT_EQ(reply["status"], 200);
    EXPECT_EQ(reply["contentType"], "application/json");
    const Json body = Json::parse(QByteArray::fromBase64(QByteArray::fromStdString(reply["body"])).toStdString());
    std::set<std::string> names;
    for (const auto& tool : body["result"]["tools"]) names.insert(tool["name"]);
    EXPECT_TRUE(names.contains("quick_status"));
    EXPECT_FALSE(names.contains("edit_thing"));  // the query reached the route
    EXPECT_FALSE(names.contains("kept_here"));   // not open to remote callers
  }
  ASSERT_EQ(byId["local"].size(), 1u);
  EXPECT_EQ(byId["local"][0]["status"], 401);  // through the relay, the local passcode is no passcode
  // Asked with contains(), since operator[] would insert the missing key.
  EXPECT_FALSE(byId.contains("bad"));
}

// ---- set-up and removal ------------------------------------------------------------------

class RelaySetUpTest : public RelayTest {
 protected:
  void SetUp() override {
    RelayTest::SetUp();
    // One local server plays both Cloudflare's API and the deployed worker; the account tells them
    // apart by path and answers /health for the worker.
    api.answer = [this](const FakeHTTP::Seen& seen) { return account.answer(seen); };
    client = makeClient();
    client->cloudflareBase = api.url("/client/v4");
    client->workerAddress = [this](const std::string&) { return api.url("/"); };
    // Pauses end at once, so set-up's polling runs through its tries without real delay.
    client->cloudflarePause = [](std::chrono::nanoseconds, std::stop_token) -> QCoro::Task<void> { co_return; };
  }
  testing::Ran<testing::Nothing> setUp(std::optional<std::string> token) {
    // Emptied for each run, so that the front entry is the first step of this set-up and not of an
    // earlier one.
    steps.clear();
    return run(client->setUp(std::move(token), [this](const std::string& s) { steps.push_back(s); }));
  }
  std::string relayKey() { return secrets.string(secret_keys::relayKey).value_or(""); }

  FakeHTTP api;
  FakeAccount account;
  // Declared after `api` and `account`, so it is destroyed before the server and the account it
  // talks to.
  std::unique_ptr<RelayClient> client;
  std::vector<std::string> steps;
};

TEST_F(RelaySetUpTest, FollowsTheStateTable) {
  secrets.set(std::nullopt, secret_keys::agentServerRemoteToken);
  EXPECT_EQ(client->remoteMCPAddress(), std::nullopt);
  // A token of spaces only counts as none, and with nothing saved there is none to fall back on.
  EXPECT_EQ(setUp("  ").what(), RelayClient::kNoToken);

  // never set up → set up and on
  const auto first = setUp(" tok \n");
  ASSERT_FALSE(first.error) << first.what();
  EXPECT_EQ(steps.front(), "Checking your Cloudflare token\u2026");
  EXPECT_EQ(secrets.string(secret_keys::cloudflareApiToken), "tok");
  // The fake API lists two accounts, "acc" and "other"; the first is taken and remembered beside
  // the token.
  EXPECT_EQ(secrets.string(secret_keys::cloudflareApiTokenAccountId), "acc");
  EXPECT_TRUE(client->isConfigured());
  EXPECT_TRUE(settings->boolean(RelayClient::kEnabledKey, false));
  EXPECT_TRUE(settings->boolean(RelayClient::kMediaKey, false));
  EXPECT_EQ(relayKey().size(), 40u);
  const std::string passcode = client->remoteToken();
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{48}$").match(QString::fromStdString(passcode)).hasMatch());
  // The passcode is kept once made, so addresses already handed out go on working.
  EXPECT_EQ(client->remoteToken(), passcode);
  EXPECT_EQ(client->remoteMCPAddress(), api.url("/mcp/").toString().toStdString() + passcode);
  EXPECT_EQ(client->oauthCallbackURL(), api.url("/oauth/callback"));
  // The fake API answers /connect with 404, so the client can't get as far as connected here; what
  // counts is that set-up has switched it on.
  EXPECT_NE(client->state().kind, State::Kind::off);

  // set up again with the saved token: same key, no token check
  const std::string key = relayKey();
  // No token given means the saved one is used. The relay key is reused too, rather than made anew
  // with each deployment.
  ASSERT_FALSE(setUp(std::nullopt).error);
  EXPECT_NE(steps.front(), "Checking your Cloudflare token\u2026");
  EXPECT_EQ(relayKey(), key);

  // → set up and off
  client->setEnabled(false);
  EXPECT_EQ(client->state().kind, State::Kind::off);
  EXPECT_TRUE(client->isConfigured());

  // a removal whose deletion fails stays set up, off
  client->setEnabled(true);
  account.deletionFails = true;
  EXPECT_EQ(run(client->remove()).what(), "Cloudflare: deletion failed (code 10013) [HTTP 500]");
  EXPECT_TRUE(client->isConfigured());
  // The fallback is true, so this passes only if false was really stored; a missing setting would
  // fail it.
  EXPECT_FALSE(settings->boolean(RelayClient::kEnabledKey, true));
  EXPECT_EQ(client->state().kind, State::Kind::off);

  // → removed; the Cloudflare token and the remote passcode stay
  account.deletionFails = false;
  ASSERT_FALSE(run(client->remove()).error);
  EXPECT_FALSE(client->isConfigured());
  EXPECT_EQ(secrets.string(secret_keys::relayKey), std::nullopt);
  EXPECT_FALSE(settings->contains(RelayClient::kURLKey));
  EXPECT_FALSE(settings->contains(RelayClient::kMediaKey));
  EXPECT_EQ(secrets.string(secret_keys::cloudflareApiToken), "tok");
  EXPECT_EQ(client->remoteToken(), passcode);
  EXPECT_EQ(client->remoteMCPAddress(), std::nullopt);
}

TEST_F(RelaySetUpTest, AFailedDeploymentKeepsTheTypedTokenOnly) {
  account.healthStatus = 503;
  // Points the health check at a port where nothing is expected to listen, so the upload succeeds
  // but the worker never answers.
  client->workerAddress = [](const std::string&) { return QUrl("http://127.0.0.1:1/"); };
  EXPECT_EQ(setUp("new").what(), "The relay is deployed but isn't answering yet. Try again in a minute.");
  EXPECT_EQ(secrets.string(secret_keys::cloudflareApiToken), "new");
  // The address is saved only after the worker has answered; saved earlier, a failed set-up would
  // look configured.
  EXPECT_FALSE(settings->contains(RelayClient::kURLKey));
  // Without a saved Cloudflare token a removal still forgets the relay here.
  secrets.set(std::nullopt, secret_keys::cloudflareApiToken);
  saveRelay(api.url("/"), "k");
  const auto before = api.seen.size();
  ASSERT_FALSE(run(client->remove()).error);
  // The request count is unchanged: without a token Cloudflare isn't called, and only the local
  // settings are cleared.
  EXPECT_EQ(api.seen.size(), before);
  EXPECT_FALSE(client->isConfigured());
}

// ---- through the worker in miniflare -------------------------------------------------------

constexpr const char* kRelayKey = "abcdefghijklmnopqrstuvwxyz0123456789abcd";

TEST_F(RelayTest, CurlReachesTheAgentServerThroughTheWorker) {
  testing::MiniflareRelay worker(kRelayKey);
  ASSERT_TRUE(worker.url.isValid());
  RelayDeployer deployer(CloudflareCredential{"a", "t"},
                         CloudflareAPIClient(std::make_shared<NetworkCloudflareTransport>()));
  EXPECT_FALSE(run(deployer.waitUntilServing(worker.url)).error);

  const std::string mcp = worker.url.toString().toStdString() + "mcp/";
  const std::string list = Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}}.dump();
  const QStringList post{"-X", "POST", "-H", "Content-Type: application/json", "--data", QString::fromStdString(list)};
  // Before the computer connects: a JSON 503.
  auto [early, earlyCode] = curl(post + QStringList{"-w", "\n%{http_code}", QString::fromStdString(mcp + kRemote)});
  EXPECT_TRUE(early.ends_with("\n503")) << early;

  saveRelay(worker.url, kRelayKey);
  auto client = makeClient();
  client->pingIntervalMs = 100;
  client->setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->state().kind == State::Kind::connected; }, 20000));

  auto [answer, code] = curl(post + QStringList{QString::fromStdString(mcp + kRemote + "?toolsets=core")});
  EXPECT_EQ(code, 0);
  // Parsing without exceptions turns a non-JSON answer into a value that is no object, and the
  // next line then prints what curl received.
  const Json parsed = Json::parse(answer, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << answer;
  EXPECT_FALSE(parsed["result"]["tools"].empty());

  auto [refused, refusedCode] =
      curl(post + QStringList{"-w", "\n%{http_code}", QString::fromStdString(mcp + server->localToken())});
  EXPECT_TRUE(refused.ends_with("\n401")) << refused;

  // A slow call is waited for.
  const std::string call = Json{{"jsonrpc", "2.0"},
                                {"id", 2},
                                {"method", "tools/call"},
                                {"params", {{"name", "sleep_ms"}, {"arguments", {{"ms", 3000}}}}}}
                               .dump();
  auto [slow, slowCode] = curl({"-X", "POST", "-H", "Content-Type: application/json", "--data",
                                QString::fromStdString(call), QString::fromStdString(mcp + kRemote)});
  EXPECT_NE(slow.find("slept"), std::string::npos) << slow;

  // A wrong relay key is refused at the WebSocket.
  secrets.set(std::string("wrong"), secret_keys::relayKey);
  // The open socket was accepted with the old key; a fresh connection is needed for the changed
  // one to be sent.
  client->connectToRelay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->state().kind == State::Kind::waiting; }, 20000));
  EXPECT_EQ(client->state().message, "The relay refused this computer's key");
  client->setEnabled(false);
}

TEST_F(RelayTest, ACallWaitingForApprovalCompletesThroughTheWorker) {
  testing::MiniflareRelay worker(kRelayKey);
  ASSERT_TRUE(worker.url.isValid());
  ToolRegistry::Environment environment;
  environment.families["projectTools"] = [](ToolRegistry&) {
    auto tool = testing::serverTool("guarded", [](Json) -> QCoro::Task<ToolValue> {
      Json done = {{"allowed", true}};
      co_return done;
    });
    tool.readOnly = false;
    // Makes each call wait in the approvals queue until answer() decides on it; the tool's
    // function runs only after a yes.
    tool.confirm = true;
    return std::vector<AgentTool>{tool};
  };
  ToolRegistry guardedTools(std::move(environment));
  // A server of its own with the guarded tool, but with the fixture's secrets, so kRemote is still
  // the remote passcode.
  AgentServer guardedServer(guardedTools, *settings, secrets);
  saveRelay(worker.url, kRelayKey);
  RelayClient client(guardedServer, *settings, secrets);
  client.pingIntervalMs = 100;
  client.setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.state().kind == State::Kind::connected; }, 20000));

  const std::string call = Json{{"jsonrpc", "2.0"},
                                {"id", 3},
                                {"method", "tools/call"},
                                {"params", {{"name", "guarded"}, {"arguments", Json::object()}}}}
                               .dump();
  // Started directly, because the curl() helper returns only when curl has ended, and the approval
  // has to be given while it is still waiting.
  QProcess curl;
  curl.start(QStringLiteral("curl"), {"-sS", "--max-time", "120", "-X", "POST", "-H", "Content-Type: application/json",
                                      "--data", QString::fromStdString(call),
                                      QString::fromStdString(worker.url.toString().toStdString() + "mcp/" + kRemote)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !guardedTools.approvals().queue().empty(); }, 30000));
  QTest::qWait(1500);  // the remote caller waits on
  EXPECT_EQ(curl.state(), QProcess::Running);
  guardedTools.approvals().answer(guardedTools.approvals().queue().front().id, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 30000));
  const std::string answer = curl.readAllStandardOutput().toStdString();
  // "allowed" comes from the tool's own result, so finding it shows that the function ran after
  // the approval and its value travelled back to the caller.
  EXPECT_NE(answer.find("allowed"), std::string::npos) << answer;
  client.setEnabled(false);
}

// ---- media --------------------------------------------------------------------------------

std::string sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

TEST_F(RelayTest, AnUploadTheRelayNeverAnswersEndsWhenStopped) {
  testing::FakeHTTP relay;
  // The server still records the request, so the upload is under way and hangs waiting for a
  // reply.
  relay.silent = true;
  saveRelay(relay.url("/"), kRelayKey);
  RelayMedia media(*settings, secrets);
  const auto file = dir / "clip.txt";
  std::ofstream(file) << "hello";
  std::stop_source source;
  // Fires on the event loop that run() spins, while the upload is suspended. If the stop had no
  // effect, run() would give up after 10 s and fail.
  QTimer::singleShot(300, [&source] { source.request_stop(); });
  const auto out = run(media.upload(file, "text/plain", source.get_token()), 10000);
  EXPECT_EQ(out.what(), "Stopped before it finished.");
  EXPECT_EQ(relay.seen.size(), 1u);
}

TEST_F(RelayTest, MediaGoesUpInPartsAndComesBackThroughItsSignedLink) {
  testing::MiniflareRelay worker(kRelayKey);
  ASSERT_TRUE(worker.url.isValid());
  saveRelay(worker.url, kRelayKey);
  RelayMedia media(*settings, secrets);
  // A person's file goes whole up to 90 MiB and in 50 MiB parts above; here the
  // sizes are lowered to R2's smallest part, so that 12 MiB go up in three parts.
  EXPECT_EQ(media.wholeUploadLimit, 90 << 20);
  EXPECT_EQ(media.partSize, 50 << 20);
  // The 12 MiB file must lie above this limit, or it would go up in one piece. R2 asks for at
  // least 5 MiB in every part but the last, and 5+5+2 keeps to that.
  media.wholeUploadLimit = 9 << 20;
  media.partSize = 5 << 20;

  const auto file = dir / "Summer cut.mov";
  std::string bytes(12u << 20, '\0');
  // A fixed seed gives the same bytes on each run, and varied content means that parts joined in
  // the wrong order would change the hash.
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const auto v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto name = run(media.upload(file, "video/quicktime"), 280000);
  ASSERT_FALSE(name.error) << name.what();
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{3}-Summer-cut\\.mov$")
                  .match(QString::fromStdString(*name.value))
                  .hasMatch());

  // Taken once, so that the second link, made further down for the same moment, can be compared
  // with the first.
  const auto now = std::chrono::system_clock::now();
  const QUrl link = media.signedLink(*name.value, now, 600);
  const auto out = dir / "back.mov";
  const auto headers = dir / "back.headers";
  auto [ignored, code] = curl(
      {"-D", QString::fromStdString(headers.string()), "-o", QString::fromStdString(out.string()), link.toString()});
  EXPECT_EQ(code, 0);
  QFile back(QString::fromStdString(out.string()));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(sha256(back.readAll().toStdString()), sha256(bytes));
  // R2 names an object put together from parts by how many there were: 5, 5 and 2 MiB.
  QFile head(QString::fromStdString(headers.string()));
  ASSERT_TRUE(head.open(QIODevice::ReadOnly));
  const QString seen = QString::fromLatin1(head.readAll());
  EXPECT_TRUE(QRegularExpression(R"(^etag: "[0-9a-f]+-3"\r?$)",
                                 QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption)
                  .match(seen)
                  .hasMatch())
      << seen.toStdString();
  // The link depends only on its inputs; nothing random or freshly read from the clock goes into
  // it.
  EXPECT_EQ(media.signedLink(*name.value, now, 600), link);

  QString altered = link.toString();
  // Swaps the last character for one that surely differs: 0 becomes 1, anything else becomes 0.
  altered.replace(altered.size() - 1, 1, altered.endsWith('0') ? "1" : "0");
  // The second link is correctly signed but ran out ten seconds before `now`, so it shows that
  // expiry is checked as well as the signature.
  for (const QString& bad : {altered, media.signedLink(*name.value, now, -10).toString()}) {
    auto [text, status] = curl({"-o", "/dev/null", "-w", "%{http_code}", bad});
    EXPECT_EQ(text, "403");
  }
  EXPECT_FALSE(run(media.remove(*name.value)).error);

  testing::MiniflareRelay bare(kRelayKey, false);
  // The same `media` object picks up the new address, as it reads the settings for each call and
  // keeps no copy from its construction.
  saveRelay(bare.url, kRelayKey);
  std::ofstream(dir / "small.txt") << "x";
  EXPECT_EQ(run(media.upload(dir / "small.txt", "text/plain")).what(),
            "Your relay has no R2 bucket. Turn on R2 in the Cloudflare dashboard, then set the relay up again.");
}

TEST_F(RelayTest, MediaFailuresAreTheRelaysSentences) {
  RelayMedia media(*settings, secrets);
  std::ofstream(dir / "small.txt") << "x";
  const std::string notSetUp = RelayMediaError::notSetUp().what();
  EXPECT_EQ(run(media.upload(dir / "small.txt", "text/plain")).what(), notSetUp);
  EXPECT_EQ(run(media.remove("n")).what(), notSetUp);
  // Making a link is a plain call and not a coroutine, so the error is thrown right here instead
  // of arriving through run().
  EXPECT_THROW(media.signedLink("n", std::chrono::system_clock::now(), 60), RelayMediaError);

  FakeHTTP relay;
  saveRelay(relay.url("/"), "k");
  // A file of more parts than R2 puts together is refused before anything is sent
  // (the sizes lowered so that a few kilobytes stand for half a terabyte).
  {
    RelayMedia small(*settings, secrets);
    small.wholeUploadLimit = 10;
    small.partSize = 1;
    const auto of = [&](std::size_t bytes) {
      const auto file = dir / ("parts-" + std::to_string(bytes));
      std::ofstream(file, std::ios::binary) << std::string(bytes, 'p');
      return file;
    };
    // With one byte to a part, kMostParts + 1 bytes need exactly one part more than allowed.
    EXPECT_EQ(run(small.upload(of(RelayMedia::kMostParts + 1), "text/plain")).what(),
              "That file is too large for the relay.");
    EXPECT_TRUE(relay.seen.empty());
  }
  struct Case {
    testing::FakeReply reply;
    std::string error;
  };
  // In order: 501 means the relay has no bucket, a JSON error message is passed on as it is, an
  // empty error body leaves only the status to report, and a 200 without an upload id is still a
  // failure.
  for (const auto& c : std::vector<Case>{
           {{501, ""}, RelayMediaError::noBucket().what()},
           {{403, R"({"error":{"message":"The bucket is full."}})"}, "The bucket is full."},
           {{403, ""}, "The relay answered 403."},
           {{200, R"({"nothing":1})"}, "R2 didn't start the upload."},
       }) {
    SCOPED_TRACE(c.error);
    relay.answer = [&](const FakeHTTP::Seen&) { return c.reply; };
    // A sparse file over 90 MiB, so the first request is the multipart start.
    const auto big = dir / "big.bin";
    // The temporary stream creates the empty file, then resizing sets its length to 100 MiB
    // without writing any data. This `media` has its default 90 MiB limit, so the file goes the
    // multipart way.
    std::filesystem::resize_file((std::ofstream(big), big), 100u << 20);
    EXPECT_EQ(run(media.upload(big, "application/octet-stream")).what(), c.error);
  }
  // Read from the raw target, which still has the query; "?uploads" is the request that opens a
  // multipart upload.
  EXPECT_EQ(relay.seen.back().target.substr(relay.seen.back().target.find('?')), "?uploads");
  EXPECT_EQ(relay.seen.back().request.header("authorization"), "Bearer k");
}

TEST(RelayMediaNames, KeepOnlySafeCharacters) {
  const std::string name = RelayMedia::objectName("/x/ÄÖ.mov");
  // The random prefix is 8 + 1 + 3 = 12 characters. Then come the separating hyphen and one hyphen
  // for each of the two umlauts, per character and not per UTF-8 byte.
  EXPECT_EQ(name.substr(12), "---.mov");
  // 12 for the prefix, 1 for the hyphen and at most 120 of the file's own name, so 200 letters are
  // cut to 120.
  EXPECT_EQ(RelayMedia::objectName(std::string(200, 'a')).size(), 12u + 1 + 120);
  EXPECT_EQ(RelayMedia::signature("k", "n", 5), RelayMedia::signature("k", "n", 5));
  // Expiry and name both go into the signature, so a link can't be given a later end or be turned
  // to another object.
  EXPECT_NE(RelayMedia::signature("k", "n", 5), RelayMedia::signature("k", "n", 6));
  EXPECT_NE(RelayMedia::signature("k", "n", 5), RelayMedia::signature("k", "m", 5));
  // What an upload names is a media key; anything that could reach another path of
  // the relay is not.
  EXPECT_TRUE(RelayMedia::isObjectName(name));
  // Covers the empty name, parent steps, a plain and an encoded slash, a query mark, a space and a
  // letter outside ASCII.
  for (const char* other : {"", "..", "a..b", "../m/x", "a/b", "a?b", "a%2Fb", "a b", "\u00e4"})
    EXPECT_FALSE(RelayMedia::isObjectName(other)) << other;
}

}  // namespace
}  // namespace brevanto
