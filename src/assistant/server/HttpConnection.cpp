/*
 * Serves one HTTP request over one non-blocking socket, then closes it. Read notices fill a
 * buffer, step() tries to parse it after each read, respond() awaits the transport's answer, and
 * flush() writes the reply as the socket takes it. The flags record how far this has come, so a
 * late notice or answer finds nothing left to do. One timer bounds the waiting for the request,
 * the sending and the linger in turn, but not the answering.
 */
#include "assistant/server/HttpConnection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include <QSocketNotifier>

#include "assistant/server/HttpTransport.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// Reads per readiness notice: a peer that floods cannot hold the event loop.
constexpr int kReadsPerNotice = 16;

// Both close() and the destructor erase from this table; the second erase finds nothing. A closed
// connection awaiting deletion is thus no longer counted.
std::set<const HTTPConnection*>& live() {
  static std::set<const HTTPConnection*> table;
  return table;
}

// One read's room, shared: connections all run on the main thread.
std::vector<char>& readRoom() {
  static std::vector<char> room(http_limits::readChunk);
  return room;
}

}  // namespace

HTTPConnection::HTTPConnection(int descriptor, QPointer<HTTPTransport> transport, int deadlineMs)
    : descriptor_(descriptor), transport_(std::move(transport)) {
  live().insert(this);
  ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
  reader_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
  writer_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
  // An idle socket is nearly always writable, so this notifier would fire without pause; flush()
  // turns it on only when the socket is full.
  writer_->setEnabled(false);
  connect(reader_, &QSocketNotifier::activated, this, &HTTPConnection::readable);
  connect(writer_, &QSocketNotifier::activated, this, &HTTPConnection::flush);
  deadline_.setSingleShot(true);
  // Before the request the deadline; then stopped while the request is answered;
  // then the time to send the reply, and the linger after it.
  connect(&deadline_, &QTimer::timeout, this, &HTTPConnection::close);
  deadline_.start(deadlineMs);
}

HTTPConnection::~HTTPConnection() {
  live().erase(this);
  if (!closed_) ::close(descriptor_);
}

std::size_t HTTPConnection::liveCount() { return live().size(); }

void HTTPConnection::readable() {
  auto& room = readRoom();
  for (int i = 0; i < kReadsPerNotice && !closed_; ++i) {
    const ssize_t got = ::recv(descriptor_, room.data(), room.size(), 0);
    if (got > 0) {
      // Bytes after the request, or after a refusal, are read only to be dropped.
      if (responding_) continue;
      buffer_.append(room.data(), static_cast<std::size_t>(got));
      step(false);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The peer finished sending (0) or the connection failed.
    reader_->setEnabled(false);
    // A read of 0 ends only the peer's sending, so a reply is still tried; an error means nobody
    // is left to send to.
    peerFinished_ = true;
    peerGone_ = got < 0;
    // Even a peer that closed only its sending side counts as hanging up while its answer is being
    // made.
    if (responding_ && !replySent_) hangUp_.request_stop();
    if (!responding_)
      step(true);
    else if (replySent_)
      close();
    return;
  }
}

void HTTPConnection::step(bool peerFinished) {
  if (closed_ || responding_) return;
  const auto result = parser_.parse(buffer_);
  switch (result.outcome) {
    case HTTPRequestParser::Outcome::request:
      // Set before respond(), which may run right through to send() without suspending, while
      // readable() is still in its loop.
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
    case HTTPRequestParser::Outcome::malformed:
      close();
      return;
    case HTTPRequestParser::Outcome::incomplete:
      break;
  }
  if (peerFinished || buffer_.size() > http_limits::buffer) close();
}

QCoro::Task<> HTTPConnection::respond(HTTPRequest request) {
  // The connection may be deleted during the wait, so it is reached afterwards only through this
  // pointer.
  const QPointer<HTTPConnection> self(this);
  HTTPResponse reply;
  if (QPointer<HTTPTransport> transport = transport_) {
    std::stop_token hangUp = hangUp_.get_token();
    reply = co_await transport->answer(std::move(request), std::move(hangUp));
  } else {
    reply = HTTPResponse::json({{"error", "shutting down"}}, 503);
  }
  if (self) self->send(reply);
}

void HTTPConnection::send(const HTTPResponse& reply) {
  if (closed_) return;
  if (peerGone_) {
    close();
    return;
  }
  outgoing_ = reply.serialized();
  sent_ = 0;
  // Started once for the whole reply; partial writes do not extend it.
  deadline_.start(kSendTimeoutMs);
  flush();
}

void HTTPConnection::flush() {
  if (closed_) return;
  while (sent_ < outgoing_.size()) {
    const ssize_t put = ::send(descriptor_, outgoing_.data() + sent_, outgoing_.size() - sent_, MSG_NOSIGNAL);
    if (put > 0) {
      sent_ += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writer_->setEnabled(true);
      return;
    }
    close();  // the send failed: closed all the same
    return;
  }
  writer_->setEnabled(false);
  outgoing_.clear();
  outgoing_.shrink_to_fit();
  replySent_ = true;
  ::shutdown(descriptor_, SHUT_WR);
  if (peerFinished_) {
    close();
    return;
  }
  reader_->setEnabled(true);
  // Closing with unread bytes can make the kernel reset the connection and cost the peer the end
  // of the reply. So reading goes on, dropping what comes, until the peer finishes or this time is
  // up.
  deadline_.start(kLingerMs);
}

void HTTPConnection::close() {
  if (closed_) return;
  closed_ = true;
  deadline_.stop();
  reader_->setEnabled(false);
  writer_->setEnabled(false);
  live().erase(this);
  ::close(descriptor_);
  // Deletion is left to the event loop because callers such as readable() still look at closed_
  // after this returns.
  deleteLater();
}

}  // namespace brevanto
