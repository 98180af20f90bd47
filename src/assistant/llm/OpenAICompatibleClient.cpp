#include "assistant/llm/OpenAICompatibleClient.h"

#include <cmath>
#include <limits>

#include <QByteArray>

#include "assistant/llm/StreamedAnswer.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// A number read as an integer: whole numbers as they are, others truncated toward
// zero; anything else (or out of range) as 0.
std::int64_t integerOr0(const Json* value) {
  if (value == nullptr || !value->is_number()) return 0;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  const double d = std::trunc(value->get<double>());
  if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return 0;
  return static_cast<std::int64_t>(d);
}

std::optional<Usage> usageOf(const Json& chunk) {
  const Json* usage = findKey(chunk, "usage");
  if (usage == nullptr || !usage->is_object()) return std::nullopt;
  std::int64_t cached = 0;
  if (const Json* details = findKey(*usage, "prompt_tokens_details"); details != nullptr && details->is_object())
    cached = integerOr0(findKey(*details, "cached_tokens"));
  Usage out;
  out.promptTokens = integerOr0(findKey(*usage, "prompt_tokens")) - cached;
  out.completionTokens = integerOr0(findKey(*usage, "completion_tokens"));
  out.totalTokens = integerOr0(findKey(*usage, "total_tokens"));
  out.cacheReadTokens = cached;
  out.cacheWriteTokens = 0;
  return out;
}

const std::string* contentOf(const Json& choice, std::string_view key) {
  const Json* holder = findKey(choice, key);
  if (holder == nullptr || !holder->is_object()) return nullptr;
  const Json* content = findKey(*holder, "content");
  if (content == nullptr || !content->is_string() || content->get_ref<const std::string&>().empty()) return nullptr;
  return &content->get_ref<const std::string&>();
}

const std::string* textOf(const Json& chunk) {
  const Json* choices = findKey(chunk, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return nullptr;
  const Json& choice = (*choices)[0];
  // The delta's text, or else the whole message's (some servers send whole answers).
  if (const auto* text = contentOf(choice, "delta")) return text;
  return contentOf(choice, "message");
}

// An error sent inside a successful answer (mid-stream): its code (0 without a
// numeric one) and its message. Nothing when the chunk carries no error.
std::optional<LLMError> streamedError(const Json& chunk, const std::string& key) {
  const Json* error = findKey(chunk, "error");
  if (error == nullptr || error->is_null()) return std::nullopt;
  int status = 0;
  std::string message;
  if (error->is_object()) {
    if (const Json* code = findKey(*error, "code"); code != nullptr && code->is_number()) {
      const auto value = integerOr0(code);
      if (value > 0 && value <= std::numeric_limits<int>::max()) status = static_cast<int>(value);
    }
    const Json* text = findKey(*error, "message");
    message = text != nullptr && text->is_string() ? text->get<std::string>() : dumpCompact(*error);
  } else {
    message = error->is_string() ? error->get<std::string>() : dumpCompact(*error);
  }
  return LLMError::http(status, streamed::masked(std::move(message), key));
}

template <class T>
class ChatCompletionsReader final : public StreamedAnswerReader<T> {
 public:
  ChatCompletionsReader(typename LLMStream<T>::Feed feed, std::string key, std::function<void(const Usage&)> onUsage,
                        const LLMStreamLimits& limits)
      : StreamedAnswerReader<T>(std::move(feed), std::move(key), std::move(onUsage), limits) {}

 private:
  bool data(std::string_view payload) override {
    if (payload == "[DONE]") {
      this->heard();
      complete();
      return false;
    }
    const auto chunk = streamed::object(payload);
    if (!chunk) return true;  // not a JSON object: skipped
    // A chunk of the interface holds its choices, its usage or an error.
    if (!findKey(*chunk, "choices") && !findKey(*chunk, "usage") && !findKey(*chunk, "error")) return true;
    this->heard();
    if (auto error = streamedError(*chunk, this->key_)) {
      this->feed_.fail(std::move(*error));
      return false;
    }
    if (const std::string* fragment = textOf(*chunk)) this->pushText(*fragment);
    if constexpr (StreamedAnswerReader<T>::kEvents) calls_.ingest(*chunk);
    if (auto usage = usageOf(*chunk)) usage_ = usage;
    return true;
  }

  void complete() override {
    this->pushEnd(StreamedAnswerReader<T>::kEvents ? calls_.calls() : std::vector<LLMToolCall>{}, usage_);
    this->feed_.finish();
  }

  std::size_t callBytes() const override { return calls_.receivedBytes(); }

  ToolCallAccumulator calls_;
  std::optional<Usage> usage_;
};

template <class T>
LLMStream<T> start(const OpenAICompatibleClient& client, const std::vector<LLMMessage>& messages,
                   const std::string& model, const std::vector<LLMToolSpec>& tools, const Json& options) {
  HttpLineTransport::Request request;
  try {
    request = client.request(messages, model, tools, options);
  } catch (const LLMError& e) {
    return LLMStream<T>::failed(e);
  }
  return streamAnswer<T>(*client.transport, std::move(request), [&](typename LLMStream<T>::Feed feed) {
    return std::make_shared<ChatCompletionsReader<T>>(feed, client.apiKey().value_or(""), client.onUsage,
                                                      client.limits);
  });
}

using streamed::holdsLineBreakOrNul;

}  // namespace

