/*
 * Signs a person in through their own browser with OAuth and PKCE, catching the redirect on a
 * listener at 127.0.0.1. The Google and X flows supply an authorize address to signInInBrowser,
 * which starts the LoopbackServer, opens the browser, waits, and checks the query that came back.
 * Inside the server a connection goes from serve to answer, and a redirect with the expected state
 * goes on to finish, which settles the wait. The outcome is set once, by finish or fail, and kept,
 * so a redirect may arrive before waitForRedirect is called.
 */
#include "publishing/Loopback.h"

#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

#include <openssl/rand.h>

#include "foundation/Sha256.h"
#include "foundation/Text.h"
#include "publishing/SocialRequest.h"

namespace brevanto {

namespace {

// RAND_bytes returns 1 on success; any other result throws, since the buffer would otherwise go
// out as plain zeros.
std::string randomBytes(int count) {
  std::string bytes(std::size_t(count), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw PublishError::rejected("Brevanto couldn't make a secure random number for the sign-in.");
  return bytes;
}

// An error parameter wins over a code, and an empty code counts as none. The state is compared
// here as well as in the listener.
std::string checked(const std::map<std::string, std::string>& query, const std::string& state) {
  if (const auto e = query.find("error"); e != query.end())
    throw PublishError::rejected("Sign-in didn't finish: " + printable(e->second, 100) + ".");
  const auto s = query.find("state");
  const auto c = query.find("code");
  if (s == query.end() || s->second != state || c == query.end() || c->second.empty())
    throw PublishError::rejected(std::string(kSignInNoCodeSentence));
  return c->second;
}

}  // namespace

// True means that xdg-open was started, not that a page was shown.
bool DesktopBrowserOpener::open(const QUrl& address) {
  return QProcess::startDetached("xdg-open", {address.toString(QUrl::FullyEncoded)});
}

std::string base64url(const std::string& bytes) {
  QByteArray text =
      QByteArray::fromStdString(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return text.toStdString();
}

// Hashes the verifier's text, not the random bytes behind it, because the server hashes the text
// it is sent. The 32-byte digest gives 43 characters once its one padding sign is dropped.
std::string pkceChallenge(const std::string& verifier) {
  const auto digest = sha256(verifier);
  return base64url(std::string(digest.begin(), digest.end()));
}

// 48 random bytes give 48 / 3 * 4 = 64 characters, within the 43 to 128 that PKCE allows; 16 bytes
// give 24 characters less two padding signs, so 22.
PKCE makePKCE() {
  PKCE p;
  p.verifier = base64url(randomBytes(48));
  p.challenge = pkceChallenge(p.verifier);
  p.state = base64url(randomBytes(16));
  return p;
}

LoopbackServer::LoopbackServer(std::optional<int> port) : port_(port) {
  // A port out of range is dropped, so that start takes any free one; the 16-bit cast there would
  // turn 70000 into 4464.
  if (port_ && (*port_ < 1 || *port_ > 65535)) port_.reset();
}

LoopbackServer::~LoopbackServer() { stop(); }

std::uint16_t LoopbackServer::start() {
  server_ = new QTcpServer(this);
  // Port 0 lets the system choose, which is why the port is read back from the server at the end.
  if (!server_->listen(QHostAddress::LocalHost, quint16(port_.value_or(0)))) {
    const bool busy = server_->serverError() == QAbstractSocket::AddressInUseError;
    delete server_;
    server_ = nullptr;
    throw PublishError::rejected(busy ? std::string(kSignInBusySentence)
                                      : "Brevanto couldn't listen for the sign-in on this computer.");
  }
  // One signal may stand for several waiting connections, so the queue is emptied each time.
  connect(server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
  return server_->serverPort();
}

// A second call finds the pointer cleared and does nothing. The listener is deleted from the event
// loop, as a stop may come while one of its own signals is being handled.
void LoopbackServer::stop() {
  if (server_) {
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
  }
}

void LoopbackServer::serve(QTcpSocket* socket) {
  // One request a connection, read to the end of its headers within the bounds. The
  // socket outlives the listener until its answer is sent.
  socket->setParent(nullptr);
  // The timer belongs to the socket and goes with it. A client that hasn't ended its headers in
  // time is cut off, and the disconnect then deletes the socket.
  auto* patience = new QTimer(socket);
  patience->setSingleShot(true);
  connect(patience, &QTimer::timeout, socket, [socket] { socket->abort(); });
  patience->start(kRequestPatience);
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // Without this a later socket at the same address would find the old buffer and its answered
  // mark.
  connect(socket, &QObject::destroyed, this, [this, socket] { requests_.erase(socket); });
  const auto take = [this, socket, patience] {
    auto& request = requests_[socket];
    if (request.answered) {
      socket->readAll();
      return;
    }
    // Reads no more than the room left, so the buffer stops at kLargestRequest; a request that
    // fills it without a blank line is answered from what has come.
    request.bytes.append(socket->read(kLargestRequest - request.bytes.size()));
    const bool ended = request.bytes.contains("\r\n\r\n");
    if (!ended && request.bytes.size() < kLargestRequest) return;
    // Set before the answer, so that further data on this connection is thrown away instead of
    // answered again.
    request.answered = true;
    patience->stop();
    answer(socket, request.bytes.toStdString());
  };
  connect(socket, &QTcpSocket::readyRead, this, take);
  // Data may have come before readyRead was connected, and no signal would follow for it.
  if (socket->bytesAvailable() > 0) take();
}

std::string LoopbackServer::page(bool signedIn) {
  return std::string(
             "<!doctype html><html><head><meta charset=\"utf-8\"><title>Brevanto</title></head>\n"
             "<body style=\"font:16px sans-serif;text-align:center;padding:12vh 2em;color:#333\">\n<h2>") +
         (signedIn ? "You're signed in." : "Sign-in didn't finish.") +
         "</h2><p>You can close this tab and go back to Brevanto.</p></body></html>";
}

void LoopbackServer::answer(QTcpSocket* socket, const std::string& request) {
  std::string firstLine;
  // Leading empty lines are passed over; the first line with text is the request line.
  for (std::size_t at = 0; at < request.size();) {
    const std::size_t end = request.find("\r\n", at);
    const std::string piece = request.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!piece.empty()) {
      firstLine = piece;
      break;
    }
    if (end == std::string::npos) break;
    at = end + 2;
  }
  std::vector<std::string> words;
  // Empty pieces between doubled spaces are skipped: "GET /cb?code=a&state=b HTTP/1.1" gives three
  // words, the second being the target.
  for (std::size_t at = 0; at <= firstLine.size();) {
    const std::size_t space = firstLine.find(' ', at);
    const std::string w = firstLine.substr(at, space == std::string::npos ? std::string::npos : space - at);
    if (!w.empty()) words.push_back(w);
    if (space == std::string::npos) break;
    at = space + 1;
  }
  const std::string target = words.size() >= 2 ? words[1] : "/";
  // A browser may also ask for things such as an icon; that gets a 404 and leaves the sign-in
  // waiting.
  if (target.find("code=") == std::string::npos && target.find("error=") == std::string::npos) {
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    return;
  }
  std::map<std::string, std::string> query;
  const QUrl url(QString::fromStdString("http://127.0.0.1" + target));
  if (url.isValid()) {
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
      // A bare "code" is left out, while "code=" is kept with an empty value. Of a repeated name
      // the last value stays.
      if (value.isEmpty() && !url.query().contains(name + "=")) continue;
      query[name.toStdString()] = value.toStdString();
    }
  }
  const auto state = query.find("state");
  // A redirect of another sign-in, or one made to end this one, neither ends it nor
  // takes the place of the redirect it waits for.
  const bool ours = state != query.end() && !expectedState_.empty() && state->second == expectedState_;
  const auto code = query.find("code");
  // An error redirect with the right state still ends the wait: the page says the sign-in didn't
  // finish, and checked throws the reason.
  const bool signedIn = ours && !query.contains("error") && code != query.end() && !code->second.empty();
  const std::string body = page(signedIn);
  const std::string head =
      std::string(ours ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request") +
      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  socket->write(QByteArray::fromStdString(head + body));
  // The socket closes after the written bytes have gone out.
  socket->disconnectFromHost();
  if (ours) finish(std::move(query));
}

// The first outcome wins over later redirects, timeouts and cancels. It is stored before the
// signal, because the resumed wait reads it.
void LoopbackServer::finish(std::map<std::string, std::string> query) {
  if (finished_) return;
  finished_ = true;  // kept for a wait that begins later
  result_ = std::move(query);
  emit settled();
}

void LoopbackServer::fail(std::exception_ptr failure) {
  if (finished_) return;
  finished_ = true;
  failure_ = std::move(failure);
  emit settled();
}

void LoopbackServer::cancel() { fail(std::make_exception_ptr(PublishError::rejected("The sign-in was cancelled."))); }

// An outcome already there is returned without waiting. A timeout is stored through fail, so a
// redirect that comes later is ignored.
QCoro::Task<std::map<std::string, std::string>> LoopbackServer::waitForRedirect(std::chrono::milliseconds timeout) {
  if (!finished_) {
    // The server may be deleted during the wait, and its members can't be read after that.
    QPointer<LoopbackServer> self(this);
    const auto arrived = co_await qCoro(this, &LoopbackServer::settled, timeout);
    if (!self) throw PublishError::rejected("The sign-in was cancelled.");
    if (!arrived && !finished_)
      fail(std::make_exception_ptr(PublishError::rejected(std::string(kSignInTimedOutSentence))));
  }
  if (failure_) std::rethrow_exception(failure_);
  co_return *result_;
}

QCoro::Task<SignInCode> signInInBrowser(BrowserOpener& browser, std::string state, SignInRoute route,
                                        std::function<QUrl(const std::string& redirectURI)> authorizeURL) {
  // Lets both forms share one flow. The wrapper reads its captured function while it runs, so the
  // other overload keeps it in its own frame.
  std::function<QCoro::Task<QUrl>(std::string)> made = [authorizeURL](std::string redirectURI) -> QCoro::Task<QUrl> {
    co_return authorizeURL(redirectURI);
  };
  return signInInBrowser(browser, std::move(state), std::move(route), std::move(made));
}

// The browser is used after the first wait, so the caller has to keep it alive until then.
QCoro::Task<SignInCode> signInInBrowser(BrowserOpener& browser, std::string state, SignInRoute route,
                                        std::function<QCoro::Task<QUrl>(std::string redirectURI)> authorizeURL) {
  LoopbackServer server(route.port);
  // The state is set before the listener starts, since a redirect is refused without it; the port
  // must be known before the redirect address can be built.
  server.expectState(state);
  const std::uint16_t port = server.start();
  const std::string redirectURI = "http://127.0.0.1:" + std::to_string(port) + route.path;
  QUrl address;
  try {
    address = co_await authorizeURL(redirectURI);
  } catch (...) {
    server.stop();
    throw;
  }
  if (!browser.open(address)) {
    server.stop();
    throw PublishError::rejected("Brevanto couldn't open your browser; set a default browser and try again.");
  }
  std::map<std::string, std::string> query;
  try {
    query = co_await server.waitForRedirect(route.timeout);
  } catch (...) {
    server.stop();
    throw;
  }
  server.stop();
  // The redirect address goes back with the code because the token exchange has to repeat it
  // exactly.
  co_return SignInCode{checked(query, state), redirectURI};
}

QCoro::Task<SignInCode> signInWithGoogle(BrowserOpener& browser, std::string authorizeHost, std::string clientID,
                                         std::string challenge, std::string state, SignInRoute route) {
  // Not a coroutine itself: the authorize address is made from copies kept by the
  // flow's own frame.
  std::function<QUrl(const std::string&)> address = [=](const std::string& redirectURI) {
    QUrl url(QString::fromStdString(authorizeHost + "/o/oauth2/v2/auth"));
    QUrlQuery q;
    q.addQueryItem("client_id", QString::fromStdString(clientID));
    q.addQueryItem("redirect_uri", QString::fromStdString(redirectURI));
    q.addQueryItem("response_type", "code");
    q.addQueryItem("scope", QString::fromUtf8(kGoogleScopes.data(), qsizetype(kGoogleScopes.size())));
    // Offline access with a forced consent page makes Google send a refresh token even to a person
    // who agreed before.
    q.addQueryItem("access_type", "offline");
    q.addQueryItem("prompt", "consent");
    q.addQueryItem("code_challenge", QString::fromStdString(challenge));
    q.addQueryItem("code_challenge_method", "S256");
    q.addQueryItem("state", QString::fromStdString(state));
    url.setQuery(q);
    return url;
  };
  return signInInBrowser(browser, state, std::move(route), std::move(address));
}

QCoro::Task<SignInCode> signInWithX(BrowserOpener& browser, std::string authorizeHost, std::string clientID,
                                    std::string challenge, std::string state, SignInRoute route) {
  // X grants a refresh token through the offline.access scope, so it needs no parameter for that.
  std::function<QUrl(const std::string&)> address = [=](const std::string& redirectURI) {
    QUrl url(QString::fromStdString(authorizeHost + "/i/oauth2/authorize"));
    QUrlQuery q;
    q.addQueryItem("response_type", "code");
    q.addQueryItem("client_id", QString::fromStdString(clientID));
    q.addQueryItem("redirect_uri", QString::fromStdString(redirectURI));
    q.addQueryItem("scope", QString::fromUtf8(kXScopes.data(), qsizetype(kXScopes.size())));
    q.addQueryItem("state", QString::fromStdString(state));
    q.addQueryItem("code_challenge", QString::fromStdString(challenge));
    q.addQueryItem("code_challenge_method", "S256");
    url.setQuery(q);
    return url;
  };
  return signInInBrowser(browser, state, std::move(route), std::move(address));
}

}  // namespace brevanto
