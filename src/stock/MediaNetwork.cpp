#include "stock/MediaNetwork.h"

#include <memory>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <QCoro/QCoroNetworkReply>

namespace brevanto {

namespace {

// Left alive past the end of the program, a manager's own worker thread keeps
// connecting while the libraries it uses are torn down under it.
struct ThreadNetwork {
  QPointer<QNetworkAccessManager> manager;
  ~ThreadNetwork() { delete manager.data(); }
};

}  // namespace

QNetworkAccessManager& mediaNetwork() {
  static thread_local ThreadNetwork held;
  if (!held.manager) {
    QCoreApplication* app = QCoreApplication::instance();
    // A child of the application goes when it does, before the program's statics.
    const bool onAppThread = app && app->thread() == QThread::currentThread();
    held.manager = new QNetworkAccessManager(onAppThread ? app : nullptr);
  }
  return *held.manager;
}

QCoro::Task<WebAnswer> getFromWeb(QNetworkRequest request, long long limit) {
  return sendToWeb(std::move(request), "GET", {}, limit);
}

bool tokenMayGoTo(const QUrl& url) {
  if (!url.isValid()) return false;
  if (url.scheme() == "https") return !url.host().isEmpty();
  if (url.scheme() != "http") return false;
  const QString host = url.host();
  return host == "127.0.0.1" || host == "::1" || host.compare("localhost", Qt::CaseInsensitive) == 0;
}

QCoro::Task<WebAnswer> sendToWeb(QNetworkRequest request, QByteArray method, QByteArray body, long long limit) {
  QNetworkReply* sent = method == "GET" && body.isEmpty() ? mediaNetwork().get(request)
                                                          : mediaNetwork().sendCustomRequest(request, method, body);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(sent, [](QNetworkReply* r) { r->deleteLater(); });
  WebAnswer answer;
  // Read as it arrives, so that an endless body stops at the limit.
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&answer, limit, r = reply.get()] {
    if (answer.tooLarge) return;
    answer.body += r->readAll();
    if (answer.body.size() > limit) {
      answer.tooLarge = true;
      answer.body.clear();
      r->abort();
    }
  });
  co_await reply.get();
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid()) answer.status = code.toInt();
  if (answer.tooLarge) co_return answer;
  answer.body += reply->readAll();
  if (answer.body.size() > limit) {
    answer.tooLarge = true;
    answer.body.clear();
    co_return answer;
  }
  if (reply->error() != QNetworkReply::NoError) answer.transportFailure = reply->errorString().toStdString();
  co_return answer;
}

}  // namespace brevanto
