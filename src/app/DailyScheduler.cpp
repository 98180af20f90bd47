/*
 * Repeats one piece of work with a single-shot timer. start() works out the first due time from
 * the last run kept in the settings, and schedule() arms the timer for it. Each timeout calls
 * fire(), which arms it again.
 */
#include "app/DailyScheduler.h"

#include <algorithm>

#include "config/Settings.h"

namespace brevanto {

DailyScheduler::DailyScheduler(Settings& settings, std::string identifier, std::chrono::seconds interval,
                               std::chrono::seconds tolerance, std::function<void()> work, QObject* parent,
                               std::function<QDateTime()> now)
    : QObject(parent),
      settings_(settings),
      identifier_(std::move(identifier)),
      interval_(interval),
      tolerance_(tolerance),
      work_(std::move(work)),
      now_(std::move(now)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::VeryCoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &DailyScheduler::fire);
}

std::string DailyScheduler::lastRunKey() const { return "scheduler." + identifier_ + ".lastRun"; }

void DailyScheduler::start() {
  const QDateTime now = now_();
  QDateTime last = QDateTime::fromString(QString::fromStdString(settings_.text(lastRunKey(), {})), Qt::ISODate);
  // A time in the future (a clock set back) counts as none.
  if (!last.isValid() || last > now) {
    last = now;
    settings_.set(lastRunKey(), now.toString(Qt::ISODate));
  }
  // With an interval of 86400 s, a last run 20 hours ago gives 4 hours from now; one 30 hours ago
  // gives now.
  schedule(std::max(now, last.addSecs(interval_.count())));
}

void DailyScheduler::schedule(const QDateTime& when) {
  next_ = when;
  const qint64 delay = std::clamp<qint64>(now_().msecsTo(when), 0, std::numeric_limits<int>::max());
  timer_.start(static_cast<int>(delay));
}

void DailyScheduler::fire() {
  const QDateTime now = now_();
  // Stored before the work runs, so work that ends the program is not repeated at the next start.
  settings_.set(lastRunKey(), now.toString(Qt::ISODate));
  schedule(now.addSecs(interval_.count()));
  if (work_) work_();
  emit ran();
}

}  // namespace brevanto
