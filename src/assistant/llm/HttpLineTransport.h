#pragma once
// Thread: main (the Qt implementation's network manager lives there).
//
// Sends one HTTP request and hands its answer over as the status and headers,
// then the body line by line as it arrives, then its end. Redirects are never
// followed (a key must not travel to another host); an answer that goes quiet for
// longer than the idle limit fails, and so does one with a line longer than the
// longest allowed, which is let go of rather than held whole. Nothing here logs a
// request or an answer: both can hold keys.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/llm/LLMStreamLimits.h"

namespace brevanto {

class HttpLineTransport {
 public:
  // What a request that got no answer in time ends with.
  static constexpr std::string_view kNoAnswerInTime = "The model server did not answer in time.";

  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string url;
    std::string method = "POST";
    Headers headers;  // sent in this order
    std::string body;
    std::chrono::milliseconds idleTimeout{120'000};  // no byte at all for this long
    std::size_t longestLine = LLMStreamLimits::kDefaultLongestLine;
  };

  struct Head {
    int status = 0;
    Headers headers;
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
  };

  // What the caller is told, in order: head once, then lines, then end once;
  // nothing after line() returned false, and nothing after Call::abort().
  class Receiver {
   public:
    virtual ~Receiver() = default;
    // False: read no more (the answer is already clear from its head).
    virtual bool head(const Head& head) = 0;
    // One line of the body, without its line break; never empty. False: read no more.
    virtual bool line(std::string_view text) = 0;
    // The body ended (error null), or the connection failed (a TransportError).
    // `midLine`: the body's last line had no line break (and was delivered as it
    // was): a line protocol was cut off, which the transport cannot always tell.
    virtual void end(std::exception_ptr error, bool midLine) = 0;
  };

  // A handle on a request under way; the transport owns the request itself and
  // lets it go once it ends, so a handle may outlive it.
  class Call {
   public:
    virtual ~Call() = default;
    // Closes the connection; the receiver hears nothing more. Nothing once ended.
    virtual void abort() = 0;
  };

  virtual ~HttpLineTransport() = default;
  // The receiver is kept until the request ends or is aborted.
  virtual std::shared_ptr<Call> send(Request request, std::shared_ptr<Receiver> receiver) = 0;

  // The program's transport: Qt's network access on the calling thread.
  static std::shared_ptr<HttpLineTransport> standard();
};

}  // namespace brevanto
