#include "assistant/server/RelayClient.h"

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>

#include <QAbstractSocket>
#include <QDBusConnection>
#include <QDBusError>
#include <QNetworkRequest>
#include <QWebSocket>

#include "assistant/AgentTool.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/HttpMessage.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

std::string trimmed(std::string_view text) { return std::string(trimWhitespace(text)); }

std::string systemFullName() {
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_gecos) return {};
  std::string gecos = entry->pw_gecos;
  return gecos.substr(0, gecos.find(','));
}

// Appends a path below an address, with a "/" between them when it has none.
QUrl below(QUrl url, const QString& path) {
  QString base = url.path();
  if (!base.endsWith('/')) base += '/';
  url.setPath(base + path);
  return url;
}

std::string failureMessage(QAbstractSocket::SocketError error, const QString& text) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      // Qt reports a refused upgrade (the relay did not take the key) under the
      // same code as a refused connection, telling them apart only in its text.
      if (text.contains(QStringLiteral("handshake"), Qt::CaseInsensitive))
        return "The relay refused this computer's key";
      return "Can't reach the relay";
    case QAbstractSocket::HostNotFoundError:
      return "Can't reach the relay";
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
      return "No internet connection";
    case QAbstractSocket::SslHandshakeFailedError:
      return "Can't reach the relay";
    default:
      return "Disconnected";
  }
}

}  // namespace

RelayClient::RelayClient(AgentServer& server, Settings& settings, SecretStore& secrets, QObject* parent,
                         bool connectNow)
    : QObject(parent), fullName(systemFullName), server_(server), settings_(settings), secrets_(secrets) {
  ping_.setTimerType(Qt::CoarseTimer);
  connect(&ping_, &QTimer::timeout, this, [this] {
    if (socket_) socket_->sendTextMessage(QStringLiteral("ping"));
  });
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, [this] { connectToRelay(); });
  connect(&wake_, &SystemWake::woke, this, &RelayClient::wake);
  if (connectNow && isEnabled()) {
    attempt_ = 0;
    connectToRelay();
  }
}

RelayClient::~RelayClient() { disconnectFromRelay(); }

bool RelayClient::isEnabled() const { return settings_.boolean(kEnabledKey, false); }

void RelayClient::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit changed();
}

std::string RelayClient::statusText() const {
  switch (state_.kind) {
    case State::Kind::off:
      return "Off";
    case State::Kind::connecting:
      return "Connecting\u2026";
    case State::Kind::connected:
      return "Connected";
    case State::Kind::waiting:
      return state_.message + ". Retrying in " + std::to_string(state_.seconds) + " s";
  }
  return {};
}

void RelayClient::setEnabled(bool on) {
  settings_.set(kEnabledKey, on);
  if (on) {
    attempt_ = 0;
    connectToRelay();
    return;
  }
  retry_.stop();
  disconnectFromRelay();
  setState({});
}

std::optional<QUrl> RelayClient::connectAddress(const QUrl& relay) {
  QUrl url = below(relay, QStringLiteral("connect"));
  url.setScheme(relay.scheme() == QStringLiteral("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

void RelayClient::connectToRelay() {
  retry_.stop();
  disconnectFromRelay();
  const auto relay = savedURL();
  const std::string key = secrets_.string(secret_keys::relayKey).value_or("");
  const auto address = relay ? connectAddress(*relay) : std::nullopt;
  if (!isEnabled() || !address || key.empty()) {
    setState({});
    return;
  }
  QNetworkRequest request(*address);
  request.setTransferTimeout(60'000);
  request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + key));
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kLargestMessage));
  socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kLargestMessage));
  socket_ = socket;
  // Answers are small and many at once: without this the kernel holds each one back
  // until the previous is acknowledged.
  connect(socket, &QWebSocket::connected, socket, [socket] {
    for (QAbstractSocket* transport : socket->findChildren<QAbstractSocket*>())
      transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  });
  connect(socket, &QWebSocket::textMessageReceived, this,
          [this, socket](const QString& text) { received(socket, text); });
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [this, socket](const QByteArray&) { received(socket, {}); });
  // The first error names the failure; the ones that follow it (the socket closing
  // under a refused upgrade) would hide it.
  auto firstError = std::make_shared<std::optional<std::string>>();
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [socket, firstError](QAbstractSocket::SocketError error) {
            if (!*firstError) *firstError = failureMessage(error, socket->errorString());
          });
  connect(socket, &QWebSocket::disconnected, this,
          [this, socket, firstError] { failed(socket, firstError->value_or("Disconnected")); });
  setState({State::Kind::connecting, {}, 0});
  socket->open(request);
  ping_.start(pingIntervalMs);
}

