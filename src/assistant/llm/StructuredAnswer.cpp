/*
 * Asks a model for an answer that fits a JSON schema and cuts the JSON out of a fenced reply.
 * askJSON hands the reply back uncut, so answerBody is a separate step before parsing.
 */
#include "assistant/llm/StructuredAnswer.h"

#include <utility>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

Json jsonSchemaFormat(const std::string& name, const Json& schema) {
  return {{"type", "json_schema"}, {"json_schema", {{"name", name}, {"strict", true}, {"schema", schema}}}};
}

std::string_view answerBody(std::string_view reply) {
  std::string_view body = trimWhitespace(reply);
  if (body.starts_with("```")) {
    const auto open = body.find('{');
    const auto close = body.rfind('}');
    // A fenced {"a":1} comes out as those seven characters; without a usable pair of braces the
    // fences stay in.
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
      body = body.substr(open, close - open + 1);
  }
  return body;
}

QCoro::Task<std::string> askJSON(const LLMToolClient& client, std::string model, std::vector<LLMMessage> messages,
                                 std::string name, std::string schema) {
  const Json parsed = parseJson(schema);
  if (!parsed.is_object()) throw Error("schema");
  co_return co_await client.turn(std::move(messages), std::move(model), jsonSchemaFormat(name, parsed));
}

}  // namespace brevanto
