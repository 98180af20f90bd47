/*
 * Sends HTTP requests through Qt managers kept per thread and turns each reply into a status,
 * headers, body and failure. A request is first checked against its address rule, then sent by
 * sendQt, which judges every announced redirect before Qt may take it. While the reply runs, the
 * size cap, the whole-time bound and the caller's stop each set a flag and abort it; Qt reports
 * those aborts alike, so the flags and the redirect verdict stored on the reply are read before
 * Qt's error. The rest loads extra certificate authorities, under a lock shared by all threads,
 * and works out pauses between retries.
 */
#include "platform/net/Web.h"

#include "platform/net/WebParts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <random>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

namespace brevanto {

namespace {

// Left alive past the end of the program, a manager's own worker thread keeps
// connecting while the libraries it uses are torn down under it.
struct ThreadNetwork {
  // On the application's thread the application object may delete the manager first; the pointer
  // then reads null, the destructor deletes nothing, and a later request makes a new manager.
  QPointer<QNetworkAccessManager> manager;
  ThreadNetwork() = default;
  // Two holders of one manager would delete it twice. Declaring the copies deleted also leaves the
  // type without a move, so containers must build it in place.
  ThreadNetwork(const ThreadNetwork&) = delete;
  ThreadNetwork& operator=(const ThreadNetwork&) = delete;
  ~ThreadNetwork() { delete manager.data(); }
};

// The waiting task can resume from inside the reply's own finished signal, where deleting the
// reply at once would pull it from under Qt; the event loop deletes it later.
struct ReplyDeleter {
  void operator()(QNetworkReply* r) const { r->deleteLater(); }
};

}  // namespace

namespace web_parts {

// Compares the text of the host without looking it up, so a name that merely resolves to this
// computer doesn't count as loopback.
static bool isLoopbackHost(const QString& host) {
  return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host.compare("localhost", Qt::CaseInsensitive) == 0;
}

// Under secureOrLoopback, plain http to another machine on the local network is turned down; under
// anyWebAddress it passes. Schemes such as ftp or file fail under both.
bool mayGoTo(const QUrl& url, WebRequest::Reach reach) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  return reach == WebRequest::Reach::anyWebAddress || isLoopbackHost(url.host());
}

// Custom headers are caught by a part of their name: "X-Api-Key" becomes "x-api-key" and matches
// "api-key". Redirect judging here and the key stripping of downloads both rest on this test, so a
// new kind of key header has to be matched here.
bool isKeyHeader(const QByteArray& name) {
  const QByteArray n = name.toLower();
  return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n.contains("api-key") ||
         n.contains("token") || n.contains("secret");
}

static bool carriesKey(const WebRequest& request) {
  for (const auto& [name, value] : request.headers)
    if (isKeyHeader(name)) return true;
  return false;
}

static bool sameOrigin(const QUrl& a, const QUrl& b) {
  // A port left out counts as the scheme's default, so an https address with :443 and the same one
  // without it are one origin, while http and https on one host are two.
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(a.scheme().toLower() == "https" ? 443 : 80) == b.port(b.scheme().toLower() == "https" ? 443 : 80);
}

// The order matters: refusals come before any permission. With followSafe, a hop from one https
// host to another is followed when no header is a key; with an Authorization header it becomes the
// answer, so the key stays with the first server.
RedirectStep redirectStep(const WebRequest& request, const QUrl& from, const QUrl& to) {
  if (request.redirects == WebRequest::Redirects::answer) return RedirectStep::answer;
  if (!mayGoTo(to, request.reach)) return RedirectStep::refuse;
  // mayGoTo alone would let https fall back to plain http, on loopback or under anyWebAddress.
  if (from.scheme().toLower() == "https" && to.scheme().toLower() != "https") return RedirectStep::refuse;
  if (sameOrigin(from, to)) return RedirectStep::follow;
  // Answering instead of refusing leaves the choice to the caller: a download, for one, asks the
  // new address again without its keys.
  if (request.redirects == WebRequest::Redirects::followSameOrigin || carriesKey(request)) return RedirectStep::answer;
  return RedirectStep::follow;
}

// The verdict and the address it was reached at travel on the reply as dynamic properties, because
// after an abort Qt's own error says only that the request was cancelled.
static constexpr const char* kStoppedRedirect = "brevantoStoppedRedirect";
static constexpr const char* kStoppedAt = "brevantoStoppedAt";

// None means that no redirect was stopped: the property is set just before sendQt aborts a reply
// over one.
std::optional<RedirectStep> stoppedRedirect(const QNetworkReply& reply) {
  const QVariant step = reply.property(kStoppedRedirect);
  if (!step.isValid()) return std::nullopt;
  return static_cast<RedirectStep>(step.toInt());
}

QUrl answeredFrom(const QNetworkReply& reply) {
  const QVariant at = reply.property(kStoppedAt);
  return at.isValid() ? at.toUrl() : reply.url();
}

// Meant for replies whose other endings are already sorted out: sendWebRequest returns on the cap,
// the stop and the whole-time bound before it asks here, which is why a cancelled request can be
// read as the idle time-out.
WebFailure failureOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::NoError:
      return WebFailure::none;
    case QNetworkReply::ConnectionRefusedError:
      return WebFailure::connectionRefused;
    case QNetworkReply::RemoteHostClosedError:
      return WebFailure::connectionClosed;
    case QNetworkReply::HostNotFoundError:
      return WebFailure::hostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer time-out, the only other abort
      return WebFailure::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
      return WebFailure::untrusted;
    case QNetworkReply::InsecureRedirectError:
      return WebFailure::insecureRedirect;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return WebFailure::networkLost;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return WebFailure::proxyFailed;
    default:
      return WebFailure::failed;
  }
}

