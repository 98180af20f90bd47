/*
 * Selects the registry tools an outside agent may see and puts them into the forms it is given.
 * The instructions and the MCP list both draw on visibleTools, so the same remote flag and
 * toolsets yield the same tools in each. No state is kept between calls.
 */
#include "assistant/server/ToolAccess.h"

#include <algorithm>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"

namespace brevanto {

std::string_view agentName(const ToolCallContext& caller) {
  // A view into the caller's own text, which must outlive it; a name without the prefix comes back
  // whole.
  std::string_view name = caller.caller;
  if (name.starts_with(ToolCaller::agentPrefix)) name.remove_prefix(ToolCaller::agentPrefix.size());
  return name;
}

std::vector<const AgentTool*> visibleTools(const ToolRegistry& registry, bool remote,
                                           const std::optional<std::set<std::string>>& toolsets) {
  std::vector<const AgentTool*> out;
  for (const auto& tool : registry.tools()) {
    if (remote && !tool.remote) continue;
    if (toolsets && !toolsets->contains(tool.toolset)) continue;
    // Pointers into the registry's list, good only while that list stays unchanged.
    out.push_back(&tool);
  }
  return out;
}

std::string agentInstructions(const ToolRegistry& registry, bool remote,
                              const std::optional<std::set<std::string>>& toolsets) {
  std::vector<std::string> leftOut;  // in the toolsets' order
  if (toolsets) {
    // The toolset filter is lifted but the remote one stays, so a remote caller is not told of a
    // toolset whose tools are all closed to it.
    const auto every = visibleTools(registry, remote, std::nullopt);
    for (const std::string_view toolset : ToolRegistry::kToolsets) {
      if (toolsets->contains(std::string(toolset))) continue;
      if (std::ranges::any_of(every, [&](const AgentTool* tool) { return tool->toolset == toolset; }))
        leftOut.emplace_back(toolset);
    }
  }
  return registry.instructions(visibleTools(registry, remote, toolsets), leftOut);
}

Json mcpTools(const ToolRegistry& registry, bool remote, const std::optional<std::set<std::string>>& toolsets) {
  // Made an array at once, so that no visible tools gives an empty list rather than null.
  Json list = Json::array();
  for (const AgentTool* tool : visibleTools(registry, remote, toolsets))
    list.push_back({{"name", tool->name},
                    {"title", tool->title},
                    {"description", tool->description},
                    {"inputSchema", tool->inputSchema()},
                    {"annotations", ToolRegistry::annotations(*tool)},
                    // What the tool declares beyond the MCP hints: what it costs, what it needs
                    // the person's yes for.
                    {"_meta", {{"brevanto/attributes", ToolRegistry::attributes(*tool)}}}});
  return list;
}

Json openAITool(const AgentTool& tool) {
  return {{"type", "function"},
          {"function", {{"name", tool.name}, {"description", tool.description}, {"parameters", tool.inputSchema()}}}};
}

}  // namespace brevanto
