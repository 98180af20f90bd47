#pragma once
// Thread: main. The two protocols every model client implements: a plain stream of
// text, and a tool-capable turn of events plus a one-shot answer. Each call makes
// exactly one attempt: no waiting, retrying or falling back.

#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/llm/LLMMessage.h"
#include "assistant/llm/LLMStream.h"
#include "assistant/llm/LLMStreamEvent.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class LLMClient {
 public:
  virtual ~LLMClient() = default;
  // The answer's text fragments as they arrive.
  virtual LLMStream<std::string> stream(const std::vector<LLMMessage>& messages, const std::string& model) const = 0;
  // All fragments joined; the stream's error is thrown and what came before dropped.
  QCoro::Task<std::string> complete(std::vector<LLMMessage> messages, std::string model) const;
};

class LLMToolClient : public LLMClient {
 public:
  // One turn with the tools offered (may be none): text events as they arrive,
  // then at most one toolCalls and one usage event.
  virtual LLMStream<LLMStreamEvent> streamTurn(const std::vector<LLMMessage>& messages, const std::string& model,
                                               const std::vector<LLMToolSpec>& tools) const = 0;
  // One request without tools, answered whole. `options` is a chat-completions
  // "response_format" object (a JSON-schema format carries its schema under
  // "json_schema"."schema"), or null for none.
  virtual QCoro::Task<std::string> turn(std::vector<LLMMessage> messages, std::string model, Json options) const = 0;
};

// Collects a text stream to its end.
QCoro::Task<std::string> collectText(LLMStream<std::string> stream);

}  // namespace brevanto
