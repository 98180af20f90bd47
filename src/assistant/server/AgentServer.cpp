/*
 * Runs the agent server: it opens the port, looks after the local passcode and carries requests to
 * the tools. A request passes from the transport to handle, then through guard_ to routes_, and
 * tool calls from either protocol form come back to runTool, which calls the registry and records
 * the activity. The passcode is loaded on first use and then shared by the guard, the addresses
 * and the hiding of it in remote results. start and stop work together through the retry timer and
 * its counter.
 */
#include "assistant/server/AgentServer.h"

#include <sys/random.h>

#include <cerrno>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <QPointer>
#include <QUuid>

#include "assistant/ToolRegistry.h"
#include "assistant/server/HttpTransport.h"
#include "assistant/server/PasscodeFile.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

constexpr std::string_view kHiddenPasscode = "<passcode>";

constexpr std::string_view kNoKeyring = "No keyring service: this passcode changes every time Brevanto starts.";
constexpr std::string_view kKeyringUnread =
    "The keyring could not be read: this passcode holds only until Brevanto quits.";
constexpr std::string_view kKeptInFile =
    "No unlocked keyring: this passcode holds until you log out, kept in {}, which only you can read.";

// Gives two hex digits per byte, high half first, so 16 bytes make 32 characters and 0xa7 becomes
// "a7".
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    // getrandom may deliver fewer bytes than asked, so the loop continues from what is filled.
    const ssize_t got = ::getrandom(raw.data() + filled, bytes - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything; that is no failure, so it is
      // tried again.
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

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text matches at every position, so the loop would never end.
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The passcode taken out of every string of a value (iteratively: tools choose
// the depth).
void hideIn(Json& value, std::string_view passcode) {
  // The pointers stay valid during the walk because only string contents change; no array or
  // object gains or loses an element.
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

// Both protocol forms run their tools through the server's one path.
RunTool runnerOf(AgentServer& server) {
  // Captures the server by reference, so the runner must not be called after the server is gone.
  return [&server](std::string name, Json arguments, ToolCallContext caller) {
    return server.runTool(std::move(name), std::move(arguments), std::move(caller));
  };
}

}  // namespace

// The guard, the routes and the transport get callbacks instead of values, so they see a later
// change of passcode or port. Constructing the server opens no port; that takes a call to start.
AgentServer::AgentServer(ToolRegistry& registry, Settings& settings, SecretStore& secrets,
                         std::filesystem::path passcodeFile, QObject* parent)
    : QObject(parent),
      registry_(registry),
      settings_(settings),
      secrets_(secrets),
      passcodeFile_(std::move(passcodeFile)),
      guard_([this] { return localToken(); },
             [this] { return secrets_.string(secret_keys::agentServerRemoteToken).value_or(""); }),
      mcp_(registry_, runnerOf(*this)),
      routes_(registry_, mcp_, runnerOf(*this),
              {[this] { return localBaseAddress(); }, [this] { return localMCPAddress(); }}),
      transport_(std::make_unique<HTTPTransport>([this](HTTPRequest request, std::stop_token hangUp) {
        return handle(std::move(request), std::move(hangUp));
      })) {
  enabled_ = settings_.boolean(kEnabledKey, true);
  // Single shot: each failed attempt has to arm the timer anew.
  restart_.setSingleShot(true);
  connect(&restart_, &QTimer::timeout, this, &AgentServer::start);
}

AgentServer::~AgentServer() = default;

// Stores the setting and restarts the server even when the value is unchanged. stop comes first
// because start does nothing while the transport is listening; with enabled false, start returns
// at once and the server stays down.
void AgentServer::setEnabled(bool enabled) {
  const bool changedValue = enabled != enabled_;
  enabled_ = enabled;
  settings_.set(kEnabledKey, enabled);
  stop();
  start();
  if (changedValue) emit changed();
}

// The override is used as it is, without the range check that the stored setting goes through.
std::uint16_t AgentServer::port() const {
  if (portOverride_) return *portOverride_;
  return usablePort(settings_.integer(kPortKey, 0));
}

// Ports below 1024 usually need extra privileges and 65535 is the highest there is. A stored 80,
// or the 0 that stands for no setting, therefore gives kDefaultPort.
std::uint16_t AgentServer::usablePort(std::int64_t stored) {
  if (stored >= 1024 && stored <= 65535) return static_cast<std::uint16_t>(stored);
  return kDefaultPort;
}

std::string AgentServer::makePasscode() { return randomHex(kPasscodeBytes); }

void AgentServer::setRequestDeadline(int milliseconds) { transport_->setRequestDeadline(milliseconds); }

void AgentServer::start() {
  if (!enabled_ || transport_->isListening()) return;
  // Loads or creates the passcode before the port opens, so it is ready when the first request has
  // to be checked.
  localToken();
  // stop leaves the counter at the limit, so a start after it begins counting from zero again.
  if (retries_ >= kRestartLimit) retries_ = 0;
  error_.reset();

  if (const auto failure = transport_->listen(port())) {
    running_ = false;
    // A port that is in use may become free, so this case arms the timer for another attempt.
    // Other failures arm none.
    if (failure->portUnavailable) {
      error_ = "The agent server couldn't use port " + std::to_string(port()) + ": " + failure->reason;
      if (retries_ < kRestartLimit) {
        ++retries_;
        restart_.start(kRestartDelayMs);
      }
    } else {
      error_ = "The agent server couldn't start: " + failure->reason;
    }
    qCWarning(Log::ai, "%s", error_->c_str());
    emit changed();
    return;
  }
  running_ = true;
  error_.reset();
  retries_ = 0;
  emit changed();
}

// The timer is stopped along with the transport, or a pending retry would open the port again.
// changed is emitted only if the server was running.
void AgentServer::stop() {
  retries_ = kRestartLimit;
  restart_.stop();
  transport_->close();
  if (running_) {
    running_ = false;
    emit changed();
  }
}

// Looks for the passcode in memory, then the keyring, then the file, and makes a new one last. The
// lookup runs once; afterwards the cached value is returned. The result refers to localToken_
// itself, so a caller that must keep the old value across newLocalToken needs a copy.
const std::string& AgentServer::localToken() {
  if (localToken_) return *localToken_;
  // Without a keyring service the store would keep the passcode for this run only.
  const bool keyring = !secrets_.notice();
  const auto stored = keyring ? secrets_.lookup(secret_keys::agentServerLocalToken) : SecretStore::Lookup{};
  // An empty stored value counts as none, since an empty passcode would protect nothing.
  if (stored.state == SecretStore::Lookup::State::found && stored.value && !stored.value->empty()) {
    localToken_ = *stored.value;
    passcodeKept_ = PasscodeKept::keyring;
    return *localToken_;
  }
  auto kept = passcode_file::read(passcodeFile());
  if (stored.state != SecretStore::Lookup::State::unavailable) {
    // The keyring holds none: the one the file kept while the keyring could not hold
    // it moves into it as it is.
    keepLocalToken(kept ? std::move(*kept) : randomHex(kPasscodeBytes), true, false);
  } else if (kept) {
    // No keyring, or one that cannot be read: the file's. (A keyring that cannot be
    // read may still hold the person's passcode, so it is never replaced then.)
    localToken_ = std::move(*kept);
    passcodeKept_ = PasscodeKept::file;
  } else {
    // Neither place had one. The keyring is not written here, so the new passcode goes to the
    // file, or stays in memory if that fails.
    keepLocalToken(randomHex(kPasscodeBytes), false, false);
  }
  return *localToken_;
}

// Replaces the passcode at once: the guard asks localToken() through its callback, and
// localMCPAddress builds its text from it on each call.
std::string AgentServer::newLocalToken() {
  keepLocalToken(randomHex(kPasscodeBytes), !secrets_.notice(), true);
  return *localToken_;
}

// Tries the keyring, then the file, then memory alone, and notes in passcodeKept_ which one held.
// A failed keyring write falls through to the file.
void AgentServer::keepLocalToken(std::string token, bool inKeyring, bool replace) {
  const auto& file = passcodeFile_;
  if (inKeyring && secrets_.set(token, secret_keys::agentServerLocalToken)) {
    // The file goes only after the keyring has accepted the passcode; the other way round, a
    // failed write could lose both copies.
    passcode_file::remove(file);
    passcodeKept_ = PasscodeKept::keyring;
  } else if (auto kept = passcode_file::keep(file, token, replace)) {
    // Uses what keep returned and not what was handed in, so the passcode in memory is the one
    // keep reports as kept.
    token = std::move(*kept);
    passcodeKept_ = PasscodeKept::file;
  } else {
    passcodeKept_ = PasscodeKept::memory;
  }
  localToken_ = std::move(token);
}

std::string AgentServer::localBaseAddress() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string AgentServer::localMCPAddress() { return localBaseAddress() + "/mcp/" + localToken(); }

std::optional<std::string> AgentServer::passcodeNotice() {
  // Called for its effect: passcodeKept_ means something only after the passcode has been loaded.
  localToken();
  switch (passcodeKept_) {
    case PasscodeKept::keyring:
      return std::nullopt;
    case PasscodeKept::file:
      return fmt::format(fmt::runtime(kKeptInFile), printable(passcodeFile().string()));
    case PasscodeKept::memory:
      break;
  }
  // Held in memory only, for one of two reasons: a notice from the store means there is no keyring
  // service, otherwise the keyring failed.
  return std::string(secrets_.notice() ? kNoKeyring : kKeyringUnread);
}

AgentServer::Addresses AgentServer::addresses() {
  return {localMCPAddress(), localBaseAddress(), passcodeNotice(), enabled_, running_, error_};
}

Json AgentServer::Addresses::toJson() const {
  Json out = {{"mcp", mcp}, {"base", base}, {"enabled", enabled}, {"running", running}};
  if (notice) out["notice"] = *notice;
  if (error) out["error"] = *error;
  return out;
}

// Needs both addresses and both flags; a value of the wrong type counts as missing, so "running":
// "yes" gives nullopt. notice and error may be absent, as toJson leaves them out when unset.
std::optional<AgentServer::Addresses> AgentServer::Addresses::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto flag = [&](const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_boolean() ? std::optional(it->get<bool>()) : std::nullopt;
  };
  const auto mcp = text("mcp"), base = text("base");
  const auto enabled = flag("enabled"), running = flag("running");
  if (!mcp || !base || !enabled || !running) return std::nullopt;
  return Addresses{*mcp, *base, text("notice"), *enabled, *running, text("error")};
}

// The guard decides before any route is looked at and yields either a finished refusal or the
// caller's context. The stop token is added to that context so that a tool can notice the client
// hanging up.
QCoro::Task<HTTPResponse> AgentServer::handle(HTTPRequest request, std::stop_token hangUp) {
  auto admitted = guard_.admit(request);
  if (auto* refusal = std::get_if<HTTPResponse>(&admitted)) co_return std::move(*refusal);
  ToolCallContext caller = std::get<ToolCallContext>(std::move(admitted));
  caller.stop = std::move(hangUp);
  co_return co_await routes_.route(std::move(request), std::move(caller));
}

QCoro::Task<ToolResult> AgentServer::runTool(std::string name, Json arguments, ToolCallContext caller) {
  // The server may be destroyed while the tool runs. The QPointer then turns null, and the code
  // after the co_await must not touch members before checking it.
  const QPointer<AgentServer> self(this);
  ToolRegistry& registry = registry_;
  // Both values are read from caller now, because it is moved into the call below.
  const bool remote = caller.remote;
  std::string client(agentName(caller));
  ToolResult result = co_await registry.call(name, std::move(arguments), std::move(caller));
  if (!self) co_return result;
  if (remote) {
    // Tools may report the local MCP address; a remote caller never sees its passcode.
    const std::string passcode = localToken();
    replaceAll(result.text, passcode, kHiddenPasscode);
    if (result.structured) hideIn(*result.structured, passcode);
  }
  record({QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), std::chrono::system_clock::now(), name,
          result.ok, std::move(client)});
  qCInfo(Log::ai, "Agent tool %s: %s", printable(name).c_str(), result.ok ? "ok" : "failed");
  co_return result;
}

void AgentServer::record(Activity entry) {
  // Newest entries come first, so cutting the list to kActivityLimit drops the oldest.
  activity_.insert(activity_.begin(), std::move(entry));
  if (activity_.size() > kActivityLimit) activity_.resize(kActivityLimit);
  emit changed();
}

}  // namespace brevanto
