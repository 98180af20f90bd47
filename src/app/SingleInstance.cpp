/*
 * Decides whether this launch is the first and carries single lines between launches. claim tries
 * the socket, then either sends its request through handOver or starts to listen; ask uses the
 * same exchange but never listens. On the listening side, accept gathers a connection's bytes up
 * to a newline, then passes a question to reply or emits requested for a valid request. The
 * sending side blocks in Qt's waitFor calls, while the listening side works from signals and needs
 * a turning event loop.
 */
#include "app/SingleInstance.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include "app/Folders.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProjectKey = "project";
constexpr const char* kQuestionKey = "ask";
// A launch that connects and says nothing is let go after this.
constexpr std::chrono::milliseconds kSilentPeerLimit{10'000};
// How long a launch waits for another that is claiming at the same moment.
constexpr std::chrono::milliseconds kLockLimit{10'000};
constexpr std::chrono::milliseconds kConnectLimit{2'000};

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

fs::path SingleInstance::socketPath(const fs::path& runtimeFolder, const fs::path& dataFolder) {
  return runtimeFile(runtimeFolder, dataFolder, ".socket");
}

SingleInstance::SingleInstance(fs::path socket, QObject* parent) : QObject(parent), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

// A request without a project becomes {}, which decode reads back as a wish for the main window.
// The newline marks the end of the message for the reader.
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
  // A line with both keys, such as {"ask":"x","project":"/p"}, is refused here for its question
  // and by decodeQuestion for its second key, so it counts as neither.
  if (!j.is_object() || j.contains(kQuestionKey)) return std::nullopt;
  Request request;
  if (const auto it = j.find(kProjectKey); it != j.end()) {
    if (!it->is_string()) return std::nullopt;
    const fs::path project(it->get<std::string>());
    // The path must be absolute because the two launches may have different working directories.
    // Only the text is checked here; accept looks at the disk.
    if (!project.is_absolute() || project.extension() != "." + std::string(ProjectBundle::extension))
      return std::nullopt;
    // Normalising is by text alone: /v/a/../b.brevn becomes /v/b.brevn, and symbolic links are not
    // followed.
    request.project = project.lexically_normal();
  }
  return request;
}

std::string SingleInstance::encodeQuestion(std::string_view question) {
  return dumpCompact(Json{{kQuestionKey, question}}) + "\n";
}

std::optional<std::string> SingleInstance::decodeQuestion(std::string_view line) {
  Json j;
  try {
    j = parseJson(line);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!j.is_object() || j.size() != 1) return std::nullopt;
  const auto it = j.find(kQuestionKey);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A second call with the same question replaces the earlier function. The function runs each time
// the question is asked, so its answer can change while the program runs.
void SingleInstance::answer(std::string question, std::function<std::string()> answer) {
  answers_.insert_or_assign(std::move(question), std::move(answer));
}

// The reply tells two failures apart: running stays false when nobody could be reached, while
// running without an answer means that a program took the connection but gave no full line in
// time.
SingleInstance::Reply SingleInstance::ask(const fs::path& socket, std::string_view question,
                                          std::chrono::milliseconds limit) {
  Reply reply;
  if (socket.empty()) return reply;
  QLocalSocket peer;
  peer.connectToServer(qpath(socket));
  if (!peer.waitForConnected(static_cast<int>(kConnectLimit.count()))) return reply;
  reply.running = true;
  if (const auto line = exchange(peer, encodeQuestion(question), limit)) reply.answer = line->toStdString();
  return reply;
}

SingleInstance::Claim SingleInstance::claim(const Request& request, std::chrono::milliseconds limit) {
  // Without a socket path there is nothing to meet on, so the launch counts as the first and never
  // listens.
  if (socket_.empty()) return Claim::first;
  // Held while deciding, so that of two launches at once one listens and the
  // other finds it.
  QLockFile lock(qpath(socket_) + QStringLiteral(".lock"));
  // A lock that can't be had in time does not stop the claim: it goes on to try the socket without
  // it.
  const bool locked = lock.tryLock(static_cast<int>(kLockLimit.count()));
  QLocalSocket peer;
  peer.connectToServer(qpath(socket_));
  if (peer.waitForConnected(static_cast<int>(kConnectLimit.count()))) {
    // Released before the exchange, which may last the whole limit, so that other launches need
    // not wait for it to reach the running program.
    if (locked) lock.unlock();
    return handOver(peer, request, limit) ? Claim::handedOver : Claim::unanswered;
  }
  // The lock is still held here and is released when claim returns, so a launch waiting for it
  // finds the socket already listening.
  listen();
  return Claim::first;
}

bool SingleInstance::handOver(QLocalSocket& peer, const Request& request, std::chrono::milliseconds limit) {
  const auto reply = exchange(peer, encode(request), limit);
  return reply && reply->trimmed() == QByteArray::fromStdString(std::string(kReply));
}

std::optional<QByteArray> SingleInstance::exchange(QLocalSocket& peer, const std::string& line,
                                                   std::chrono::milliseconds limit) {
  QElapsedTimer waited;
  waited.start();
  // One clock covers both the write and the read. The floor of 1 matters because Qt takes a
  // negative timeout as no timeout: at a limit of 30000 ms with 30005 elapsed, the wait is 1 ms
  // and not endless.
  const auto left = [&] { return std::max<qint64>(1, limit.count() - waited.elapsed()); };
  peer.write(QByteArray::fromStdString(line));
  if (!peer.waitForBytesWritten(static_cast<int>(left()))) return std::nullopt;
  QByteArray reply;
  // The running program answers once its event loop turns, which may be after its
  // start-up.
  while (!reply.contains('\n') && waited.elapsed() < limit.count()) {
    if (static_cast<std::size_t>(reply.size()) > kLargestRequest) return std::nullopt;
    // waitForReadyRead waits for new data, so bytes that have already arrived are read first
    // without waiting.
    if (peer.bytesAvailable() == 0 && !peer.waitForReadyRead(static_cast<int>(left()))) break;
    reply += peer.readAll();
  }
  const qsizetype end = reply.indexOf('\n');
  if (end < 0) return std::nullopt;
  return reply.left(end);
}

void SingleInstance::listen() {
  server_ = std::make_unique<QLocalServer>();
  // The option has to be set before listen, which creates the socket with these access rights.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Nobody answered on it: a socket left by a program that did not end cleanly.
  QLocalServer::removeServer(qpath(socket_));
  if (!server_->listen(qpath(socket_))) {
    qCWarning(Log::app, "Later launches cannot reach this one: %s", server_->errorString().toUtf8().constData());
    // Dropping the server makes listening() false. claim still returns first, so the program runs
    // without being reachable.
    server_.reset();
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    // A line may arrive in several pieces. The buffer is shared so that each readyRead adds to the
    // same bytes, and it is freed together with the connection's lambda.
    auto received = std::make_shared<QByteArray>();
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // With the peer as its context, the timer is dropped if the socket is deleted first, so the
    // lambda never touches a dead pointer.
    QTimer::singleShot(kSilentPeerLimit, peer, [peer] { peer->abort(); });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer, received] {
      *received += peer->readAll();
      const qsizetype end = received->indexOf('\n');
      if (end < 0) {
        if (static_cast<std::size_t>(received->size()) > kLargestRequest) peer->abort();
        return;
      }
      const std::string_view line(received->constData(), static_cast<std::size_t>(end));
      if (const auto question = decodeQuestion(line)) return reply(*peer, *question);
      const auto request = decode(line);
      std::error_code error;
      // The error_code overload returns false where the other would throw, so an unreadable path
      // is refused like a missing one.
      if (!request || (request->project && !fs::is_directory(*request->project, error))) {
        qCWarning(Log::app, "A later launch asked for something that is not a project: %s", printable(line).c_str());
        peer->abort();
        return;
      }
      // The answer leaves before requested is emitted, so slow work in a receiver does not use up
      // the other launch's limit. It confirms that the request was accepted, not that the project
      // has opened.
      peer->write(QByteArray::fromStdString(std::string(kReply) + "\n"));
      peer->flush();
      peer->disconnectFromServer();
      qCInfo(Log::app, "A later launch asked for %s",
             request->project ? printable(request->project->string()).c_str() : "the main window");
      emit requested(*request);
    });
  }
}

void SingleInstance::reply(QLocalSocket& peer, const std::string& question) {
  const auto found = answers_.find(question);
  if (found == answers_.end() || !found->second) {
    qCWarning(Log::app, "A later launch asked what this program does not answer: %s", printable(question).c_str());
    peer.abort();
    return;
  }
  // The answer is never logged: it may carry a passcode.
  std::string line = found->second();
  // exchange stops at the first newline, so an answer written over several lines would be cut
  // short: of "{", newline, "}" only "{" would be heard.
  line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  peer.write(QByteArray::fromStdString(line + "\n"));
  peer.flush();
  peer.disconnectFromServer();
  qCInfo(Log::app, "A later launch asked a question: %s", printable(question).c_str());
}

}  // namespace brevanto
