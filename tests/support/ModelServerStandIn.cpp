/*
 * Runs a small HTTP server on the loopback address, with one thread that takes one connection at a
 * time, answers one request on it and closes it. Tests register handlers by exact path and later
 * read the log of requests; both are shared with the server's thread under the mutex. A response
 * can be sent whole, cut short or trickled byte by byte, which lets tests play broken and slow
 * downloads. Because connections are served in turn, a trickled answer holds back the next one.
 * The last function publishes a small model on such a server: a manifest with sizes and SHA-256
 * digests, and the files it lists.
 */
#include "support/ModelServerStandIn.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <nlohmann/json.hpp>

namespace brevanto::testing {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Clients go by the number, so a filler phrase does for any other status.
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Status";
  }
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that hung
// up into an error return, where SIGPIPE would end the whole test process; the rest is then
// dropped silently.
void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string TestServer::Request::header(const std::string& name) const {
  // answer() stores the names in lower case, so the lookup ignores case. An absent header and an
  // empty one look the same to the caller.
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

TestServer::TestServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port stays 0, so the system picks a free one and getsockname below reads it back; tests
  // running in parallel don't collide.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot start the test server");
  port_ = ntohs(address.sin_port);
  // The socket already listens here, so a client may connect as soon as the constructor returns.
  thread_ = std::thread([this] { run(); });
}

TestServer::~TestServer() {
  // The thread sees this within about 50 ms when idle and about 10 ms while trickling. It must be
  // joined before the listener closes, or it could poll a closed descriptor.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void TestServer::handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // A second handler for the same path replaces the first, also while the server runs.
  handlers_[path] = std::move(handler);
}

TestServer::Response TestServer::ranged(const Request& request, const std::string& body) {
  const std::string range = request.header("range");
  // Only the open-ended form "bytes=N-" is honoured; other requests get the whole body with 200.
  // An empty header fails the first test, so back() is not called on an empty string.
  if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return Response(200, body);
  // For a body of 10 bytes, "bytes=4-" gives from = 4 and a 206 with 6 bytes and "bytes 4-9/10";
  // "bytes=10-" gives 416.
  const std::size_t from = std::stoul(range.substr(6));
  if (from >= body.size()) return Response(416, "");
  return Response(206, body.substr(from),
                  {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                         std::to_string(body.size())}});
}

void TestServer::serve(const std::string& path, const std::string& body) {
  handle(path, [body](const Request& r) { return ranged(r, body); });
}

QUrl TestServer::url(const std::string& path) const {
  return QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(port_) + path));
}

std::vector<TestServer::Request> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<TestServer::Request> TestServer::requests(const std::string& path) const {
  std::vector<Request> out;
  // Filters a copy taken under the lock, so the server isn't held up meanwhile.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

void TestServer::run() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout is what lets the loop look at stopping_ when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    // A graceful end: everything sent arrives before the client sees the close.
    ::shutdown(connection, SHUT_WR);
    // Closing with unread input can make TCP reset the connection and lose data the client hasn't
    // read yet. So input is drained until the client closes or stays quiet for 500 ms.
    char sink[4096];
    for (pollfd drain{connection, POLLIN, 0}; ::poll(&drain, 1, 500) > 0;)
      if (::recv(connection, sink, sizeof sink, 0) <= 0) break;
    ::close(connection);
  }
}

