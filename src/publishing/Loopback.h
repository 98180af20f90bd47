#pragma once
// Thread: main. Browser sign-in for the platforms that send the person's browser
// back to this computer: PKCE, a one-shot HTTP listener on 127.0.0.1 that catches
// the redirect and tells the person to go back to the program, and the flows that
// open the authorize page and return the authorization code. Only a redirect that
// carries the sign-in's own state counts: any other (a stale tab, a link someone
// else made) is refused and the sign-in goes on waiting for its own.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace brevanto {

// Opens an address in the person's default browser.
class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  virtual bool open(const QUrl& address) = 0;
};

// The desktop's default browser, through xdg-open.
class DesktopBrowserOpener final : public BrowserOpener {
 public:
  bool open(const QUrl& address) override;
};

struct PKCE {
  std::string verifier;   // 64 characters of base64url
  std::string challenge;  // SHA-256 of the verifier, base64url (43 characters); method S256
  std::string state;      // 22 characters of base64url
};
PKCE makePKCE();
// Base64url without padding.
std::string base64url(const std::string& bytes);
std::string pkceChallenge(const std::string& verifier);

inline constexpr std::string_view kSignInBusySentence =
    "Another sign-in is still waiting for the browser. Finish or close it, or try again in a few minutes.";
inline constexpr std::string_view kSignInTimedOutSentence = "Sign-in timed out. Try again.";
inline constexpr std::string_view kSignInNoCodeSentence = "Sign-in came back without a code; try again.";

class LoopbackServer : public QObject {
  Q_OBJECT
 public:
  // The most a request may send before its headers end, and how long it may take.
  static constexpr int kLargestRequest = 16384;
  static constexpr std::chrono::seconds kRequestPatience{10};

  // `port`: a fixed port, or any free one.
  explicit LoopbackServer(std::optional<int> port = std::nullopt);
  ~LoopbackServer() override;

  // Listens on 127.0.0.1 and returns the port. Throws PublishError (a port still
  // held by another sign-in gives kSignInBusySentence).
  std::uint16_t start();
  // The state a redirect must carry to count; without one, none counts.
  void expectState(std::string state) { expectedState_ = std::move(state); }
  // The query of the first redirect with the expected state, also one that came
  // before the wait began. Throws PublishError after `timeout`, or the
  // cancellation's error.
  QCoro::Task<std::map<std::string, std::string>> waitForRedirect(std::chrono::milliseconds timeout);
  void cancel();
  void stop();

  // The page a redirect with this query is answered with.
  static std::string page(bool signedIn);

 signals:
  void settled();

 private:
  void serve(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const std::string& request);
  void finish(std::map<std::string, std::string> query);
  void fail(std::exception_ptr failure);

  std::optional<int> port_;
  QTcpServer* server_ = nullptr;
  std::string expectedState_;
  bool finished_ = false;
  std::optional<std::map<std::string, std::string>> result_;
  std::exception_ptr failure_;
  struct Incoming {
    QByteArray bytes;
    bool answered = false;
  };
  std::map<QTcpSocket*, Incoming> requests_;
};

struct SignInRoute {
  std::optional<int> port;  // none: any free port
  std::string path;         // after the port in the redirect address
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
};

struct SignInCode {
  std::string code;
  std::string redirectURI;
};

// Starts the listener, builds the authorize address from the redirect address,
// opens it in the browser, waits for the redirect and checks it.
QCoro::Task<SignInCode> signInInBrowser(BrowserOpener& browser, std::string state, SignInRoute route,
                                        std::function<QUrl(const std::string& redirectURI)> authorizeURL);
// The same with an authorize address that takes a request of its own to make (a
// server that registers the program first); its failure ends the sign-in.
QCoro::Task<SignInCode> signInInBrowser(BrowserOpener& browser, std::string state, SignInRoute route,
                                        std::function<QCoro::Task<QUrl>(std::string redirectURI)> authorizeURL);
// `authorizeHost`: the address of Google's or X's authorize page without its path.
QCoro::Task<SignInCode> signInWithGoogle(BrowserOpener& browser, std::string authorizeHost, std::string clientID,
                                         std::string challenge, std::string state, SignInRoute route);
QCoro::Task<SignInCode> signInWithX(BrowserOpener& browser, std::string authorizeHost, std::string clientID,
                                    std::string challenge, std::string state, SignInRoute route);

// The scopes Google is asked for.
inline constexpr std::string_view kGoogleScopes =
    "https://www.googleapis.com/auth/youtube.upload https://www.googleapis.com/auth/youtube.force-ssl "
    "https://www.googleapis.com/auth/yt-analytics.readonly";
inline constexpr std::string_view kXScopes = "tweet.read tweet.write users.read media.write offline.access";

}  // namespace brevanto
