#pragma once
// The thread a stand-in server answers on: a Qt event loop on a thread that has
// wholly ended when the destructor returns. QThread::wait returns as soon as run()
// is done, before the thread's own thread-local and key destructors (OpenSSL's
// per-thread state among them) have run; a test that ends right after would then
// have them run beside its exit, which frees the same state: a double free. This
// thread is joined, so nothing of it runs after its owner is gone.

#include <future>
#include <string>
#include <thread>

#include <pthread.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

namespace brevanto::testing {

class ServerThread {
 public:
  // Needs the program's application (its loop is the thread's own).
  explicit ServerThread(const std::string& name) {
    std::promise<void> started;
    thread_ = std::thread([this, name, &started] {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      QEventLoop loop;
      loop_ = &loop;
      qthread_ = QThread::currentThread();
      started.set_value();
      loop.exec();
      // What its objects left to be deleted later goes while the thread is still there.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    started.get_future().wait();
  }
  ~ServerThread() {
    QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // The thread, for moveToThread.
  QThread* thread() const { return qthread_; }

 private:
  std::thread thread_;
  QEventLoop* loop_ = nullptr;
  QThread* qthread_ = nullptr;
};

}  // namespace brevanto::testing
