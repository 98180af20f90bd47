/*
 * Reads a JSON-RPC message out of text and builds the objects that answer one. read() gives either
 * a message or, through parseError() or invalidRequest(), the finished error object, so its caller
 * needs only to send that on.
 */
#include "assistant/server/JsonRpc.h"

#include <utility>

#include "foundation/Json.h"
#include "foundation/OutsideJson.h"

namespace brevanto::json_rpc {

std::optional<Message> read(std::string_view text, Json* unreadable) {
  JsonFailure failure;
  std::optional<Json> parsed = tryParseJson(text, &failure);
  if (!parsed) {
    if (unreadable) *unreadable = failure.tooDeep ? parseError(failure.sentence) : parseError();
    return std::nullopt;
  }
  if (!parsed->is_object() || parsed->empty() || !parsed->contains("method") || !parsed->at("method").is_string()) {
    if (unreadable) {
      // {"id":7} is answered with id 7, but {"id":[1]} or an array with a null id.
      const auto id = parsed->is_object() ? parsed->find("id") : parsed->end();
      *unreadable = invalidRequest(parsed->is_object() && id != parsed->end() && isRequestId(*id) ? *id : Json());
    }
    return std::nullopt;
  }
  Json& message = *parsed;
  Message out;
  out.method = message.at("method").get<std::string>();
  // Params of another type, such as an array, leave the default empty object, so callers can look
  // up keys without testing the type.
  if (const auto params = message.find("params"); params != message.end() && params->is_object())
    out.params = std::move(*params);
  // Being present is enough: an id of null still makes the message a call.
  if (const auto id = message.find("id"); id != message.end()) out.id = std::move(*id);
  return out;
}

Json response(const Json& id, Json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

Json error(const Json& id, int code, std::string message, std::optional<Json> data) {
  Json error = {{"code", code}, {"message", std::move(message)}};
  if (data) error["data"] = std::move(*data);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

Json parseError(std::string message) { return error(nullptr, kParseError, std::move(message)); }

Json invalidRequest(const Json& id) { return error(id, kInvalidRequest, "Invalid Request"); }

// 1.0 is held as a floating-point number and so doesn't count.
bool isRequestId(const Json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace brevanto::json_rpc
