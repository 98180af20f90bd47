/*
 * Plays scripted HTTP answers to a client from a server living on its own thread. Each accepted
 * connection gets an Exchange, which gathers one request, has it recorded under the next index,
 * takes the fixture for that index and writes it out step by step from timers. The script, the
 * recorded requests and the count of early closes are shared between the server's thread and the
 * test's, so they are reached under one mutex. The sockets and the server itself are used and
 * deleted only on the server's thread.
 */
#include "support/SseStandIn.h"

#include "foundation/Json.h"
#include "support/EventWait.h"
#include "support/ServerThread.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace brevanto::testing {

namespace {

// The unsigned char matters: std::tolower is undefined for negative values, which a plain char may
// hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 529:
      return "Overloaded";
    default:
      return "Status";
  }
}

// One connection: reads a request, answers it by its fixture's plan.
class Exchange : public QObject {
 public:
  using Record = std::function<std::size_t(RecordedRequest)>;  // returns the request's index
  using Pick = std::function<SseFixture(std::size_t)>;

  // The socket becomes a child, so it goes with the Exchange, which deletes itself once the
  // connection ends. A close counts as early only between the start of the answer and finish(); a
  // client that leaves before its request is complete is not counted. Setting done_ also stops a
  // next() or again() whose timer is still pending.
  Exchange(QTcpSocket* socket, Record record, Pick pick, std::function<void()> closedEarly)
      : socket_(socket), record_(std::move(record)), pick_(std::move(pick)), closedEarly_(std::move(closedEarly)) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
      if (answering_ && !done_) closedEarly_();
      done_ = true;
      deleteLater();
    });
  }

 private:
  // Runs for every arrival of bytes and parses the head afresh from in_ until the whole request is
  // there. The request is a local, so an incomplete attempt leaves nothing behind. Once answering
  // has begun, further bytes are ignored: a connection serves one request.
  void read() {
    in_ += socket_->readAll().toStdString();
    if (answering_) return;
    const auto headEnd = in_.find("\r\n\r\n");
    if (headEnd == std::string::npos) return;
    RecordedRequest request;
    std::size_t length = 0;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < headEnd) {
      // The last header line is found too, because headEnd is the position of its own line ending.
      auto lineEnd = in_.find("\r\n", lineStart);
      const std::string line = in_.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 2;
      if (first) {
        first = false;
        // For "POST /v1/chat HTTP/1.1" the spaces are at 4 and 13, so the path is the 8 characters
        // from 5.
        const auto space = line.find(' ');
        const auto space2 = line.find(' ', space + 1);
        request.method = line.substr(0, space);
        request.path = line.substr(space + 1, space2 - space - 1);
        continue;
      }
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") length = std::stoul(value);
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    // The 4 is the blank line's "\r\n\r\n". Without a Content-Length header, length stays 0 and
    // the request is complete with its head.
    if (in_.size() < headEnd + 4 + length) return;
    request.body = in_.substr(headEnd + 4, length);
    answering_ = true;
    // Recording comes first because it yields the index. It has released the mutex before pick_
    // locks it again, which a std::mutex needs.
    fixture_ = pick_(record_(std::move(request)));
    answer();
  }

  // `declared`: the chunk's size as its header states it; a chunk cut short
  // declares more than it holds and has no ending.
  void write(const std::string& bytes, std::size_t declared) {
    if (fixture_.framing == SseFixture::Framing::chunked) {
      char size[32];
      // The size is in hexadecimal, as chunked framing wants it: 26 bytes are announced as "1a".
      std::snprintf(size, sizeof size, "%zx\r\n", declared);
      socket_->write(size);
      socket_->write(bytes.data(), qint64(bytes.size()));
      if (declared == bytes.size()) socket_->write("\r\n");
    } else {
      socket_->write(bytes.data(), qint64(bytes.size()));
    }
  }

  void answer() {
    std::string head = "HTTP/1.1 " + std::to_string(fixture_.status) + " " + reason(fixture_.status) + "\r\n";
    for (const auto& [name, value] : fixture_.headers) head += name + ": " + value + "\r\n";
    switch (fixture_.framing) {
      case SseFixture::Framing::chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
      case SseFixture::Framing::sized:
        // An endless body has no length to declare, so the header is left out and only the closing
        // of the connection ends it.
        if (fixture_.endless.empty()) head += "Content-Length: " + std::to_string(fixture_.body.size()) + "\r\n";
        break;
      case SseFixture::Framing::close:
        break;
    }
    head += "Connection: close\r\n\r\n";
    socket_->write(head.data(), qint64(head.size()));
    socket_->flush();
    next();
  }

  // Writes one piece, then sets a timer for the next, so the thread's event loop keeps running
  // between pieces and can hear the client close. An empty body goes straight to finish() or
  // again(). When an endless part is given it follows even at closeAt, and finish() is then not
  // reached.
  void next() {
    if (done_) return;
    const std::size_t total =
        fixture_.closeAt ? std::min(*fixture_.closeAt, fixture_.body.size()) : fixture_.body.size();
    if (sent_ >= total && !fixture_.endless.empty()) {
      again();
      return;
    }
    if (sent_ >= total) {
      finish(fixture_.closeAt.has_value());
      return;
    }
    // The size is never 0 here, which matters because a chunk of length 0 would end a chunked
    // body. Pieces are shortened to land exactly on stallAt: with 10 body bytes, chunkBytes 4 and
    // stallAt 6, the writes are 4, 2 and 4 bytes, and the stall follows the second.
    std::size_t size = fixture_.chunkBytes == 0 ? total - sent_ : std::min(fixture_.chunkBytes, total - sent_);
    if (fixture_.stallAt && sent_ < *fixture_.stallAt) size = std::min(size, *fixture_.stallAt - sent_);
    // The write that reaches a close in the middle leaves its chunk unfinished.
    const bool cut = fixture_.closeAt && sent_ + size == total && total < fixture_.body.size();
    write(fixture_.body.substr(sent_, size), cut ? fixture_.body.size() - sent_ : size);
    socket_->flush();
    sent_ += size;
    auto wait = fixture_.delay;
    if (fixture_.stallAt && sent_ == *fixture_.stallAt) wait += fixture_.stall;
    QTimer::singleShot(wait, this, [this] { next(); });
  }

  // The endless part: written while the client keeps up, never more than a
  // little ahead of it; once per pause, or without a pause up to that much at a
  // time, and then a millisecond's rest, so that the client's close is heard.
  void again() {
    if (done_) return;
    // The limit on `written` ends the loop even if the socket empties its buffer as fast as it is
    // filled.
    for (qint64 written = 0; socket_->bytesToWrite() < kAhead && written < kAhead;) {
      write(fixture_.endless, fixture_.endless.size());
      written += qint64(fixture_.endless.size());
      if (fixture_.delay.count() > 0) break;
    }
    socket_->flush();
    QTimer::singleShot(std::max(fixture_.delay, std::chrono::milliseconds(1)), this, [this] { again(); });
  }
  static constexpr qint64 kAhead = 256 * 1024;

  // Cut short, a chunked or sized body is left incomplete; a closed one just ends.
  void finish(bool cut) {
    // Set before disconnecting, so the disconnected handler does not count this close as the
    // client's. With closeAt set, `cut` is true even when the entire body went out, and a chunked
    // body then lacks its final zero chunk.
    done_ = true;
    if (!cut && fixture_.framing == SseFixture::Framing::chunked) socket_->write("0\r\n\r\n");
    socket_->flush();
    // Qt closes the connection only after the bytes still waiting have been written.
    socket_->disconnectFromHost();
  }

  QTcpSocket* socket_;
  Record record_;
  Pick pick_;
  std::function<void()> closedEarly_;
  std::string in_;
  bool answering_ = false;
  bool done_ = false;
  SseFixture fixture_;
  std::size_t sent_ = 0;
};

}  // namespace

