#include "platform/net/WebDownload.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include "foundation/Formatting.h"
#include "foundation/Sha256.h"
#include "platform/net/Web.h"
#include "platform/net/WebParts.h"

namespace brevanto {

namespace fs = std::filesystem;

DownloadFailure DownloadFailure::status(int code) {
  DownloadFailure f(Case::status, "The server answered " + std::to_string(code) + ".");
  f.code_ = code;
  return f;
}

DownloadFailure DownloadFailure::tooLarge(long long size, long long limit, bool announced) {
  DownloadFailure f(Case::tooLarge,
                    "The file is " + formatByteCount(size) + ", over the " + formatByteCount(limit) + " limit.");
  f.size_ = size;
  f.announced_ = announced;
  return f;
}

DownloadFailure DownloadFailure::notHTTPS() { return {Case::notHTTPS, "Only https links can be downloaded."}; }

DownloadFailure DownloadFailure::transport(const std::string& detail, WebFailure network) {
  DownloadFailure f(Case::transport, "Couldn't download the file: " + detail + ".");
  f.network_ = network;
  return f;
}

DownloadFailure DownloadFailure::cannotWrite(const std::string& detail) {
  return {Case::cannotWrite, "Couldn't save the downloaded file: " + detail + "."};
}

DownloadFailure DownloadFailure::wrongHash() {
  return {Case::wrongHash, "The downloaded file isn't the one expected: its checksum doesn't match."};
}

DownloadFailure DownloadFailure::stopped() { return {Case::stopped, "The download was stopped."}; }

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QCoro::Task<fs::path> safeDownload(QUrl url, fs::path destination, long long limit,
                                   std::map<std::string, std::string> headers) {
  DownloadedFile file = co_await safeDownloadFile(std::move(url), std::move(destination), limit, std::move(headers));
  co_return file.path;
}

namespace {

bool isHTTPS(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() && url.scheme().toLower() == QLatin1String("https");
}

// https, or plain http to this computer when the download allows it.
bool mayFetch(const QUrl& url, const DownloadOptions& options) {
  if (isHTTPS(url)) return true;
  return options.plainHttpToThisComputer && url.scheme().toLower() == QLatin1String("http") &&
         web_parts::mayGoTo(url, WebRequest::Reach::secureOrLoopback);
}

// What becomes of a download's redirect: the request layer's rule, with the reach
// of a download (its first address is https, or plain http to this computer when
// allowed, and no hop leads from https to plain http) and the keys it still carries.
// A hop to another server that the layer would not take with a key is taken here
// without it: file hosts commonly hand their files on to a CDN that needs none.
enum class Hop { follow, followWithoutKeys, refuse };

Hop judgedHop(const std::map<std::string, std::string>& headers, const QUrl& from, const QUrl& to) {
  WebRequest rule;
  rule.reach = WebRequest::Reach::secureOrLoopback;
  rule.redirects = WebRequest::Redirects::followSafe;
  for (const auto& [name, value] : headers)
    rule.headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  switch (web_parts::redirectStep(rule, from, to)) {
    case web_parts::RedirectStep::follow:
      return Hop::follow;
    case web_parts::RedirectStep::answer:
      return Hop::followWithoutKeys;
    case web_parts::RedirectStep::refuse:
      break;
  }
  return Hop::refuse;
}

std::map<std::string, std::string> withoutKeys(std::map<std::string, std::string> headers) {
  std::erase_if(headers, [](const auto& h) { return web_parts::isKeyHeader(QByteArray::fromStdString(h.first)); });
  return headers;
}

// The request for one address of the download: its trust, bounds and headers.
QNetworkRequest downloadRequest(const QUrl& url, const DownloadOptions& options) {
  QNetworkRequest request(url);
  trustConfiguredAuthorities(request);
  if (!options.authorities.isEmpty()) {
    QSslConfiguration tls = request.sslConfiguration();
    tls.addCaCertificates(options.authorities);
    request.setSslConfiguration(tls);
  }
  request.setTransferTimeout(static_cast<int>(options.idleTimeout.count()));
  request.setRawHeader("User-Agent", "Brevanto/1.0");
  // Each hop is judged before it is followed (followHops).
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, options.followRedirects
                                                                     ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                     : QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : options.headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  return request;
}

// Where a reply's redirects led. A hop is followed only once judged; one refused,
// or to be taken without the keys (by a request of its own), ends the reply.
struct Hops {
  QUrl at;  // where the request is now
  bool refused = false;
  std::optional<QUrl> withoutKeysAt;
  std::exception_ptr checkFailed;  // what the caller's check threw
};

// Judges each redirect of `reply` by the rule, then by the caller's check when
// `check`. The check is told a hop the rule refuses too, so that its own reason is
// the one given; it never lets one through.
void followHops(QNetworkReply* reply, Hops& hops, const DownloadOptions& options, bool check) {
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &hops, &options, check](const QUrl& target) {
    const QUrl next = hops.at.resolved(target);
    const Hop hop = judgedHop(options.headers, hops.at, next);
    if (check && options.checkRedirect) try {
        options.checkRedirect(hops.at, next);
      } catch (...) {
        hops.checkFailed = std::current_exception();
        reply->abort();
        return;
      }
    if (hop == Hop::refuse) {
      hops.refused = true;
      reply->abort();
      return;
    }
    if (hop == Hop::followWithoutKeys) {
      hops.withoutKeysAt = next;
      reply->abort();
      return;
    }
    hops.at = next;
    emit reply->redirectAllowed();
  });
}

