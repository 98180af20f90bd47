#pragma once
// Thread: main. A transport without sockets, for tests: each request goes to the
// handler as the HTTP transport would hand it over (so to the agent server's
// guard, then its routes and the MCP methods), and its answer comes back as the
// value the transport would have written out. Nothing is read or written on the
// way, so what it shows is everything above the HTTP transport and nothing of it.

#include <QCoro/QCoroTask>

#include "assistant/server/HttpMessage.h"
#include "assistant/server/HttpTransport.h"

namespace brevanto {

class InMemoryTransport {
 public:
  explicit InMemoryTransport(RequestHandler handler);

  // The request's answer, from a client that waits for it.
  QCoro::Task<HTTPResponse> send(HTTPRequest request) const;

 private:
  RequestHandler handler_;
};

}  // namespace brevanto
