#pragma once
// Thread: main. One accepted connection of the agent server: it reads until one
// request is complete, has the server answer it, sends the reply and closes. A
// connection lives until it is closed, not as long as the server: a request that
// completes after the server is gone is answered 503. Nothing a peer sends can
// make it hold more than one head and the largest body, or wait for a request
// longer than the deadline; once a request is being answered the deadline no
// longer applies, so a tool may take as long as it needs.

#include <cstddef>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroTask>

#include "assistant/server/HttpMessage.h"

class QTcpSocket;

namespace brevanto {

class AgentServer;

class HTTPConnection : public QObject {
  Q_OBJECT
 public:
  // Takes the socket over (it becomes the connection's child). The deadline runs
  // from now to a complete request.
  HTTPConnection(QTcpSocket* socket, QPointer<AgentServer> server, int deadlineMs = http_limits::deadlineMs);
  ~HTTPConnection() override;

  // Open connections in this process.
  static std::size_t liveCount();

  // A reply must be taken by the peer within this time once it is sent, so a peer
  // that stops reading cannot hold its connection for ever.
  static constexpr int kSendTimeoutMs = 30'000;

 private:
  void receive();
  void step(bool peerFinished);
  void expire();
  QCoro::Task<> respond(HTTPRequest request);
  void send(const HTTPResponse& reply);
  void close();

  QTcpSocket* socket_;
  QPointer<AgentServer> server_;
  std::string buffer_;
  HTTPRequestParser parser_;
  bool responding_ = false;
  bool closed_ = false;
  QTimer deadline_;
};

}  // namespace brevanto
