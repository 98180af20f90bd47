#pragma once
// Thread: any; each thread gets its own network access. The one way out to every
// outside service: each request is held to its address rule, its redirect rule, its
// idle and whole-time bounds and a byte cap on its answer; the authorities it trusts
// are the system's and those SSL_CERT_FILE names; a failure is told in one sentence
// of our own, never with the address, query or headers (they can hold keys). Areas
// keep only their endpoints and the forms of their answers.
//
// A thread's manager is taken down before the program's own teardown can race it:
// on the application's thread it goes with the application object, on any thread at
// the latest when the thread (or the program) ends. Replies still waiting then are
// dropped with it and their awaiting tasks are never resumed, so a search left
// running at quit neither crashes nor writes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;

namespace brevanto {

// The thread's network access. A manager keeps at most six connections to one host
// and queues the rest, so a caller that sends more at once to one host spreads them
// over pools: pool n is a manager of its own.
QNetworkAccessManager& webNetwork(std::size_t pool = 0);

// The "User-Agent" of the archives' and KLIPY's requests: the program and its web address.
inline constexpr const char* kProductUserAgent = "Brevanto (https://brevanto.app)";

// The most of an answer read into memory unless a request names its own cap.
inline constexpr long long kLargestAnswer = 16LL * 1000 * 1000;

// Whether a request that carries a key or token may go to the address: https to a
// named host, or plain http to this computer only.
bool tokenMayGoTo(const QUrl& url);

// The authorities trusted besides the system's: those of the file SSL_CERT_FILE
// names, the variable OpenSSL's own programs (curl among them) read: a company's own
// authority, or a test's server. Read again whenever the variable names another file.
QList<QSslCertificate> configuredAuthorities();
// Adds them to an https request's TLS configuration.
void trustConfiguredAuthorities(QNetworkRequest& request);

// Why a request got no whole answer.
enum class WebFailure {
  none,
  refusedAddress,    // not sent: the address breaks the request's rule
  insecureRedirect,  // a redirect led to a less safe address
  connectionRefused,
  connectionClosed,
  hostNotFound,
  timedOut,     // no byte for the idle bound
  tookTooLong,  // the whole-time bound passed
  untrusted,    // the server's certificate is not trusted
  networkLost,
  proxyFailed,
  tooLarge,  // the answer passed its cap
  stopped,   // the caller stopped it
  failed,    // anything else
};
// The failure as a phrase to put in a sentence ("the server refused the connection").
std::string webFailureText(WebFailure failure);

struct WebRequest {
  // Which addresses the request may go to.
  enum class Reach {
    secureOrLoopback,  // https, or plain http to this computer
    anyWebAddress,     // any http or https address: a server on the person's own network
  };
  // What a redirect is.
  enum class Redirects {
    answer,            // an answer of its own: a key never follows one to another host
    followSafe,        // followed, never from https to http; a request with a key only within its server
    followSameOrigin,  // followed only on the same scheme, host and port
  };

  QByteArray method = "GET";
  QUrl url;
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // sent in this order, never logged
  QByteArray body;
  // A body read as it is sent, made afresh for each try; empty when `body` is sent.
  std::function<std::unique_ptr<QIODevice>()> bodySource;
  // A body read as it is sent from the caller's device, which outlives the request.
  QIODevice* bodyDevice = nullptr;
  Reach reach = Reach::secureOrLoopback;
  Redirects redirects = Redirects::answer;
  // No byte at all for this long ends the request; so does the whole-time bound (none at 0).
  std::chrono::milliseconds idleTimeout{60'000};
  std::chrono::milliseconds wholeTimeout{0};
  // The most of the answer's body read; more stops the transfer (`tooLarge`).
  long long largestAnswer = kLargestAnswer;
  // Held by the caller: the request is aborted when it is stopped (from any thread).
  std::stop_token stop;
  // Authorities trusted for this request besides the system's and SSL_CERT_FILE's.
  QList<QSslCertificate> authorities;
  // The connection pool (see webNetwork).
  std::size_t pool = 0;
  // Told the bytes received so far and the whole answer's announced size (-1 when none).
  std::function<void(long long received, long long total)> progress;

  WebRequest& header(QByteArray name, QByteArray value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  WebRequest& bearer(std::string_view token);
  // A request of the same address, headers, time-out and redirect rule as `request`.
  static WebRequest from(const QNetworkRequest& request, QByteArray method = "GET", QByteArray body = {});
};

// One request's outcome: the HTTP status (none when no HTTP answer came), the head,
// the body, and the failure when it did not end whole. A body that grows past the
// cap stops the transfer there: `tooLarge`, with no body.
struct WebAnswer {
  std::optional<int> status;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // The address the answer came from, after any redirect it followed.
  QUrl url;
  WebFailure failure = WebFailure::none;
  // webFailureText of the failure when one ended the transfer (not the cap).
  std::optional<std::string> transportFailure;
  bool tooLarge = false;
  // The first header of the name, compared without letter case.
  std::optional<QByteArray> header(std::string_view name) const;
};

// Reads a request's body source of up to `largest` bytes into its body, so that it is
// sent from memory: Qt's network thread sends bytes it holds as they are, while a
// device's bytes are handed across to it 16 KiB at a time, a round trip between the
// threads for each. A source that can't be read whole, or is larger, stays a source
// (read as it is sent, and failing there).
void holdBodySource(WebRequest& request, long long largest);

// Sends the request; never throws for the network's sake.
QCoro::Task<WebAnswer> sendWebRequest(WebRequest request);
// A GET of the request (its address, headers, time-out and redirect rule), to any web address.
QCoro::Task<WebAnswer> getFromWeb(QNetworkRequest request, long long limit = kLargestAnswer);
// The same for any method, with `body` sent as it is (none when empty).
QCoro::Task<WebAnswer> sendToWeb(QNetworkRequest request, QByteArray method, QByteArray body,
                                 long long limit = kLargestAnswer);

// The seconds a "Retry-After" of whole or fractional seconds asks for; none when it
// is not such a number (a date among them).
std::optional<double> retryAfterSeconds(std::string_view value);
// The same, with an HTTP date counted from `now` (0 for one gone by).
std::optional<double> retryAfterWait(std::string_view value,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The pause before try `attempt` + 1 (0 for the first retry): `base` doubled for each
// further one, up to `longest`, with up to a fifth more or less of jitter so that
// many clients do not come back at once; at least what the server asked for
// (`asked`, held to `longest`). `spread` 0 gives the pause without jitter.
std::chrono::milliseconds retryPause(int attempt, std::chrono::milliseconds base, std::chrono::milliseconds longest,
                                     std::optional<double> askedSeconds = std::nullopt, double spread = 0.2);

}  // namespace brevanto
