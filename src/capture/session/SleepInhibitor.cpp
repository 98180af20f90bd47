/*
 * Keeps the screen and the computer awake through two independent D-Bus requests, and undoes both
 * when the caller lets go of one opaque handle. hold creates a Held, fills in the screensaver's
 * cookie and logind's descriptor, and returns it as a shared pointer to void. When the last copy
 * goes, Held's destructor releases whatever was obtained. Either request may fail without
 * affecting the other. Both calls block the calling thread, so two silent services can cost it 2 ×
 * 2000 ms.
 */
#include "capture/session/SleepInhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>

#include "log/Log.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const QString kApplicationName = QStringLiteral("Brevanto");

// An empty cookie and a descriptor of -1 mean not held, so a half-filled object releases just the
// part it has.
struct Held {
  std::optional<std::uint32_t> cookie;  // the screensaver's
  int logindBlock = -1;                 // the descriptor logind's block lives on

  ~Held() {
    if (cookie) {
      auto message = QDBusMessage::createMethodCall(
          qtext(SleepInhibitor::kScreenSaverService), qtext(SleepInhibitor::kScreenSaverPath),
          qtext(SleepInhibitor::kScreenSaverService), QStringLiteral("UnInhibit"));
      message << *cookie;
      // No answer is awaited: a screensaver that has gone has forgotten the cookie too.
      QDBusConnection::sessionBus().send(message);
    }
    // Closing the descriptor is what ends logind's block. Zero is a valid descriptor, hence the
    // comparison with >= 0.
    if (logindBlock >= 0) ::close(logindBlock);
  }
};

std::optional<std::uint32_t> inhibitScreenSaver(const QString& reason) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  auto message = QDBusMessage::createMethodCall(qtext(SleepInhibitor::kScreenSaverService),
                                                qtext(SleepInhibitor::kScreenSaverPath),
                                                qtext(SleepInhibitor::kScreenSaverService), QStringLiteral("Inhibit"));
  message << kApplicationName << reason;
  const QDBusMessage reply = bus.call(message, QDBus::Block, static_cast<int>(SleepInhibitor::kCallLimit.count()));
  // A call that runs out of time comes back as an error message too, so this one check covers a
  // missing service, a refusal and a timeout.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    qCInfo(Log::capture, "The screensaver was not asked to stay off: %s", qPrintable(reply.errorMessage()));
    return std::nullopt;
  }
  return reply.arguments().front().toUInt();
}

int blockSleep(const QString& reason) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return -1;
  auto message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  // The colon joins two kinds of lock, sleep and idle, in one request. The mode "block" holds them
  // off until release, where "delay" would only postpone sleep briefly.
  message << QStringLiteral("sleep:idle") << kApplicationName << reason << QStringLiteral("block");
  const QDBusMessage reply = bus.call(message, QDBus::Block, static_cast<int>(SleepInhibitor::kCallLimit.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    qCInfo(Log::capture, "Sleep was not blocked: %s", qPrintable(reply.errorMessage()));
    return -1;
  }
  const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
  // The reply's descriptor closes with it: the block is kept on a copy of our own,
  // which no program started meanwhile inherits (it would outlive the take).
  return descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
}

}  // namespace

// The handle comes back even when neither request succeeded, so holding one doesn't prove that
// anything is blocked. The shared pointer remembers how to destroy a Held although its type says
// void.
std::shared_ptr<void> SleepInhibitor::hold(std::string_view reason) {
  auto held = std::make_shared<Held>();
  try {
    // Each result is stored at once, so if the second request throws, the cookie already obtained
    // is still released with the handle.
    held->cookie = inhibitScreenSaver(qtext(reason));
    held->logindBlock = blockSleep(qtext(reason));
  } catch (const std::exception& e) {
    qCWarning(Log::capture, "Keeping the computer awake failed: %s", e.what());
  }
  return held;
}

}  // namespace brevanto
