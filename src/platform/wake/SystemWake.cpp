/*
 * Emits one signal for a wake, whichever of two sources is in use: logind's D-Bus signal, or a
 * timer that compares two clocks. Choosing a bus drops the former subscription first, and the
 * timer runs only while no subscription holds.
 */
#include "platform/wake/SystemWake.h"

#include <ctime>

#include <QDBusError>

#include "log/Log.h"

namespace brevanto {

namespace {
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kPrepareForSleep = QStringLiteral("PrepareForSleep");

std::chrono::nanoseconds clock(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}
}  // namespace

SystemWake::SystemWake(QObject* parent) : QObject(parent) {
  connect(&clocks_, &QTimer::timeout, this, &SystemWake::lookAtClocks);
  listen(QDBusConnection::systemBus());
}

std::chrono::nanoseconds SystemWake::asleepSoFar() { return clock(CLOCK_BOOTTIME) - clock(CLOCK_MONOTONIC); }

void SystemWake::listen(const QDBusConnection& bus) {
  if (bus_)
    bus_->disconnect(kLogin1, kLogin1Path, kLogin1Manager, kPrepareForSleep, this, SLOT(onPrepareForSleep(bool)));
  bus_.reset();
  QDBusConnection candidate = bus;
  // Only logind's own signal counts: the sender is its well-known name.
  if (candidate.isConnected() &&
      candidate.connect(kLogin1, kLogin1Path, kLogin1Manager, kPrepareForSleep, this, SLOT(onPrepareForSleep(bool)))) {
    // Kept only once the subscription has succeeded, so a set bus_ means the timer is stopped and
    // there is a subscription to undo next time.
    bus_ = candidate;
    clocks_.stop();
    return;
  }
  if (candidate.isConnected())
    qCWarning(Log::app) << "can't listen for the computer waking:" << candidate.lastError().message();
  // The baseline is taken before the timer starts; otherwise sleep from before this moment would
  // look like a wake at the first look.
  asleep_ = asleepSoFar();
  clocks_.start(kClockLook);
}

void SystemWake::onPrepareForSleep(bool sleeping) {
  // The signal comes with true before the sleep and false after it.
  if (!sleeping) emit woke();
}

void SystemWake::lookAtClocks() {
  const auto now = asleepSoFar();
  const bool jumped = now - asleep_ > kClockJump;
  // Moved on at every look, so growth isn't summed: two sleeps of 3 s in separate looks report
  // nothing, one of 8 s reports once.
  asleep_ = now;
  if (jumped) emit woke();
}

}  // namespace brevanto