// Errors Qt reports for an answer whose HTTP status was not a success: the answer
// itself arrived whole, and its status tells the caller what went wrong.
bool isStatusError(QNetworkReply::NetworkError error) {
  // Relies on Qt numbering these errors in two unbroken runs, one for 4xx answers and one for 5xx.
  // A 404 falls in the first, a 503 in the second; a lost connection falls in neither.
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QNetworkRequest qtRequest(const WebRequest& r) {
  QNetworkRequest q(r.url);
  trustConfiguredAuthorities(q);
  // The configuration is read back from the request, so these authorities join those that
  // trustConfiguredAuthorities has just added instead of replacing them.
  if (!r.authorities.isEmpty() && r.url.scheme().toLower() == "https") {
    QSslConfiguration tls = q.sslConfiguration();
    tls.addCaCertificates(r.authorities);
    q.setSslConfiguration(tls);
  }
  // Qt takes 0 as no time-out at all, so an idle bound of 0 or less becomes 1 ms. The upper end,
  // 24 hours in milliseconds, keeps the value within an int.
  const auto idle = std::clamp<long long>(r.idleTimeout.count(), 1, 86'400'000);
  q.setTransferTimeout(static_cast<int>(idle));
  // A redirect followed is judged hop by hop before it is (sendQt).
  q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, r.redirects == WebRequest::Redirects::answer
                                                               ? QNetworkRequest::ManualRedirectPolicy
                                                               : QNetworkRequest::UserVerifiedRedirectPolicy);
  q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // Setting a raw header replaces an earlier one of the same name, so of two entries with one name
  // the last is sent.
  for (const auto& [name, value] : r.headers) q.setRawHeader(name, value);
  return q;
}

static QNetworkAccessManager* madeNetwork() {
  QCoreApplication* app = QCoreApplication::instance();
  // A child of the application goes when it does, before the program's statics.
  const bool onAppThread = app && app->thread() == QThread::currentThread();
  // A QObject's parent must live on the same thread. Managers of other threads therefore have no
  // parent, and their ThreadNetwork deletes them when the thread ends.
  return new QNetworkAccessManager(onAppThread ? app : nullptr);
}

// A connection's trust is settled when it is made and the network reuses it for the
// next request to its host, so requests that trust authorities of their own go
// through a manager kept for those authorities.
static QNetworkAccessManager& trustingNetwork(const QList<QSslCertificate>& authorities, std::size_t pool) {
  // The key is the pool number followed by each certificate's SHA-256, as in "0:<hash>:<hash>".
  // The order of the list counts: the same two authorities swapped get a second manager.
  QByteArray key = QByteArray::number(qulonglong(pool));
  for (const QSslCertificate& c : authorities) key += ':' + c.digest(QCryptographicHash::Sha256).toHex();
  static thread_local std::map<QByteArray, ThreadNetwork> networks;
  // Map nodes don't move when others are added, so a manager handed out earlier stays where it is.
  ThreadNetwork& held = networks.try_emplace(key).first->second;
  if (!held.manager) held.manager = madeNetwork();
  return *held.manager;
}

