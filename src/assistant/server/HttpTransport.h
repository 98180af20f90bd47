#pragma once
// Thread: main. The agent server's HTTP transport: it listens on 127.0.0.1, has
// each accepted connection (HTTPConnection) read its one request, hands the request
// to its handler and writes the handler's answer back. A peer that hangs up while
// its request is answered stops the request's hang-up token. It knows nothing of
// passcodes, MCP or routes: whatever the handler answers goes out as it is.
//
// close() only stops accepting; open connections each end on their own. A request
// that completes after the transport itself is gone is answered 503.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <QCoro/QCoroTask>
#include <QObject>

#include "assistant/server/HttpMessage.h"

class QTcpServer;

namespace brevanto {

// What a transport hands each request to: its answer, and a stop for a peer that
// goes away before it.
using RequestHandler = std::function<QCoro::Task<HTTPResponse>(HTTPRequest request, std::stop_token hangUp)>;

class HTTPTransport : public QObject {
  Q_OBJECT
 public:
  explicit HTTPTransport(RequestHandler handler, QObject* parent = nullptr);
  ~HTTPTransport() override;

  // Why listening failed.
  struct Failure {
    bool portUnavailable = false;  // another program has the port, or it is not this user's to take
    std::string reason;            // the system's words
  };
  // Listens on exactly 127.0.0.1 (nothing on other interfaces or on IPv6); none
  // when it does.
  std::optional<Failure> listen(std::uint16_t port);
  // Stops accepting connections.
  void close();
  bool isListening() const { return listener_ != nullptr; }

  // How long a connection accepted from now on may take to send its request.
  void setRequestDeadline(int milliseconds) { requestDeadlineMs_ = milliseconds; }

  // The request's answer, as a connection asks for it.
  QCoro::Task<HTTPResponse> answer(HTTPRequest request, std::stop_token hangUp) const;

 private:
  RequestHandler handler_;
  QTcpServer* listener_ = nullptr;
  int requestDeadlineMs_ = http_limits::deadlineMs;
};

}  // namespace brevanto
