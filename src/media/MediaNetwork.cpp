#include "media/MediaNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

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

}  // namespace brevanto
