/*
 * Streams one web link into a file, so that the destination ends up with the complete body or
 * stays as it was. safeDownload checks the address, then writes arriving pieces to a temporary
 * file while counting them against the limit. After the reply ends, size, status and transport are
 * checked in that order, and the rename into place comes last.
 */
#include "stock/SafeDownload.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <QCoro/QCoroNetworkReply>

#include "foundation/Formatting.h"
#include "stock/MediaNetwork.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Longest pause without progress, not a cap on the total time: a slow download that keeps moving
// may take longer.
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

DownloadFailure DownloadFailure::badAddress() {
  return {Case::badAddress, "Only http and https links can be downloaded."};
}

// safeDownload accepts plain http and does not raise this, so a caller that insists on https has
// to check beforehand.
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
  if (!isWebAddress(url)) throw DownloadFailure::badAddress();
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  if (error) throw DownloadFailure::cannotWrite(error.message());
  QNetworkRequest request(url);
  request.setTransferTimeout(kTimeoutMs);
  request.setRawHeader("User-Agent", "Brevanto/1.0");
  // setRawHeader replaces a header of the same name, so a User-Agent in `headers` wins over the
  // default above.
  for (const auto& [name, value] : headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  // QSaveFile writes beside the destination under a temporary name and renames on commit.
  QSaveFile file(QString::fromStdString(destination.string()));
  if (!file.open(QIODevice::WriteOnly)) throw DownloadFailure::cannotWrite(file.errorString().toStdString());
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(mediaNetwork().get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  long long received = 0;
  bool over = false;
  bool written = true;
  auto take = [&] {
    const QByteArray chunk = reply->readAll();
    received += chunk.size();
    // Exactly `limit` bytes still pass. With a limit of 1,000 and 900 received, a piece of 200
    // makes 1,100: the transfer is aborted and that piece is not written.
    if (received > limit) {
      over = true;
      reply->abort();
      return;
    }
    written = written && file.write(chunk) == chunk.size();
  };
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
  co_await reply.get();
  // Takes bytes left unread when the reply finished; they can pass the limit too, so `over` is
  // tested afterwards.
  if (!over) take();
  if (over) {
    file.cancelWriting();
    throw DownloadFailure::tooLarge(received, limit);
  }
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Comes before the test of the reply's error, because Qt reports a 404 as an error too and the
  // code would be lost.
  if (code.isValid() && (code.toInt() < 200 || code.toInt() > 299)) {
    file.cancelWriting();
    throw DownloadFailure::status(code.toInt());
  }
  if (reply->error() != QNetworkReply::NoError || !code.isValid()) {
    file.cancelWriting();
    throw DownloadFailure::transport(reply->errorString().toStdString());
  }
  if (!written || !file.commit()) throw DownloadFailure::cannotWrite(file.errorString().toStdString());
  co_return destination;
}

}  // namespace brevanto
