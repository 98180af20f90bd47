// A chat-completions answer as a model server sends it: its bytes cut into lines
// and read by the client (text, tool-call fragments, usage, streamed errors), as
// one status of the first byte's choosing; and a stored conversation message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AnswerReplay.h"

#include "assistant/llm/LLMMessage.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "foundation/Json.h"

using namespace brevanto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  OpenAICompatibleClient client("http://127.0.0.1:9/v1", std::string("sk-fuzz"), "", "", std::nullopt, 16, nullptr);
  client.transport =
      std::make_shared<fuzzing::AnswerReplay>(fuzzing::AnswerReplay::statusOf(data[0]), bytes, "Retry-After");
  (void)client.streamTurn({}, "m", {});
  (void)client.stream({}, "m");
  try {
    (void)LLMMessage::fromJson(parseJson(bytes)).toJson();
  } catch (const JsonError&) {
  }
  return 0;
}