QNetworkAccessManager& networkFor(const QList<QSslCertificate>& authorities, std::size_t pool) {
  return authorities.isEmpty() ? webNetwork(pool) : trustingNetwork(authorities, pool);
}

// A body is chosen in this order: the device bodySource makes, then bodyDevice, then the bytes in
// body. A source that returns null falls through to the next. The reply belongs to the caller, who
// must delete it.
QNetworkReply* sendQt(const WebRequest& request) {
  const QNetworkRequest q = qtRequest(request);
  std::unique_ptr<QIODevice> device = request.bodySource ? request.bodySource() : nullptr;
  QNetworkAccessManager& network =
      request.authorities.isEmpty() ? webNetwork(request.pool) : trustingNetwork(request.authorities, request.pool);
  QNetworkReply* sent = nullptr;
  if (device || request.bodyDevice)
    sent = network.sendCustomRequest(q, request.method, device ? device.get() : request.bodyDevice);
  else if (request.method == "GET" && request.body.isEmpty())
    sent = network.get(q);
  else if (request.method == "HEAD")
    sent = network.head(q);
  else
    sent = network.sendCustomRequest(q, request.method, request.body);
  if (device) device.release()->setParent(sent);  // read as it is sent, gone with the reply
  // Under the answer rule Qt follows nothing by itself and hands the 3xx back, so there is no hop
  // to judge.
  if (request.redirects != WebRequest::Redirects::answer) {
    // Where the request is now: the reply's own address already names the next hop.
    auto hop = std::make_shared<QUrl>(request.url);
    WebRequest rule;  // what the judge reads, without the body
    rule.reach = request.reach;
    rule.redirects = request.redirects;
    rule.headers = request.headers;
    QObject::connect(sent, &QNetworkReply::redirected, sent, [sent, hop, rule](const QUrl& target) {
      // A relative target is resolved against the current hop, not the first address: "/b" after a
      // move to another host means that host's /b.
      const QUrl next = hop->resolved(target);
      const RedirectStep step = redirectStep(rule, *hop, next);
      if (step == RedirectStep::follow) {
        *hop = next;
        // Under the user-verified policy Qt waits for this signal before it goes on. The hop is
        // moved forward first, so that the next redirect is judged from the right place.
        emit sent->redirectAllowed();
        return;
      }
      // Not followed: the reply ends here, its head the redirect's.
      sent->setProperty(kStoppedRedirect, int(step));
      // Both properties must be in place before the abort, since it emits finished and the waiting
      // task may read them straight away.
      sent->setProperty(kStoppedAt, *hop);
      sent->abort();
    });
  }
  return sent;
}

}  // namespace web_parts

using namespace web_parts;

// Holders are added up to the number asked for, but a manager is made just for the pool in use:
// asking a fresh thread for pool 3 makes four holders and one manager. The reference is for the
// calling thread alone.
QNetworkAccessManager& webNetwork(std::size_t pool) {
  // A deque, since its elements never move: a moved-from network would take its manager along.
  static thread_local std::deque<ThreadNetwork> pools;
  while (pools.size() <= pool) pools.emplace_back();
  ThreadNetwork& held = pools[pool];
  if (!held.manager) held.manager = madeNetwork();
  return *held.manager;
}

bool tokenMayGoTo(const QUrl& url) { return mayGoTo(url, WebRequest::Reach::secureOrLoopback); }

QList<QSslCertificate> configuredAuthorities() {
  // The cached list and what it was loaded from are shared by all threads, so each look at them
  // happens under this lock.
  static std::mutex guard;
  static QString loadedFrom;
  static QDateTime loadedAt;
  static QList<QSslCertificate> loaded;
  const QString file = QString::fromLocal8Bit(qgetenv("SSL_CERT_FILE"));
  const std::lock_guard lock(guard);
  // Clearing the remembered name makes the same file load afresh if the variable is set again
  // later.
  if (file.isEmpty()) {
    loadedFrom.clear();
    loaded.clear();
    return {};
  }
  const QDateTime changed = QFileInfo(file).lastModified();
  // A new modification time counts as well as a new name, so a file edited in place is picked up
  // by the next request. A missing file gives an empty list and loads once it appears.
  if (file != loadedFrom || changed != loadedAt) {
    loadedFrom = file;
    loadedAt = changed;
    loaded = QSslCertificate::fromPath(file, QSsl::Pem);
  }
  return loaded;
}

