#pragma once
// Thread: any. The one error of every language-model client. Its what() is the
// sentence the person sees (errorDescription); the cases carry what callers act on
// (a rate limit's hint, an HTTP status and body).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"

namespace brevanto {

class LLMError : public Error {
 public:
  enum class Kind {
    notConfigured,
    http,
    rateLimited,
    decoding,
    unavailable,
    missingAPIKey,
    invalidURL,
    cancelled,
    refused
  };

  static LLMError notConfigured(std::string text);
  static LLMError http(int status, std::string body);
  static LLMError rateLimited(std::optional<std::int64_t> retryAfter);
  static LLMError decoding(std::string text);
  static LLMError unavailable(std::string text);
  // For the provider the command line names `service` (a preset's name), whose key
  // `brevanto llm key` keeps; for another service, none.
  static LLMError missingAPIKey(std::string service = {});
  static LLMError invalidURL();
  static LLMError cancelled();
  static LLMError refused();

  Kind kind() const { return kind_; }
  // notConfigured, decoding, unavailable: their text; missingAPIKey: its service.
  const std::string& text() const { return text_; }
  // http: the status and the response body (as received, keys masked by the client).
  int status() const { return status_; }
  const std::string& body() const { return text_; }
  // rateLimited: the server's hint in seconds.
  std::optional<std::int64_t> retryAfter() const { return retryAfter_; }

  std::string errorDescription() const { return what(); }
  // Whether the provider says the request was too large for the model.
  bool isContextOverflow() const;

  bool operator==(const LLMError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ && status_ == other.status_ && retryAfter_ == other.retryAfter_;
  }

 private:
  LLMError(Kind kind, std::string text, int status, std::optional<std::int64_t> retryAfter);
  Kind kind_;
  std::string text_;
  int status_ = 0;
  std::optional<std::int64_t> retryAfter_;
};

// What a caller says of an answer that came whole but held neither text nor a
// tool call.
inline constexpr std::string_view kEmptyAnswer = "The model sent an empty answer.";

// The connection itself failed (no answer, refused, idle too long, TLS), told in
// our own words: a request's address and headers never reach the sentence.
class TransportError : public Error {
 public:
  using Error::Error;
};

}  // namespace brevanto
