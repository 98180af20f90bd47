/*
 * Turns a chat history into one streamed POST, and the events that come back into text, tool calls
 * and usage. A call builds the request and hands it to the transport with a reader; the reader
 * passes each payload to an accumulator, pushes text as it arrives, and delivers calls and usage
 * at the body's end. A request that cannot be built becomes a stream that fails, not an exception
 * at the call. JSON turns take the same path as plain text, with an instruction added before and a
 * code fence removed after.
 */
#include "assistant/llm/AnthropicMessagesClient.h"

#include <algorithm>

#include "assistant/llm/AnthropicWire.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "assistant/llm/StreamedAnswer.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// Serves both kinds of stream: the element type decides whether finished tool calls are delivered
// or left out.
template <class T>
class MessagesReader final : public StreamedAnswerReader<T> {
 public:
  MessagesReader(typename LLMStream<T>::Feed feed, std::string key, std::function<void(const Usage&)> onUsage,
                 const LLMStreamLimits& limits)
      : StreamedAnswerReader<T>(std::move(feed), std::move(key), std::move(onUsage), limits) {}

 private:
  // Returns false only after the answer has been failed; payloads it cannot use are passed over
  // with true, so they do not end the answer.
  bool data(std::string_view payload) override {
    const auto event = streamed::object(payload);
    if (!event) return true;  // not a JSON object: skipped
    // Every event of the interface names its type.
    const Json* type = findKey(*event, "type");
    if (type == nullptr || !type->is_string()) return true;
    // The interface's keep-alive: the server is there, the answer goes no further.
    this->heard(type->get_ref<const std::string&>() == "ping");
    // The accumulator throws on an error event. Caught here, the error fails the stream with its
    // status and body instead of leaving this callback.
    try {
      if (auto text = accumulator_.consume(*event)) this->pushText(*text);
    } catch (const LLMError& e) {
      this->failHttp(e.status(), e.body());
      return false;
    }
    return true;
  }

  // There is no end marker: the body's end is the answer's.
  void complete() override {
    // Calls and usage are pushed before the refusal is looked at, so the tokens of a declined
    // request are still handed over.
    this->pushEnd(StreamedAnswerReader<T>::kEvents ? accumulator_.finishedToolCalls() : std::vector<LLMToolCall>{},
                  accumulator_.usage());
    if (const auto& refusal = accumulator_.refusal())
      this->feed_.fail(LLMError::unavailable(*refusal));
    else
      this->feed_.finish();
  }

  // Tool-call text gathers in the accumulator and does not pass through pushText, so its size is
  // given to the base class here.
  std::size_t callBytes() const override { return accumulator_.receivedBytes(); }

  AnthropicStreamAccumulator accumulator_;
};

// Errors from makeRequest, such as a missing key, are carried by the returned stream, so callers
// handle them in the same place as network failures.
template <class T>
LLMStream<T> start(const AnthropicMessagesClient& client, const std::vector<LLMMessage>& messages,
                   const std::string& model, const std::vector<LLMToolSpec>& tools) {
  HttpLineTransport::Request request;
  try {
    request = client.makeRequest(messages, model, tools);
  } catch (...) {
    return LLMStream<T>::of({}, std::current_exception());
  }
  // The lambda borrows the client, while the reader takes its key and usage callback by value.
  return streamAnswer<T>(*client.transport, std::move(request), [&](typename LLMStream<T>::Feed feed) {
    return std::make_shared<MessagesReader<T>>(feed, client.apiKey, client.onUsage, client.limits);
  });
}

}  // namespace

AnthropicMessagesClient::AnthropicMessagesClient(std::string baseURL_, std::string apiKey_, std::int64_t maxTokens_,
                                                 std::function<void(const Usage&)> onUsage_)
    : baseURL(std::move(baseURL_)), apiKey(std::move(apiKey_)), maxTokens(maxTokens_), onUsage(std::move(onUsage_)) {}

// The address is resolved before the key is checked, so with both wrong the address error is the
// one reported.
HttpLineTransport::Request AnthropicMessagesClient::makeRequest(const std::vector<LLMMessage>& messages,
                                                                const std::string& model,
                                                                const std::vector<LLMToolSpec>& tools) const {
  HttpLineTransport::Request out;
  out.url = streamed::endpoint(baseURL, "/messages");
  if (apiKey.empty())
    throw LLMError::missingAPIKey(std::string(LLMProviderPreset(LLMProviderPreset::anthropic).name()));
  // A line break in a header value would let it write headers of its own.
  if (streamed::holdsLineBreakOrNul(apiKey)) throw LLMError::notConfigured(std::string(streamed::kKeyLineBreak));
  out.idleTimeout = limits.longestWait;
  out.longestLine = limits.longestLine;
  out.headers.emplace_back("Content-Type", "application/json");
  out.headers.emplace_back("anthropic-version", AnthropicWire::kVersion);
  // The key's prefix decides how it is sent: an OAuth token as a bearer with its beta header,
  // anything else as x-api-key, never both.
  if (apiKey.starts_with(AnthropicWire::kOAuthPrefix)) {
    out.headers.emplace_back("Authorization", "Bearer " + apiKey);
    out.headers.emplace_back("anthropic-beta", AnthropicWire::kOAuthBeta);
  } else {
    out.headers.emplace_back("x-api-key", apiKey);
  }
  // Text that is not UTF-8 is sent with replacement characters rather than refused.
  out.body =
      AnthropicWire::body(messages, model, tools, maxTokens).dump(-1, ' ', false, Json::error_handler_t::replace);
  return out;
}

LLMStream<std::string> AnthropicMessagesClient::stream(const std::vector<LLMMessage>& messages,
                                                       const std::string& model) const {
  return start<std::string>(*this, messages, model, {});
}

LLMStream<LLMStreamEvent> AnthropicMessagesClient::streamTurn(const std::vector<LLMMessage>& messages,
                                                              const std::string& model,
                                                              const std::vector<LLMToolSpec>& tools) const {
  return start<LLMStreamEvent>(*this, messages, model, tools);
}

// Only the first system message changes: "Be brief." becomes "Be brief.", a blank line, then the
// instruction. With no system message one is put in front, where the conversion takes it as the
// system prompt.
std::vector<LLMMessage> AnthropicMessagesClient::withInstruction(std::vector<LLMMessage> messages,
                                                                 const Json& options) {
  const std::string instruction = AnthropicWire::jsonInstruction(options);
  const auto system =
      std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.role == LLMRole::system; });
  if (system == messages.end())
    messages.insert(messages.begin(), LLMMessage{LLMRole::system, instruction, {}, {}, std::nullopt});
  else
    *system = LLMMessage{LLMRole::system, system->content + "\n\n" + instruction, {}, {}, std::nullopt};
  return messages;
}

namespace {

// A fence can be judged only on the whole answer, so the text is collected to its end first. The
// stream is taken by value and lives in this coroutine's frame.
QCoro::Task<std::string> unfenced(LLMStream<std::string> stream) {
  co_return AnthropicWire::stripCodeFence(co_await collectText(std::move(stream)));
}

}  // namespace

QCoro::Task<std::string> AnthropicMessagesClient::turn(std::vector<LLMMessage> messages, std::string model,
                                                       Json options) const {
  // The stream is made before the first suspension: the client need not outlive it.
  return unfenced(stream(withInstruction(std::move(messages), options), model));
}

}  // namespace brevanto