void trustConfiguredAuthorities(QNetworkRequest& request) {
  if (request.url().scheme().toLower() != "https") return;
  const QList<QSslCertificate> extra = configuredAuthorities();
  if (extra.isEmpty()) return;
  QSslConfiguration tls = request.sslConfiguration();
  tls.addCaCertificates(extra);
  request.setSslConfiguration(tls);
}

// With no default case, the compiler can point out a new failure that has no phrase. The phrases
// carry no full stop because callers set them inside sentences of their own.
std::string webFailureText(WebFailure failure) {
  switch (failure) {
    case WebFailure::none:
      return "the request went through";
    case WebFailure::refusedAddress:
      return "the address isn't one Brevanto sends to (https, or http on this computer)";
    case WebFailure::insecureRedirect:
      return "the server redirected to an address that isn't https";
    case WebFailure::connectionRefused:
      return "the server refused the connection";
    case WebFailure::connectionClosed:
      return "the server closed the connection";
    case WebFailure::hostNotFound:
      return "the server wasn't found";
    case WebFailure::timedOut:
      return "the server didn't answer in time";
    case WebFailure::tookTooLong:
      return "the transfer took longer than it may";
    case WebFailure::untrusted:
      return "the server's certificate isn't trusted";
    case WebFailure::networkLost:
      return "the network went away";
    case WebFailure::proxyFailed:
      return "the proxy failed";
    case WebFailure::tooLarge:
      return "the answer was too large";
    case WebFailure::stopped:
      return "it was stopped";
    case WebFailure::failed:
      break;
  }
  return "the network failed";
}

WebRequest& WebRequest::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + QByteArray(token.data(), qsizetype(token.size())));
}

WebRequest WebRequest::from(const QNetworkRequest& q, QByteArray method, QByteArray body) {
  WebRequest r;
  r.method = std::move(method);
  r.body = std::move(body);
  r.url = q.url();
  for (const QByteArray& name : q.rawHeaderList()) r.headers.emplace_back(name, q.rawHeader(name));
  // A content type can be set as a known header without showing among the raw ones; the second
  // condition keeps it from being sent twice.
  if (const QVariant type = q.header(QNetworkRequest::ContentTypeHeader);
      type.isValid() && !q.hasRawHeader("Content-Type"))
    r.headers.emplace_back("Content-Type", type.toByteArray());
  // 0 means that the caller's request set no time-out; the default of WebRequest then stays.
  if (q.transferTimeout() > 0) r.idleTimeout = std::chrono::milliseconds(q.transferTimeout());
  const QVariant policy = q.attribute(QNetworkRequest::RedirectPolicyAttribute);
  // What the caller's request asked of a redirect is kept: a request that follows
  // only its own origin (a token beside it) never follows one elsewhere.
  // A policy of the caller's own judging (user-verified) has no judge here: answered.
  r.redirects = !policy.isValid() || policy.toInt() == QNetworkRequest::NoLessSafeRedirectPolicy
                    ? WebRequest::Redirects::followSafe
                : policy.toInt() == QNetworkRequest::SameOriginRedirectPolicy ? WebRequest::Redirects::followSameOrigin
                                                                              : WebRequest::Redirects::answer;
  // A QNetworkRequest has no address rule to carry over, so getFromWeb and sendToWeb accept plain
  // http to any host. Code that needs the stricter rule must set reach after this call.
  r.reach = WebRequest::Reach::anyWebAddress;
  return r;
}

std::optional<QByteArray> WebAnswer::header(std::string_view name) const {
  const QByteArray wanted(name.data(), qsizetype(name.size()));
  for (const auto& [n, v] : headers)
    if (n.compare(wanted, Qt::CaseInsensitive) == 0) return v;
  return std::nullopt;
}

void holdBodySource(WebRequest& request, long long largest) {
  if (!request.bodySource) return;
  // This device is used up here. If the source is kept, sending calls bodySource again, so it must
  // give a fresh device on each call.
  const std::unique_ptr<QIODevice> device = request.bodySource();
  if (!device || !device->isOpen() || device->size() > largest) return;
  QByteArray bytes = device->readAll();
  if (bytes.size() != device->size()) return;
  request.body = std::move(bytes);
  // The source has to go, since sendQt would prefer it to the bytes just read.
  request.bodySource = nullptr;
}

