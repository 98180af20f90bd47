// A Messages-style answer as a model server sends it: its bytes cut into lines and
// read by the client (text and tool-use deltas, usage, refusals, stream errors), as
// one status of the first byte's choosing; and the same bytes as a provider's
// model list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assistant/llm/AnthropicMessagesClient.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "assistant/llm/LineSplitter.h"

namespace {

using namespace brevanto;

// Hands the bytes to the client's reader as one answer, without any network.
class Replay final : public HttpLineTransport {
 public:
  Replay(int status, std::string_view body) : status_(status), body_(body) {}
  std::shared_ptr<Call> send(Request, std::shared_ptr<Receiver> receiver) override {
    if (!receiver->head({status_, {{"retry-after", std::string(body_.substr(0, 8))}}})) return nullptr;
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
  AnthropicMessagesClient client("http://127.0.0.1:9/v1", "sk-ant-fuzz", 16, nullptr);
  client.transport = std::make_shared<Replay>(status, bytes);
  (void)client.streamTurn({}, "m", {});
  (void)client.stream({}, "m");
  (void)LLMModelCatalog::parseModels(bytes);
  (void)LLMModelCatalog::parseCursorModels(bytes);
  return 0;
}
