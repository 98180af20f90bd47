#pragma once
// Thread: main (the transport's). What the clients of every streamed model
// interface share: the checks of a request's address and key, the rate-limit
// hint, the masking of a key an answer echoes, and the reader of an answer's
// head, error body and "data:" lines, which each interface completes with the
// reading of its own events. The reader also holds the answer to its limits.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <QTimer>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMStream.h"
#include "assistant/llm/LLMStreamEvent.h"
#include "assistant/llm/LLMStreamLimits.h"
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
//
// Limits (the transport holds lines to the longest): an answer whose text and
// tool calls grow past the largest ends with its sentence before the piece that
// would pass it; one that sends no head, no line of an error body and no event
// of the interface for the longest wait ends with its sentence and its
// connection is closed, and so does one still going when its longest time has
// passed since the request was sent, however steadily it comes. Comments, empty
// lines and the interface's keep-alive events do not count as events.
template <class T>
class StreamedAnswerReader : public HttpLineTransport::Receiver {
 public:
  bool head(const HttpLineTransport::Head& head) final {
    if (feed_.ended()) return false;
    heardFromServer();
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
      heardFromServer();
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
    const bool more = data(streamed::trimSpacesAndTabs(text.substr(5)));
    if (!feed_.ended()) withinLargestAnswer(0);
    return more && !feed_.ended();
  }

  void end(std::exception_ptr error, bool midLine) final {
    wait_.reset();
    whole_.reset();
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

  // The connection the answer comes on, closed when the wait runs out.
  void sent(std::shared_ptr<HttpLineTransport::Call> call) { call_ = std::move(call); }

 protected:
  // The wait for the answer's head begins here, as the request is sent.
  StreamedAnswerReader(typename LLMStream<T>::Feed feed, std::string key, std::function<void(const Usage&)> onUsage,
                       const LLMStreamLimits& limits)
      : feed_(std::move(feed)),
        key_(std::move(key)),
        onUsage_(std::move(onUsage)),
        limits_(limits),
        wait_(std::make_unique<QTimer>()),
        whole_(std::make_unique<QTimer>()) {
    wait_->setSingleShot(true);
    wait_->setInterval(limits_.longestWait);
    QObject::connect(wait_.get(), &QTimer::timeout, wait_.get(),
                     [this] { stopWith(LLMStreamLimits::waitedTooLong(limits_.longestWait)); });
    wait_->start();
    whole_->setSingleShot(true);
    whole_->setInterval(limits_.longestAnswerTime);
    QObject::connect(whole_.get(), &QTimer::timeout, whole_.get(),
                     [this] { stopWith(LLMStreamLimits::tookTooLong(limits_.longestAnswerTime)); });
    whole_->start();
  }

  // One data line's payload, trimmed. False: read no more (the stream has ended).
  virtual bool data(std::string_view payload) = 0;
  // The body ended whole.
  virtual void complete() = 0;
  // The bytes of tool calls the interface's reader holds (their ids, names and
  // arguments), which count toward the largest answer with the text.
  virtual std::size_t callBytes() const { return 0; }
  // Told by the interface's reader of each payload that is one of its events; a
  // keep-alive event says that the server is there, not that the answer goes on.
  void heard(bool keepAlive = false) {
    heard_ = true;
    if (!keepAlive) heardFromServer();
  }

  static constexpr bool kEvents = std::is_same_v<T, LLMStreamEvent>;
  void pushText(const std::string& fragment) {
    if (!withinLargestAnswer(fragment.size())) return;
    textBytes_ += fragment.size();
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

  void heardFromServer() {
    if (wait_) wait_->start();
  }

  // The answer ran out of time: it ends with the sentence and its connection closes.
  void stopWith(const std::string& sentence) {
    if (feed_.ended()) return;
    feed_.fail(TransportError(sentence));
    // Closed from the event loop: closing lets this reader go, inside its timer's signal.
    if (auto call = std::exchange(call_, nullptr))
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [call] { call->abort(); }, Qt::QueuedConnection);
  }

  // Whether the answer, with `more` text bytes, stays within the largest; when
  // not, the stream ends with the sentence.
  bool withinLargestAnswer(std::size_t more) {
    if (textBytes_ + more + callBytes() <= limits_.largestAnswer) return true;
    feed_.fail(TransportError(LLMStreamLimits::answerTooLarge(limits_.largestAnswer)));
    return false;
  }

  std::function<void(const Usage&)> onUsage_;
  LLMStreamLimits limits_;
  std::unique_ptr<QTimer> wait_;
  std::unique_ptr<QTimer> whole_;  // from the request on, never started again
  std::shared_ptr<HttpLineTransport::Call> call_;
  std::size_t textBytes_ = 0;
  int status_ = 0;
  bool failed_ = false;
  std::string errorBody_;
  bool heard_ = false;
  bool lastData_ = false;  // the last line was a data line
  std::string start_;      // the body's first lines, until an event is heard
};

// Sends the request and hands the answer to a reader made by make(feed); the
// consumer's cancel closes the connection, and so may a reader that takes the
// connection (sent). A request that could not be built gives a stream that ends
// at once with its error.
template <class T, class MakeReader>
LLMStream<T> streamAnswer(HttpLineTransport& transport, HttpLineTransport::Request request, MakeReader&& make) {
  auto [stream, feed] = LLMStream<T>::make();
  auto reader = make(feed);
  auto call = transport.send(std::move(request), reader);
  if constexpr (requires { reader->sent(call); }) {
    if (!feed.ended()) reader->sent(call);
  }
  feed.onCancel([call] {
    if (call) call->abort();
  });
  return std::move(stream);
}

}  // namespace brevanto
