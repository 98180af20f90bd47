#include "assistant/llm/HttpLineTransport.h"

#include <limits>

#include <QUrl>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/LineSplitter.h"
#include "foundation/Text.h"
#include "platform/net/WebStream.h"

namespace brevanto {

namespace {

QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Our own sentence for a failed connection: never the address or the headers.
std::string sentenceFor(WebFailure failure, std::chrono::milliseconds idle) {
  switch (failure) {
    case WebFailure::connectionRefused:
      return "The model server refused the connection.";
    case WebFailure::connectionClosed:
      return "The model server closed the connection before the answer was complete.";
    case WebFailure::hostNotFound:
      return "The model server's address could not be found.";
    case WebFailure::timedOut:
      // The idle bound, the only time-out of the request itself.
      return LLMStreamLimits::waitedTooLong(idle);
    case WebFailure::untrusted:
      return "A secure connection to the model server could not be made.";
    case WebFailure::networkLost:
      return "The network connection was lost.";
    case WebFailure::refusedAddress:
      return "The model server's address must begin with http:// or https://.";
    default:
      return "The model server could not be reached.";
  }
}

// The stream's pieces read as lines for the caller's receiver.
class LineReceiver final : public WebStream::Receiver {
 public:
  LineReceiver(const HttpLineTransport::Request& request, std::shared_ptr<HttpLineTransport::Receiver> receiver)
      : receiver_(std::move(receiver)),
        splitter_(request.longestLine),
        longestLine_(request.longestLine),
        idle_(request.idleTimeout) {}

  // Nothing more reaches the caller's receiver after an abort.
  void silence() { receiver_.reset(); }

  bool head(const WebStream::Head& head) override {
    if (!receiver_) return false;
    HttpLineTransport::Head out;
    out.status = head.status;
    for (const auto& [name, value] : head.headers) out.headers.emplace_back(name.toStdString(), value.toStdString());
    const auto receiver = receiver_;
    return receiver->head(out) && receiver_;
  }

  bool data(std::string_view bytes) override {
    if (!receiver_) return false;
    const auto receiver = receiver_;  // the receiver may abort the call from a line
    const bool more = splitter_.feed(bytes, [&](std::string_view line) { return receiver_ && receiver->line(line); });
    if (more) return true;
    if (receiver_ && splitter_.overlong())
      receiver->end(std::make_exception_ptr(TransportError(LLMStreamLimits::lineTooLong(longestLine_))), false);
    receiver_.reset();
    return false;
  }

  void end(WebFailure failure) override {
    if (!receiver_) return;
    const auto receiver = receiver_;
    if (failure == WebFailure::none) {
      const bool midLine = splitter_.midLine();
      // The receiver may abort the call from its last lines: then it hears no end.
      if (!splitter_.finish([&](std::string_view line) { return receiver_ && receiver->line(line); }) || !receiver_) {
        receiver_.reset();
        return;
      }
      receiver_.reset();
      receiver->end(nullptr, midLine);
      return;
    }
    receiver_.reset();
    receiver->end(std::make_exception_ptr(TransportError(sentenceFor(failure, idle_))), false);
  }

 private:
  std::shared_ptr<HttpLineTransport::Receiver> receiver_;
  LineSplitter splitter_;
  std::size_t longestLine_;
  std::chrono::milliseconds idle_;
};

class StreamCallHandle final : public HttpLineTransport::Call {
 public:
  StreamCallHandle(std::shared_ptr<WebStream::Call> call, std::shared_ptr<LineReceiver> lines)
      : call_(std::move(call)), lines_(std::move(lines)) {}
  void abort() override {
    if (const auto lines = lines_.lock()) lines->silence();
    call_->abort();
  }

 private:
  std::shared_ptr<WebStream::Call> call_;
  std::weak_ptr<LineReceiver> lines_;
};

class StreamedHttpLineTransport final : public HttpLineTransport {
 public:
  std::shared_ptr<Call> send(Request request, std::shared_ptr<Receiver> receiver) override {
    WebRequest web;
    web.method = bytesOf(request.method);
    web.url = QUrl(QString::fromStdString(request.url), QUrl::StrictMode);
    for (const auto& [name, value] : request.headers) web.header(bytesOf(name), bytesOf(value));
    web.body = bytesOf(request.body);
    // A model server on the person's own network is theirs to use; keys are the
    // provider settings' to guard.
    web.reach = WebRequest::Reach::anyWebAddress;
    web.redirects = WebRequest::Redirects::answer;
    web.idleTimeout = request.idleTimeout;
    // The answer's size and whole time are held by the stream's reader, with
    // sentences of its own; lines by the splitter here.
    web.largestAnswer = std::numeric_limits<long long>::max();
    auto lines = std::make_shared<LineReceiver>(request, std::move(receiver));
    return std::make_shared<StreamCallHandle>(WebStream::start(std::move(web), lines), lines);
  }
};

}  // namespace

std::optional<std::string> HttpLineTransport::Head::header(std::string_view name) const {
  const std::string wanted = lowercased(name);
  for (const auto& [key, value] : headers)
    if (lowercased(key) == wanted) return value;
  return std::nullopt;
}

std::shared_ptr<HttpLineTransport> HttpLineTransport::standard() {
  static thread_local auto transport = std::make_shared<StreamedHttpLineTransport>();
  return transport;
}

}  // namespace brevanto
