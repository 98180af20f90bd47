/*
 * Answers the MCP methods an agent sends as JSON-RPC text. answer() reads the message, deals with
 * notifications, checks the declared method and protocol version, and then picks the method;
 * tools/call goes on to callTool(). Calls under way share underWay_: callTool() enters a stop
 * source there before it awaits the tool, and a later cancel notification, arriving through its
 * own answer(), finds it by the same key.
 */
#include "assistant/server/McpMethods.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>

#include "assistant/ToolRegistry.h"
#include "assistant/server/JsonRpc.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

const Json& capabilities() {
  static const Json value = {{"tools", {{"listChanged", false}}}};
  return value;
}

// One hour, sent with both server/discover and tools/list.
constexpr int kListTtlMs = 3'600'000;

// Who a call belongs to, as its cancel notice names it.
std::string callKey(bool remote, const std::string& sender, const Json& id) {
  // The id is added as JSON, so the number 7 and the string "7" give different keys: a local
  // sender "a" with id 7 gives "local\na\n7". Registering and cancelling must both build the key
  // here.
  std::string key = remote ? "remote\n" : "local\n";
  key += sender;
  key += '\n';
  key += id.dump();
  return key;
}

McpMethods::Reply answered(Json message) { return {McpMethods::Reply::Kind::answer, std::move(message)}; }

}  // namespace

const std::vector<std::string>& McpMethods::supportedVersions() {
  static const std::vector<std::string> versions{std::string(kNewestVersion), "2025-11-25", "2025-06-18", "2025-03-26"};
  return versions;
}

// Lacks kNewestVersion, which initialize therefore never agrees to. The order matters: the first
// entry is the answer to a client that asks for a version not listed.
const std::vector<std::string>& McpMethods::initializeVersions() {
  static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26"};
  return versions;
}

McpMethods::McpMethods(const ToolRegistry& registry, RunTool runTool)
    : registry_(registry), runTool_(std::move(runTool)) {}

McpMethods::~McpMethods() = default;

const Json& McpMethods::serverInfo() {
  // Built once, on the first call, so the application version must be set before then; a later
  // change doesn't show.
  static const Json info = [] {
    std::string version = QCoreApplication::applicationVersion().toStdString();
    if (version.empty()) version = "1.0";
    return Json{{"name", "brevanto"}, {"title", "Brevanto"}, {"version", version}};
  }();
  return info;
}

Json McpMethods::rpcResult(const Json& id, Json result) {
  // The fields below need an object to go into. A "_meta" the result already had is replaced.
  if (!result.is_object()) result = Json::object();
  result["resultType"] = "complete";
  result["_meta"] = {{"io.modelcontextprotocol/serverInfo", serverInfo()}};
  return json_rpc::response(id, std::move(result));
}

