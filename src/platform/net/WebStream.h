#pragma once
// Thread: the caller's (the request runs on its event loop). The streamed form of
// the one request: the answer's head, then its body piece by piece as it arrives,
// then its end, for answers read as they come (a model's events, a line protocol).
// The request's address rule, redirect rule (each hop judged before it is
// followed), authorities, idle and whole-time bounds and byte cap hold as for
// sendWebRequest; the network layer takes no more
// from the connection than a little past what was read, so a server that sends
// faster than the answer is read does not fill memory behind the bounds.

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>

#include "platform/net/Web.h"

namespace brevanto {

class WebStream {
 public:
  struct Head {
    int status = 0;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
  };

  // What the caller is told, in order: head once, then pieces, then end once;
  // nothing after head() or data() returned false, and nothing after Call::abort().
  class Receiver {
   public:
    virtual ~Receiver() = default;
    // False: read no more (the answer is already clear from its head).
    virtual bool head(const Head& head) = 0;
    // The next piece of the body; never empty. False: read no more.
    virtual bool data(std::string_view bytes) = 0;
    // The body ended whole (none; an answer of any status that came whole), or the failure.
    virtual void end(WebFailure failure) = 0;
  };

  // A handle on a request under way; the stream owns the request itself and lets it
  // go once it ends, so a handle may outlive it.
  class Call {
   public:
    virtual ~Call() = default;
    // Closes the connection; the receiver hears nothing more. Nothing once ended.
    virtual void abort() = 0;
  };

  // The receiver is kept until the request ends or is aborted. A request the address
  // rule refuses ends (refusedAddress) from the event loop, never inside start.
  static std::shared_ptr<Call> start(WebRequest request, std::shared_ptr<Receiver> receiver);
};

}  // namespace brevanto
