#include "assistant/server/HttpConnection.h"

#include <set>

#include <QTcpSocket>

#include "assistant/server/AgentServer.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

std::set<const HTTPConnection*>& live() {
  static std::set<const HTTPConnection*> table;
  return table;
}

}  // namespace

HTTPConnection::HTTPConnection(QTcpSocket* socket, QPointer<AgentServer> server, int deadlineMs)
    : socket_(socket), server_(std::move(server)) {
  live().insert(this);
  socket_->setParent(this);
  // Qt reads no more ahead of us than one read takes, so a peer that floods is held
  // back by its own socket rather than by our memory.
  socket_->setReadBufferSize(static_cast<qint64>(http_limits::readChunk));
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, &HTTPConnection::expire);
  deadline_.start(deadlineMs);
  connect(socket_, &QTcpSocket::readyRead, this, &HTTPConnection::receive);
  connect(socket_, &QTcpSocket::readChannelFinished, this, [this] { step(true); });
  // A peer gone while its request is answered is found out when the reply is sent.
  connect(socket_, &QTcpSocket::disconnected, this, [this] {
    if (!responding_) step(true);
  });
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    if (!responding_) step(true);
  });
  receive();
}

HTTPConnection::~HTTPConnection() { live().erase(this); }

std::size_t HTTPConnection::liveCount() { return live().size(); }

void HTTPConnection::receive() {
  if (closed_) return;
  while (socket_->bytesAvailable() > 0) {
    const QByteArray chunk = socket_->read(static_cast<qint64>(http_limits::readChunk));
    if (chunk.isEmpty()) break;
    // Bytes after the request, or after a refusal, are read only to be dropped: a
    // socket closed with unread bytes resets, and the peer may lose its reply.
    if (responding_) continue;
    buffer_.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    step(false);
    if (closed_) return;
  }
}

void HTTPConnection::step(bool peerFinished) {
  if (closed_ || responding_) return;
  const auto result = parser_.parse(buffer_);
  switch (result.outcome) {
    case HTTPRequestParser::Outcome::request:
      responding_ = true;
      deadline_.stop();
      buffer_.clear();
      buffer_.shrink_to_fit();
      respond(*result.request);
      return;
    case HTTPRequestParser::Outcome::rejected:
      responding_ = true;
      deadline_.stop();
      send(*result.rejection);
      return;
    case HTTPRequestParser::Outcome::malformed: close(); return;
    case HTTPRequestParser::Outcome::incomplete: break;
  }
  if (peerFinished || buffer_.size() > http_limits::buffer || socket_->state() != QAbstractSocket::ConnectedState)
    close();
}

void HTTPConnection::expire() {
  if (!responding_) close();
}

QCoro::Task<> HTTPConnection::respond(HTTPRequest request) {
  const QPointer<HTTPConnection> self(this);
  HTTPResponse reply;
  if (QPointer<AgentServer> server = server_)
    reply = co_await server->handle(std::move(request));
  else
    reply = HTTPResponse::json({{"error", "shutting down"}}, 503);
  if (self) self->send(reply);
}

void HTTPConnection::send(const HTTPResponse& reply) {
  if (closed_) return;
  if (socket_->state() != QAbstractSocket::ConnectedState) {
    close();
    return;
  }
  const std::string bytes = reply.serialized();
  socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  // The deadline now guards the send: a peer that does not take its reply is cut off.
  disconnect(&deadline_, nullptr, this, nullptr);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    socket_->abort();
    close();
  });
  deadline_.start(kSendTimeoutMs);
  connect(socket_, &QTcpSocket::disconnected, this, &HTTPConnection::close);
  socket_->disconnectFromHost();  // after what is written has gone out
  if (socket_->state() == QAbstractSocket::UnconnectedState) close();
}

void HTTPConnection::close() {
  if (closed_) return;
  closed_ = true;
  deadline_.stop();
  live().erase(this);
  socket_->abort();
  deleteLater();
}

}  // namespace brevanto