// The size a 2xx answer to HEAD announces; none for any other answer, no length, a
// redirect refused or a failure. Its redirects keep to the download's rule; the
// caller's check stands by the download itself, told each hop once.
QCoro::Task<std::optional<long long>> announcedSize(QUrl url, DownloadOptions options, QNetworkAccessManager* network) {
  // At most once more without the keys: then none is left to keep from another server.
  for (int tries = 0; tries < 2; ++tries) {
    QNetworkRequest request = downloadRequest(url, options);
    request.setTransferTimeout(kSizeProbeTimeoutMs);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network->head(request),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    Hops hops;
    hops.at = url;
    followHops(reply.get(), hops, options, false);
    co_await reply.get();
    if (hops.withoutKeysAt) {
      url = *hops.withoutKeysAt;
      options.headers = withoutKeys(std::move(options.headers));
      continue;
    }
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (hops.refused || reply->error() != QNetworkReply::NoError || !code.isValid() || code.toInt() < 200 ||
        code.toInt() > 299)
      co_return std::nullopt;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) co_return std::nullopt;
    co_return length.toLongLong();
  }
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<DownloadedFile> safeDownloadFile(QUrl url, fs::path destination, long long limit,
                                             std::map<std::string, std::string> headers, bool followRedirects) {
  DownloadOptions options;
  options.headers = std::move(headers);
  options.followRedirects = followRedirects;
  co_return co_await downloadFile(std::move(url), std::move(destination), limit, std::move(options));
}

fs::path stagedDownloadPath(const fs::path& destination) {
  return destination.parent_path() / ".partial" / destination.filename();
}

