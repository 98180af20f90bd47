#pragma once
// Thread: main. The agent server's routes, for a caller the guard has admitted (its
// stop is the client's hang-up):
//   POST /mcp             MCP over JSON-RPC (GET and DELETE there are 405)
//   GET  /tools           the caller's tools as MCP lists them
//   GET  /tools/openai    the same in OpenAI's function format
//   POST /tools/<name>    a call with the body's object as the arguments
//   GET  /                a banner with the addresses
// and 404 for everything else. A "toolsets" query parameter narrows the lists.
// Here MCP's answers become HTTP: a refused message is a 400, a notification a 202
// without a body, and a tool's long answer is written out on a worker.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "assistant/server/HttpMessage.h"
#include "assistant/server/McpMethods.h"
#include "assistant/server/ToolAccess.h"

namespace brevanto {

class ToolRegistry;

class AgentRoutes {
 public:
  // The addresses the banner gives: the base, and MCP's with the local passcode.
  struct Addresses {
    std::function<std::string()> base;
    std::function<std::string()> localMCP;
  };

  AgentRoutes(const ToolRegistry& registry, McpMethods& mcp, RunTool runTool, Addresses addresses);

  QCoro::Task<HTTPResponse> route(HTTPRequest request, ToolCallContext caller);

  // The "toolsets" query parameter: none for every toolset.
  static std::optional<std::set<std::string>> toolsets(const HTTPRequest& request);

 private:
  QCoro::Task<HTTPResponse> postMCP(HTTPRequest request, ToolCallContext caller);
  QCoro::Task<HTTPResponse> callRest(HTTPRequest request, ToolCallContext caller);

  const ToolRegistry& registry_;
  McpMethods& mcp_;
  RunTool runTool_;
  Addresses addresses_;
};

}  // namespace brevanto
