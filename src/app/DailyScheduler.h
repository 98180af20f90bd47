#pragma once
// Thread: main. Background work that runs about once per interval (a day) for as
// long as the program runs, across restarts: the last run's time is kept in the
// settings, so a program started many times a day still runs the work once a day.
// A run may come up to the tolerance late: the timer is coarse, to wake the
// computer as little as possible.

#include <chrono>
#include <functional>
#include <string>

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace brevanto {

class Settings;

class DailyScheduler : public QObject {
  Q_OBJECT
 public:
  // `identifier` names the work (its last run is kept under
  // "scheduler.<identifier>.lastRun"); `now` reads the clock (tests give their own).
  DailyScheduler(Settings& settings, std::string identifier, std::chrono::seconds interval,
                 std::chrono::seconds tolerance, std::function<void()> work, QObject* parent = nullptr,
                 std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc);

  const std::string& identifier() const { return identifier_; }
  std::chrono::seconds interval() const { return interval_; }
  std::chrono::seconds tolerance() const { return tolerance_; }
  std::string lastRunKey() const;
  // When the work runs next; invalid before start().
  QDateTime nextRun() const { return next_; }
  bool isScheduled() const { return timer_.isActive(); }

  // Schedules the first run: one interval after the last run, or at once when that
  // has passed. A first ever start counts as a run of nothing, so the work first
  // runs one interval later.
  void start();

 signals:
  void ran();

 private:
  void schedule(const QDateTime& when);
  void fire();

  Settings& settings_;
  std::string identifier_;
  std::chrono::seconds interval_;
  std::chrono::seconds tolerance_;
  std::function<void()> work_;
  std::function<QDateTime()> now_;
  QDateTime next_;
  QTimer timer_;
};

}  // namespace brevanto
