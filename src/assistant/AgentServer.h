#pragma once
// Thread: main. The local agent server that lets outside agents use the tools, and
// the relay that reaches it from elsewhere: made at start-up given the tool
// registry (the relay given the server). The server is on unless its setting
// "agentServer.enabled" says otherwise. Its listener comes with the agent server
// itself; until then start() leaves it stopped.

#include <string_view>

namespace brevanto {

class ToolRegistry;

class AgentServer {
 public:
  static constexpr std::string_view kEnabledKey = "agentServer.enabled";

  AgentServer(ToolRegistry& tools, bool enabled);

  bool isEnabled() const { return enabled_; }
  bool isListening() const { return false; }
  // Starts the listener when the server is enabled and not yet listening.
  void start();

 private:
  bool enabled_;
};

class RelayClient {
 public:
  explicit RelayClient(AgentServer& server);
};

}  // namespace brevanto
