#include "assistant/server/AgentServer.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QTcpServer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "assistant/ToolRegistry.h"
#include "assistant/server/HttpConnection.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// Hands each accepted descriptor over as it is, before any QTcpSocket is made.
class Listener final : public QTcpServer {
 public:
  explicit Listener(std::function<void(int)> accepted, QObject* parent)
      : QTcpServer(parent), accepted_(std::move(accepted)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { accepted_(static_cast<int>(descriptor)); }

 private:
  std::function<void(int)> accepted_;
};

constexpr std::array<std::string_view, 5> kForwardingHeaders{"x-forwarded-for", "forwarded", "cf-connecting-ip",
                                                             "x-real-ip", "tailscale-funnel-request"};
constexpr std::array<std::string_view, 4> kLoopbackHosts{"", "127.0.0.1", "localhost", "[::1]"};
constexpr std::size_t kCallerNameLength = 40;
constexpr std::string_view kHiddenPasscode = "<passcode>";

constexpr std::string_view kForbiddenOrigin = "forbidden origin";
constexpr std::string_view kRemoteOff = "remote access is off; turn it on in Brevanto Settings \u203A Agents";
constexpr std::string_view kWrongRemoteToken = "wrong or missing token";
constexpr std::string_view kWrongLocalToken =
    "Brevanto needs its passcode: copy the address from Brevanto Settings \u203A Agents (\u2026/mcp/<passcode>), or "
    "send it as a Bearer header";
constexpr std::string_view kNoKeyring = "No keyring service: this passcode changes every time Brevanto starts.";
constexpr std::string_view kKeyringUnread =
    "The keyring could not be read: this passcode holds only until Brevanto quits.";

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = ::getrandom(raw.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("The system's random source could not be read.");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (const unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The passcode taken out of every string of a value (iteratively: tools choose
// the depth).
void hideIn(Json& value, std::string_view passcode) {
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      auto& text = v->get_ref<std::string&>();
      replaceAll(text, passcode, kHiddenPasscode);
    } else if (v->is_structured()) {
      for (auto& child : *v) pending.push_back(&child);
    }
  }
}

const Json& capabilities() {
  static const Json value = {{"tools", {{"listChanged", false}}}};
  return value;
}

constexpr int kListTtlMs = 3'600'000;

// Who a call belongs to, as its cancel notice names it: a notice from another
// client, session or caller kind never stops it.
std::string callKey(const HTTPRequest& request, bool remote, const Json& id) {
  std::string key = remote ? "remote\n" : "local\n";
  key += request.header("mcp-session-id").value_or("");
  key += '\n';
  key += request.header("user-agent").value_or("");
  key += '\n';
  key += id.dump();
  return key;
}

bool isRequestId(const Json& id) { return id.is_string() || id.is_number_integer(); }

Json rpcError(const Json& id, int code, std::string message, std::optional<Json> data = std::nullopt) {
  Json error = {{"code", code}, {"message", std::move(message)}};
  if (data) error["data"] = std::move(*data);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

}  // namespace

const std::vector<std::string>& AgentServer::supportedVersions() {
  static const std::vector<std::string> versions{std::string(kNewestVersion), "2025-11-25", "2025-06-18", "2025-03-26"};
  return versions;
}

const std::vector<std::string>& AgentServer::initializeVersions() {
  static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26"};
  return versions;
}

AgentServer::AgentServer(ToolRegistry& registry, Settings& settings, SecretStore& secrets, QObject* parent)
    : QObject(parent), registry_(registry), settings_(settings), secrets_(secrets) {
  enabled_ = settings_.boolean(kEnabledKey, true);
  restart_.setSingleShot(true);
  connect(&restart_, &QTimer::timeout, this, &AgentServer::start);
}

AgentServer::~AgentServer() = default;

void AgentServer::setEnabled(bool enabled) {
  const bool changedValue = enabled != enabled_;
  enabled_ = enabled;
  settings_.set(kEnabledKey, enabled);
  stop();
  start();
  if (changedValue) emit changed();
}

std::uint16_t AgentServer::port() const {
  if (portOverride_) return *portOverride_;
  const auto stored = settings_.integer(kPortKey, 0);
  if (stored >= 1024 && stored <= 65535) return static_cast<std::uint16_t>(stored);
  return kDefaultPort;
}

void AgentServer::start() {
  if (!enabled_ || listener_) return;
  localToken();
  if (retries_ >= kRestartLimit) retries_ = 0;
  error_.reset();

  auto* listener = new Listener(
      [this](int descriptor) { new HTTPConnection(descriptor, QPointer<AgentServer>(this), requestDeadlineMs_); },
      this);
  listener->setListenBacklogSize(1024);
  // Exactly 127.0.0.1: nothing on other interfaces or on IPv6.
  if (!listener->listen(QHostAddress(QHostAddress::LocalHost), port())) {
    const auto failure = listener->serverError();
    const std::string reason = listener->errorString().toStdString();
    delete listener;
    running_ = false;
    if (failure == QAbstractSocket::AddressInUseError || failure == QAbstractSocket::SocketAccessError) {
      error_ = "The agent server couldn't use port " + std::to_string(port()) + ": " + reason;
      if (retries_ < kRestartLimit) {
        ++retries_;
        restart_.start(kRestartDelayMs);
      }
    } else {
      error_ = "The agent server couldn't start: " + reason;
    }
    qCWarning(Log::ai, "%s", error_->c_str());
    emit changed();
    return;
  }
  listener_ = listener;
  running_ = true;
  error_.reset();
  retries_ = 0;
  emit changed();
}

void AgentServer::stop() {
  retries_ = kRestartLimit;
  restart_.stop();
  if (listener_) {
    listener_->close();
    listener_->deleteLater();
    listener_ = nullptr;
  }
  if (running_) {
    running_ = false;
    emit changed();
  }
}

const std::string& AgentServer::localToken() {
  if (localToken_) return *localToken_;
  const auto stored = secrets_.lookup(secret_keys::agentServerLocalToken);
  if (stored.state == SecretStore::Lookup::State::found && stored.value && !stored.value->empty()) {
    localToken_ = *stored.value;
  } else if (stored.state == SecretStore::Lookup::State::unavailable) {
    // A keyring that cannot be read may still hold the person's passcode: use a
    // new one for this run rather than replace it.
    localToken_ = randomHex(kPasscodeBytes);
    tokenKeptInMemory_ = true;
  } else {
    newLocalToken();
  }
  return *localToken_;
}

std::string AgentServer::newLocalToken() {
  std::string token = randomHex(kPasscodeBytes);
  tokenKeptInMemory_ = !secrets_.set(token, secret_keys::agentServerLocalToken);
  localToken_ = token;
  return token;
}

std::string AgentServer::localBaseAddress() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string AgentServer::localMCPAddress() { return localBaseAddress() + "/mcp/" + localToken(); }

std::optional<std::string> AgentServer::passcodeNotice() {
  localToken();
  if (secrets_.notice()) return std::string(kNoKeyring);
  if (tokenKeptInMemory_) return std::string(kKeyringUnread);
  return std::nullopt;
}

bool AgentServer::sameSecret(std::string_view a, std::string_view b) {
  // The length is no secret (every passcode has 48 digits); the bytes are.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  volatile unsigned char settled = difference;
  return settled == 0;
}

bool AgentServer::isRemote(const HTTPRequest& request) {
  for (const auto name : kForwardingHeaders)
    if (request.headers.contains(name)) return true;
  const std::string hostValue = request.header("host").value_or("");
  std::string host;
  if (hostValue.starts_with('[')) {
    const auto close = hostValue.find(']');
    host = close == std::string::npos ? hostValue : hostValue.substr(0, close + 1);
  } else {
    std::size_t start = 0;
    while (start <= hostValue.size()) {
      const auto colon = hostValue.find(':', start);
      const std::string piece = hostValue.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!piece.empty()) {
        host = piece;
        break;
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  host = lowerAscii(host);
  return std::ranges::find(kLoopbackHosts, host) == kLoopbackHosts.end();
}

QCoro::Task<HTTPResponse> AgentServer::handle(HTTPRequest request, std::stop_token hangUp) {
  const bool remote = isRemote(request);
  if (request.headers.contains("origin") && !remote) co_return HTTPResponse::json({{"error", kForbiddenOrigin}}, 403);

  std::string passcode;
  if (remote) {
    passcode = secrets_.string(secret_keys::agentServerRemoteToken).value_or("");
    if (passcode.empty()) co_return HTTPResponse::json({{"error", kRemoteOff}}, 401);
  } else {
    passcode = localToken();
  }

  const std::string suffix = "/" + passcode;
  if (request.path.size() >= suffix.size() &&
      sameSecret(std::string_view(request.path).substr(request.path.size() - suffix.size()), suffix)) {
    request.path.resize(request.path.size() - suffix.size());
  } else if (!sameSecret(request.header("authorization").value_or(""), "Bearer " + passcode)) {
    co_return HTTPResponse::json({{"error", remote ? kWrongRemoteToken : kWrongLocalToken}}, 401);
  }

  std::string caller = "agent";
  if (const auto agent = request.header("user-agent")) caller = std::string(firstCharacters(*agent, kCallerNameLength));
  co_return co_await route(std::move(request), remote, std::move(caller), std::move(hangUp));
}

QCoro::Task<HTTPResponse> AgentServer::route(HTTPRequest request, bool remote, std::string caller,
                                             std::stop_token hangUp) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (path == "/mcp") {
    if (method == "POST")
      co_return co_await handleMCP(std::move(request), remote, std::move(caller), std::move(hangUp));
    if (method == "GET" || method == "DELETE") co_return HTTPResponse::text("Method Not Allowed", 405);
  }
  if (method == "GET" && path == "/tools")
    co_return HTTPResponse::json({{"tools", mcpTools(remote, toolsets(request))}});
  if (method == "GET" && path == "/tools/openai") {
    Json list = Json::array();
    for (const AgentTool* tool : visibleTools(remote, toolsets(request))) list.push_back(openAITool(*tool));
    co_return HTTPResponse::json({{"tools", std::move(list)}});
  }
  if (method == "POST" && path.starts_with("/tools/"))
    co_return co_await callRest(std::move(request), remote, std::move(caller), std::move(hangUp));
  if (method == "GET" && path == "/") {
    const std::string mcp = remote ? localBaseAddress() + "/mcp" : localMCPAddress();
    co_return HTTPResponse::text("Brevanto agent server\nMCP: " + mcp + "\nTools: GET " + localBaseAddress() +
                                     "/tools \u00B7 OpenAI format: GET /tools/openai \u00B7 call: POST /tools/<name> "
                                     "{arguments}\n",
                                 200);
  }
  co_return HTTPResponse::json({{"error", "not found"}}, 404);
}

QCoro::Task<ToolResult> AgentServer::runTool(std::string name, Json arguments, bool remote, std::string caller,
                                             std::stop_token stop) {
  const QPointer<AgentServer> self(this);
  ToolRegistry& registry = registry_;
  ToolCallContext context = ToolCallContext::agent(caller, remote);
  context.stop = std::move(stop);
  ToolResult result = co_await registry.call(name, std::move(arguments), std::move(context));
  if (!self) co_return result;
  if (remote) {
    // Tools may report the local MCP address; a remote caller never sees its passcode.
    const std::string passcode = localToken();
    replaceAll(result.text, passcode, kHiddenPasscode);
    if (result.structured) hideIn(*result.structured, passcode);
  }
  record({QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), std::chrono::system_clock::now(), name,
          result.ok, caller});
  qCInfo(Log::ai, "Agent tool %s: %s", printable(name).c_str(), result.ok ? "ok" : "failed");
  co_return result;
}

void AgentServer::record(Activity entry) {
  activity_.insert(activity_.begin(), std::move(entry));
  if (activity_.size() > kActivityLimit) activity_.resize(kActivityLimit);
  emit changed();
}

const Json& AgentServer::serverInfo() {
  static const Json info = [] {
    std::string version = QCoreApplication::applicationVersion().toStdString();
    if (version.empty()) version = "1.0";
    return Json{{"name", "brevanto"}, {"title", "Brevanto"}, {"version", version}};
  }();
  return info;
}

Json AgentServer::rpcResult(const Json& id, Json result) {
  if (!result.is_object()) result = Json::object();
  result["resultType"] = "complete";
  result["_meta"] = {{"io.modelcontextprotocol/serverInfo", serverInfo()}};
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

std::optional<std::set<std::string>> AgentServer::toolsets(const HTTPRequest& request) {
  const auto it = request.query.find("toolsets");
  if (it == request.query.end() || it->second.empty()) return std::nullopt;
  std::set<std::string> names;
  std::size_t start = 0;
  const std::string& text = it->second;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string piece =
        lowerAscii(trimWhitespace(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (!piece.empty()) names.insert(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (names.contains("all")) return std::nullopt;
  return names;
}

std::vector<const AgentTool*> AgentServer::visibleTools(bool remote,
                                                        const std::optional<std::set<std::string>>& filter) const {
  std::vector<const AgentTool*> out;
  for (const auto& tool : registry_.tools()) {
    if (remote && !tool.remote) continue;
    if (filter && !filter->contains(tool.toolset)) continue;
    out.push_back(&tool);
  }
  return out;
}

Json AgentServer::mcpTools(bool remote, const std::optional<std::set<std::string>>& filter) const {
  Json list = Json::array();
  for (const AgentTool* tool : visibleTools(remote, filter))
    list.push_back({{"name", tool->name},
                    {"title", tool->title},
                    {"description", tool->description},
                    {"inputSchema", tool->inputSchema()},
                    {"annotations", ToolRegistry::annotations(*tool)}});
  return list;
}

Json AgentServer::openAITool(const AgentTool& tool) {
  return {{"type", "function"},
          {"function", {{"name", tool.name}, {"description", tool.description}, {"parameters", tool.inputSchema()}}}};
}

QCoro::Task<HTTPResponse> AgentServer::callRest(HTTPRequest request, bool remote, std::string caller,
                                                std::stop_token hangUp) {
  std::string name = request.path.substr(std::string_view("/tools/").size());
  Json arguments = Json::parse(request.body, nullptr, false);
  if (arguments.is_discarded() || !arguments.is_object()) arguments = Json::object();
  const ToolResult result =
      co_await runTool(std::move(name), std::move(arguments), remote, std::move(caller), std::move(hangUp));
  Json reply = {{"ok", result.ok}, {"text", result.text}};
  reply["result"] = result.structured ? *result.structured : Json(result.text);
  if (!result.images.empty()) reply["images"] = result.imageList();
  co_return HTTPResponse::json(reply, result.ok ? 200 : 400);
}

QCoro::Task<HTTPResponse> AgentServer::handleMCP(HTTPRequest request, bool remote, std::string caller,
                                                 std::stop_token hangUp) {
  const Json message = Json::parse(request.body, nullptr, false);
  if (message.is_discarded() || !message.is_object() || message.empty() || !message.contains("method") ||
      !message.at("method").is_string())
    co_return HTTPResponse::json(rpcError(nullptr, -32700, "Parse error"), 400);
  const std::string method = message.at("method").get<std::string>();
  const Json params =
      message.contains("params") && message.at("params").is_object() ? message.at("params") : Json::object();
  if (!message.contains("id")) {
    // The call's own answer still goes back on its connection; the client has
    // stopped waiting for it.
    if (const auto named = params.find("requestId");
        method == "notifications/cancelled" && named != params.end() && isRequestId(*named)) {
      const auto [first, last] = underWay_.equal_range(callKey(request, remote, *named));
      for (auto it = first; it != last; ++it) it->second->request_stop();
      if (first != last) qCInfo(Log::ai, "Agent call %s cancelled by its client", printable(named->dump()).c_str());
    }
    co_return HTTPResponse::text("", 202);
  }

  const Json id = message.at("id");
  const Json meta = params.contains("_meta") && params.at("_meta").is_object() ? params.at("_meta") : Json::object();

  if (const auto header = request.header("mcp-method"); header && *header != method)
    co_return HTTPResponse::json(rpcError(id, -32020, "Mcp-Method header doesn't match the request body"), 400);

  std::optional<std::string> metaVersion;
  if (const auto it = meta.find("io.modelcontextprotocol/protocolVersion"); it != meta.end() && it->is_string()) {
    metaVersion = it->get<std::string>();
    if (std::ranges::find(supportedVersions(), *metaVersion) == supportedVersions().end())
      co_return HTTPResponse::json(rpcError(id, -32022, "Unsupported protocol version",
                                            Json{{"supported", supportedVersions()}, {"requested", *metaVersion}}),
                                   200);
  }

  if (method == "server/discover")
    co_return HTTPResponse::json(rpcResult(id, {{"supportedVersions", supportedVersions()},
                                                {"capabilities", capabilities()},
                                                {"instructions", registry_.instructions()},
                                                {"ttlMs", kListTtlMs},
                                                {"cacheScope", "private"}}));
  if (method == "initialize") {
    std::string version = initializeVersions().front();
    if (const auto it = params.find("protocolVersion");
        it != params.end() && it->is_string() &&
        std::ranges::find(initializeVersions(), it->get<std::string>()) != initializeVersions().end())
      version = it->get<std::string>();
    co_return HTTPResponse::json(rpcResult(id, {{"protocolVersion", version},
                                                {"capabilities", capabilities()},
                                                {"serverInfo", serverInfo()},
                                                {"instructions", registry_.instructions()}}));
  }
  if (method == "ping") {
    // Clients of the initialize handshake take only an empty result here; the
    // newest form carries the envelope's additions like every other result.
    if (metaVersion == kNewestVersion) co_return HTTPResponse::json(rpcResult(id, Json::object()));
    co_return HTTPResponse::json({{"jsonrpc", "2.0"}, {"id", id}, {"result", Json::object()}});
  }
  if (method == "tools/list")
    co_return HTTPResponse::json(rpcResult(
        id, {{"tools", mcpTools(remote, toolsets(request))}, {"ttlMs", kListTtlMs}, {"cacheScope", "private"}}));
  if (method == "tools/call") {
    std::string name;
    if (const auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    Json arguments =
        params.contains("arguments") && params.at("arguments").is_object() ? params.at("arguments") : Json::object();
    if (const auto info = meta.find("io.modelcontextprotocol/clientInfo");
        info != meta.end() && info->is_object() && info->contains("name") && info->at("name").is_string())
      caller = info->at("name").get<std::string>();
    const QPointer<AgentServer> self(this);
    const auto stop = std::make_shared<std::stop_source>();
    const auto underWay = underWay_.emplace(callKey(request, remote, id), stop);
    const auto hangUpStops = [stop] { stop->request_stop(); };
    const std::stop_callback hungUp(hangUp, hangUpStops);
    ToolResult result =
        co_await runTool(std::move(name), std::move(arguments), remote, std::move(caller), stop->get_token());
    if (self) underWay_.erase(underWay);
    Json reply = {{"content", result.mcpContent()}, {"isError", !result.ok}};
    // Moved, not copied: a long take's transcript is a large tree.
    if (result.ok && result.structured && result.structured->is_object())
      reply["structuredContent"] = std::move(*result.structured);
    Json answer = rpcResult(id, std::move(reply));
    if (result.text.size() < kLargeReplyBytes) co_return HTTPResponse::json(answer);
    // Written out (and let go of) on a worker: the loop serves every other caller
    // and the person's windows meanwhile.
    // Named rather than a temporary inside the co_await, which this compiler
    // destroys twice.
    auto write = [answer = std::move(answer)]() mutable { return HTTPResponse::json(std::exchange(answer, Json())); };
    QFuture<HTTPResponse> written = QtConcurrent::run(std::move(write));
    co_return co_await written;
  }
  co_return HTTPResponse::json(rpcError(id, -32601, "Method not found: " + method), 200);
}

}  // namespace brevanto