namespace {

// The most of the body one read takes.
constexpr std::size_t kPieceBytes = 1024 * 1024;
// The most of the body the network holds unread on a direct connection once the
// download has fallen behind it.
constexpr qint64 kHeldUnreadBytes = 2 * 1024 * 1024;
// More than this held unread when the body arrives: the download has fallen behind
// (the disk, or this thread, takes the body slower than it comes), and the network is
// held to kHeldUnreadBytes for the rest of the transfer (what it held before counts as
// room freed once read, so until that is made up it may hold as much again). Until
// then it is left unbounded: a bound costs the network's thread a call to itself for
// every few KiB it reads, whatever the bound's size, and that thread is the one a
// fast transfer waits on. A thread that falls this far behind only for a moment (a
// busy machine) seldom reaches it; a disk slower than the network soon does.
constexpr qint64 kBehindBytes = 16 * 1024 * 1024;
// The most one take writes before the thread's events are let through, so that what
// came meanwhile shows (and a fall behind is seen) after one such write at the latest.
constexpr qint64 kTakeBudgetBytes = kPieceBytes;
// The body is taken once this much of it is held, or once a smaller part has waited
// kTakeWaitMs: the network hands it over a few KiB at a time, and every take tells the
// network's thread what was freed, an event there and one back.
constexpr qint64 kTakeBytes = kHeldUnreadBytes / 2;
constexpr int kTakeWaitMs = 20;

// Whether the network reaches the address without a proxy, as it picks one: the
// manager's factory, else its own proxy, else the application's.
bool connectsDirectly(QNetworkAccessManager& network, const QUrl& url) {
  const QNetworkProxyQuery query(url);
  QList<QNetworkProxy> proxies;
  if (QNetworkProxyFactory* factory = network.proxyFactory())
    proxies = factory->queryProxy(query);
  else if (network.proxy().type() != QNetworkProxy::DefaultProxy)
    proxies = {network.proxy()};
  else
    proxies = QNetworkProxyFactory::proxyForQuery(query);
  return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
}

// The validator of the staged bytes (the answer's strong ETag or its Last-Modified),
// sent as If-Range so that a file changed on the server since starts again whole.
fs::path validatorPath(const fs::path& staged) { return fs::path(staged.string() + ".validator"); }

QByteArray readValidator(const fs::path& staged) {
  QFile file(QString::fromStdString(validatorPath(staged).string()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(1024).trimmed();
}

void writeValidator(const fs::path& staged, const QByteArray& validator) {
  std::error_code ignored;
  if (validator.isEmpty()) {
    fs::remove(validatorPath(staged), ignored);
    return;
  }
  QFile file(QString::fromStdString(validatorPath(staged).string()));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(validator);
}

// Drops the staged bytes and their validator, and the staging folder once empty.
void discardStaged(const fs::path& staged) {
  std::error_code ignored;
  fs::remove(staged, ignored);
  fs::remove(validatorPath(staged), ignored);
  fs::remove(staged.parent_path(), ignored);  // only when empty
}

// "bytes FIRST-LAST/TOTAL": the first byte and the whole size (-1 for "*"); none
// when it isn't of that form.
std::optional<std::pair<long long, long long>> contentRange(const QByteArray& value) {
  const QByteArray v = value.trimmed();
  if (!v.startsWith("bytes ")) return std::nullopt;
  const QByteArray rest = v.mid(6).trimmed();
  const qsizetype dash = rest.indexOf('-'), slash = rest.indexOf('/');
  if (dash <= 0 || slash < dash) return std::nullopt;
  bool ok = false;
  const long long first = rest.left(dash).toLongLong(&ok);
  if (!ok || first < 0) return std::nullopt;
  const QByteArray whole = rest.mid(slash + 1);
  if (whole == "*") return std::pair{first, -1LL};
  const long long total = whole.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return std::pair{first, total};
}

// The file's SHA-256 in hex (empty when it cannot be read).
std::string sha256Of(const fs::path& path) {
  try {
    return sha256Hex(sha256OfFile(path));
  } catch (const std::system_error&) {
    return {};
  } catch (const Error&) {
    return {};
  }
}

// What an earlier try kept in `staged`: within the limit and the announced size, or
// it is discarded and the file starts again.
long long keptBytes(const fs::path& staged, long long limit, std::optional<long long> probed) {
  std::error_code error;
  long long kept = 0;
  if (fs::is_regular_file(staged, error)) kept = static_cast<long long>(fs::file_size(staged, error));
  if (error || kept > limit || (probed && kept > *probed)) {
    discardStaged(staged);
    fs::create_directories(staged.parent_path(), error);
    kept = 0;
  }
  return kept;
}

using StopWatch = std::optional<std::stop_callback<std::function<void()>>>;

// Stopping closes the reply on its own thread; the callback is gone before the reply.
void abortOnStop(StopWatch& onStop, const std::stop_token& stop, QNetworkReply* reply,
                 std::shared_ptr<std::atomic<bool>> stopped) {
  if (!stop.stop_possible()) return;
  onStop.emplace(stop, std::function<void()>([stopped, target = QPointer<QNetworkReply>(reply)] {
                   *stopped = true;
                   QMetaObject::invokeMethod(
                       target.data(),
                       [target] {
                         if (target) target->abort();
                       },
                       Qt::QueuedConnection);
                 }));
}

// The answer as it comes: whether its head makes the body the file, what of the body
// was written, and why it was cut short.
struct Body {
  QNetworkReply* reply;
  QFile& file;
  const fs::path& staged;
  const DownloadOptions& options;
  const std::atomic<bool>& stopped;
  long long limit;
  long long kept;
  long long received = kept;  // the file's bytes so far
  long long total = -1;
  long long over = 0;  // the size that passed the limit; 0 while none did
  bool overAnnounced = false;
  bool accepted = false;   // a 2xx head came: the body is the file's
  bool misplaced = false;  // a part other than the one asked for
  bool rangeRefused = false;
  bool wholeKept = false;  // a refused range from the known size
  bool written = true;
  // What came is read through one buffer that stays in use: reading it all at once
  // gathers the pieces into a fresh allocation each time, page faults and all.
  std::vector<char> piece = std::vector<char>(kPieceBytes);
  long long taken = 0;  // every byte read, the file's or not
  QTimer soon{};        // takes a part smaller than kTakeBytes once it has waited
  QTimer more{};        // takes on what a take left, once the thread's events went through
  // Whether the network may be held to kHeldUnreadBytes (not behind an HTTP proxy's
  // tunnel, where a bound stalls the body for good once it fills), and whether it is.
  bool mayHoldBack = false;
  bool heldBack = false;

  // The body as it comes: taken at once when enough is held, else soon.
  void arrived() {
    holdBackWhenBehind();
    if (reply->bytesAvailable() >= kTakeBytes)
      take();
    else if (!soon.isActive())
      soon.start();
  }

  void holdBackWhenBehind() {
    if (!mayHoldBack || heldBack || reply->bytesAvailable() <= kBehindBytes) return;
    heldBack = true;
    reply->setReadBufferSize(kHeldUnreadBytes);
  }

  // Takes what is held, at most `budget` bytes now; the rest once the thread's events
  // went through.
  void take(qint64 budget = kTakeBudgetBytes) {
    soon.stop();
    more.stop();
    if (over || misplaced || stopped || !reply->isOpen()) return;  // nothing more is kept once stopped
    holdBackWhenBehind();
    bool took = false;
    // Only while something is held: a read of an empty reply tells the network's thread
    // of room freed all the same, an event there for nothing.
    for (qint64 read = 0; reply->bytesAvailable() > 0; read += qint64(piece.size())) {
      if (read >= budget) {
        more.start();
        break;
      }
      const qint64 got = reply->read(piece.data(), qint64(piece.size()));
      if (got <= 0) break;
      taken += got;
      if (!accepted || wholeKept) continue;  // an error page is not the file
      took = true;
      received += got;
      if (received > limit) {
        over = received;
        reply->abort();
        return;
      }
      written = written && file.write(piece.data(), got) == got;
    }
    if (took && options.progress) options.progress(received, total);
  }

  // A 2xx answer that announces more than the limit is stopped before its body.
  void announced() {
    if (over || accepted || misplaced) return;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) return;
    const int status = code.toInt();
    if (status == 416 && kept > 0) {
      // From the known size on there is nothing: what was kept is the file.
      if (kept == options.size) {
        accepted = wholeKept = true;
        return;
      }
      rangeRefused = true;
      reply->abort();
      return;
    }
    if (status < 200 || status > 299) return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (status == 206) {
      const auto range = contentRange(reply->rawHeader("Content-Range"));
      if (kept == 0 || !range || range->first != kept) {
        misplaced = true;
        reply->abort();
        return;
      }
      if (range->second >= 0) total = range->second;
    } else {
      // A whole answer to a range request: the file starts again from its first byte.
      if (kept > 0) {
        file.resize(0);
        received = kept = 0;
      }
      if (length.isValid()) total = length.toLongLong();
    }
    if (total > limit) {
      over = total;
      overAnnounced = true;
      reply->abort();
      return;
    }
    QByteArray validator = reply->rawHeader("ETag").trimmed();
    if (validator.startsWith("W/")) validator.clear();  // a weak one cannot stand for the bytes
    if (validator.isEmpty()) validator = reply->rawHeader("Last-Modified").trimmed();
    writeValidator(staged, validator);
    accepted = true;
  }
};

// No byte for the idle bound ends the transfer as the network's own bound would
// (aborted: a time-out). A reply may be read less often than its pieces come (its
// readyRead waits while more are on their way), but it shows them in what it holds:
// the bound is passed once neither that, what was read nor the head moved for so long,
// looked at eight times a bound. It runs from when it is made.
class IdleBound {
 public:
  IdleBound(QNetworkReply* reply, const long long& taken, std::chrono::milliseconds idle)
      : reply_(reply), taken_(taken), idleMs_(std::clamp<long long>(idle.count(), 1, 86'400'000)) {
    timer_.setInterval(static_cast<int>(std::max<long long>(idleMs_ / 8, 1)));
    sinceMoved_.start();
    QObject::connect(&timer_, &QTimer::timeout, reply, [this] { look(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer_, [this] { ++heads_; });
    QObject::connect(reply, &QNetworkReply::redirected, &timer_, [this] { ++heads_; });
    timer_.start();
  }
  void stop() { timer_.stop(); }

 private:
  void look() {
    const qint64 held = reply_->bytesAvailable();
    if (taken_ != seenTaken_ || held != seenHeld_ || heads_ != seenHeads_) {
      seenTaken_ = taken_;
      seenHeld_ = held;
      seenHeads_ = heads_;
      sinceMoved_.restart();
    } else if (sinceMoved_.elapsed() >= idleMs_) {
      timer_.stop();
      reply_->abort();
    }
  }

  QNetworkReply* reply_;
  const long long& taken_;
  const long long idleMs_;
  QTimer timer_;
  QElapsedTimer sinceMoved_;
  long long seenTaken_ = 0;
  qint64 seenHeld_ = 0;
  int heads_ = 0, seenHeads_ = 0;  // heads and redirects come without a byte of body
};

// The endings no retry mends: the file grew past the limit, or a hop was refused.
void throwIfRefused(const Body& body, const Hops& hops, const fs::path& staged) {
  if (body.over) {
    discardStaged(staged);
    throw DownloadFailure::tooLarge(body.over, body.limit, body.overAnnounced);
  }
  if (hops.checkFailed) {
    discardStaged(staged);
    std::rethrow_exception(hops.checkFailed);
  }
  if (hops.refused) {
    discardStaged(staged);
    throw DownloadFailure::notHTTPS();
  }
}

// Throws unless the whole file came and was written; what came of it is kept staged
// for the next try when the transfer itself failed.
void throwIfIncomplete(QNetworkReply* reply, const Body& body, const Hops& hops, const DownloadOptions& options,
                       const fs::path& staged, bool flushed) {
  if (reply->error() == QNetworkReply::InsecureRedirectError || !mayFetch(reply->url(), options)) {
    discardStaged(staged);
    throw DownloadFailure::notHTTPS();
  }
  // Kept for the next try only when some of the file came.
  auto keepOrDiscard = [&] {
    if (body.received == 0) discardStaged(staged);
  };
  if (body.stopped) {
    keepOrDiscard();
    throw DownloadFailure::stopped();
  }
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A redirect the network could not follow (to a scheme it does not speak) is
  // judged as one it could.
  if (const QByteArray location = reply->rawHeader("Location");
      options.followRedirects && code.isValid() && code.toInt() >= 300 && code.toInt() < 400 && !location.isEmpty()) {
    const QUrl next = hops.at.resolved(QUrl::fromEncoded(location));
    if (options.checkRedirect) try {
        options.checkRedirect(hops.at, next);
      } catch (...) {
        keepOrDiscard();
        throw;
      }
    if (judgedHop(options.headers, hops.at, next) == Hop::refuse) {
      discardStaged(staged);
      throw DownloadFailure::notHTTPS();
    }
  }
  if (code.isValid() && !body.wholeKept && (code.toInt() < 200 || code.toInt() > 299)) {
    keepOrDiscard();
    throw DownloadFailure::status(code.toInt());
  }
  if (!body.written || !flushed) {
    discardStaged(staged);
    throw DownloadFailure::cannotWrite(body.file.errorString().toStdString());
  }
  if (!body.wholeKept && (reply->error() != QNetworkReply::NoError || !code.isValid())) {
    keepOrDiscard();
    throw DownloadFailure::transport(reply->errorString().toStdString(), web_parts::failureOf(reply->error()));
  }
  if (body.total >= 0 && body.received < body.total) {
    keepOrDiscard();
    throw DownloadFailure::transport("the connection closed before the whole file came", WebFailure::connectionClosed);
  }
}

// Hashed away from this thread: a large file would hold its events up.
QCoro::Task<void> checkHash(fs::path staged, std::string sha256) {
  QFuture<std::string> hashing = QtConcurrent::run([staged] { return sha256Of(staged); });
  co_await QFuture<void>(hashing);
  if (QString::fromStdString(hashing.takeResult()).compare(QString::fromStdString(sha256), Qt::CaseInsensitive) != 0) {
    discardStaged(staged);
    throw DownloadFailure::wrongHash();
  }
}

// Moves the whole file from where it was staged to `destination`.
void placeStaged(const fs::path& staged, const fs::path& destination) {
  std::error_code error;
  fs::rename(staged, destination, error);
  if (error) {
    discardStaged(staged);
    throw DownloadFailure::cannotWrite(error.message());
  }
  discardStaged(staged);  // the validator and the empty staging folder
}

}  // namespace

QCoro::Task<DownloadedFile> downloadFile(QUrl url, fs::path destination, long long limit, DownloadOptions options) {
  if (!mayFetch(url, options)) throw DownloadFailure::notHTTPS();
  if (options.stop.stop_requested()) throw DownloadFailure::stopped();
  const fs::path staged = stagedDownloadPath(destination);
  std::error_code error;
  fs::create_directories(staged.parent_path(), error);
  if (error) throw DownloadFailure::cannotWrite(error.message());
  QNetworkRequest request = downloadRequest(url, options);
  // A connection's trust is settled when it is made: one trusting authorities of its
  // own is never reused for a request that doesn't.
  QNetworkAccessManager* network = &web_parts::networkFor(options.authorities, 0);
  const std::optional<long long> probed =
      options.size >= 0 ? std::optional(options.size) : co_await announcedSize(url, options, network);
  if (probed && *probed > limit) {
    discardStaged(staged);
    throw DownloadFailure::tooLarge(*probed, limit, true);
  }

  const long long kept = keptBytes(staged, limit, probed);
  QFile file(QString::fromStdString(staged.string()));
  // Written as it is read, in large pieces: no second buffer in between.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    discardStaged(staged);
    throw DownloadFailure::cannotWrite(file.errorString().toStdString());
  }
  if (kept > 0) {
    request.setRawHeader("Range", "bytes=" + QByteArray::number(kept) + "-");
    if (const QByteArray validator = readValidator(staged); !validator.isEmpty())
      request.setRawHeader("If-Range", validator);
  }

  // The body's idle bound is kept here (IdleBound), not by the network, which
  // restarts its own timer by a queued call for every piece that comes: a few KiB
  // each, an event and a wake-up of this thread apiece.
  request.setTransferTimeout(0);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network->get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  StopWatch onStop;
  abortOnStop(onStop, options.stop, reply.get(), stopped);
  Hops hops;
  hops.at = url;
  followHops(reply.get(), hops, options, true);
  Body body{.reply = reply.get(),
            .file = file,
            .staged = staged,
            .options = options,
            .stopped = *stopped,
            .limit = limit,
            .kept = kept,
            .total = probed.value_or(-1)};
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&body] { body.announced(); });
  // What the network may hold unread: a body that comes faster than the disk takes
  // it would pile up in memory, so once the download falls behind the network is held
  // to a bound (holdBackWhenBehind).
  body.mayHoldBack = connectsDirectly(*network, url);
  body.soon.setSingleShot(true);
  body.soon.setInterval(kTakeWaitMs);
  QObject::connect(&body.soon, &QTimer::timeout, reply.get(), [&body] { body.take(); });
  body.more.setSingleShot(true);
  body.more.setInterval(0);
  QObject::connect(&body.more, &QTimer::timeout, reply.get(), [&body] { body.take(); });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&body] { body.arrived(); });
  IdleBound idle(reply.get(), body.taken, options.idleTimeout);
  co_await reply.get();
  idle.stop();
  body.announced();
  body.take(std::numeric_limits<qint64>::max());
  onStop.reset();
  const bool flushed = file.flush();
  file.close();
  throwIfRefused(body, hops, staged);
  // The rest from the other server, the keys kept from it and every later hop; what
  // came before stays staged for it.
  if (hops.withoutKeysAt && !*stopped) {
    options.headers = withoutKeys(std::move(options.headers));
    co_return co_await downloadFile(*hops.withoutKeysAt, std::move(destination), limit, std::move(options));
  }
  if (body.rangeRefused || body.misplaced) {
    // What was kept no longer fits the file on the server: once more from its start.
    discardStaged(staged);
    if (body.rangeRefused && !*stopped)
      co_return co_await downloadFile(std::move(url), std::move(destination), limit, std::move(options));
    throw DownloadFailure::transport("the server sent another part of the file than was asked for");
  }
  throwIfIncomplete(reply.get(), body, hops, options, staged, flushed);
  if (!options.sha256.empty()) co_await checkHash(staged, options.sha256);
  placeStaged(staged, destination);
  QString mime = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  mime = mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  co_return DownloadedFile{destination, mime.toStdString()};
}

