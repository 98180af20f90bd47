#include "platform/net/WebDownload.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCryptographicHash>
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
// The most of the body the network holds unread on a direct connection.
constexpr qint64 kHeldUnreadBytes = 2 * 1024 * 1024;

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

std::string sha256Of(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return hash.result().toHex().toStdString();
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

  // What an earlier try kept; within the limit, or it starts again.
  long long kept = 0;
  if (fs::is_regular_file(staged, error)) kept = static_cast<long long>(fs::file_size(staged, error));
  if (error || kept > limit || (probed && kept > *probed)) {
    discardStaged(staged);
    fs::create_directories(staged.parent_path(), error);
    kept = 0;
  }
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

  // The body's idle bound is kept here (idleBound below), not by the network, which
  // restarts its own timer by a queued call for every piece that comes: a few KiB
  // each, an event and a wake-up of this thread apiece.
  request.setTransferTimeout(0);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network->get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  // Stopping closes the reply on its own thread; the callback is gone before the reply.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (options.stop.stop_possible())
    onStop.emplace(options.stop, std::function<void()>([stopped, target = QPointer<QNetworkReply>(reply.get())] {
                     *stopped = true;
                     QMetaObject::invokeMethod(
                         target.data(),
                         [target] {
                           if (target) target->abort();
                         },
                         Qt::QueuedConnection);
                   }));
  Hops hops;
  hops.at = url;
  followHops(reply.get(), hops, options, true);
  // What the network may hold unread: without a bound a body that comes faster than
  // the disk takes it piles up in memory. Behind an HTTP proxy's tunnel a bound stalls
  // the body for good once it fills, so there the reply is left unbounded.
  if (connectsDirectly(*network, url)) reply->setReadBufferSize(kHeldUnreadBytes);
  long long received = kept;  // the file's bytes so far
  long long total = probed.value_or(-1);
  long long over = 0;  // the size that passed the limit; 0 while none did
  bool overAnnounced = false;
  bool accepted = false;   // a 2xx head came: the body is the file's
  bool misplaced = false;  // a part other than the one asked for
  bool rangeRefused = false;
  bool wholeKept = false;  // a refused range from the known size
  bool written = true;
  // What came is read through one buffer that stays in use: reading it all at once
  // gathers the pieces into a fresh allocation each time, page faults and all.
  std::vector<char> piece(kPieceBytes);
  long long taken = 0;  // every byte read, the file's or not
  auto take = [&] {
    if (over || misplaced || *stopped || !reply->isOpen()) return;  // nothing more is kept once stopped
    bool took = false;
    for (;;) {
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
  };
  // A 2xx answer that announces more than the limit is stopped before its body.
  auto announced = [&] {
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
  };
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), announced);
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
  // No byte for the idle bound ends the transfer as the network's own bound would
  // (aborted: a time-out). A reply may be read less often than its pieces come (its
  // readyRead waits while more are on their way), but it shows them in what it holds:
  // the bound is passed once neither that, what was read nor the head moved for so long,
  // looked at eight times a bound.
  const long long idleMs = std::clamp<long long>(options.idleTimeout.count(), 1, 86'400'000);
  QTimer idleBound;
  idleBound.setInterval(static_cast<int>(std::max<long long>(idleMs / 8, 1)));
  QElapsedTimer sinceMoved;
  sinceMoved.start();
  long long seenTaken = 0;
  qint64 seenHeld = 0;
  int heads = 0, seenHeads = 0;  // heads and redirects come without a byte of body
  QObject::connect(&idleBound, &QTimer::timeout, reply.get(), [&] {
    const qint64 held = reply->bytesAvailable();
    if (taken != seenTaken || held != seenHeld || heads != seenHeads) {
      seenTaken = taken;
      seenHeld = held;
      seenHeads = heads;
      sinceMoved.restart();
    } else if (sinceMoved.elapsed() >= idleMs) {
      idleBound.stop();
      reply->abort();
    }
  });
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &idleBound, [&] { ++heads; });
  QObject::connect(reply.get(), &QNetworkReply::redirected, &idleBound, [&] { ++heads; });
  idleBound.start();
  co_await reply.get();
  idleBound.stop();
  announced();
  take();
  onStop.reset();
  const bool flushed = file.flush();
  file.close();
  if (over) {
    discardStaged(staged);
    throw DownloadFailure::tooLarge(over, limit, overAnnounced);
  }
  if (hops.checkFailed) {
    discardStaged(staged);
    std::rethrow_exception(hops.checkFailed);
  }
  if (hops.refused) {
    discardStaged(staged);
    throw DownloadFailure::notHTTPS();
  }
  // The rest from the other server, the keys kept from it and every later hop; what
  // came before stays staged for it.
  if (hops.withoutKeysAt && !*stopped) {
    options.headers = withoutKeys(std::move(options.headers));
    co_return co_await downloadFile(*hops.withoutKeysAt, std::move(destination), limit, std::move(options));
  }
  if (rangeRefused || misplaced) {
    // What was kept no longer fits the file on the server: once more from its start.
    discardStaged(staged);
    if (rangeRefused && !*stopped)
      co_return co_await downloadFile(std::move(url), std::move(destination), limit, std::move(options));
    throw DownloadFailure::transport("the server sent another part of the file than was asked for");
  }
  if (reply->error() == QNetworkReply::InsecureRedirectError || !mayFetch(reply->url(), options)) {
    discardStaged(staged);
    throw DownloadFailure::notHTTPS();
  }
  // Kept for the next try only when some of the file came.
  auto keepOrDiscard = [&] {
    if (received == 0) discardStaged(staged);
  };
  if (*stopped) {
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
  if (code.isValid() && !wholeKept && (code.toInt() < 200 || code.toInt() > 299)) {
    keepOrDiscard();
    throw DownloadFailure::status(code.toInt());
  }
  if (!written || !flushed) {
    discardStaged(staged);
    throw DownloadFailure::cannotWrite(file.errorString().toStdString());
  }
  if (!wholeKept && (reply->error() != QNetworkReply::NoError || !code.isValid())) {
    keepOrDiscard();
    throw DownloadFailure::transport(reply->errorString().toStdString(), web_parts::failureOf(reply->error()));
  }
  if (total >= 0 && received < total) {
    keepOrDiscard();
    throw DownloadFailure::transport("the connection closed before the whole file came", WebFailure::connectionClosed);
  }
  if (!options.sha256.empty()) {
    // Hashed away from this thread: a large file would hold its events up.
    QFuture<std::string> hashing = QtConcurrent::run([staged] { return sha256Of(staged); });
    co_await QFuture<void>(hashing);
    if (QString::fromStdString(hashing.takeResult())
            .compare(QString::fromStdString(options.sha256), Qt::CaseInsensitive) != 0) {
      discardStaged(staged);
      throw DownloadFailure::wrongHash();
    }
  }
  fs::rename(staged, destination, error);
  if (error) {
    discardStaged(staged);
    throw DownloadFailure::cannotWrite(error.message());
  }
  discardStaged(staged);  // the validator and the empty staging folder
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
