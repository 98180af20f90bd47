#pragma once
// Thread: any. What a streamed, tool-capable model turn yields: text fragments, the
// turn's complete tool calls and its token usage; and the assembler that rebuilds
// whole tool calls from a chat-completions stream's fragments.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "assistant/llm/LLMTool.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Usage {
  std::int64_t promptTokens = 0;
  std::int64_t completionTokens = 0;
  std::int64_t totalTokens = 0;
  std::int64_t cacheReadTokens = 0;
  std::int64_t cacheWriteTokens = 0;

  // The share of the input read from the provider's prompt cache.
  double cacheHitRate() const;
  Usage& operator+=(const Usage& other);
  bool operator==(const Usage&) const = default;
};

struct LLMStreamEvent {
  struct Text {
    std::string fragment;  // appended to what came before
    bool operator==(const Text&) const = default;
  };
  struct ToolCalls {
    std::vector<LLMToolCall> calls;  // all of the turn's calls
    bool operator==(const ToolCalls&) const = default;
  };
  std::variant<Text, ToolCalls, Usage> value;

  static LLMStreamEvent text(std::string fragment) { return {Text{std::move(fragment)}}; }
  static LLMStreamEvent toolCalls(std::vector<LLMToolCall> calls) { return {ToolCalls{std::move(calls)}}; }
  static LLMStreamEvent usage(Usage usage) { return {usage}; }
  bool operator==(const LLMStreamEvent&) const = default;
};

class ToolCallAccumulator {
 public:
  struct Partial {
    std::string id;
    std::string name;
    std::string arguments;
  };

  // Folds the tool-call fragments of one parsed chat-completions chunk.
  void ingest(const Json& chunk);
  // The calls assembled so far, in the order their first fragments came.
  std::vector<LLMToolCall> calls() const;
  // The bytes of the ids, names and argument fragments taken in so far.
  std::size_t receivedBytes() const { return received_; }

 private:
  std::map<std::int64_t, Partial> partials_;
  std::vector<std::int64_t> order_;
  // Fragments without an index go to the call being built, unless they carry
  // another id or are a later element of one list: those start a new call, under
  // a key of its own below every index a server sends, so two calls never merge.
  std::int64_t unindexed_ = -1;
  std::int64_t nextUnindexed_ = -1;
  std::size_t received_ = 0;
};

}  // namespace brevanto