// Takes the request by value so that it lives in the coroutine's frame across the wait: the
// callbacks below use it by reference. Network trouble ends up in failure, while an HTTP error
// status alone doesn't count as one.
QCoro::Task<WebAnswer> sendWebRequest(WebRequest request) {
  WebAnswer answer;
  auto fail = [&answer](WebFailure failure) {
    answer.failure = failure;
    // Passing the cap is told by its own flag and leaves transportFailure empty; other failures
    // get their phrase and keep whatever body had come.
    if (failure == WebFailure::tooLarge) {
      answer.tooLarge = true;
      answer.body.clear();
    } else {
      answer.transportFailure = webFailureText(failure);
    }
  };
  if (!mayGoTo(request.url, request.reach)) {
    fail(WebFailure::refusedAddress);
    co_return answer;
  }
  if (request.stop.stop_requested()) {
    fail(WebFailure::stopped);
    co_return answer;
  }
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply(sendQt(request));

  const long long limit = request.largestAnswer;
  bool over = false;
  bool stopped = false;
  bool late = false;
  // Stays -1 until a head announces a length, and progress is told that same -1.
  long long total = -1;
  // A 2xx answer that announces more than the cap is stopped before its body (a
  // HEAD's length is the resource's: it has no body).
  const bool bodiless = request.method == "HEAD";
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, r = reply.get()] {
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) total = length.toLongLong();
    const QVariant code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only a success is judged by its announced length. With the default cap of 16,000,000, a 200
    // announcing 20,000,000 ends here; one that announces nothing is caught by the count of bytes
    // read below.
    if (!over && !bodiless && code.isValid() && code.toInt() >= 200 && code.toInt() <= 299 && total > limit) {
      over = true;
      r->abort();
    }
  });
  // Read as it arrives, so that an endless body stops at the cap.
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, r = reply.get()] {
    if (over || !r->isOpen()) return;
    answer.body += r->readAll();
    // A body of exactly the cap passes; one byte more ends it. Progress comes after this test, so
    // it never hears of a size past the cap.
    if (answer.body.size() > limit) {
      over = true;
      answer.body.clear();
      r->abort();
      return;
    }
    if (request.progress) request.progress(answer.body.size(), total);
  });
  QTimer whole;
  if (request.wholeTimeout.count() > 0) {
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, reply.get(), [&late, r = reply.get()] {
      late = true;
      r->abort();
    });
    // Started once and never restarted, so it bounds redirects, head and body together, however
    // steadily bytes arrive.
    whole.start(request.wholeTimeout);
  }
  {
    // The stop may come from another thread, so the abort is posted to the reply's
    // own; the callback is gone before the reply is.
    std::stop_callback onStop(request.stop, [&stopped, r = reply.get()] {
      QMetaObject::invokeMethod(
          r,
          [&stopped, r] {
            // Set on the reply's own thread, by the posted call, so a plain bool is enough even
            // when the stop comes from elsewhere.
            stopped = true;
            r->abort();
          },
          Qt::QueuedConnection);
    });
    // Leaving this scope destroys the stop callback, and its destructor waits for a call still
    // running on another thread; after that no new abort can be posted.
    if (!reply->isFinished()) co_await reply.get();
  }
  whole.stop();

  // Read first, because a redirect stopped by sendQt was aborted too and would otherwise pass for
  // a time-out.
  const std::optional<RedirectStep> stoppedAt = stoppedRedirect(*reply);
  // A refused redirect gives no status and no headers, just the failure.
  if (stoppedAt == RedirectStep::refuse) {
    answer.body.clear();
    fail(WebFailure::insecureRedirect);
    co_return answer;
  }
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid()) answer.status = code.toInt();
  for (const auto& [name, value] : reply->rawHeaderPairs()) answer.headers.emplace_back(name, value);
  answer.url = answeredFrom(*reply);
  // A redirect not followed is the answer, as it came.
  if (stoppedAt == RedirectStep::answer) {
    answer.body.clear();
    co_return answer;
  }
  // An aborted reply (a bound passed, the caller stopped it) is closed: nothing is left to read.
  if (!over && reply->isOpen()) {
    // Picks up bytes that came after the last readyRead, so the cap has to be tested once more.
    answer.body += reply->readAll();
    if (answer.body.size() > limit) over = true;
  }
  if (over) {
    fail(WebFailure::tooLarge);
    co_return answer;
  }
  // A stop whose posted abort hasn't run yet still counts, even if the answer has come whole.
  if (stopped || request.stop.stop_requested()) {
    fail(WebFailure::stopped);
    co_return answer;
  }
  if (late) {
    fail(WebFailure::tookTooLong);
    co_return answer;
  }
  const auto error = reply->error();
  if (error == QNetworkReply::NoError) co_return answer;
  // A 404 with its page leaves failure at none, and the caller goes by the status. A 200 whose
  // connection breaks halfway keeps its status and gets a failure as well.
  if (!answer.status || !isStatusError(error)) fail(failureOf(error));
  co_return answer;
}