// The mutex guards script, requests and earlyCloses. The port is written once, before the
// constructor returns, and is read without it. The script is never empty, so picking its last
// entry cannot wrap below 0.
struct SseStandIn::Impl {
  std::unique_ptr<ServerThread> thread;
  QTcpServer* server = nullptr;
  int port = 0;
  mutable std::mutex mutex;
  std::vector<SseFixture> script{SseFixture{}};
  std::vector<RecordedRequest> requests;
  int earlyCloses = 0;
};

// Compares exactly, so the name must be given in lower case; of repeated headers the first wins.
std::optional<std::string> RecordedRequest::header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return std::nullopt;
}

std::string SseFixture::fixtureText(const std::string& name) {
  std::ifstream in(std::string(BV_FIXTURES_DIR) + "/llm/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SseFixture SseFixture::named(const std::string& name) {
  SseFixture fixture;
  fixture.body = fixtureText(name);
  return fixture;
}

SseFixture SseFixture::file(std::string body, int status, std::string type) {
  SseFixture fixture;
  fixture.status = status;
  // Replaces the default event-stream type instead of adding a second Content-Type.
  fixture.headers = {{"Content-Type", std::move(type)}};
  fixture.body = std::move(body);
  fixture.framing = Framing::sized;
  return fixture;
}

SseFixture SseFixture::chatAnswer(const std::string& content) {
  SseFixture fixture;
  const Json chunk = {
      {"id", "c"},
      {"object", "chat.completion.chunk"},
      {"choices",
       Json::array(
           {{{"index", 0}, {"delta", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", nullptr}}})}};
  const Json end = {{"id", "c"},
                    {"object", "chat.completion.chunk"},
                    {"choices", Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}};
  // A blank line ends each event. JSON escapes line breaks inside strings, so those in `content`
  // cannot split one.
  fixture.body = "data: " + chunk.dump() + "\n\ndata: " + end.dump() + "\n\n";
  return fixture;
}

SseStandIn::SseStandIn() : impl_(std::make_unique<Impl>()) {
  if (QCoreApplication::instance() == nullptr) {  // its thread's event loop needs one
    // QCoreApplication keeps references to argc and argv, so they are static to last as long as it
    // does.
    static int argc = 1;
    static char name[] = "sse-stand-in";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  impl_->thread = std::make_unique<ServerThread>("sse-stand-in");
  auto* server = new QTcpServer;
  // Only the thread an object belongs to may move it away, so this is done here; afterwards the
  // server is used through calls queued to its own thread.
  server->moveToThread(impl_->thread->thread());
  impl_->server = server;
  Impl* impl = impl_.get();
  QMetaObject::invokeMethod(
      server,
      [impl, server] {
        // Port 0 lets the system choose a free one. The blocking call makes the constructor wait
        // until the port is known, so address() is valid at once.
        if (!server->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the stand-in cannot listen");
        impl->port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [impl, server] {
          while (QTcpSocket* socket = server->nextPendingConnection()) {
            new Exchange(
                socket,
                [impl](RecordedRequest request) {
                  const std::lock_guard lock(impl->mutex);
                  const auto expected = "127.0.0.1:" + std::to_string(impl->port);
                  if (request.header("host") != expected)
                    ADD_FAILURE() << "a request aimed at " << request.header("host").value_or("no host");
                  impl->requests.push_back(std::move(request));
                  return impl->requests.size() - 1;
                },
                [impl](std::size_t index) {
                  const std::lock_guard lock(impl->mutex);
                  // The last fixture repeats: with two in the script, requests 0, 1 and 2 get
                  // fixtures 0, 1 and 1.
                  return impl->script[std::min(index, impl->script.size() - 1)];
                },
                [impl] {
                  const std::lock_guard lock(impl->mutex);
                  ++impl->earlyCloses;
                });
          }
        });
      },
      Qt::BlockingQueuedConnection);
}

// The server is deleted on its own thread while that loop still runs, then the thread is joined.
// Impl goes last, since the callbacks hold a bare pointer to it.
SseStandIn::~SseStandIn() {
  QMetaObject::invokeMethod(
      impl_->server, [server = impl_->server] { delete server; }, Qt::BlockingQueuedConnection);
  impl_->thread.reset();
}

// The request count is not reset: after two requests, a new script of three fixtures answers the
// next one with its third. An empty list gives the default fixture.
void SseStandIn::script(std::vector<SseFixture> fixtures) {
  const std::lock_guard lock(impl_->mutex);
  impl_->script = fixtures.empty() ? std::vector<SseFixture>{SseFixture{}} : std::move(fixtures);
}

int SseStandIn::port() const { return impl_->port; }

std::string SseStandIn::address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

// Returns a copy made under the lock, because the server's thread may append while the test reads.
std::vector<RecordedRequest> SseStandIn::requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int SseStandIn::earlyCloses() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->earlyCloses;
}

bool SseStandIn::waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience) const {
  return waitHandlingEvents(done, patience);
}

}  // namespace brevanto::testing
