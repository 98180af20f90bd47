/*
 * Answers HTTP requests on a loopback port with replies that a test scripts, and records every
 * request it could read whole. The constructor starts a thread with a Qt event loop, moves a
 * QTcpServer onto it and returns once the port is known. Each accepted socket gathers bytes until
 * head and body are complete, then the request is stored and the script is asked for a reply, both
 * under one mutex. The reply goes out later from a timer on the same thread, so slow answers can
 * overlap. Test threads read the records through copies made under that mutex.
 */
#include "support/FakeDecisionService.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "support/ServerThread.h"

namespace brevanto::testing {

// The comparison is exact, so the caller passes the name in lower case, as accept() stores it.
// Where a header came twice, the first value is returned.
std::optional<std::string> DecisionRequest::header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return std::nullopt;
}

// The keys come out ascending because nlohmann's json keeps an object's keys sorted. An unreadable
// body or one without a questions object gives an empty list.
std::vector<std::string> DecisionRequest::questionKeys() const {
  std::vector<std::string> keys;
  if (body.is_object() && body.contains("questions") && body["questions"].is_object())
    for (const auto& [key, value] : body["questions"].items()) keys.push_back(key);
  return keys;
}

struct FakeDecisionService::Impl {
  // Guards script, requests, waiting and most, which the service's thread and the test's threads
  // share. The port needs no lock, since it is written once before the constructor returns.
  mutable std::mutex mutex;
  Script script;
  std::vector<DecisionRequest> requests;
  int waiting = 0;
  int most = 0;
  int port = 0;
  std::unique_ptr<ServerThread> thread;
  QTcpServer* server = nullptr;

  // Runs on the service's thread. The buffer is shared with the handler because a request may
  // arrive in several pieces; each piece makes the handler parse again from the start, and it
  // returns without recording anything until the whole body is there.
  void accept(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const auto headEnd = buffer->indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
      DecisionRequest request;
      std::size_t length = 0;
      for (int i = 0; i < lines.size(); ++i) {
        const std::string line = lines[i].trimmed().toStdString();
        if (i == 0) {
          // The path lies between the first and the last space: in "POST /v1/firstkeel HTTP/1.1"
          // these are at 4 and 18, so 13 characters are taken from position 5.
          const auto a = line.find(' '), b = line.rfind(' ');
          if (a != std::string::npos && b > a) request.path = line.substr(a + 1, b - a - 1);
          continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "content-length") length = std::stoul(value);
        request.headers.emplace_back(name, value);
      }
      const auto bodyStart = static_cast<std::size_t>(headEnd + 4);
      if (static_cast<std::size_t>(buffer->size()) < bodyStart + length) return;
      const QByteArray body = buffer->mid(static_cast<qsizetype>(bodyStart), static_cast<qsizetype>(length));
      // The last argument turns exceptions off, so a malformed body gives a discarded value, which
      // is then stored as null.
      request.body = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
      if (request.body.is_discarded()) request.body = nullptr;
      buffer->clear();
      DecisionReply reply;
      {
        std::lock_guard lock(mutex);
        // Taken before the request is added, so the first request has index 0.
        const int index = static_cast<int>(requests.size());
        requests.push_back(request);
        ++waiting;
        most = std::max(most, waiting);
        // The script runs with the mutex held, so it must not call requests(), mostAtOnce() or
        // script() on this service: the mutex is not recursive and the call would never return.
        reply = script ? script(request, index) : DecisionReply{404, {}, "no script", {}};
      }
      QPointer<QTcpSocket> alive(socket);
      // A timer instead of a sleep keeps the thread free to take other requests during the delay,
      // which is what lets mostAtOnce() rise above 1.
      QTimer::singleShot(reply.delay, socket, [this, alive, reply] {
        {
          std::lock_guard lock(mutex);
          --waiting;
        }
        if (!alive) return;
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
        bool typed = false;
        for (const auto& [name, value] : reply.headers) {
          text += name + ": " + value + "\r\n";
          typed = typed || name == "Content-Type";
        }
        if (!typed) text += "Content-Type: application/json\r\n";
        text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
        alive->write(text.data(), static_cast<qint64>(text.size()));
        alive->disconnectFromHost();
      });
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
};

FakeDecisionService::FakeDecisionService() : impl_(std::make_unique<Impl>()) {
  // Its thread's event loop needs an application; a test program may have none.
  if (QCoreApplication::instance() == nullptr) {
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives,
    // and the application made here is never deleted.
    static int argc = 1;
    static char name[] = "fake-decision-service";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  impl_->thread = std::make_unique<ServerThread>("decision-service");
  std::mutex ready;
  std::unique_lock wait(ready);
  bool started = false;
  std::condition_variable_any signal;
  auto* server = new QTcpServer;
  server->moveToThread(impl_->thread->thread());
  impl_->server = server;
  QMetaObject::invokeMethod(
      server,
      [this, server, &ready, &started, &signal] {
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
          while (auto* socket = server->nextPendingConnection()) impl_->accept(socket);
        });
        server->listen(QHostAddress::LocalHost, 0);
        std::lock_guard lock(ready);
        impl_->port = server->serverPort();
        started = true;
        // Notified with the lock still held: the constructor cannot wake and destroy these local
        // objects before this call has finished with them.
        signal.notify_all();
      },
      Qt::QueuedConnection);
  signal.wait(wait, [&] { return started; });
}

FakeDecisionService::~FakeDecisionService() {
  // The server belongs to the service's thread and is deleted there, along with the sockets it
  // owns. The call blocks until that is done, so the thread must still be running and is ended
  // only afterwards.
  QMetaObject::invokeMethod(
      impl_->server, [server = impl_->server] { delete server; }, Qt::BlockingQueuedConnection);
  impl_->thread.reset();
}

void FakeDecisionService::script(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

// A question for which answerFor gives null is left out of the answers; a body without questions
// gets an empty answers object, still with status 200.
FakeDecisionService::Script FakeDecisionService::answering(
    std::function<nlohmann::json(const std::string& key, const nlohmann::json& question)> answerFor,
    std::chrono::milliseconds delay) {
  return [answerFor = std::move(answerFor), delay](const DecisionRequest& request, int) {
    nlohmann::json answers = nlohmann::json::object();
    if (request.body.is_object() && request.body.contains("questions"))
      for (const auto& [key, question] : request.body["questions"].items()) {
        nlohmann::json answer = answerFor(key, question);
        if (!answer.is_null()) answers[key] = std::move(answer);
      }
    nlohmann::json body = {{"answers", answers}, {"usage", {{"input_tokens", 12}}}};
    return DecisionReply{200, {}, body.dump(), delay};
  };
}

int FakeDecisionService::port() const { return impl_->port; }

std::string FakeDecisionService::address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<DecisionRequest> FakeDecisionService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int FakeDecisionService::mostAtOnce() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->most;
}

}  // namespace brevanto::testing
