/*
 * Collects the request head of each client that connects, then either joins the client to a socket
 * on the one target port or answers 403 and closes. All of it happens in signal handlers that
 * share the lists in Impl, without a lock because they run on one thread. The upstream socket is a
 * child of its client and goes with it.
 */
#include "support/ConnectProxy.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace brevanto::testing {

struct ConnectProxy::Impl {
  std::set<std::string> hosts;
  int targetPort = 0;
  QTcpServer server;
  std::vector<std::string> tunnelled, refused;
};

namespace {

// Carries one direction only, so a tunnel needs two calls. With `to` as the context, the handlers
// go when that socket does.
void pipe(QTcpSocket* from, QTcpSocket* to) {
  QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
  // What is still unread goes on before the other side is closed.
  QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
    if (from->bytesAvailable() > 0) to->write(from->readAll());
    // Qt sends what is still waiting to be written before it closes.
    to->disconnectFromHost();
  });
}

}  // namespace

ConnectProxy::ConnectProxy(std::set<std::string> hosts, int targetPort) : impl_(std::make_unique<Impl>()) {
  impl_->hosts = std::move(hosts);
  impl_->targetPort = targetPort;
  // Port 0 lets the system pick a free one, which proxy() reads back.
  impl_->server.listen(QHostAddress::LocalHost, 0);
  Impl* impl = impl_.get();
  QObject::connect(&impl_->server, &QTcpServer::newConnection, &impl_->server, [impl] {
    while (QTcpSocket* client = impl->server.nextPendingConnection()) {
      QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
      // The head may arrive in several pieces, so it is gathered across calls until its blank line
      // is there.
      auto head = std::make_shared<QByteArray>();
      QObject::connect(client, &QTcpSocket::readyRead, client, [impl, client, head] {
        // From here on the handlers of pipe() read the socket.
        if (client->property("tunnel").toBool()) return;
        *head += client->readAll();
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> words = head->left(head->indexOf("\r\n")).split(' ');
        const QByteArray rest = head->mid(end + 4);
        const std::string target = words.size() >= 2 ? words[1].toStdString() : std::string();
        // For "CONNECT a.example:443 HTTP/1.1" the target is "a.example:443" and the host
        // "a.example". The port is recorded but not used to connect.
        const std::string host = target.substr(0, target.rfind(':'));
        if (words.value(0) != "CONNECT" || !impl->hosts.contains(host)) {
          impl->refused.push_back(words.value(0).toStdString() + " " + target);
          client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
          client->disconnectFromHost();
          return;
        }
        impl->tunnelled.push_back(target);
        client->setProperty("tunnel", true);
        auto* upstream = new QTcpSocket(client);
        QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
          client->write("HTTP/1.1 200 Connection established\r\n\r\n");
          if (!rest.isEmpty()) upstream->write(rest);
          pipe(client, upstream);
          pipe(upstream, client);
          // Bytes that came after the flag was set but before the upstream was connected are still
          // unread; they follow `rest`, which came earlier.
          if (client->bytesAvailable() > 0) upstream->write(client->readAll());
        });
        upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(impl->targetPort));
      });
    }
  });
}

ConnectProxy::~ConnectProxy() = default;

QNetworkProxy ConnectProxy::proxy() const {
  return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), impl_->server.serverPort());
}

std::vector<std::string> ConnectProxy::tunnelled() const { return impl_->tunnelled; }
std::vector<std::string> ConnectProxy::refused() const { return impl_->refused; }

}  // namespace brevanto::testing
