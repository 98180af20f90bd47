#pragma once
// Thread: any. JSON-RPC 2.0 as the agent server reads and answers it: one message
// to a body, no batches. A message is a call when it has an id (of any type: the
// answer carries it back as it came), else a notification, which is never
// answered. Text that is not JSON is unreadable, and answered as a parse error
// without an id; text nested too deeply to be read is one too, its message the
// sentence saying so. JSON that is no request (not an object with a method name: a
// batch, an answer, an empty object) is answered as an invalid request, with its
// id when it carries one that can name a call.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/JsonFwd.h"

namespace brevanto::json_rpc {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;

struct Message {
  std::string method;
  Json params = Json::object();  // the message's own when they are an object, else none
  std::optional<Json> id;        // none for a notification
};

// The message the text holds; none when it is unreadable, with the answer to it in
// *unreadable when asked for.
std::optional<Message> read(std::string_view text, Json* unreadable = nullptr);

// The answer to a call, and a call's error (with its data, when there is more to say).
Json response(const Json& id, Json result);
Json error(const Json& id, int code, std::string message, std::optional<Json> data = std::nullopt);
// The answer to an unreadable message: "Parse error", or the sentence saying why.
Json parseError(std::string message = "Parse error");
// The answer to JSON that is no request.
Json invalidRequest(const Json& id = nullptr);

// Whether a value can name a call, as a cancel names the one it stops: a string or
// a whole number.
bool isRequestId(const Json& id);

}  // namespace brevanto::json_rpc
