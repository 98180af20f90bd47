#include "assistant/llm/LLMClient.h"

namespace brevanto {

QCoro::Task<std::string> collectText(LLMStream<std::string> stream) {
  std::string text;
  while (auto fragment = co_await stream.next()) text += *fragment;
  co_return text;
}

QCoro::Task<std::string> LLMClient::complete(std::vector<LLMMessage> messages, std::string model) const {
  // The stream is made before the first suspension: the client need not outlive it.
  return collectText(stream(messages, model));
}

}  // namespace brevanto
