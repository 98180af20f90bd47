#include "config/KeychainSecretBackend.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include "log/Log.h"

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

// The Secret Service's signals of a collection's items, from whichever program
// changed them (secret-tool, another Brevanto, `brevanto ... key`).
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemSignals[] = {"ItemCreated", "ItemChanged", "ItemDeleted"};

// Those who want to hear of the changes: the backends that watch, by a number each.
struct Watchers {
  std::mutex mutex;
  std::map<std::uint64_t, std::function<void()>> calls;
  std::uint64_t next = 0;

  void callAll() {
    const std::lock_guard lock(mutex);
    for (const auto& [number, call] : calls) call();
  }
};
Watchers& watchers() {
  static auto* kept = new Watchers;  // never destroyed: the listener may call it until the application goes
  return *kept;
}

// The one listener of the process: it hears every item signal and tells every
// watcher. It lives on the application's thread, whose event loop delivers the
// signals (one on the keyring thread, between QtKeychain's jobs, was not always told).
class KeyringChanges : public QObject {
  Q_OBJECT
 public:
  void listen() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const char* name : kItemSignals)
      if (!bus.connect(QString(), QString(), QString::fromLatin1(kCollectionInterface), QString::fromLatin1(name), this,
                       SLOT(itemChanged(QDBusMessage))))
        qCWarning(Log::app, "Keys another program changes are seen at the next start only: %s",
                  qPrintable(bus.lastError().message()));
  }

 public slots:
  // Which item changed does not matter: the caches are read anew.
  void itemChanged(const QDBusMessage&) { watchers().callAll(); }
};

// The keyring thread, an object on it and the listener: made on first use, and
// ended as the application object goes (its post routines run first in its
// destructor, on its thread). A thread left running would take events posted to it
// (a finished job's deletion, a D-Bus reply) while the process exits, after the
// application and Qt's D-Bus are gone: a crash now and then on the way out.
struct KeyringThread {
  std::mutex mutex;
  QThread* thread = nullptr;
  QObject* context = nullptr;
  KeyringChanges* listener = nullptr;
};
KeyringThread& keyringThread() {
  static auto* kept = new KeyringThread;  // never destroyed: used until the last post routine
  return *kept;
}

void endKeyringThread() {
  KeyringThread& keyring = keyringThread();
  const std::lock_guard lock(keyring.mutex);
  if (!keyring.thread) return;
  delete keyring.listener;
  keyring.listener = nullptr;
  // On its own thread.
  QMetaObject::invokeMethod(
      keyring.context, [context = keyring.context] { delete context; }, Qt::BlockingQueuedConnection);
  keyring.thread->quit();
  if (keyring.thread->wait(QDeadlineTimer(std::chrono::seconds(5)))) delete keyring.thread;
  keyring.thread = nullptr;
  keyring.context = nullptr;
}

// Calls `work` on the keyring thread, made now when there is none; false when it
// could not be queued (no application object to make the thread in).
template <class Work>
bool onKeyringThread(Work work) {
  KeyringThread& keyring = keyringThread();
  const std::lock_guard lock(keyring.mutex);
  if (!keyring.thread) {
    if (!QCoreApplication::instance()) return false;
    keyring.thread = new QThread;
    keyring.thread->setObjectName("keyring");
    keyring.context = new QObject;
    keyring.context->moveToThread(keyring.thread);
    keyring.thread->start();
    qAddPostRoutine(endKeyringThread);
    keyring.listener = new KeyringChanges;
    keyring.listener->moveToThread(QCoreApplication::instance()->thread());
    QMetaObject::invokeMethod(
        keyring.listener, [listener = keyring.listener] { listener->listen(); }, Qt::AutoConnection);
  }
  return QMetaObject::invokeMethod(keyring.context, std::move(work), Qt::QueuedConnection);
}

bool onKeyringThreadNow() {
  KeyringThread& keyring = keyringThread();
  const std::lock_guard lock(keyring.mutex);
  return keyring.thread && QThread::currentThread() == keyring.thread;
}

}  // namespace

KeychainSecretBackend::~KeychainSecretBackend() {
  if (!watching_) return;
  // Once it is out of the list, nothing calls this backend's watcher.
  Watchers& all = watchers();
  const std::lock_guard lock(all.mutex);
  all.calls.erase(*watching_);
}

void KeychainSecretBackend::watch(std::function<void()> changed) {
  if (watching_) return;
  Watchers& all = watchers();
  {
    const std::lock_guard lock(all.mutex);
    watching_ = all.next++;
    all.calls.emplace(*watching_, std::move(changed));
  }
  // The listener comes with the thread.
  onKeyringThread([] {});
}

KeychainSecretBackend::KeychainSecretBackend(std::string service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

template <class Job, class Prepare>
SecretBackend::Read KeychainSecretBackend::run(const std::string& account, Prepare prepare) {
  if (onKeyringThreadNow()) return {};  // would wait on itself
  auto promise = std::make_shared<std::promise<Read>>();
  auto answer = promise->get_future();
  const bool queued = onKeyringThread([service = qtext(service_), key = qtext(account), prepare, promise] {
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
  });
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

#include "KeychainSecretBackend.moc"
