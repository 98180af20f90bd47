#pragma once
// Thread: main. The agent server's MCP methods, read and answered as JSON-RPC for a
// caller the guard has already admitted: server/discover, initialize, ping,
// tools/list and tools/call, and the cancel notice. There is no HTTP in it: what
// carries the messages (the routes, for HTTP) hands in a message's text with what
// it knows beside it (the envelope) and sends back what comes out.
//
// A message may name its protocol version in its _meta; one this server does not
// speak is refused, naming those it does. initialize answers the version asked for
// when it is one it answers, else the newest of those.
//
// Nothing is kept between messages but the tool calls under way, so that a cancel
// notice, sent as a message of its own, reaches the call it names: a notice from
// another sender or caller kind never stops it.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "assistant/server/ToolAccess.h"

namespace brevanto {

class ToolRegistry;

class McpMethods {
 public:
  // The protocol versions, newest first; initialize answers only the last three.
  static constexpr std::string_view kNewestVersion = "2026-07-28";
  static const std::vector<std::string>& supportedVersions();
  static const std::vector<std::string>& initializeVersions();
  // A tool answer at least this long is marked to be written out on a worker.
  static constexpr std::size_t kLargeReplyBytes = 64'000;
  static constexpr int kMethodMismatch = -32020;
  static constexpr int kUnsupportedVersion = -32022;

  // What a transport knows of a message beside its text.
  struct Envelope {
    ToolCallContext caller;  // as the guard admitted it; its stop is the transport's hang-up
    // What tells one client from another (its session and its name): a cancel
    // reaches only the calls of its own sender.
    std::string sender;
    // The method the transport says the message carries; none when it says none.
    std::optional<std::string> declaredMethod;
    std::optional<std::set<std::string>> toolsets;  // which tools/list names; none for every toolset
  };

  struct Reply {
    enum class Kind {
      answer,   // a response to send
      refused,  // an error for a message not taken up at all: unreadable, or not the method declared
      none,     // a notification: nothing to send
    };
    Kind kind = Kind::none;
    Json message;        // the response, but for none
    bool large = false;  // a tool's long answer, to be written out away from the main loop
  };

  McpMethods(const ToolRegistry& registry, RunTool runTool);
  ~McpMethods();

  QCoro::Task<Reply> answer(std::string text, Envelope envelope);
  // Tool calls under way.
  std::size_t callsUnderWay() const { return underWay_->size(); }

  // A result with MCP's additions: the result type and the server's own info.
  static Json rpcResult(const Json& id, Json result);
  static const Json& serverInfo();

 private:
  // By who sent them (caller kind, sender) and their id; one client may reuse an id
  // while an older call of it still runs. Shared with the calls under way, which
  // take themselves out when they end, whatever became of the methods meanwhile.
  using Calls = std::multimap<std::string, std::shared_ptr<std::stop_source>>;

  QCoro::Task<Reply> callTool(Json id, Json params, Json meta, Envelope envelope);

  const ToolRegistry& registry_;
  RunTool runTool_;
  std::shared_ptr<Calls> underWay_ = std::make_shared<Calls>();
};

}  // namespace brevanto
