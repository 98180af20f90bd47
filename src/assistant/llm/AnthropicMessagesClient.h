#pragma once
// Thread: main. The client of Anthropic's Messages interface: one streamed POST
// to the base address plus "/messages" per call, read as server-sent events into
// text, tool calls, usage and a refusal. A plain value: each call builds its own
// request, accumulator and stream, and nothing is retried.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMClient.h"
#include "assistant/llm/LLMStreamLimits.h"

namespace brevanto {

class AnthropicMessagesClient : public LLMToolClient {
 public:
  AnthropicMessagesClient(std::string baseURL, std::string apiKey, std::int64_t maxTokens,
                          std::function<void(const Usage&)> onUsage);

  std::string baseURL;
  std::string apiKey;  // an API key, or an OAuth access token
  std::int64_t maxTokens;
  std::function<void(const Usage&)> onUsage;  // told a stream's usage at its end, from any thread
  LLMStreamLimits limits;                     // how far an answer may go before it is stopped
  // Where requests go; the program's own transport unless a test gives another.
  std::shared_ptr<HttpLineTransport> transport = HttpLineTransport::standard();

  LLMStream<std::string> stream(const std::vector<LLMMessage>& messages, const std::string& model) const override;
  LLMStream<LLMStreamEvent> streamTurn(const std::vector<LLMMessage>& messages, const std::string& model,
                                       const std::vector<LLMToolSpec>& tools) const override;
  // The interface has no response format: the schema of `options` reaches the
  // model as an instruction in the system prompt, and a fence around the answer
  // is removed.
  QCoro::Task<std::string> turn(std::vector<LLMMessage> messages, std::string model, Json options) const override;

  // The request a call sends. Throws LLMError (invalidURL, missingAPIKey, notConfigured).
  HttpLineTransport::Request makeRequest(const std::vector<LLMMessage>& messages, const std::string& model,
                                         const std::vector<LLMToolSpec>& tools) const;
  // The history of a JSON turn: the instruction after the first system message's
  // text, or a system message of its own in front.
  static std::vector<LLMMessage> withInstruction(std::vector<LLMMessage> messages, const Json& options);
};

}  // namespace brevanto
