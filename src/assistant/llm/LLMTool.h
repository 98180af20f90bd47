#pragma once
// Thread: any. A tool offered to a model and a tool call a model asked for, with
// the readers of its arguments. Plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct LLMToolSpec {
  // The schema of an object with no properties and no others allowed.
  static constexpr std::string_view kEmptyObjectSchema =
      R"({"type":"object","properties":{},"additionalProperties":false})";

  std::string name;
  std::string description;
  std::string parametersJSON = std::string(kEmptyObjectSchema);  // JSON Schema text

  // The chat-completions tool object; throws LLMError::notConfigured when the
  // schema is not a JSON object.
  Json chatCompletionsTool() const;

  static LLMToolSpec fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LLMToolSpec&) const = default;
};

struct LLMToolCall {
  std::string id;
  std::string name;
  std::string argumentsJSON;

  // The arguments when they are a JSON object; an empty object for anything else.
  Json arguments() const;
  // A text argument trimmed of white space; nothing when absent, not text or empty.
  std::optional<std::string> string(std::string_view name) const;
  // A whole-number argument: a number (truncated toward zero) or decimal text.
  std::optional<std::int64_t> integer(std::string_view name) const;

  static LLMToolCall fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LLMToolCall&) const = default;
};

}  // namespace brevanto
