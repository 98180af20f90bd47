#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProjectKey = "project";
// A launch that connects and says nothing is let go after this.
constexpr std::chrono::milliseconds kSilentPeerLimit{10'000};
// How long a launch waits for another that is claiming at the same moment.
constexpr std::chrono::milliseconds kLockLimit{10'000};
constexpr std::chrono::milliseconds kConnectLimit{2'000};

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

fs::path SingleInstance::socketPath(const fs::path& runtimeFolder, const fs::path& dataFolder) {
  if (runtimeFolder.empty()) return {};
  const QByteArray key = QByteArray::fromStdString(dataFolder.lexically_normal().string());
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
  return runtimeFolder / ("brevanto-" + digest.toStdString() + ".socket");
}

SingleInstance::SingleInstance(fs::path socket, QObject* parent) : QObject(parent), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

std::string SingleInstance::encode(const Request& request) {
  Json line = Json::object();
  if (request.project) line[kProjectKey] = request.project->string();
  return dumpCompact(line) + "\n";
}

std::optional<SingleInstance::Request> SingleInstance::decode(std::string_view line) {
  Json j;
  try {
    j = parseJson(line);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!j.is_object()) return std::nullopt;
  Request request;
  if (const auto it = j.find(kProjectKey); it != j.end()) {
    if (!it->is_string()) return std::nullopt;
    const fs::path project(it->get<std::string>());
    if (!project.is_absolute() || project.extension() != "." + std::string(ProjectBundle::extension))
      return std::nullopt;
    request.project = project.lexically_normal();
  }
  return request;
}

SingleInstance::Claim SingleInstance::claim(const Request& request, std::chrono::milliseconds limit) {
  if (socket_.empty()) return Claim::first;
  // Held while deciding, so that of two launches at once one listens and the
  // other finds it.
  QLockFile lock(qpath(socket_) + QStringLiteral(".lock"));
  const bool locked = lock.tryLock(static_cast<int>(kLockLimit.count()));
  QLocalSocket peer;
  peer.connectToServer(qpath(socket_));
  if (peer.waitForConnected(static_cast<int>(kConnectLimit.count()))) {
    if (locked) lock.unlock();
    return handOver(peer, request, limit) ? Claim::handedOver : Claim::unanswered;
  }
  listen();
  return Claim::first;
}

bool SingleInstance::handOver(QLocalSocket& peer, const Request& request, std::chrono::milliseconds limit) {
  QElapsedTimer waited;
  waited.start();
  const auto left = [&] { return std::max<qint64>(1, limit.count() - waited.elapsed()); };
  peer.write(QByteArray::fromStdString(encode(request)));
  if (!peer.waitForBytesWritten(static_cast<int>(left()))) return false;
  QByteArray reply;
  // The running program answers once its event loop turns, which may be after its
  // start-up.
  while (!reply.contains('\n') && waited.elapsed() < limit.count()) {
    if (peer.bytesAvailable() == 0 && !peer.waitForReadyRead(static_cast<int>(left()))) break;
    reply += peer.readAll();
  }
  return reply.trimmed() == QByteArray::fromStdString(std::string(kReply));
}

void SingleInstance::listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Nobody answered on it: a socket left by a program that did not end cleanly.
  QLocalServer::removeServer(qpath(socket_));
  if (!server_->listen(qpath(socket_))) {
    qCWarning(Log::app, "Later launches cannot reach this one: %s", server_->errorString().toUtf8().constData());
    server_.reset();
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    auto received = std::make_shared<QByteArray>();
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    QTimer::singleShot(kSilentPeerLimit, peer, [peer] { peer->abort(); });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer, received] {
      *received += peer->readAll();
      const qsizetype end = received->indexOf('\n');
      if (end < 0) {
        if (static_cast<std::size_t>(received->size()) > kLargestRequest) peer->abort();
        return;
      }
      const auto request = decode(std::string_view(received->constData(), static_cast<std::size_t>(end)));
      std::error_code error;
      if (!request || (request->project && !fs::is_directory(*request->project, error))) {
        qCWarning(Log::app, "A later launch asked for something that is not a project: %s",
                  printable(std::string_view(received->constData(), static_cast<std::size_t>(end))).c_str());
        peer->abort();
        return;
      }
      peer->write(QByteArray::fromStdString(std::string(kReply) + "\n"));
      peer->flush();
      peer->disconnectFromServer();
      qCInfo(Log::app, "A later launch asked for %s",
             request->project ? printable(request->project->string()).c_str() : "the main window");
      emit requested(*request);
    });
  }
}

}  // namespace brevanto
