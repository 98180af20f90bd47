#include "platform/net/WebDownload.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include "foundation/Formatting.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 60'000;

}  // namespace

DownloadFailure DownloadFailure::status(int code) {
  DownloadFailure f(Case::status, "The server answered " + std::to_string(code) + ".");
  f.code_ = code;
  return f;
}

DownloadFailure DownloadFailure::tooLarge(long long size, long long limit) {
  DownloadFailure f(Case::tooLarge,
                    "The file is " + formatByteCount(size) + ", over the " + formatByteCount(limit) + " limit.");
  f.size_ = size;
  return f;
}

DownloadFailure DownloadFailure::notHTTPS() { return {Case::notHTTPS, "Only https links can be downloaded."}; }

DownloadFailure DownloadFailure::transport(const std::string& detail) {
  return {Case::transport, "Couldn't download the file: " + detail + "."};
}

DownloadFailure DownloadFailure::cannotWrite(const std::string& detail) {
  return {Case::cannotWrite, "Couldn't save the downloaded file: " + detail + "."};
}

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

// The size a 2xx answer to HEAD announces; none for any other answer, no length or a failure.
QCoro::Task<std::optional<long long>> announcedSize(QNetworkRequest request) {
  request.setTransferTimeout(kSizeProbeTimeoutMs);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(webNetwork().head(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  co_await reply.get();
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (reply->error() != QNetworkReply::NoError || !code.isValid() || code.toInt() < 200 || code.toInt() > 299)
    co_return std::nullopt;
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (!length.isValid()) co_return std::nullopt;
  co_return length.toLongLong();
}

}  // namespace

QCoro::Task<DownloadedFile> safeDownloadFile(QUrl url, fs::path destination, long long limit,
                                             std::map<std::string, std::string> headers, bool followRedirects) {
  if (!isHTTPS(url)) throw DownloadFailure::notHTTPS();
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  if (error) throw DownloadFailure::cannotWrite(error.message());
  QNetworkRequest request(url);
  trustConfiguredAuthorities(request);
  request.setTransferTimeout(kTimeoutMs);
  request.setRawHeader("User-Agent", "Brevanto/1.0");
  // Every hop is at least as safe as the one before: never from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, followRedirects
                                                                     ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                     : QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  const std::optional<long long> probed = co_await announcedSize(request);
  if (probed && *probed > limit) throw DownloadFailure::tooLarge(*probed, limit);
  // QSaveFile writes beside the destination under a temporary name and renames on commit.
  QSaveFile file(QString::fromStdString(destination.string()));
  if (!file.open(QIODevice::WriteOnly)) throw DownloadFailure::cannotWrite(file.errorString().toStdString());
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(webNetwork().get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  // No read-buffer limit: every readyRead writes what came, so nothing piles up, and a
  // limit stalls the body for good once it fills behind an HTTP proxy's tunnel.
  long long received = 0;
  long long over = 0;  // the size that passed the limit; 0 while none did
  bool written = true;
  auto take = [&] {
    if (over) return;
    const QByteArray chunk = reply->readAll();
    received += chunk.size();
    if (received > limit) {
      over = received;
      reply->abort();
      return;
    }
    written = written && file.write(chunk) == chunk.size();
  };
  // A 2xx answer that announces more than the limit is stopped before its body.
  auto announced = [&] {
    if (over) return;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (code.isValid() && code.toInt() >= 200 && code.toInt() <= 299 && length.isValid() &&
        length.toLongLong() > limit) {
      over = length.toLongLong();
      reply->abort();
    }
  };
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), announced);
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
  co_await reply.get();
  take();
  if (over) {
    file.cancelWriting();
    throw DownloadFailure::tooLarge(over, limit);
  }
  if (reply->error() == QNetworkReply::InsecureRedirectError) {
    file.cancelWriting();
    throw DownloadFailure::notHTTPS();
  }
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid() && (code.toInt() < 200 || code.toInt() > 299)) {
    file.cancelWriting();
    throw DownloadFailure::status(code.toInt());
  }
  if (reply->error() != QNetworkReply::NoError || !code.isValid()) {
    file.cancelWriting();
    throw DownloadFailure::transport(reply->errorString().toStdString());
  }
  if (!isHTTPS(reply->url())) {
    file.cancelWriting();
    throw DownloadFailure::notHTTPS();
  }
  if (!written || !file.commit()) throw DownloadFailure::cannotWrite(file.errorString().toStdString());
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
