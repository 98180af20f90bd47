#include "assistant/server/JsonRpc.h"

#include <utility>

#include "foundation/Json.h"

namespace brevanto::json_rpc {

std::optional<Message> read(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || message.empty() || !message.contains("method") ||
      !message.at("method").is_string())
    return std::nullopt;
  Message out;
  out.method = message.at("method").get<std::string>();
  if (const auto params = message.find("params"); params != message.end() && params->is_object())
    out.params = std::move(*params);
  if (const auto id = message.find("id"); id != message.end()) out.id = std::move(*id);
  return out;
}

Json response(const Json& id, Json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

Json error(const Json& id, int code, std::string message, std::optional<Json> data) {
  Json error = {{"code", code}, {"message", std::move(message)}};
  if (data) error["data"] = std::move(*data);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

Json parseError() { return error(nullptr, kParseError, "Parse error"); }

bool isRequestId(const Json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace brevanto::json_rpc