bool isPublicAddress(const QHostAddress& given) {
  if (given.isNull()) return false;
  QHostAddress address = given;
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);  // also unwraps ::ffff:a.b.c.d
  if (mapped) address = QHostAddress(v4);
  // A NAT64 address stands for the IPv4 address in its last 32 bits.
  if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isInSubnet(QHostAddress("64:ff9b::"), 96)) {
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return isPublicAddress(QHostAddress(static_cast<quint32>(bytes[12]) << 24 | static_cast<quint32>(bytes[13]) << 16 |
                                        static_cast<quint32>(bytes[14]) << 8 | static_cast<quint32>(bytes[15])));
  }
  if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() || address.isBroadcast()) return false;
  if (address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6)) return false;
  static const std::vector<std::pair<QHostAddress, int>> closed{
      {QHostAddress("0.0.0.0"), 8},      {QHostAddress("10.0.0.0"), 8},     {QHostAddress("100.64.0.0"), 10},
      {QHostAddress("127.0.0.0"), 8},    {QHostAddress("169.254.0.0"), 16}, {QHostAddress("172.16.0.0"), 12},
      {QHostAddress("192.168.0.0"), 16}, {QHostAddress("198.18.0.0"), 15},  {QHostAddress("fc00::"), 7},
      {QHostAddress("fe80::"), 10},      {QHostAddress("fec0::"), 10}};
  for (const auto& [net, bits] : closed)
    if (address.protocol() == net.protocol() && address.isInSubnet(net, bits)) return false;
  return true;
}

QCoro::Task<bool> reachesOnlyPublicAddresses(QUrl url) {
  const QString host = url.host();
  if (host.isEmpty()) co_return false;
  if (const QHostAddress literal(host); !literal.isNull()) co_return isPublicAddress(literal);
  // Named and awaited as void: GCC 12 mishandles a temporary awaited in place.
  QFuture<QHostInfo> looking = QtConcurrent::run([host] { return QHostInfo::fromName(host); });
  co_await QFuture<void>(looking);
  const QHostInfo info = looking.takeResult();
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) co_return false;
  for (const QHostAddress& address : info.addresses())
    if (!isPublicAddress(address)) co_return false;
  co_return true;
}

}  // namespace brevanto