OpenAICompatibleClient::OpenAICompatibleClient(std::string baseURL, std::optional<std::string> apiKey,
                                               std::string referer_, std::string appTitle_,
                                               std::optional<std::string> reasoningEffort_, std::int64_t maxTokens_,
                                               std::function<void(const Usage&)> onUsage_)
    : referer(std::move(referer_)),
      appTitle(std::move(appTitle_)),
      reasoningEffort(std::move(reasoningEffort_)),
      maxTokens(maxTokens_),
      onUsage(std::move(onUsage_)),
      baseURL_(std::move(baseURL)),
      apiKey_(std::move(apiKey)) {}

std::optional<std::int64_t> OpenAICompatibleClient::retryHint(const std::optional<std::string>& header) {
  return streamed::retryHint(header);
}

Json OpenAICompatibleClient::wireMessages(const std::vector<LLMMessage>& messages) {
  const auto imageParts = [](const std::string& content, const std::vector<std::string>& images) {
    Json parts = Json::array();
    if (!content.empty()) parts.push_back(Json{{"type", "text"}, {"text", content}});
    for (const auto& image : images) {
      const QByteArray base64 = QByteArray::fromRawData(image.data(), static_cast<qsizetype>(image.size())).toBase64();
      std::string url = "data:" + std::string(LLMMessage::mediaType(image)) + ";base64,";
      url.append(base64.constData(), static_cast<std::size_t>(base64.size()));
      parts.push_back(Json{{"type", "image_url"}, {"image_url", Json{{"url", std::move(url)}}}});
    }
    return parts;
  };
  Json out = Json::array();
  std::vector<std::string> pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    out.push_back(Json{{"role", "user"}, {"content", imageParts(std::string(kToolImagesNote), pending)}});
    pending.clear();
  };
  for (const auto& message : messages) {
    const std::string role(toText(message.role));
    if (message.role == LLMRole::tool) {
      out.push_back(
          Json{{"role", role}, {"tool_call_id", message.toolCallID.value_or("")}, {"content", message.content}});
      pending.insert(pending.end(), message.images.begin(), message.images.end());
      continue;
    }
    flush();
    if (!message.toolCalls.empty()) {
      Json calls = Json::array();
      for (const auto& call : message.toolCalls)
        calls.push_back(
            Json{{"id", call.id},
                 {"type", "function"},
                 {"function",
                  Json{{"name", call.name}, {"arguments", call.argumentsJSON.empty() ? "{}" : call.argumentsJSON}}}});
      out.push_back(Json{{"role", role},
                         {"content", message.content.empty() ? Json(nullptr) : Json(message.content)},
                         {"tool_calls", std::move(calls)}});
    } else if (!message.images.empty()) {
      out.push_back(Json{{"role", role}, {"content", imageParts(message.content, message.images)}});
    } else {
      out.push_back(Json{{"role", role}, {"content", message.content}});
    }
  }
  flush();
  return out;
}

HttpLineTransport::Request OpenAICompatibleClient::request(const std::vector<LLMMessage>& messages,
                                                           const std::string& model,
                                                           const std::vector<LLMToolSpec>& tools,
                                                           const Json& options) const {
  const std::string address = streamed::endpoint(baseURL_, "/chat/completions");

  HttpLineTransport::Request out;
  out.url = address;
  out.idleTimeout = limits.longestWait;
  out.longestLine = limits.longestLine;
  out.headers.emplace_back("Content-Type", "application/json");
  const std::string key = apiKey_.value_or("");
  if (!key.empty()) {
    // A line break in a header value would let it write headers of its own.
    if (holdsLineBreakOrNul(key)) throw LLMError::notConfigured(std::string(streamed::kKeyLineBreak));
    out.headers.emplace_back("Authorization", "Bearer " + key);
    if (key.starts_with(kAnthropicOAuthPrefix)) out.headers.emplace_back("anthropic-beta", "oauth-2025-04-20");
  }
  // The program's address and name, for the providers that show which app called;
  // a header is sent only with a value, and never one that would break its line.
  for (const auto& [name, value] : {std::pair{"HTTP-Referer", &referer}, std::pair{"X-Title", &appTitle}})
    if (!value->empty() && !holdsLineBreakOrNul(*value)) out.headers.emplace_back(name, *value);

  Json body{{"model", model},
            {"stream", true},
            {"max_tokens", maxTokens},
            {"stream_options", Json{{"include_usage", true}}},
            {"messages", wireMessages(messages)}};
  if (options.is_object()) body["response_format"] = options;
  if (reasoningEffort) body["reasoning_effort"] = *reasoningEffort;
  if (!tools.empty()) {
    Json entries = Json::array();
    for (const auto& tool : tools) entries.push_back(tool.chatCompletionsTool());
    body["tools"] = std::move(entries);
    body["tool_choice"] = "auto";
  }
  // Text that is not UTF-8 is sent with replacement characters rather than refused.
  out.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return out;
}

LLMStream<std::string> OpenAICompatibleClient::stream(const std::vector<LLMMessage>& messages,
                                                      const std::string& model) const {
  return start<std::string>(*this, messages, model, {}, Json());
}

LLMStream<std::string> OpenAICompatibleClient::stream(const std::vector<LLMMessage>& messages, const std::string& model,
                                                      const Json& options) const {
  return start<std::string>(*this, messages, model, {}, options);
}

LLMStream<LLMStreamEvent> OpenAICompatibleClient::streamTurn(const std::vector<LLMMessage>& messages,
                                                             const std::string& model,
                                                             const std::vector<LLMToolSpec>& tools) const {
  return start<LLMStreamEvent>(*this, messages, model, tools, Json());
}

QCoro::Task<std::string> OpenAICompatibleClient::turn(std::vector<LLMMessage> messages, std::string model,
                                                      Json options) const {
  return collectText(stream(messages, model, options));
}

}  // namespace brevanto
