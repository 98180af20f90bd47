// A Messages-style answer as a model server sends it: its bytes cut into lines and
// read by the client (text and tool-use deltas, usage, refusals, stream errors), as
// one status of the first byte's choosing; and the same bytes as a provider's
// model list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AnswerReplay.h"

#include "assistant/llm/AnthropicMessagesClient.h"
#include "assistant/llm/LLMModelCatalog.h"

using namespace brevanto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  AnthropicMessagesClient client("http://127.0.0.1:9/v1", "sk-ant-fuzz", 16, nullptr);
  client.transport =
      std::make_shared<fuzzing::AnswerReplay>(fuzzing::AnswerReplay::statusOf(data[0]), bytes, "retry-after");
  (void)client.streamTurn({}, "m", {});
  (void)client.stream({}, "m");
  (void)LLMModelCatalog::parseModels(bytes);
  (void)LLMModelCatalog::parseCursorModels(bytes);
  return 0;
}
