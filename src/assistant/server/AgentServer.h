#pragma once
// Thread: main. The local server through which outside agents use the program's
// tools: MCP over JSON-RPC at /mcp and a REST form at /tools, on 127.0.0.1 only.
// The application model makes one at launch with the tool registry and starts it;
// `brevanto serve` runs one without windows. Every tool call goes through the
// registry's one dispatch as an outside agent's, so the person's approval, the
// spend guard and the decision log apply to it as to any other caller.
//
// Two passcodes guard it. The local one (48 hexadecimal digits from the kernel's
// random source, kept in the secret store) is given to agents on this computer in
// the MCP address's path or as a bearer header. Callers that come through a proxy
// (a forwarding header, or a Host that is not this computer) need the remote one,
// which the relay's set-up stores; neither works in place of the other. Local
// requests that carry an Origin are refused, so a web page cannot drive the tools.
//
// It is the piece that wires the layers, each of its own: the HTTP transport
// (HttpTransport.h) hands every request to handle(), which has the guard
// (RequestGuard.h) admit its caller and the routes (AgentRoutes.h) answer it, /mcp
// through the MCP methods (McpMethods.h). It keeps what outlives a request: the
// setting, the listening and its restarts, the passcodes, and the record of calls.
//
// The server keeps nothing between requests (no sessions, no streams) but the
// tool calls under way, so that an agent's cancel notice, sent as a request of its
// own, reaches the call it names; a client that hangs up stops its call too. Tools
// that can end early do; the rest run to their end. Open connections are not
// closed by stop(); each ends on its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include "assistant/AgentTool.h"
#include "assistant/server/AgentRoutes.h"
#include "assistant/server/HttpMessage.h"
#include "assistant/server/McpMethods.h"
#include "assistant/server/RequestGuard.h"

namespace brevanto {

class HTTPTransport;
class SecretStore;
class Settings;
class ToolRegistry;

class AgentServer : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kEnabledKey = "agentServer.enabled";
  static constexpr std::string_view kPortKey = "agentServer.port";
  static constexpr std::uint16_t kDefaultPort = 7879;
  static constexpr std::size_t kActivityLimit = 50;
  // Automatic restarts after a port failure, once a second, before the count
  // starts again (so a port that stays taken is tried for as long as it is on).
  static constexpr int kRestartLimit = 20;
  static constexpr int kRestartDelayMs = 1000;
  static constexpr std::size_t kPasscodeBytes = 24;

  // One tool call made by an outside agent.
  struct Activity {
    std::string id;                              // a new random UUID
    std::chrono::system_clock::time_point date;  // when the call finished
    std::string tool;                            // as the caller sent it
    bool ok = false;
    std::string client;  // the caller's name, without the "agent: " prefix
  };

  AgentServer(ToolRegistry& registry, Settings& settings, SecretStore& secrets, QObject* parent = nullptr);
  ~AgentServer() override;

  ToolRegistry& registry() const { return registry_; }
  bool isEnabled() const { return enabled_; }
  // Stores the setting, then stops and starts again (so assigning true restarts).
  void setEnabled(bool enabled);
  // On for this process whatever the setting says, which stays as it is.
  void enableForThisRun() { enabled_ = true; }
  bool isRunning() const { return running_; }
  // The last start or port failure, for the person.
  const std::optional<std::string>& error() const { return error_; }
  // Outside calls, newest first.
  const std::vector<Activity>& activity() const { return activity_; }

  // Listens when enabled and not listening yet.
  void start();
  void stop();

  // "agentServer.port" when it lies in 1024...65535, else 7879; read each time.
  std::uint16_t port() const;
  // How long a connection may take to send its request (tests shorten it).
  void setRequestDeadline(int milliseconds);
  // A port for this process only, in place of the setting (brevanto serve --port).
  void setPortOverride(std::optional<std::uint16_t> port) { portOverride_ = port; }

  // The local passcode: the stored one, else a new one (stored).
  const std::string& localToken();
  // A new local passcode, stored; callers need it from now on.
  std::string newLocalToken();
  std::string localBaseAddress() const;
  // The address local agents are given: the base, "/mcp/" and the passcode.
  std::string localMCPAddress();
  // Set when the passcode will not outlive this run (no keyring, or one that could
  // not be read): to be shown wherever the address is.
  std::optional<std::string> passcodeNotice();

  // ---- requests ----------------------------------------------------------------
  // Every request, from either transport: the guard, then the route.
  // `hangUp` is stopped when the client goes away before its answer.
  QCoro::Task<HTTPResponse> handle(HTTPRequest request, std::stop_token hangUp = {});
  // The one path by which both protocol forms run a tool for an outside agent:
  // through the dispatch as the caller the guard admitted, recorded and logged.
  QCoro::Task<ToolResult> runTool(std::string name, Json arguments, ToolCallContext caller);
  // MCP tool calls under way.
  std::size_t callsUnderWay() const { return mcp_.callsUnderWay(); }

 signals:
  // isEnabled, isRunning, error or activity changed.
  void changed();

 private:
  void record(Activity entry);

  ToolRegistry& registry_;
  Settings& settings_;
  SecretStore& secrets_;
  bool enabled_ = true;
  bool running_ = false;
  std::optional<std::string> error_;
  std::vector<Activity> activity_;
  int retries_ = 0;
  QTimer restart_;
  std::optional<std::uint16_t> portOverride_;
  std::optional<std::string> localToken_;
  bool tokenKeptInMemory_ = false;
  RequestGuard guard_;
  McpMethods mcp_;
  AgentRoutes routes_;
  // Last, so that it goes first: no request reaches the rest once it is gone.
  std::unique_ptr<HTTPTransport> transport_;
};

}  // namespace brevanto
