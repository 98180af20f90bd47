#pragma once
// Thread: main. The local server through which outside agents use the program's
// tools: MCP over JSON-RPC at /mcp and a REST form at /tools, on 127.0.0.1 only.
// The application model makes one at launch with the tool registry and starts it;
// `brevanto serve` runs one without windows. Every tool call goes through the
// registry's one dispatch as an outside agent's, so the person's approval, the
// spend guard and the decision log apply to it as to any other caller.
//
// Two passcodes guard it. The local one (48 hexadecimal digits from the kernel's
// random source) is given to agents on this computer in the MCP address's path or as
// a bearer header. It is kept in the keyring, or, while no keyring can hold it, in a
// file of the runtime folder that only the person may read (PasscodeFile.h), gone at
// log-out, so that every process of the person serves and prints the same one. Callers that come
// through a proxy (a forwarding header, or a Host that is not this computer) need
// the remote one, which the relay's set-up stores; neither works in place of the
// other. Local requests that carry an Origin are refused, so a web page cannot drive
// the tools.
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
#include <filesystem>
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
  // What a later launch asks the running program for (SingleInstance::ask): its
  // addresses, as Addresses::toJson gives them.
  static constexpr std::string_view kAddressesQuestion = "agents";

  // One tool call made by an outside agent.
  struct Activity {
    std::string id;                              // a new random UUID
    std::chrono::system_clock::time_point date;  // when the call finished
    std::string tool;                            // as the caller sent it
    bool ok = false;
    std::string client;  // the caller's name, without the "agent: " prefix
  };

  // What agents are told of the server (`brevanto agents`).
  struct Addresses {
    std::string mcp;  // with the passcode
    std::string base;
    std::optional<std::string> notice;  // passcodeNotice()
    bool enabled = true;
    bool running = false;
    std::optional<std::string> error;

    Json toJson() const;
    // None for anything that is not such an object.
    static std::optional<Addresses> fromJson(const Json& value);
    bool operator==(const Addresses&) const = default;
  };

  // `passcodeFile`: where the passcode is kept while no keyring can hold it
  // (agentPasscodeFile() of app/Folders.h); empty: it is then kept for this run only.
  AgentServer(ToolRegistry& registry, Settings& settings, SecretStore& secrets, std::filesystem::path passcodeFile = {},
              QObject* parent = nullptr);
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
  // The port a stored "agentServer.port" stands for: itself from 1024 to 65535, else
  // 7879 (an absent key reads as 0).
  static std::uint16_t usablePort(std::int64_t stored);
  // How long a connection may take to send its request (tests shorten it).
  void setRequestDeadline(int milliseconds);
  // A port for this process only, in place of the setting (brevanto serve --port).
  void setPortOverride(std::optional<std::uint16_t> port) { portOverride_ = port; }

  // The local passcode: the stored one, else a new one (stored). The keyring's; else,
  // when there is no keyring or it cannot be read, the passcode file's; a passcode
  // the file kept moves into the keyring once the keyring can hold it.
  const std::string& localToken();
  // A new local passcode, stored; callers need it from now on.
  std::string newLocalToken();
  // A new passcode of either kind, not stored: kPasscodeBytes from the kernel's
  // random source, each as two lowercase hexadecimal digits.
  static std::string makePasscode();
  std::string localBaseAddress() const;
  // The address local agents are given: the base, "/mcp/" and the passcode.
  std::string localMCPAddress();
  // Set when the passcode is not in the keyring (kept in the passcode file, or for
  // this run only): to be shown wherever the address is.
  std::optional<std::string> passcodeNotice();
  // Where the passcode is kept while no keyring can hold it; empty: nowhere.
  const std::filesystem::path& passcodeFile() const { return passcodeFile_; }
  // The addresses, the passcode's notice and the state, as `brevanto agents` prints them.
  Addresses addresses();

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
  enum class PasscodeKept { keyring, file, memory };

  void record(Activity entry);
  // Keeps the passcode in the keyring (when `inKeyring`), else in the passcode file,
  // else for this run; the passcode file's own, when it kept one first, wins unless
  // `replace`.
  void keepLocalToken(std::string token, bool inKeyring, bool replace);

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
  std::filesystem::path passcodeFile_;
  std::optional<std::string> localToken_;
  PasscodeKept passcodeKept_ = PasscodeKept::keyring;
  RequestGuard guard_;
  McpMethods mcp_;
  AgentRoutes routes_;
  // Last, so that it goes first: no request reaches the rest once it is gone.
  std::unique_ptr<HTTPTransport> transport_;
};

}  // namespace brevanto