void RelayClient::disconnectFromRelay() {
  ping_.stop();
  if (QWebSocket* socket = socket_) {
    socket_ = nullptr;
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();
  }
}

void RelayClient::received(QWebSocket* socket, const QString& text) {
  if (socket != socket_) return;
  if (state_.kind != State::Kind::connected) {
    setState({State::Kind::connected, {}, 0});
    attempt_ = 0;
  }
  if (text.isEmpty() || text == QStringLiteral("pong")) return;
  handleFrame(text, QPointer<QWebSocket>(socket));
}

void RelayClient::failed(QWebSocket* socket, const std::string& message) {
  if (socket != socket_) return;
  disconnectFromRelay();
  if (!isEnabled()) {
    setState({});
    return;
  }
  const int delay =
      attempt_ > 6 ? kLongestRetrySeconds : std::min<int>(kLongestRetrySeconds, 1 << static_cast<int>(attempt_));
  ++attempt_;
  setState({State::Kind::waiting, message, delay});
  retry_.start(delay * retryUnitMs);
}

void RelayClient::wake() {
  if (!isEnabled()) return;
  attempt_ = 0;
  connectToRelay();
}

void RelayClient::listenForWake(const QDBusConnection& bus) { wake_.listen(bus); }

QCoro::Task<void> RelayClient::handleFrame(QString text, QPointer<QWebSocket> socket) {
  const QByteArray utf8 = text.toUtf8();
  const Json frame = tryParseJson(std::string_view(utf8.constData(), std::size_t(utf8.size()))).value_or(Json());
  if (!frame.is_object()) co_return;
  const auto string = [&frame](const char* key) -> const Json* {
    const auto found = frame.find(key);
    return found != frame.end() && found->is_string() ? &*found : nullptr;
  };
  const Json* id = string("id");
  const Json* method = string("method");
  const Json* path = string("path");
  const auto headers = frame.find("headers");
  if (!id || !method || !path || headers == frame.end() || !headers->is_object()) co_return;
  for (const auto& [name, value] : headers->items())
    if (!value.is_string()) co_return;
  const auto body = frame.find("body");
  if (body != frame.end() && !body->is_null() && !body->is_string()) co_return;

  HTTPRequest request;
  request.method = method->get<std::string>();
  // The query goes apart from the path as the listener's parser does it, so
  // "/mcp/<passcode>?toolsets=core" reaches the same route through the relay.
  const std::string target = path->get<std::string>();
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = HTTPRequestParser::parseQuery(target.substr(question + 1));
  for (const auto& [name, value] : headers->items()) {
    const std::string lower = QString::fromStdString(name).toLower().toStdString();
    request.headers.emplace(lower, trimmed(value.get<std::string>()));
  }
  if (!request.headers.contains("cf-connecting-ip")) request.headers["x-forwarded-for"] = "relay";
  if (body != frame.end() && body->is_string()) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(body->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) request.body = decoded.decoded.toStdString();
  }

  const HTTPResponse response = co_await server_.handle(std::move(request));
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
    qCCritical(Log::mcp, "Relay reply failed: %s", "the connection it came on is closed");
    co_return;
  }
  // Written by hand: the body is Base64, which needs no escaping, and escaping the
  // short members to ASCII lets the whole frame go over as Latin-1 without a
  // UTF-8 round trip.
  const auto ascii = [](const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); };
  const QByteArray encodedBody =
      QByteArray::fromRawData(response.body.data(), static_cast<qsizetype>(response.body.size())).toBase64();
  QByteArray frameOut;
  frameOut.reserve(encodedBody.size() + 128);
  frameOut += "{\"id\":";
  frameOut += ascii(*id);
  frameOut += ",\"status\":";
  frameOut += QByteArray::number(response.status);
  frameOut += ",\"contentType\":";
  frameOut += ascii(Json(response.contentType));
  frameOut += ",\"body\":\"";
  frameOut += encodedBody;
  frameOut += "\"}";
  socket->sendTextMessage(QString::fromLatin1(frameOut));
}

