/*
 * Maps an HTTP request to a handler by method and path. MCP messages go to mcp_, while a call
 * under /tools/ goes straight to runTool_; the two lists and the banner are answered from the
 * registry and the addresses. Whether the caller is remote affects which tools are listed and
 * which MCP address the banner shows.
 */
#include "assistant/server/AgentRoutes.h"

#include <optional>
#include <string_view>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"

namespace brevanto {

// The registry and mcp are kept by reference, so both must outlive this object and the coroutines
// it has started.
AgentRoutes::AgentRoutes(const ToolRegistry& registry, McpMethods& mcp, RunTool runTool, Addresses addresses)
    : registry_(registry), mcp_(mcp), runTool_(std::move(runTool)), addresses_(std::move(addresses)) {}

// Request and caller are taken by value so that the coroutine frame owns them while it is
// suspended. method and path refer into that request, which is why the branches that move it away
// return at once.
QCoro::Task<HTTPResponse> AgentRoutes::route(HTTPRequest request, ToolCallContext caller) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  const bool remote = caller.remote;
  // Methods other than these three fall through to the 404 at the end.
  if (path == "/mcp") {
    if (method == "POST") co_return co_await postMCP(std::move(request), std::move(caller));
    if (method == "GET" || method == "DELETE") co_return HTTPResponse::text("Method Not Allowed", 405);
  }
  if (method == "GET" && path == "/tools")
    co_return HTTPResponse::json({{"tools", mcpTools(registry_, remote, toolsets(request))}});
  if (method == "GET" && path == "/tools/openai") {
    Json list = Json::array();
    for (const AgentTool* tool : visibleTools(registry_, remote, toolsets(request))) list.push_back(openAITool(*tool));
    co_return HTTPResponse::json({{"tools", std::move(list)}});
  }
  // Tested after the GET lists, and for POST only, so POST /tools/openai is a call to a tool named
  // "openai".
  if (method == "POST" && path.starts_with("/tools/"))
    co_return co_await callRest(std::move(request), std::move(caller));
  if (method == "GET" && path == "/") {
    const std::string base = addresses_.base();
    // The local MCP address contains the local passcode, so a remote caller is shown the plain
    // path instead.
    const std::string mcp = remote ? base + "/mcp" : addresses_.localMCP();
    co_return HTTPResponse::text("Brevanto agent server\nMCP: " + mcp + "\nTools: GET " + base +
                                     "/tools \u00B7 OpenAI format: GET /tools/openai \u00B7 call: POST /tools/<name> "
                                     "{arguments}\n",
                                 200);
  }
  co_return HTTPResponse::json({{"error", "not found"}}, 404);
}

// Splits the parameter at commas, trims and lowercases the pieces and drops empty ones: "Edit,
// ,review" gives {"edit", "review"}. "all" anywhere in the list lifts the restriction. A value of
// only commas gives an empty set, which is not the same as no restriction.
std::optional<std::set<std::string>> AgentRoutes::toolsets(const HTTPRequest& request) {
  const auto it = request.query.find("toolsets");
  if (it == request.query.end() || it->second.empty()) return std::nullopt;
  std::set<std::string> names;
  std::size_t start = 0;
  const std::string& text = it->second;
  // After a trailing comma start equals the size; substr still accepts that and gives an empty
  // piece, which is dropped.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string piece =
        asciiLower(trimWhitespace(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (!piece.empty()) names.insert(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (names.contains("all")) return std::nullopt;
  return names;
}

QCoro::Task<HTTPResponse> AgentRoutes::callRest(HTTPRequest request, ToolCallContext caller) {
  std::string name = request.path.substr(std::string_view("/tools/").size());
  // An empty body gives no arguments; any other is one JSON object of them, or the
  // call is refused: run without them, the tool would tell of a field missing that
  // the caller sent.
  Json arguments = Json::object();
  if (!trimWhitespace(request.body).empty()) {
    JsonFailure failure;
    std::optional<Json> parsed = tryParseJson(request.body, &failure);
    if (!parsed || !parsed->is_object()) {
      // Excessive depth has its own sentence; the general one covers both broken JSON and valid
      // JSON that is no object, such as [1]. The reply keeps the ok, text and result keys of an
      // ordinary one.
      const std::string sentence =
          failure.tooDeep ? failure.sentence
                          : "The body must be the tool's arguments as one JSON object, or empty for none; nothing ran.";
      co_return HTTPResponse::json({{"ok", false}, {"text", sentence}, {"result", sentence}}, 400);
    }
    arguments = std::move(*parsed);
  }
  const ToolResult result = co_await runTool_(std::move(name), std::move(arguments), std::move(caller));
  Json reply = {{"ok", result.ok}, {"text", result.text}};
  // "result" is filled in either case, with the text standing in when the tool gave no structured
  // value, so clients can read one key.
  reply["result"] = result.structured ? *result.structured : Json(result.text);
  if (!result.images.empty()) reply["images"] = result.imageList();
  co_return HTTPResponse::json(reply, result.ok ? 200 : 400);
}

QCoro::Task<HTTPResponse> AgentRoutes::postMCP(HTTPRequest request, ToolCallContext caller) {
  McpMethods::Envelope envelope;
  // The newline keeps the two headers apart: without it, "ab" with "c" and "a" with "bc" would
  // make the same sender.
  envelope.sender = request.header("mcp-session-id").value_or("") + '\n' + request.header("user-agent").value_or("");
  envelope.declaredMethod = request.header("mcp-method");
  envelope.toolsets = toolsets(request);
  envelope.caller = std::move(caller);
  McpMethods::Reply reply = co_await mcp_.answer(std::move(request.body), std::move(envelope));
  switch (reply.kind) {
    case McpMethods::Reply::Kind::none:
      co_return HTTPResponse::text("", 202);
    case McpMethods::Reply::Kind::refused:
      co_return HTTPResponse::json(reply.message, 400);
    case McpMethods::Reply::Kind::answer:
      break;
  }
  // Short answers are written right here, where handing them to a worker would gain nothing.
  if (!reply.large) co_return HTTPResponse::json(reply.message);
  // Written out (and let go of) on a worker: the loop serves every other caller
  // and the person's windows meanwhile.
  // Named rather than a temporary inside the co_await, which this compiler
  // destroys twice.
  auto write = [answer = std::move(reply.message)]() mutable {
    // The exchange moves the JSON into a temporary that dies within this call, on the worker. Left
    // in the closure, a large tree could be freed later on another thread.
    return HTTPResponse::json(std::exchange(answer, Json()));
  };
  QFuture<HTTPResponse> written = QtConcurrent::run(std::move(write));
  co_return co_await written;
}

}  // namespace brevanto
