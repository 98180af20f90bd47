#pragma once
// Thread: main. One request for an answer shaped by a JSON schema: the messages go
// through the client in one turn, with a chat-completions "response_format" of type
// "json_schema" (the name, "strict" true and the schema). The reply's text comes
// back as it is, fences and all.

#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/llm/LLMClient.h"
#include "assistant/llm/LLMMessage.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

// The response format for a schema object under `name`.
Json jsonSchemaFormat(const std::string& name, const Json& schema);

// Asks `client` with `model`; `schema` is JSON text. Throws the parser's
// DecodingError for text that is not JSON and Error("schema") for a schema that is
// not an object, before anything is sent; the client's errors as they come.
// The JSON of a model's reply: the text trimmed, and a reply that opens a Markdown
// fence cut to the span from its first "{" to its last "}" (left whole when either
// is missing or the last "}" comes before the first "{").
std::string_view answerBody(std::string_view reply);

QCoro::Task<std::string> askJSON(const LLMToolClient& client, std::string model, std::vector<LLMMessage> messages,
                                 std::string name, std::string schema);

}  // namespace brevanto