QCoro::Task<McpMethods::Reply> McpMethods::answer(std::string text, Envelope envelope) {
  Json unreadable;
  std::optional<json_rpc::Message> message = json_rpc::read(text, &unreadable);
  if (!message) co_return Reply{Reply::Kind::refused, std::move(unreadable)};
  // References into message, which the coroutine's frame keeps until the answer is returned.
  const std::string& method = message->method;
  const Json& params = message->params;
  // A message without an id ends here whatever its method, before the header and version checks
  // below.
  if (!message->id) {
    // The call's own answer still goes back to its sender; the client has
    // stopped waiting for it.
    if (const auto named = params.find("requestId");
        method == "notifications/cancelled" && named != params.end() && json_rpc::isRequestId(*named)) {
      // The key takes the sender from the envelope, not from the message, so a notice reaches only
      // calls registered for that same sender. Calls that share an id are all stopped.
      const auto [first, last] = underWay_->equal_range(callKey(envelope.caller.remote, envelope.sender, *named));
      for (auto it = first; it != last; ++it) it->second->request_stop();
      if (first != last) qCInfo(Log::ai, "Agent call %s cancelled by its client", printable(named->dump()).c_str());
    }
    co_return Reply{};
  }

  const Json id = *message->id;
  const Json meta = params.contains("_meta") && params.at("_meta").is_object() ? params.at("_meta") : Json::object();

  if (envelope.declaredMethod && *envelope.declaredMethod != method)
    co_return Reply{Reply::Kind::refused,
                    json_rpc::error(id, kMethodMismatch, "Mcp-Method header doesn't match the request body")};

  // Stays empty when the field is missing or no string, and the call then goes on without a
  // version check.
  std::optional<std::string> metaVersion;
  if (const auto it = meta.find("io.modelcontextprotocol/protocolVersion"); it != meta.end() && it->is_string()) {
    metaVersion = it->get<std::string>();
    if (std::ranges::find(supportedVersions(), *metaVersion) == supportedVersions().end())
      co_return answered(json_rpc::error(id, kUnsupportedVersion, "Unsupported protocol version",
                                         Json{{"supported", supportedVersions()}, {"requested", *metaVersion}}));
  }

  if (method == "server/discover")
    co_return answered(
        rpcResult(id, {{"supportedVersions", supportedVersions()},
                       {"capabilities", capabilities()},
                       {"instructions", agentInstructions(registry_, envelope.caller.remote, envelope.toolsets)},
                       {"ttlMs", kListTtlMs},
                       {"cacheScope", "private"}}));
  if (method == "initialize") {
    // A client asking for "2025-06-18" gets it back; one asking for an unlisted version, or for
    // none, gets "2025-11-25".
    std::string version = initializeVersions().front();
    if (const auto it = params.find("protocolVersion");
        it != params.end() && it->is_string() &&
        std::ranges::find(initializeVersions(), it->get<std::string>()) != initializeVersions().end())
      version = it->get<std::string>();
    co_return answered(
        rpcResult(id, {{"protocolVersion", version},
                       {"capabilities", capabilities()},
                       {"serverInfo", serverInfo()},
                       {"instructions", agentInstructions(registry_, envelope.caller.remote, envelope.toolsets)}}));
  }
  if (method == "ping") {
    // Clients of the initialize handshake take only an empty result here; the
    // newest form carries the envelope's additions like every other result.
    if (metaVersion == kNewestVersion) co_return answered(rpcResult(id, Json::object()));
    co_return answered(json_rpc::response(id, Json::object()));
  }
  if (method == "tools/list")
    co_return answered(rpcResult(id, {{"tools", mcpTools(registry_, envelope.caller.remote, envelope.toolsets)},
                                      {"ttlMs", kListTtlMs},
                                      {"cacheScope", "private"}}));
  if (method == "tools/call") co_return co_await callTool(id, params, meta, std::move(envelope));
  co_return answered(json_rpc::error(id, json_rpc::kMethodNotFound, "Method not found: " + method));
}

// Everything is taken by value, because the frame has to own it while the tool runs.
QCoro::Task<McpMethods::Reply> McpMethods::callTool(Json id, Json params, Json meta, Envelope envelope) {
  std::string name;
  // A missing name isn't refused here: it reaches runTool_ as an empty string.
  if (const auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
  Json arguments =
      params.contains("arguments") && params.at("arguments").is_object() ? params.at("arguments") : Json::object();
  const bool remote = envelope.caller.remote;
  // The name the client gives itself in _meta replaces the default from the envelope's caller.
  std::string client(agentName(envelope.caller));
  if (const auto info = meta.find("io.modelcontextprotocol/clientInfo");
      info != meta.end() && info->is_object() && info->contains("name") && info->at("name").is_string())
    client = info->at("name").get<std::string>();

  // Only what the frame holds is touched once the call is under way.
  const std::shared_ptr<Calls> calls = underWay_;
  // One source joins both ways a call can be stopped, the peer hanging up and a cancel
  // notification, so the tool has a single token to watch.
  const auto stop = std::make_shared<std::stop_source>();
  // Entered before the tool starts, so that a cancel arriving while it runs finds the call.
  const auto underWay = calls->emplace(callKey(remote, envelope.sender, id), stop);
  const auto hangUpStops = [stop] { stop->request_stop(); };
  // If the peer has already hung up, the callback runs right here and the tool starts with its
  // stop requested. It stays registered until this frame ends.
  const std::stop_callback hungUp(envelope.caller.stop, hangUpStops);
  ToolCallContext caller = ToolCallContext::agent(client, remote);
  caller.stop = stop->get_token();
  ToolResult result = co_await runTool_(std::move(name), std::move(arguments), std::move(caller));
  // Erased by its iterator, not by key, so another call under the same key stays registered.
  calls->erase(underWay);

  // A tool that failed is still a JSON-RPC result, marked by isError, not an error object. The
  // content is taken first, while result is still whole.
  Json reply = {{"content", result.mcpContent()}, {"isError", !result.ok}};
  // Moved, not copied: a long take's transcript is a large tree.
  if (result.ok && result.structured && result.structured->is_object())
    reply["structuredContent"] = std::move(*result.structured);
  // The last value marks a large reply, judged by the text alone; structured content doesn't count
  // towards it.
  co_return Reply{Reply::Kind::answer, rpcResult(id, std::move(reply)), result.text.size() >= kLargeReplyBytes};
}

}  // namespace brevanto
