#pragma once
// Thread: main (the transport's). What the clients of every streamed model
// interface share: the checks of a request's address and key, the rate-limit
// hint, the masking of a key an answer echoes, and the reader of an answer's
// head, error body and "data:" lines, which each interface completes with the
// reading of its own events.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMStream.h"
#include "assistant/llm/LLMStreamEvent.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

namespace streamed {

// What stands in for a client's key wherever an answer echoes it.
inline constexpr std::string_view kMaskedKey = "[key hidden]";
inline constexpr std::string_view kCutOff = "The model server closed the connection before the answer was complete.";
inline constexpr std::string_view kKeyLineBreak = "The API key holds a line break; enter it again.";

std::string_view trimSpacesAndTabs(std::string_view text);
// The base address without spaces and tabs around it and slashes at its ends,
// followed by the path; throws LLMError::invalidURL when nothing is left or the
// result is not an http(s) address with a host.
std::string endpoint(std::string_view base, std::string_view path);
// Whether a header value would break its line (and so could write headers of its own).
bool holdsLineBreakOrNul(std::string_view text);
// Every occurrence of the key replaced.
std::string masked(std::string text, const std::string& key);
// The "retry-after" hint: a whole, optionally signed number of seconds; a negative
// one, a date or a fraction gives none.
std::optional<std::int64_t> retryHint(const std::optional<std::string>& header);
// A data line's payload read as a JSON object; nothing for anything else.
std::optional<Json> object(std::string_view payload);

// Lines of an error answer are read until its text holds this many characters.
inline constexpr std::size_t kErrorBodyCharacters = 601;
std::size_t characters(std::string_view text);
// Of a successful answer that held no event, this many characters are shown.
inline constexpr std::size_t kShownGarbage = 200;
// The sentence of a successful answer that held no event of the interface,
// beginning with `start`, the first characters of its body (keys masked).
LLMError noEvents(const std::string& start);

}  // namespace streamed

// Reads one streamed answer into a stream of T (text pieces, or turn events):
// a 429 ends it with the hint, another failing status with its body (keys
// masked), a body in which the interface's reader heard no event of its own as
// an answer that cannot be read, and a body cut inside a data line (or inside any
// line once an event was heard) as a broken connection. The interface's own
// reader is told each data line and the end of a whole body.
template <class T>
class StreamedAnswerReader : public HttpLineTransport::Receiver {
 public:
  bool head(const HttpLineTransport::Head& head) final {
    if (feed_.ended()) return false;
    status_ = head.status;
    if (status_ >= 200 && status_ <= 299) return true;
    if (status_ == 429) {
      feed_.fail(LLMError::rateLimited(streamed::retryHint(head.header("retry-after"))));
      return false;
    }
    failed_ = true;
    return true;
  }

  bool line(std::string_view text) final {
    if (feed_.ended()) return false;
    if (failed_) {
      errorBody_ += text;
      if (streamed::characters(errorBody_) < streamed::kErrorBodyCharacters) return true;
      failHttp();
      return false;
    }
    // Enough of each line for the characters shown, however long the line.
    if (!heard_ && streamed::characters(start_) < streamed::kShownGarbage)
      start_.append(text.substr(0, 4 * streamed::kShownGarbage)).push_back(' ');
    lastData_ = text.substr(0, 5) == "data:";
    if (!lastData_) return true;
    return data(streamed::trimSpacesAndTabs(text.substr(5)));
  }

  void end(std::exception_ptr error, bool midLine) final {
    if (feed_.ended()) return;
    if (error) {
      feed_.fail(std::move(error));
    } else if (failed_) {
      failHttp();
    } else if (!heard_ && !(midLine && lastData_)) {
      // Whatever the server sent, it was no answer of this interface.
      feed_.fail(streamed::noEvents(streamed::masked(std::move(start_), key_)));
    } else if (midLine) {
      // Events end with a blank line: an answer that stops inside a line was cut
      // off, whatever the connection said (a chunked body cut short can look whole).
      feed_.fail(TransportError(std::string(streamed::kCutOff)));
    } else {
      complete();
    }
  }

 protected:
  StreamedAnswerReader(typename LLMStream<T>::Feed feed, std::string key, std::function<void(const Usage&)> onUsage)
      : feed_(std::move(feed)), key_(std::move(key)), onUsage_(std::move(onUsage)) {}

  // One data line's payload, trimmed. False: read no more (the stream has ended).
  virtual bool data(std::string_view payload) = 0;
  // The body ended whole.
  virtual void complete() = 0;
  // Told by the interface's reader of each payload that is one of its events.
  void heard() { heard_ = true; }

  static constexpr bool kEvents = std::is_same_v<T, LLMStreamEvent>;
  void pushText(const std::string& fragment) {
    if constexpr (kEvents)
      feed_.push(LLMStreamEvent::text(fragment));
    else
      feed_.push(fragment);
  }
  // The turn's calls and usage (events only) and the usage told, in that order.
  void pushEnd(std::vector<LLMToolCall> calls, const std::optional<Usage>& usage) {
    if constexpr (kEvents) {
      if (!calls.empty()) feed_.push(LLMStreamEvent::toolCalls(std::move(calls)));
      if (usage) feed_.push(LLMStreamEvent::usage(*usage));
    }
    if (usage && onUsage_) onUsage_(*usage);
  }
  // An HTTP error whose body came from the server: the key masked.
  void failHttp(int status, std::string body) {
    feed_.fail(LLMError::http(status, streamed::masked(std::move(body), key_)));
  }

  typename LLMStream<T>::Feed feed_;
  std::string key_;

 private:
  void failHttp() { failHttp(status_, std::move(errorBody_)); }

  std::function<void(const Usage&)> onUsage_;
  int status_ = 0;
  bool failed_ = false;
  std::string errorBody_;
  bool heard_ = false;
  bool lastData_ = false;  // the last line was a data line
  std::string start_;      // the body's first lines, until an event is heard
};

// Sends the request and hands the answer to a reader made by make(feed); the
// consumer's cancel closes the connection. A request that could not be built
// gives a stream that ends at once with its error.
template <class T, class MakeReader>
LLMStream<T> streamAnswer(HttpLineTransport& transport, HttpLineTransport::Request request, MakeReader&& make) {
  auto [stream, feed] = LLMStream<T>::make();
  auto call = transport.send(std::move(request), make(feed));
  feed.onCancel([call] {
    if (call) call->abort();
  });
  return std::move(stream);
}

}  // namespace brevanto