// ---- set-up and removal ----------------------------------------------------------------

std::string RelayClient::preferredName(std::string_view full) {
  std::size_t start = full.find_first_not_of(' ');
  if (start == std::string_view::npos) return "brevanto";
  const auto end = full.find(' ', start);
  return std::string(full.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::optional<QUrl> RelayClient::savedURL() const {
  const std::string text = settings_.text(kURLKey, {});
  if (text.empty()) return std::nullopt;
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  return url;
}

void RelayClient::saveURL(const std::optional<QUrl>& url) {
  if (url)
    settings_.set(kURLKey, url->toString(QUrl::FullyEncoded));
  else
    settings_.remove(kURLKey);
}

bool RelayClient::isConfigured() const {
  return savedURL() && !secrets_.string(secret_keys::relayKey).value_or("").empty();
}

std::optional<std::string> RelayClient::remoteMCPAddress() const {
  const auto url = savedURL();
  const std::string passcode = secrets_.string(secret_keys::agentServerRemoteToken).value_or("");
  if (!url || passcode.empty()) return std::nullopt;
  return below(*url, QString::fromStdString("mcp/" + passcode)).toString(QUrl::FullyEncoded).toStdString();
}

std::optional<QUrl> RelayClient::oauthCallbackURL() const {
  if (!isConfigured()) return std::nullopt;
  return below(*savedURL(), QStringLiteral("oauth/callback"));
}

std::string RelayClient::remoteToken() {
  if (auto stored = secrets_.string(secret_keys::agentServerRemoteToken); stored && !stored->empty()) return *stored;
  std::string made = AgentServer::makePasscode();
  secrets_.set(made, secret_keys::agentServerRemoteToken);
  return made;
}

CloudflareAPIClient RelayClient::makeApi() const {
  CloudflareAPIClient api(std::make_shared<NetworkCloudflareTransport>(), {5, 1.0}, cloudflareBase);
  if (cloudflarePause) api.sleep = cloudflarePause;
  return api;
}

RelayDeployer RelayClient::makeDeployer(CloudflareCredential credential) const {
  RelayDeployer deployer(std::move(credential), makeApi());
  if (workerAddress) deployer.workerAddress = workerAddress;
  if (cloudflarePause) deployer.healthPause = cloudflarePause;
  return deployer;
}

QCoro::Task<void> RelayClient::setUp(std::optional<std::string> typed, Progress progress, std::stop_token stop) {
  const std::string token = trimmed(typed.value_or(""));
  std::optional<CloudflareCredential> credential;
  if (!token.empty()) {
    progress("Checking your Cloudflare token\u2026");
    // Arguments are named before each co_await: GCC 12 may free a temporary of an
    // awaited call twice.
    CloudflareAPIClient api = makeApi();
    const std::string account = co_await RelayDeployer::accountID(token, std::move(api), stop);
    secrets_.set(token, secret_keys::cloudflareApiToken);
    secrets_.set(account, secret_keys::cloudflareApiTokenAccountId);
    credential = CloudflareCredential{account, token};
  } else {
    credential = CloudflareCredential::saved(secrets_);
    if (!credential) throw ToolError(std::string(kNoToken));
  }
  remoteToken();
  std::string relayKey = secrets_.string(secret_keys::relayKey).value_or("");
  if (relayKey.empty()) relayKey = RelayDeployer::randomKey(kRelayKeyLength);
  RelayDeployer deployer = makeDeployer(*credential);
  std::string name = preferredName(fullName ? fullName() : std::string());
  const auto deployed = co_await deployer.deploy(relayKey, std::move(name), progress, stop);
  secrets_.set(deployed.relayKey, secret_keys::relayKey);
  settings_.set(kMediaKey, deployed.hasMedia);
  saveURL(deployed.url);
  setEnabled(true);
}

QCoro::Task<void> RelayClient::remove(std::stop_token stop) {
  setEnabled(false);
  if (const auto credential = CloudflareCredential::saved(secrets_)) {
    RelayDeployer deployer = makeDeployer(*credential);
    co_await deployer.remove(stop);
  }
  secrets_.set(std::nullopt, secret_keys::relayKey);
  settings_.remove(kMediaKey);
  saveURL(std::nullopt);
}

}  // namespace brevanto
