/*
 * Fetches pictures from web addresses and paints them. A paint call asks the shared cache by
 * address, which hands back a stored image or starts one download and remembers the widget. The
 * download runs as a coroutine and ends in a single step that files the result as picture or
 * failure and repaints the waiting widgets, whose next paint then finds it. The cache's maps have
 * no lock, so calls have to stay on one thread.
 */
#include "editor/gallery/RemotePictures.h"

#include <memory>

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>

#include "media/SafeDownload.h"

namespace brevanto {

namespace {

constexpr qint64 kLargestPicture = 8'000'000;
constexpr int kLongestSide = 640;

QNetworkAccessManager& network() {
  static auto* manager = new QNetworkAccessManager;
  return *manager;
}

QCoro::Task<QImage> fetchPicture(QUrl url) {
  QNetworkRequest request(url);
  request.setTransferTimeout(20'000);
  request.setRawHeader("User-Agent", "Brevanto/1.0");
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network().get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  QByteArray body;
  bool over = false;
  // Counting while the bytes come in stops an oversized body early, without trusting a length the
  // server announces. The flag is set before the abort, so the check after the wait sees it.
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
    body += reply->readAll();
    if (body.size() > kLargestPicture) {
      over = true;
      reply->abort();
    }
  });
  co_await reply.get();
  if (over || reply->error() != QNetworkReply::NoError) co_return QImage();
  body += reply->readAll();
  QBuffer buffer(&body);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The reader scales while decoding, so the full-size picture need not be handed out: 4000 x 3000
  // comes back as 640 x 480. Smaller pictures keep their size.
  if (size.isValid() && std::max(size.width(), size.height()) > kLongestSide)
    reader.setScaledSize(size.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
  co_return reader.read();
}

}  // namespace

RemotePictures& RemotePictures::shared() {
  static RemotePictures pictures;
  return pictures;
}

QImage RemotePictures::picture(const std::string& address, QWidget* repaint) {
  if (const auto it = pictures_.find(address); it != pictures_.end()) return it->second;
  if (failed_.contains(address)) return {};
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!isWebAddress(url)) {
    failed_.insert(address);
    return {};
  }
  // Registered before the check for a running fetch, so that a widget asking later is repainted
  // too.
  if (repaint) waiting_[address].emplace_back(repaint);
  if (!fetching_.insert(address).second) return {};
  // The values go in as parameters, which the coroutine copies into its frame; captures would die
  // with this temporary lambda at the first suspension.
  [](RemotePictures* self, std::string asked, QUrl from) -> QCoro::Task<> {
    auto fetching = fetchPicture(from);
    QImage image = co_await std::move(fetching);
    self->arrived(asked, std::move(image));
  }(this, address, url);
  return {};
}

void RemotePictures::arrived(const std::string& address, QImage image) {
  fetching_.erase(address);
  if (image.isNull())
    failed_.insert(address);
  else
    pictures_[address] = std::move(image);
  // The list is taken out first, so the map holds no entry for a finished address. Widgets
  // destroyed meanwhile read as null.
  const auto waiting = std::move(waiting_[address]);
  waiting_.erase(address);
  for (const auto& widget : waiting)
    if (widget) widget->update();
}

void paintRemotePicture(QPainter& painter, const QRectF& area, const std::string& address, QWidget* repaint) {
  painter.fillRect(area, QColor::fromRgbF(0.16, 0.16, 0.16));
  const QImage image = address.empty() ? QImage() : RemotePictures::shared().picture(address, repaint);
  if (image.isNull()) return;
  const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
  const QRectF target(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2, fitted.width(),
                      fitted.height());
  painter.save();
  painter.setClipRect(area);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  painter.restore();
}

}  // namespace brevanto
