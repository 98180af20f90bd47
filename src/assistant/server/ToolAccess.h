#pragma once
// Thread: main. What the MCP methods and the REST routes are given to reach the
// tools for an admitted caller: the one way to run a tool, which tools the caller
// is shown, and the forms in which they are listed. A remote caller is shown only
// the tools open to remote callers; a set of toolsets narrows the list further.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"

namespace brevanto {

class ToolRegistry;

// Runs a tool for an outside agent: the caller says who (its stop rides with it).
using RunTool = std::function<QCoro::Task<ToolResult>(std::string name, Json arguments, ToolCallContext caller)>;

// The name an outside agent gave for itself: its caller without "agent: ".
std::string_view agentName(const ToolCallContext& caller);

// The registry's tools the caller is shown, in the registry's order; none for
// `toolsets` means every toolset.
std::vector<const AgentTool*> visibleTools(const ToolRegistry& registry, bool remote,
                                           const std::optional<std::set<std::string>>& toolsets);
// What the caller is told about driving the program: only what speaks of the tools
// it is shown, and, when its toolsets leave some out, which toolsets hold more.
std::string agentInstructions(const ToolRegistry& registry, bool remote,
                              const std::optional<std::set<std::string>>& toolsets);
// Those tools as MCP lists them: name, title, description, input schema, annotations.
Json mcpTools(const ToolRegistry& registry, bool remote, const std::optional<std::set<std::string>>& toolsets);
// One tool as a function of OpenAI's tool format.
Json openAITool(const AgentTool& tool);

}  // namespace brevanto
