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
// The server keeps nothing between requests (no sessions, no streams) but the
// tool calls under way, so that an agent's cancel notice, sent as a request of its
// own, reaches the call it names; a client that hangs up stops its call too. Tools
// that can end early do; the rest run to their end. Open connections are not
// closed by stop(); each ends on its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "assistant/AgentTool.h"
#include "assistant/server/HttpMessage.h"

class QTcpServer;

namespace brevanto {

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
  // A tool answer at least this long is written out for MCP on a worker.
  static constexpr std::size_t kLargeReplyBytes = 64'000;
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

  // The protocol versions, newest first; initialize answers only the last three.
  static constexpr std::string_view kNewestVersion = "2026-07-28";
  static const std::vector<std::string>& supportedVersions();
  static const std::vector<std::string>& initializeVersions();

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
  void setRequestDeadline(int milliseconds) { requestDeadlineMs_ = milliseconds; }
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
  // Every request: caller kind, Origin and passcode checks, then the route.
  // `hangUp` is stopped when the client goes away before its answer.
  QCoro::Task<HTTPResponse> handle(HTTPRequest request, std::stop_token hangUp = {});
  // Whether the caller came through a proxy: a forwarding header, or a Host that
  // is not this computer.
  static bool isRemote(const HTTPRequest& request);
  // The one path by which both protocol forms run a tool for an outside agent:
  // through the dispatch as "agent: " + caller, recorded and logged.
  QCoro::Task<ToolResult> runTool(std::string name, Json arguments, bool remote, std::string caller,
                                  std::stop_token stop = {});

  QCoro::Task<HTTPResponse> handleMCP(HTTPRequest request, bool remote, std::string caller,
                                      std::stop_token hangUp = {});
  // MCP tool calls under way.
  std::size_t callsUnderWay() const { return underWay_.size(); }
  static Json rpcResult(const Json& id, Json result);
  static const Json& serverInfo();
  // The "toolsets" query parameter: none for every toolset.
  static std::optional<std::set<std::string>> toolsets(const HTTPRequest& request);
  std::vector<const AgentTool*> visibleTools(bool remote, const std::optional<std::set<std::string>>& toolsets) const;
  Json mcpTools(bool remote, const std::optional<std::set<std::string>>& toolsets) const;
  static Json openAITool(const AgentTool& tool);

  // Whether two texts are equal, in a time that does not depend on where they differ.
  static bool sameSecret(std::string_view a, std::string_view b);

 signals:
  // isEnabled, isRunning, error or activity changed.
  void changed();

 private:
  QCoro::Task<HTTPResponse> route(HTTPRequest request, bool remote, std::string caller, std::stop_token hangUp);
  QCoro::Task<HTTPResponse> callRest(HTTPRequest request, bool remote, std::string caller, std::stop_token hangUp);
  void record(Activity entry);

  ToolRegistry& registry_;
  Settings& settings_;
  SecretStore& secrets_;
  bool enabled_ = true;
  bool running_ = false;
  std::optional<std::string> error_;
  std::vector<Activity> activity_;
  QTcpServer* listener_ = nullptr;
  int retries_ = 0;
  QTimer restart_;
  std::optional<std::uint16_t> portOverride_;
  std::optional<std::string> localToken_;
  bool tokenKeptInMemory_ = false;
  int requestDeadlineMs_ = http_limits::deadlineMs;
  // By who sent them (caller kind, session, client) and their JSON-RPC id; one
  // client may reuse an id while an older call of it still runs.
  std::multimap<std::string, std::shared_ptr<std::stop_source>> underWay_;
};

}  // namespace brevanto
