/*
 * Serves HTTPS on a loopback port with a freshly made certificate, so that tests can drive real
 * clients against scripted answers. The constructor makes the certificate, starts the server on
 * its own thread and returns once it listens. There, one exchange object per connection gathers a
 * request, records it, runs the handler and writes a plain answer, filler, an endless chunked body
 * or websocket frames, with signals and timers carrying the longer ones along. Recorded requests
 * and the early-close count, which the test's thread may read meanwhile, are kept under one mutex.
 */
#include "support/TlsStandIn.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include "support/EventWait.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/ServerThread.h"

namespace brevanto::testing {

namespace {

// Throws when the file cannot be opened, so a certificate or key that was not written stops the
// constructor instead of reaching the server as an empty one.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("the stand-in cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lowered(std::string text) {
  // std::tolower needs a value that fits unsigned char; a plain char above 0x7F may be negative,
  // which is undefined behaviour.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 308:
      return "Resume Incomplete";
    case 401:
      return "Unauthorized";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// One connection: reads one request, answers it through the handler, closes.
class Exchange : public QObject {
 public:
  Exchange(QSslSocket* socket, std::function<TlsAnswer(TlsRequest)> answer, std::function<void()> closedEarly,
           std::size_t largestKept, bool keepOpen)
      : socket_(socket),
        answer_(std::move(answer)),
        closedEarly_(std::move(closedEarly)),
        largestKept_(largestKept),
        keepOpen_(keepOpen) {
    // As the socket's child this object, with its timers and connections, is destroyed along with
    // the socket, so nothing else has to own it.
    setParent(socket);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QIODevice::readyRead, this, [this] { take(); });
    pace_.setInterval(1);
    connect(&pace_, &QTimer::timeout, this, [this] { more(); });
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
      // Each of these means the client left before the answer was all handed over: an endless
      // body, filler still to write, or a delay still running. A websocket sets none of them, so
      // its end is not counted.
      if (endless_ || filler_ > 0 || waiting_) closedEarly_();
      endless_ = false;
      filler_ = 0;
      pace_.stop();
      socket_->deleteLater();
    });
    // The request may have arrived before readyRead was connected, and no further signal need
    // announce those bytes.
    take();
  }

 private:
  void take() {
    // Acknowledge at once, as the platforms' servers do: Qt's client sends with
    // Nagle's algorithm on, and the kernel's delayed acknowledgement would hold the
    // last part of every request some 40 ms (the option lasts only until the next read).
    {
      const int one = 1;
      setsockopt(int(socket_->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    if (answered_) {
      if (talking_) {
        frames_ += socket_->readAll().toStdString();
        readFrames();
        return;
      }
      socket_->readAll();
      return;
    }
    if (discarding_) {  // a body larger than the stand-in keeps: counted only
      counted_ += std::size_t(socket_->readAll().size());
      if (counted_ < bodyLength_) return;
      respond(std::move(request_));
      return;
    }
    in_ += socket_->readAll().toStdString();
    // A large body comes in many reads: the headers are looked for until found, and
    // then only the body's length is awaited.
    if (headersEnd_ != std::string::npos && in_.size() < headersEnd_ + 4 + bodyLength_) return;
    const std::size_t end = in_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    TlsRequest request;
    std::size_t lineEnd = in_.find("\r\n");
    const std::string first = in_.substr(0, lineEnd);
    const std::size_t a = first.find(' '), b = first.rfind(' ');
    request.method = first.substr(0, a);
    // With "GET /a HTTP/1.1" a is 3 and b is 6, so two characters from index 4 give "/a". A line
    // with a single space has no version, and all after the space is the target.
    request.target = a == b ? first.substr(a + 1) : first.substr(a + 1, b - a - 1);
    std::size_t length = 0;
    for (std::size_t at = lineEnd + 2; at < end;) {
      const std::size_t next = in_.find("\r\n", at);
      const std::string line = in_.substr(at, next - at);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(lowered(line.substr(0, colon)), value);
        if (request.headers.back().first == "content-length") length = std::stoul(value);
      }
      at = next + 2;
    }
    // Remembered so that later reads of the same request only compare sizes; once the body is
    // whole, the head is parsed again from in_, since the local request is lost on return.
    headersEnd_ = end;
    bodyLength_ = length;
    request.bodyBytes = length;
    if (length > largestKept_) {
      discarding_ = true;
      // Body bytes that came together with the headers count too: with the headers ending at 200
      // and 1000 bytes gathered, 796 belong to the body.
      counted_ = in_.size() - (end + 4);
      in_.clear();
      request_ = std::move(request);
      if (counted_ >= length) respond(std::move(request_));
      return;
    }
    if (in_.size() < end + 4 + length) return;
    request.body = in_.substr(end + 4, length);
    // Whatever follows the body stays in in_ as the start of the next request, which awaitNext()
    // picks up on a kept connection.
    in_.erase(0, end + 4 + length);
    respond(std::move(request));
  }

  void respond(TlsRequest request) {
    // Set before the handler runs, so that bytes arriving during a delay are not parsed as another
    // request.
    answered_ = true;
    socketKey_ = request.header("sec-websocket-key").value_or("");
    const bool head = request.method == "HEAD";
    TlsAnswer answer = answer_(std::move(request));
    if (answer.delayMs > 0) {
      waiting_ = true;
      QTimer::singleShot(answer.delayMs, this, [this, answer = std::move(answer), head] {
        waiting_ = false;
        send(answer, head);
      });
      return;
    }
    send(answer, head);
  }

  void send(TlsAnswer answer, bool head) {
    if (answer.drop) {
      socket_->abort();
      return;
    }
    if (answer.socket) {
      upgrade(std::move(answer));
      return;
    }
    if (head && answer.headStatus) {
      // The refusal has a length of its own: body, filler and announced length are cleared, so
      // Content-Length becomes 0 (unless noLength leaves it out) rather than the GET's size.
      answer.status = *answer.headStatus;
      answer.body.clear();
      answer.fillerBytes = 0;
      answer.announcedLength.reset();
    }
    std::string top = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) top += name + ": " + value + "\r\n";
    // Only an answer whose end its length tells leaves the connection open.
    const bool keep = keepOpen_ && !head && answer.endless.empty() && answer.fillerBytes == 0 && !answer.noLength &&
                      !answer.announcedLength;
    if (!keep) top += "Connection: close\r\n";
    if (answer.endless.empty()) {
      const long long length = static_cast<long long>(answer.body.size()) + answer.fillerBytes;
      if (!answer.noLength)
        top += "Content-Length: " + std::to_string(answer.announcedLength.value_or(length)) + "\r\n";
      top += "\r\n";
      if (head) {
        socket_->write(QByteArray::fromStdString(top));
        socket_->disconnectFromHost();
        return;
      }
      socket_->write(QByteArray::fromStdString(top + answer.body));
      if (keep) {
        awaitNext();
        return;
      }
      filler_ = answer.fillerBytes;
      if (filler_ <= 0) {
        socket_->disconnectFromHost();
        return;
      }
      connect(socket_, &QSslSocket::encryptedBytesWritten, this, [this] { fill(); });
      fill();
      return;
    }
    top += "Transfer-Encoding: chunked\r\n\r\n";
    // No terminating chunk is sent here or in more(), so it is the client that ends this answer;
    // the disconnected handler then counts an early close.
    endless_ = true;
    piece_ = answer.endless;
    socket_->write(QByteArray::fromStdString(top + chunk(answer.body)));
    pace_.start();
  }

  // The connection stays for the client's next request, read as the first one was.
  void awaitNext() {
    answered_ = false;
    discarding_ = false;
    counted_ = 0;
    headersEnd_ = std::string::npos;
    bodyLength_ = 0;
    // The next request, or part of it, may already be in in_ or in the socket, and no new
    // readyRead need come for it, so take() is called directly.
    if (!in_.empty() || socket_->bytesAvailable() > 0) take();
  }

  // The filler in pieces while the client keeps up, then the end of the answer.
  void fill() {
    static const QByteArray piece(256 * 1024, 'x');
    // Plain and encrypted bytes still queued are added up and held to about 1 MiB. A filler of 600
    // KiB goes out as pieces of 256, 256 and 88 KiB.
    while (filler_ > 0 && socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < 1024 * 1024) {
      const long long n = std::min<long long>(filler_, piece.size());
      socket_->write(piece.constData(), n);
      filler_ -= n;
    }
    if (filler_ <= 0 && !closing_) {
      closing_ = true;
      socket_->disconnectFromHost();
    }
  }

  // ---- websocket ----
  void upgrade(TlsAnswer answer) {
    // RFC 6455 has the server prove that it read the upgrade: the client's key followed by this
    // fixed GUID is hashed with SHA-1 and sent back in base64. respond() saved the key.
    const QByteArray accept =
        QCryptographicHash::hash(QByteArray::fromStdString(socketKey_ + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                 QCryptographicHash::Sha1)
            .toBase64();
    socket_->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n");
    // From here take() hands incoming bytes to readFrames() instead of dropping them.
    talking_ = true;
    feed_ = std::move(answer.socket);
    socketClosed_ = std::move(answer.socketClosed);
    connect(&feedTimer_, &QTimer::timeout, this, [this] { feedSocket(); });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] { feedTimer_.stop(); });
    feedTimer_.start(5);
  }

  void feedSocket() {
    std::vector<std::string> next;
    const bool more = feed_(next);
    // Texts given along with a false return are still sent, ahead of the close frame.
    for (const std::string& text : next) socket_->write(frame(0x1, text));
    if (!more) {
      feedTimer_.stop();
      socket_->write(frame(0x8, std::string("\x03\xE8", 2)));
      socket_->disconnectFromHost();
    }
  }

  static QByteArray frame(int opcode, const std::string& payload) {
    QByteArray out;
    // 0x80 marks the frame as final, since a message is not split here. The length byte that
    // follows has its mask bit clear, as RFC 6455 asks of a server.
    out += char(0x80 | opcode);
    const std::size_t n = payload.size();
    if (n < 126) {
      // Up to 125 bytes the length is the byte itself. 300 becomes 126, 1, 44 (1 × 256 + 44), and
      // from 65536 on 127 precedes eight bytes, highest first.
      out += char(n);
    } else if (n < 65536) {
      out += char(126);
      out += char(n >> 8);
      out += char(n & 0xFF);
    } else {
      out += char(127);
      for (int shift = 56; shift >= 0; shift -= 8) out += char((n >> shift) & 0xFF);
    }
    out += QByteArray::fromStdString(payload);
    return out;
  }

  // The client's frames are masked; only its close is acted on.
  void readFrames() {
    for (;;) {
      // A read can end inside a frame or hold several. Each early return leaves the partial frame
      // in frames_ for the next read, and the loop goes on while whole ones remain.
      if (frames_.size() < 2) return;
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(frames_[i]); };
      const int opcode = byte(0) & 0x0F;
      std::size_t length = byte(1) & 0x7F, at = 2;
      if (length == 126) {
        if (frames_.size() < 4) return;
        length = (std::size_t(byte(2)) << 8) | byte(3);
        at = 4;
      } else if (length == 127) {
        if (frames_.size() < 10) return;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | byte(2 + i);
        at = 10;
      }
      const bool masked = byte(1) & 0x80;
      if (frames_.size() < at + (masked ? 4 : 0) + length) return;
      std::string payload = frames_.substr(at + (masked ? 4 : 0), length);
      // Each payload byte is XORed with one of the four key bytes at `at`, in turn; this has to
      // come before the erase, which removes the key.
      if (masked)
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ frames_[at + i % 4]);
      frames_.erase(0, at + (masked ? 4 : 0) + length);
      if (opcode == 0x8) {
        // Payload bytes 3 and 232 give 3 × 256 + 232 = 1000. A close frame without a code is
        // reported as 1005, the RFC's value for no status received.
        const int code = payload.size() >= 2
                             ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                             : 1005;
        if (socketClosed_) socketClosed_(code);
        feedTimer_.stop();
        socket_->write(frame(0x8, payload.substr(0, 2)));
        socket_->disconnectFromHost();
        return;
      }
    }
  }

  static std::string chunk(const std::string& bytes) {
    // A zero-size chunk would end the body, so empty bytes add nothing. "hello" becomes 5, CRLF,
    // hello, CRLF; the size is in hex, so 300 bytes are announced as 12c.
    if (bytes.empty()) return {};
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
  }

  // One piece a millisecond while the client keeps up, never an unbounded buffer.
  void more() {
    if (endless_ && socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < 1024 * 1024)
      socket_->write(QByteArray::fromStdString(chunk(piece_)));
  }

  QSslSocket* socket_;
  std::function<TlsAnswer(TlsRequest)> answer_;
  std::function<void()> closedEarly_;
  std::string in_;
  std::size_t largestKept_;
  bool keepOpen_;
  bool discarding_ = false;
  std::size_t counted_ = 0;
  TlsRequest request_;
  std::size_t headersEnd_ = std::string::npos;
  std::size_t bodyLength_ = 0;
  std::string piece_;
  bool answered_ = false;
  bool endless_ = false;
  long long filler_ = 0;
  bool closing_ = false;
  bool waiting_ = false;  // a delayed answer is still to come
  QTimer pace_;
  std::string socketKey_;
  bool talking_ = false;
  std::string frames_;
  std::function<bool(std::vector<std::string>&)> feed_;
  std::function<void(int)> socketClosed_;
  QTimer feedTimer_;
};

}  // namespace

