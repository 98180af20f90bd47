#pragma once
// Thread: main. One accepted connection of the HTTP transport: it reads until one
// request is complete, has the transport's handler answer it, sends the reply and
// closes. A connection lives until it is closed, not as long as the transport: a
// request that completes after the transport is gone is answered 503. Nothing a
// peer sends can make it hold more than one head and the largest body, or wait for
// a request longer than the deadline; once a request is being answered the
// deadline no longer applies, so a tool may take as long as it needs.
//
// It works on the accepted descriptor itself rather than a QTcpSocket, which
// closes the whole connection when the peer stops sending: a client that
// half-closes after its request still gets its reply. After the reply the
// connection closes its sending side and reads the peer out for a moment, so that
// bytes still arriving do not reset the connection before the peer has the reply.
//
// A peer that ends its side or fails while its request is answered has hung up, as
// web servers commonly take it: the request's call is told to stop (a tool that
// cannot stop early still runs to its end, and a half-closed peer still gets the
// reply).

#include <cstddef>
#include <stop_token>
#include <string>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "assistant/server/HttpMessage.h"

class QSocketNotifier;

namespace brevanto {

class HTTPTransport;

class HTTPConnection : public QObject {
  Q_OBJECT
 public:
  // Takes the accepted descriptor over (it is closed with the connection). The
  // deadline runs from now to a complete request.
  HTTPConnection(int descriptor, QPointer<HTTPTransport> transport, int deadlineMs = http_limits::deadlineMs);
  ~HTTPConnection() override;

  // Open connections in this process.
  static std::size_t liveCount();

  // A reply must be taken by the peer within this time once it is sent, so a peer
  // that stops reading cannot hold its connection for ever.
  static constexpr int kSendTimeoutMs = 30'000;
  // How long the peer's last bytes are read and dropped after the reply went.
  static constexpr int kLingerMs = 2'000;

 private:
  void readable();
  void step(bool peerFinished);
  QCoro::Task<> respond(HTTPRequest request);
  void send(const HTTPResponse& reply);
  void flush();
  void close();

  int descriptor_;
  QPointer<HTTPTransport> transport_;
  QSocketNotifier* reader_;
  QSocketNotifier* writer_;
  std::string buffer_;
  HTTPRequestParser parser_;
  std::string outgoing_;
  std::size_t sent_ = 0;
  bool responding_ = false;
  bool peerFinished_ = false;
  bool peerGone_ = false;
  bool replySent_ = false;
  bool closed_ = false;
  QTimer deadline_;
  std::stop_source hangUp_;
};

}  // namespace brevanto
