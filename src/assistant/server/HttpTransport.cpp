/*
 * Accepts connections on the loopback address and passes their requests to the handler. listen()
 * makes a Listener whose callback creates one HTTPConnection for each accepted descriptor; the
 * connection later comes back through answer(). listener_ is set only while listening, and both
 * listen() and close() decide by it.
 */
#include "assistant/server/HttpTransport.h"

#include <utility>

#include <QTcpServer>

#include "assistant/server/HttpConnection.h"

namespace brevanto {

namespace {

// Hands each accepted descriptor over as it is, before any QTcpSocket is made.
class Listener final : public QTcpServer {
 public:
  explicit Listener(std::function<void(int)> accepted, QObject* parent)
      : QTcpServer(parent), accepted_(std::move(accepted)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { accepted_(static_cast<int>(descriptor)); }

 private:
  std::function<void(int)> accepted_;
};

}  // namespace

HTTPTransport::HTTPTransport(RequestHandler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

HTTPTransport::~HTTPTransport() = default;

std::optional<HTTPTransport::Failure> HTTPTransport::listen(std::uint16_t port) {
  // Already listening counts as success, and the port asked for is then not looked at.
  if (listener_) return std::nullopt;
  // The connection gets no parent and only a QPointer, so it can outlive this transport. The
  // deadline is read at each accept, so a change applies to later connections only.
  auto* listener = new Listener(
      [this](int descriptor) { new HTTPConnection(descriptor, QPointer<HTTPTransport>(this), requestDeadlineMs_); },
      this);
  listener->setListenBacklogSize(1024);
  if (!listener->listen(QHostAddress(QHostAddress::LocalHost), port)) {
    // The error is read out before the listener holding it is deleted.
    const auto failure = listener->serverError();
    Failure out{failure == QAbstractSocket::AddressInUseError || failure == QAbstractSocket::SocketAccessError,
                listener->errorString().toStdString()};
    delete listener;
    return out;
  }
  listener_ = listener;
  return std::nullopt;
}

void HTTPTransport::close() {
  if (!listener_) return;
  listener_->close();
  // Deleted later, so that closing from within the listener's own callback doesn't destroy it
  // during that call.
  listener_->deleteLater();
  listener_ = nullptr;
}

QCoro::Task<HTTPResponse> HTTPTransport::answer(HTTPRequest request, std::stop_token hangUp) const {
  return handler_(std::move(request), std::move(hangUp));
}

}  // namespace brevanto
