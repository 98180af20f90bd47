#include "config/KeychainSecretBackend.h"

#include <future>

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QThread>

namespace brevanto {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

SecretBackend::Status statusOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return SecretBackend::Status::ok;
    case QKeychain::EntryNotFound:
      return SecretBackend::Status::notFound;
    default:
      return SecretBackend::Status::failed;
  }
}

// An object on the keyring thread, made with the thread on first use; both last
// as long as the process.
QObject* keyringThreadContext() {
  static QObject* context = [] {
    auto* thread = new QThread;
    thread->setObjectName("keyring");
    auto* object = new QObject;
    object->moveToThread(thread);
    thread->start();
    return object;
  }();
  return context;
}

}  // namespace

KeychainSecretBackend::KeychainSecretBackend(std::string service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

template <class Job, class Prepare>
SecretBackend::Read KeychainSecretBackend::run(const std::string& account, Prepare prepare) {
  QObject* context = keyringThreadContext();
  if (QThread::currentThread() == context->thread()) return {};  // would wait on itself
  auto promise = std::make_shared<std::promise<Read>>();
  auto answer = promise->get_future();
  const bool queued = QMetaObject::invokeMethod(
      context,
      [service = qtext(service_), key = qtext(account), prepare, promise] {
        auto* job = new Job(service);  // deletes itself once finished
        job->setKey(key);
        prepare(*job);
        QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) {
          Read read{statusOf(finished->error()), {}};
          if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>)
            if (read.status == Status::ok) read.value = static_cast<Job*>(finished)->textData().toStdString();
          promise->set_value(std::move(read));
        });
        job->start();
      },
      Qt::QueuedConnection);
  if (!queued || answer.wait_for(timeout_) != std::future_status::ready) return {};
  return answer.get();
}

SecretBackend::Read KeychainSecretBackend::read(const std::string& account) {
  return run<QKeychain::ReadPasswordJob>(account, [](QKeychain::ReadPasswordJob&) {});
}

SecretBackend::Status KeychainSecretBackend::write(const std::string& account, const std::string& value) {
  return run<QKeychain::WritePasswordJob>(
             account, [value = qtext(value)](QKeychain::WritePasswordJob& job) { job.setTextData(value); })
      .status;
}

SecretBackend::Status KeychainSecretBackend::remove(const std::string& account) {
  return run<QKeychain::DeletePasswordJob>(account, [](QKeychain::DeletePasswordJob&) {}).status;
}

bool secretServiceAvailable() {
  const QString name = QStringLiteral("org.freedesktop.secrets");
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (bus.interface()->isServiceRegistered(name).value()) return true;
  const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
  return startable.isValid() && startable.value().contains(name);
}

}  // namespace brevanto