std::optional<std::string> TlsRequest::header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return std::nullopt;
}

TlsAnswer TlsAnswer::json(std::string body, int status) {
  TlsAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  answer.body = std::move(body);
  return answer;
}

TlsAnswer TlsAnswer::html(std::string body, int status) {
  TlsAnswer answer = json(std::move(body), status);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  return answer;
}

// State reached from both threads: requests and earlyCloses are touched only under mutex, keepOpen
// is atomic, and the rest is filled in before the constructor returns.
struct TlsStandIn::Impl {
  Handler handler;
  ScratchFolder folder;
  std::string pem;
  std::string spki;
  std::unique_ptr<ServerThread> thread;
  QSslServer* server = nullptr;
  int port = 0;
  mutable std::mutex mutex;
  std::vector<TlsRequest> requests;
  int earlyCloses = 0;
  std::size_t largestKept = std::string::npos;
  std::atomic<bool> keepOpen{false};
};

TlsStandIn::TlsStandIn(Handler handler, std::size_t largestKeptBody)
    : TlsStandIn(std::move(handler), largestKeptBody, {}) {}

TlsStandIn::TlsStandIn(Handler handler, std::size_t largestKeptBody, const std::vector<std::string>& hostNames)
    : impl_(std::make_unique<Impl>()) {
  std::string names = "subjectAltName=IP:127.0.0.1";
  for (const std::string& name : hostNames) names += ",DNS:" + name;
  impl_->handler = std::move(handler);
  impl_->largestKept = largestKeptBody;
  const auto cert = impl_->folder / "cert.pem", key = impl_->folder / "key.pem", pub = impl_->folder / "pub.der";
  runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
           "1", "-subj", "/CN=127.0.0.1", "-addext", names, "-keyout", key.string(), "-out", cert.string()});
  runTool({"openssl", "x509", "-in", cert.string(), "-noout", "-pubkey", "-out", (impl_->folder / "pub.pem").string()});
  runTool({"openssl", "pkey", "-pubin", "-in", (impl_->folder / "pub.pem").string(), "-outform", "DER", "-out",
           pub.string()});
  impl_->pem = fileText(cert);
  impl_->spki = QCryptographicHash::hash(QByteArray::fromStdString(fileText(pub)), QCryptographicHash::Sha256)
                    .toBase64()
                    .toStdString();

  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(impl_->pem), QSsl::Pem));
  configuration.setPrivateKey(QSslKey(QByteArray::fromStdString(fileText(key)), QSsl::Ec, QSsl::Pem));
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server asks clients for no certificate

  if (QCoreApplication::instance() == nullptr) {  // its thread's event loop needs one
    // QCoreApplication keeps references to argc and argv, so both must last as long as it does;
    // the object is left alive for the rest of the process.
    static int argc = 1;
    static char name[] = "tls-stand-in";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  impl_->thread = std::make_unique<ServerThread>("tls-stand-in");
  auto* server = new QSslServer;
  server->setSslConfiguration(configuration);
  server->moveToThread(impl_->thread->thread());
  impl_->server = server;
  Impl* impl = impl_.get();
  bool listening = false;
  // listen() has to run on the thread that the server now belongs to. Blocking until it is done
  // keeps the reference to listening valid and has the port filled in before the constructor
  // returns.
  QMetaObject::invokeMethod(
      server,
      [impl, server, &listening] {
        listening = server->listen(QHostAddress::LocalHost, 0);
        impl->port = server->serverPort();
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [impl, server] {
          // One signal may stand for several waiting connections, hence the loop.
          while (QTcpSocket* socket = server->nextPendingConnection()) {
            new Exchange(
                static_cast<QSslSocket*>(socket),
                [impl](TlsRequest request) {
                  {
                    // The request is recorded first and the lock released before the handler runs,
                    // so a handler may call requests() and finds its own request there.
                    const std::lock_guard lock(impl->mutex);
                    impl->requests.push_back(request);
                  }
                  return impl->handler(request);
                },
                [impl] {
                  const std::lock_guard lock(impl->mutex);
                  ++impl->earlyCloses;
                },
                impl->largestKept, impl->keepOpen.load());
          }
        });
      },
      Qt::BlockingQueuedConnection);
  if (!listening) throw std::runtime_error("the https stand-in cannot listen on 127.0.0.1");
}

TlsStandIn::~TlsStandIn() {
  // Sockets and exchanges are the server's descendants and use Impl, so they are deleted on their
  // own thread while both that thread and Impl still exist. Stopping the thread first would leave
  // the blocking call waiting for ever.
  QMetaObject::invokeMethod(
      impl_->server, [server = impl_->server] { delete server; }, Qt::BlockingQueuedConnection);
  impl_->thread.reset();
}

// Read when a connection is accepted, so one already open keeps the behaviour it began with.
void TlsStandIn::keepConnectionsOpen() { impl_->keepOpen = true; }

int TlsStandIn::port() const { return impl_->port; }

std::string TlsStandIn::address(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

const std::string& TlsStandIn::caCertificatePem() const { return impl_->pem; }
const std::string& TlsStandIn::spkiSha256Base64() const { return impl_->spki; }

std::vector<TlsRequest> TlsStandIn::requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int TlsStandIn::earlyCloses() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->earlyCloses;
}

bool TlsStandIn::waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience) const {
  return waitHandlingEvents(done, patience);
}

}  // namespace brevanto::testing
