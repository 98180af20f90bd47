// A chat-completions answer as a model server sends it: its bytes cut into lines
// and read by the client (text, tool-call fragments, usage, streamed errors), as
// one status of the first byte's choosing; and a stored conversation message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assistant/llm/LLMMessage.h"
#include "assistant/llm/LineSplitter.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "foundation/Json.h"

namespace {

using namespace brevanto;

// Hands the bytes to the client's reader as one answer, without any network.
class Replay final : public HttpLineTransport {
 public:
  Replay(int status, std::string_view body) : status_(status), body_(body) {}
  std::shared_ptr<Call> send(Request, std::shared_ptr<Receiver> receiver) override {
    if (!receiver->head({status_, {{"Retry-After", std::string(body_.substr(0, 8))}}})) return nullptr;
    LineSplitter splitter;
    const auto line = [&](std::string_view text) { return receiver->line(text); };
    if (!splitter.feed(body_, line)) return nullptr;
    const bool midLine = splitter.midLine();
    if (splitter.finish(line)) receiver->end(nullptr, midLine);
    return nullptr;
  }

 private:
  int status_;
  std::string_view body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int status = data[0] < 200 ? 200 : data[0] < 230 ? 429 : 500;
  OpenAICompatibleClient client("http://127.0.0.1:9/v1", std::string("sk-fuzz"), "", "", std::nullopt, 16, nullptr);
  client.transport = std::make_shared<Replay>(status, bytes);
  (void)client.streamTurn({}, "m", {});
  (void)client.stream({}, "m");
  try {
    (void)LLMMessage::fromJson(parseJson(bytes)).toJson();
  } catch (const JsonError&) {
  }
  return 0;
}
