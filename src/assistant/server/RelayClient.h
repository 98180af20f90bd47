#pragma once
// Thread: main. The one outgoing WebSocket from this computer to the person's own
// relay worker, kept open while "Reach from anywhere" is on. Remote callers send
// ordinary HTTP requests to the relay's public address; each comes down as a
// request frame, is handed in-process to the agent server marked as forwarded (so
// it always needs the remote passcode), and its answer goes back up as a response
// frame with the same id. No port is opened here: the connection only goes out.
//
// Failed connections are tried again after 1, 2, 4 … 60 s; the count starts over
// when a message arrives, when the relay is turned on, and when the computer wakes
// (logind's PrepareForSleep(false)), which also rebuilds a connection that looks
// alive but went stale in sleep.
//
// Set-up and removal live here too: set-up checks the person's Cloudflare token,
// deploys the worker, saves its address and key and connects; removal turns the
// relay off, deletes the worker and forgets it. Turning the relay off or removing
// it leaves the remote passcode as it is.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "assistant/server/CloudflareClient.h"
#include "assistant/server/RelayDeployer.h"
#include "platform/wake/SystemWake.h"

class QWebSocket;

namespace brevanto {

class AgentServer;
class SecretStore;
class Settings;

class RelayClient : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kEnabledKey = "relay.enabled";
  static constexpr std::string_view kURLKey = "relay.url";
  static constexpr std::string_view kMediaKey = "relay.media";
  static constexpr qint64 kLargestMessage = 33'554'432;
  static constexpr int kPingIntervalMs = 30'000;
  static constexpr int kLongestRetrySeconds = 60;
  static constexpr std::size_t kRelayKeyLength = 40;
  static constexpr std::string_view kNoToken =
      "Paste a Cloudflare API token first (Workers Scripts: Edit, and Workers R2 Storage: Edit for media links).";

  struct State {
    enum class Kind { waiting, off, connecting, connected };
    Kind kind = Kind::off;
    std::string message;  // with waiting: why the last connection ended
    int seconds = 0;      // with waiting: the delay chosen for the next try
    bool operator==(const State&) const = default;
  };

  // Connects at once when the relay is on, unless `connectNow` is false (a command
  // that only changes what is saved).
  RelayClient(AgentServer& server, Settings& settings, SecretStore& secrets, QObject* parent = nullptr,
              bool connectNow = true);
  ~RelayClient() override;

  const State& state() const { return state_; }
  std::string statusText() const;
  bool isEnabled() const;

  // Stores "relay.enabled"; on connects afresh, off closes and cancels any retry.
  void setEnabled(bool on);
  // A new connection from the saved address and key (or off without them).
  void connectToRelay();
  // Closes and forgets the connection; the state and the retry count stay.
  void disconnectFromRelay();
  // The computer woke from sleep.
  void wake();
  // Listens for logind's sleep signal on `bus` in place of the bus listened to so
  // far (the system bus from the start; tests pass a private one).
  void listenForWake(const QDBusConnection& bus);

  // ---- set-up and removal ------------------------------------------------------------
  using Progress = std::function<void(const std::string&)>;
  // With a typed token (blank: the saved one) deploys the relay and turns it on.
  // Both end early with RequestStopped once `stop` is requested.
  QCoro::Task<void> setUp(std::optional<std::string> token, Progress progress, std::stop_token stop = {});
  QCoro::Task<void> remove(std::stop_token stop = {});
  bool isConfigured() const;
  // The address cloud agents use: the relay's "mcp/" and the remote passcode.
  std::optional<std::string> remoteMCPAddress() const;
  std::optional<QUrl> oauthCallbackURL() const;
  // The remote passcode, made and stored on first use.
  std::string remoteToken();
  void saveURL(const std::optional<QUrl>& url);
  std::optional<QUrl> savedURL() const;

  // Where set-up and removal reach Cloudflare and find the deployed worker (tests
  // point both at 127.0.0.1), and the person's full name for the worker's address.
  QUrl cloudflareBase = CloudflareAPIClient::defaultBaseURL();
  std::function<QUrl(const std::string& subdomain)> workerAddress;
  CloudflareAPIClient::Sleep cloudflarePause;  // default: a timer
  std::function<std::string()> fullName;
  // Milliseconds per second of retry delay (tests shorten it) and the keep-alive interval.
  int retryUnitMs = 1000;
  int pingIntervalMs = kPingIntervalMs;

  // The first word of a full name, else "brevanto".
  static std::string preferredName(std::string_view fullName);
  // The WebSocket address below a relay's address: "connect", ws for http, wss otherwise.
  static std::optional<QUrl> connectAddress(const QUrl& relay);

 signals:
  void changed();

 private:
  void setState(State state);
  void received(QWebSocket* socket, const QString& text);
  void failed(QWebSocket* socket, const std::string& message);
  QCoro::Task<void> handleFrame(QString text, QPointer<QWebSocket> socket);
  CloudflareAPIClient makeApi() const;
  RelayDeployer makeDeployer(CloudflareCredential credential) const;

  AgentServer& server_;
  Settings& settings_;
  SecretStore& secrets_;
  State state_;
  QPointer<QWebSocket> socket_;
  SystemWake wake_;
  QTimer ping_;
  QTimer retry_;
  std::int64_t attempt_ = 0;
};

}  // namespace brevanto