void TestServer::answer(int connection) {
  std::string head;
  char buffer[4096];
  // Reads up to the blank line that ends the headers, or 64 KiB. A client silent for 5 seconds
  // gets no answer and isn't logged.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  std::size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  // "GET /a HTTP/1.1" has its spaces at 3 and 6, which gives the path "/a". A query string stays
  // part of the path, and so of the handler lookup.
  const std::size_t a = line.find(' '), b = line.find(' ', a + 1);
  request.path = line.substr(a + 1, b - a - 1);
  for (std::size_t at = lineEnd + 2; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string field = head.substr(at, end - at);
    const std::size_t colon = field.find(':');
    if (colon != std::string::npos) {
      std::size_t v = colon + 1;
      while (v < field.size() && field[v] == ' ') ++v;
      // A repeated header keeps its last value.
      request.headers[lower(field.substr(0, colon))] = field.substr(v);
    }
    at = end + 2;
  }

  // The handler is copied under the lock but called after it is released, so it may itself use the
  // server's methods.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Logged before the answer goes out: a client that has its answer finds its request in the
    // log.
    requests_.push_back(request);
    if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
  }
  Response response = handler ? handler(request) : Response(404, "not here");
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  out += "Connection: close\r\n";
  // Without a length, the client learns where the body ends only from the close.
  if (response.announceLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  // The length above is that of the full body even when sendOnly cuts it: 1000 bytes with a
  // sendOnly of 400 announce 1000 and end after 400, as a broken download does.
  const std::string body = response.body.substr(0, response.sendOnly.value_or(response.body.size()));
  if (!response.trickle) {
    sendAll(connection, out + body);
    return;
  }
  // Counted within this response's body, so for a ranged answer it starts at the resumed offset.
  const std::size_t first = std::min(response.trickleFrom, body.size());
  sendAll(connection, out + body.substr(0, first));
  for (const char byte : std::string_view(body).substr(first)) {
    // Until the client hangs up (it reads nothing more, or the socket closes).
    for (auto until = std::chrono::steady_clock::now() + *response.trickle; std::chrono::steady_clock::now() < until;) {
      if (stopping_) return;
      pollfd p{connection, POLLIN, 0};
      // The poll serves as the sleep between bytes and also notices a hang-up. Peeking leaves any
      // real input in place, and a result of 0 means the client closed.
      if (::poll(&p, 1, 10) > 0) {
        char c;
        if (::recv(connection, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
      }
    }
    if (::send(connection, &byte, 1, MSG_NOSIGNAL) != 1) return;
  }
}

// The flag is captured by reference and read on the server's thread at each request, so a test can
// switch it between requests, and it must outlive the server's use of it.
QUrl publishSmallIndicModel(TestServer& server, const std::atomic<bool>& slow, std::size_t modelBytes) {
  const auto randomBytes = [](std::size_t n, unsigned seed) {
    // Fixed seeds give the same bytes, and so the same digests, on every run.
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
  };
  const std::vector<std::pair<std::string, std::string>> files{
      {"vocab.json", R"({"hi": ["\u2581a"]})"},
      {"language_columns.json", R"({"hi": [0, 1]})"},
      {"preprocessor.json", R"({"n_fft": 512})"},
      {"preprocessor.bin", randomBytes(4000, 1)},
      {"assets.json", R"({"languages": ["hi"], "num_classes": 2})"},
      {"IndicConformerCTC-pal8.mlpackage/Manifest.json", "{}"},
      {kSmallIndicModelFile, randomBytes(modelBytes, 2)},
  };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [path, bytes] : files) {
    const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
    // Size and digest come from the very bytes served below, so an undamaged download matches the
    // manifest.
    list.push_back({{"path", path}, {"size", bytes.size()}, {"sha256", digest.toHex().toStdString()}});
    if (path == kSmallIndicModelFile)
      server.handle("/models/" + path, [&slow, body = bytes](const TestServer::Request& r) {
        auto answer = TestServer::ranged(r, body);
        return slow ? answer.trickled(std::chrono::milliseconds(5), 1'200'000) : answer;
      });
    else
      server.serve("/models/" + path, bytes);
  }
  // Published last, so a client that can fetch the manifest finds every listed file in place.
  server.serve("/models/manifest.json",
               nlohmann::json{{"format", 1}, {"version", "3.0"}, {"build", "pal8"}, {"files", list}}.dump());
  return server.url("/models/manifest.json");
}

}  // namespace brevanto::testing