QCoro::Task<WebAnswer> getFromWeb(QNetworkRequest request, long long limit) {
  return sendToWeb(std::move(request), "GET", {}, limit);
}

// Not a coroutine itself: everything is moved into sendWebRequest's frame, so the returned task
// doesn't depend on these locals.
QCoro::Task<WebAnswer> sendToWeb(QNetworkRequest request, QByteArray method, QByteArray body, long long limit) {
  WebRequest r = WebRequest::from(request, std::move(method), std::move(body));
  r.largestAnswer = limit;
  return sendWebRequest(std::move(r));
}

namespace {

// Returns a view into the caller's text, which must outlive it.
std::string_view trimmedHeader(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

}  // namespace

std::optional<double> retryAfterSeconds(std::string_view value) {
  value = trimmedHeader(value);
  // Digits with at most one point: no sign, exponent or words.
  bool point = false;
  // "1.5" passes; "1.2.3" stops at its second point, and "-5" and "1e3" at the first character
  // that isn't a digit.
  for (const char c : value) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (value.empty() || value == ".") return std::nullopt;
  double seconds = 0;
  const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // Too many digits for a double, such as 400 nines, ask for an endless wait, which retryPause
  // then holds to its longest.
  if (problem == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  if (problem != std::errc() || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::optional<double> retryAfterWait(std::string_view value, std::chrono::system_clock::time_point now) {
  value = trimmedHeader(value);
  if (value.empty()) return std::nullopt;
  if (const auto seconds = retryAfterSeconds(value)) return seconds;
  // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
  QString text = QString::fromLatin1(value.data(), qsizetype(value.size()));
  // The pattern below has no place for a zone, so the suffix is cut off and the zone is set
  // afterwards.
  text.remove(QLatin1String(" GMT"));
  // The C locale reads English day and month names whatever the system's language.
  const QDateTime at = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
  if (!at.isValid()) return std::nullopt;
  QDateTime utc = at;
  // Relabels the time without shifting it: 08:49:37 read as local time becomes 08:49:37 UTC.
  utc.setTimeSpec(Qt::UTC);
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A date 90 seconds after now gives 90.0; one already past gives 0 instead of a negative wait.
  return std::max(0.0, double(utc.toMSecsSinceEpoch() - nowMs) / 1000.0);
}

std::chrono::milliseconds retryPause(int attempt, std::chrono::milliseconds base, std::chrono::milliseconds longest,
                                     std::optional<double> askedSeconds, double spread) {
  // With a base of 500 ms, attempt 0 gives 500 and attempt 3 gives 500 × 8 = 4000. Holding the
  // exponent to 0..40 keeps the power finite and treats a negative attempt as the first.
  double pause = double(base.count()) * std::pow(2.0, std::clamp(attempt, 0, 40));
  pause = std::min(pause, double(longest.count()));
  if (spread > 0) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_real_distribution<double> factor(1.0 - spread, 1.0 + spread);
    // Jitter can lift the pause over the bound, so it is held again: 4000 ms with spread 0.2
    // becomes 3200 to 4800, but at most longest.
    pause = std::min(pause * factor(random), double(longest.count()));
  }
  // Applied after the jitter, which therefore can't shorten the server's wait: asked for 10
  // seconds, a pause of 4000 becomes 10000, unless longest is less.
  if (askedSeconds && *askedSeconds > 0)
    pause = std::max(pause, std::min(*askedSeconds * 1000, double(longest.count())));
  return std::chrono::milliseconds(static_cast<long long>(std::llround(std::max(0.0, pause))));
}

}  // namespace brevanto
