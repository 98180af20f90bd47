#pragma once
// Thread: main. The client of every chat-completions interface: OpenAI, Gemini's
// compatible endpoint, OpenRouter, xAI, a custom address and a model server on this
// computer. One streamed POST per call, read as server-sent events. A plain value:
// each call builds its own request and stream and shares nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMClient.h"
#include "assistant/llm/LLMStreamLimits.h"

namespace brevanto {

class OpenAICompatibleClient : public LLMToolClient {
 public:
  // An Anthropic OAuth access token, which needs its beta header beside the bearer.
  static constexpr std::string_view kAnthropicOAuthPrefix = "sk-ant-oat";
  static constexpr std::string_view kToolImagesNote = "[Images returned by the tool calls above, in order.]";

  OpenAICompatibleClient(std::string baseURL, std::optional<std::string> apiKey, std::string referer,
                         std::string appTitle, std::optional<std::string> reasoningEffort, std::int64_t maxTokens,
                         std::function<void(const Usage&)> onUsage);

  const std::string& baseURL() const { return baseURL_; }
  const std::optional<std::string>& apiKey() const { return apiKey_; }
  std::string referer;
  std::string appTitle;
  std::optional<std::string> reasoningEffort;
  std::int64_t maxTokens;
  std::function<void(const Usage&)> onUsage;  // told a stream's usage at its end
  LLMStreamLimits limits;                     // how far an answer may go before it is stopped
  // Where requests go; the program's own transport unless a test gives another.
  std::shared_ptr<HttpLineTransport> transport = HttpLineTransport::standard();

  LLMStream<std::string> stream(const std::vector<LLMMessage>& messages, const std::string& model) const override;
  // The same with a "response_format" object (null for none).
  LLMStream<std::string> stream(const std::vector<LLMMessage>& messages, const std::string& model,
                                const Json& options) const;
  LLMStream<LLMStreamEvent> streamTurn(const std::vector<LLMMessage>& messages, const std::string& model,
                                       const std::vector<LLMToolSpec>& tools) const override;
  QCoro::Task<std::string> turn(std::vector<LLMMessage> messages, std::string model, Json options) const override;

  // The request a call sends. Throws LLMError (invalidURL, notConfigured).
  HttpLineTransport::Request request(const std::vector<LLMMessage>& messages, const std::string& model,
                                     const std::vector<LLMToolSpec>& tools, const Json& options) const;
  // The wire form of a history: tool images moved into a user message after them.
  static Json wireMessages(const std::vector<LLMMessage>& messages);
  // The "retry-after" hint: a whole, optionally signed number of seconds; a
  // negative one, a date or a fraction gives none.
  static std::optional<std::int64_t> retryHint(const std::optional<std::string>& header);

 private:
  std::string baseURL_;
  std::optional<std::string> apiKey_;
};

}  // namespace brevanto
