#pragma once
// Thread: any. What the Messages-style client writes and reads on the wire: the
// request body (the history as content blocks, the tools, the prompt-cache
// markers), the instruction and fence removal of a JSON turn, and the reading of
// an answer's events into text, tool calls, token usage and a refusal. The wire
// functions are pure; an accumulator belongs to one stream.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/llm/LLMMessage.h"
#include "assistant/llm/LLMStreamEvent.h"
#include "assistant/llm/LLMTool.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct AnthropicWire {
  static constexpr std::string_view kVersion = "2023-06-01";
  static constexpr std::string_view kOAuthBeta = "oauth-2025-04-20";
  // The vendor's prefix of an OAuth access token, sent as a bearer.
  static constexpr std::string_view kOAuthPrefix = "sk-ant-oat";
  static constexpr std::string_view kJsonOnly =
      "Reply with ONLY a single JSON object: no prose before or after it, no code fence.";
  static constexpr std::string_view kSchemaFollows = "The object must match this JSON Schema exactly:";

  // The request body; throws LLMError::notConfigured for a tool whose parameters
  // are not a JSON object.
  static Json body(const std::vector<LLMMessage>& messages, const std::string& model,
                   const std::vector<LLMToolSpec>& tools, std::int64_t maxTokens);
  // The system blocks and the messages of a history.
  static std::pair<Json, Json> convert(const std::vector<LLMMessage>& messages);
  // Appends blocks under a role, merged into the last message when it has that role.
  static void appendBlocks(Json blocks, std::string_view role, Json& messages);
  static Json tool(const LLMToolSpec& spec);
  // The system-prompt instruction of a JSON turn; `options` is a response format
  // whose "json_schema" may carry a "schema".
  static std::string jsonInstruction(const Json& options);
  // The answer without a code fence around it.
  static std::string stripCodeFence(std::string_view answer);
  // A JSON number as an integer (others truncated); nothing for anything else.
  static std::optional<std::int64_t> integer(const Json* value);
  // The counts of a usage object over the previous usage: missing ones are kept.
  static Usage mergeUsage(const Json& usage, const std::optional<Usage>& previous);
};

class AnthropicStreamAccumulator {
 public:
  struct Partial {
    std::string id;
    std::string name;
    std::string json;
  };
  static constexpr std::string_view kStreamError = "The provider reported a stream error.";

  // Folds one event; returns text to show now. A stream "error" event throws
  // LLMError::http with status 0 and its message.
  std::optional<std::string> consume(const Json& event);
  // The tool calls, in the order their blocks started.
  std::vector<LLMToolCall> finishedToolCalls() const;

  const std::optional<Usage>& usage() const { return usage_; }
  const std::optional<std::string>& refusal() const { return refusal_; }
  // The bytes of the tool calls' ids, names and argument fragments taken in so far.
  std::size_t receivedBytes() const { return received_; }

 private:
  std::map<std::int64_t, Partial> partials_;
  std::vector<std::int64_t> order_;
  std::optional<Usage> usage_;
  std::optional<std::string> refusal_;
  std::size_t received_ = 0;
};

}  // namespace brevanto
