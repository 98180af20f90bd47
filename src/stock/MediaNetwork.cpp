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

QCoro::Task<WebAnswer> getFromWeb(QNetworkRequest request) {
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(mediaNetwork().get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  co_await reply.get();
  WebAnswer answer;
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid()) answer.status = code.toInt();
  answer.body = reply->readAll();
  if (reply->error() != QNetworkReply::NoError) answer.transportFailure = reply->errorString().toStdString();
  co_return answer;
}

}  // namespace brevanto
