#include "assistant/llm/LLMError.h"

#include <array>

#include <fmt/format.h>

#include "foundation/Text.h"

namespace brevanto {

namespace {

constexpr std::size_t kShownBody = 300;
constexpr std::string_view kRateLimited = "Provider rate limit reached for this model.";
constexpr std::string_view kRateLimitAdvice =
    " If every model except the cheapest is rate-limited, the key is likely a subscription/OAuth token rather than "
    "a console API key \u2014 those carry little or no general API quota.";
constexpr std::string_view kMissingKey = "Add an API key to use this provider.";
// The settings window has no tab for the providers yet: the command that keeps keys.
constexpr std::string_view kMissingKeyCommand = "Add an API key with brevanto llm key {} to use this provider.";
constexpr std::string_view kInvalidURL = "The provider base URL is invalid.";
constexpr std::string_view kCancelled = "Request cancelled.";
constexpr std::string_view kRefused =
    "On-device AI wouldn't answer that. Try rephrasing, or set up a cloud model with brevanto llm use.";

// Phrases of a status-400 body that mean the request was too large, tried in order.
constexpr std::array<std::string_view, 11> kOverflowPhrases{
    "too long",    "too large",   "context_length", "context length", "maximum context", "max_tokens",
    "exceeds the", "token limit", "request entity", "prompt is too",  "input is too"};

std::string describe(LLMError::Kind kind, const std::string& text, int status, std::optional<std::int64_t> retryAfter) {
  using Kind = LLMError::Kind;
  switch (kind) {
    case Kind::notConfigured:
    case Kind::unavailable:
      return text;
    case Kind::http:
      // The body comes from the server: shown made printable and cut short.
      return fmt::format("Provider error ({}): {}", status, printable(text, kShownBody));
    case Kind::rateLimited: {
      std::string out(kRateLimited);
      if (retryAfter) out += fmt::format(" Try again in {}s.", *retryAfter);
      return out + std::string(kRateLimitAdvice);
    }
    case Kind::decoding:
      return "Could not read the model response: " + text;
    case Kind::missingAPIKey:
      return text.empty() ? std::string(kMissingKey) : fmt::format(kMissingKeyCommand, text);
    case Kind::invalidURL:
      return std::string(kInvalidURL);
    case Kind::cancelled:
      return std::string(kCancelled);
    case Kind::refused:
      return std::string(kRefused);
  }
  return {};
}

}  // namespace

LLMError::LLMError(Kind kind, std::string text, int status, std::optional<std::int64_t> retryAfter)
    : Error(describe(kind, text, status, retryAfter)),
      kind_(kind),
      text_(std::move(text)),
      status_(status),
      retryAfter_(retryAfter) {}

LLMError LLMError::notConfigured(std::string text) { return {Kind::notConfigured, std::move(text), 0, {}}; }
LLMError LLMError::http(int status, std::string body) { return {Kind::http, std::move(body), status, {}}; }
LLMError LLMError::rateLimited(std::optional<std::int64_t> retryAfter) {
  return {Kind::rateLimited, {}, 0, retryAfter};
}
LLMError LLMError::decoding(std::string text) { return {Kind::decoding, std::move(text), 0, {}}; }
LLMError LLMError::unavailable(std::string text) { return {Kind::unavailable, std::move(text), 0, {}}; }
LLMError LLMError::missingAPIKey(std::string service) { return {Kind::missingAPIKey, std::move(service), 0, {}}; }
LLMError LLMError::invalidURL() { return {Kind::invalidURL, {}, 0, {}}; }
LLMError LLMError::cancelled() { return {Kind::cancelled, {}, 0, {}}; }
LLMError LLMError::refused() { return {Kind::refused, {}, 0, {}}; }

bool LLMError::isContextOverflow() const {
  if (kind_ != Kind::http) return false;
  if (status_ == 413) return true;
  if (status_ != 400) return false;
  const std::string lower = lowercased(text_);
  for (const auto phrase : kOverflowPhrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace brevanto
