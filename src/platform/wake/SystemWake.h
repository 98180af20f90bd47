#pragma once
// Thread: main. Tells when the computer wakes from sleep: logind's
// PrepareForSleep(false) on the system bus, sent by logind itself. Without a bus (a
// container, a minimal session) the boot clock, which counts the time asleep, is
// looked at beside the monotonic clock, which doesn't: a gap grown by more than five
// seconds between two looks is a wake.

#include <chrono>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

namespace brevanto {

class SystemWake : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kClockLook{5};
  static constexpr std::chrono::seconds kClockJump{5};

  // Listens on the system bus, or watches the clocks when there is none.
  explicit SystemWake(QObject* parent = nullptr);
  // Listens on another bus instead (a test's own); the clocks when it isn't connected.
  void listen(const QDBusConnection& bus);
  bool listensOnBus() const { return bus_.has_value(); }

  // Time asleep so far: the boot clock less the monotonic clock.
  static std::chrono::nanoseconds asleepSoFar();

 signals:
  // The computer woke (never when it goes to sleep).
  void woke();

 private slots:
  void onPrepareForSleep(bool sleeping);

 private:
  void lookAtClocks();

  std::optional<QDBusConnection> bus_;
  QTimer clocks_;
  std::chrono::nanoseconds asleep_{};
};

}  // namespace brevanto
