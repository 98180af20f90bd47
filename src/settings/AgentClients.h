#pragma once
// Thread: any (pure functions of their inputs). The outside agent applications the
// Agents tab can set up, in the order its picker offers them, with the
// ready-to-paste text that plugs each into this computer's agent server.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

enum class AgentClient {
  claudeCode,
  codex,
  hermes,
  tessaranApp,
  pi,
  grok,
  cursor,
  vscode,
  gemini,
  opencode,
  zed,
  windsurf,
  cline,
  claudeDesktop,
  openAIAgents,
  cloud,
  http,
};

inline constexpr std::array<AgentClient, 17> kAgentClients{
    AgentClient::claudeCode, AgentClient::codex,         AgentClient::hermes,       AgentClient::tessaranApp,
    AgentClient::pi,         AgentClient::grok,          AgentClient::cursor,       AgentClient::vscode,
    AgentClient::gemini,     AgentClient::opencode,      AgentClient::zed,          AgentClient::windsurf,
    AgentClient::cline,      AgentClient::claudeDesktop, AgentClient::openAIAgents, AgentClient::cloud,
    AgentClient::http,
};

// The stored value: the case's own name ("claudeCode" ...).
std::string_view agentClientValue(AgentClient client);
// The client a stored value names; none for anything else (a title included).
std::optional<AgentClient> agentClientFrom(std::string_view value);
// The name the picker shows.
std::string_view agentClientTitle(AgentClient client);
// The one-line instruction under the set-up text.
std::string_view agentClientNote(AgentClient client);

// What the set-up texts are filled with.
struct AgentSetupInputs {
  std::string localBaseAddress;             // "http://127.0.0.1:" + port
  std::string localMCPAddress;              // the base, "/mcp/" and the local passcode
  std::string localToken;                   // the local passcode
  std::optional<std::string> remoteToken;   // none while remote access is off
  std::optional<std::string> relayAddress;  // the relay's MCP address, once it is set up
};

// The text that plugs the client into the agent server.
std::string agentSetupText(AgentClient client, const AgentSetupInputs& inputs);

}  // namespace brevanto
