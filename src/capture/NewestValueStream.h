#pragma once
// Thread: any. A stream of values that keeps only the newest one not read yet, so
// a slow reader sees the latest value rather than a backlog. Finishing it ends
// every wait with nothing; values published afterwards are dropped.

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QFuture>
#include <QPromise>

namespace brevanto {

template <class T>
class NewestValueStream {
 public:
  NewestValueStream() = default;
  NewestValueStream(const NewestValueStream&) = delete;
  NewestValueStream& operator=(const NewestValueStream&) = delete;
  ~NewestValueStream() { finish(); }

  // Hands the value to the readers waiting now, or keeps it in place of an unread
  // one. A reader that cancelled its wait takes nothing.
  void publish(T value) {
    std::vector<std::shared_ptr<QPromise<std::optional<T>>>> waiting;
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      std::erase_if(waiting_, [](const auto& p) { return p->isCanceled(); });
      if (waiting_.empty()) {
        unread_ = std::move(value);
        return;
      }
      waiting.swap(waiting_);
    }
    for (auto& p : waiting) resolve(*p, value);
  }

  void finish() {
    std::vector<std::shared_ptr<QPromise<std::optional<T>>>> waiting;
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      finished_ = true;
      waiting.swap(waiting_);
    }
    for (auto& p : waiting) resolve(*p, std::nullopt);
  }

  bool isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // The unread value, if there is one.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(unread_, std::nullopt);
  }

  // The next value: the unread one at once, otherwise the next one published;
  // nothing once the stream is finished. A reader that stops waiting cancels the
  // future, so that the value goes to the next reader.
  QFuture<std::optional<T>> next() {
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    promise->start();
    auto future = promise->future();
    std::optional<std::optional<T>> now;
    {
      std::lock_guard lock(mutex_);
      if (unread_)
        now = std::exchange(unread_, std::nullopt);
      else if (finished_)
        now = std::optional<T>();
      else
        waiting_.push_back(promise);
    }
    if (now) resolve(*promise, *now);
    return future;
  }

 private:
  static void resolve(QPromise<std::optional<T>>& p, const std::optional<T>& value) {
    p.addResult(value);
    p.finish();
  }

  mutable std::mutex mutex_;
  std::optional<T> unread_;
  bool finished_ = false;
  std::vector<std::shared_ptr<QPromise<std::optional<T>>>> waiting_;
};

}  // namespace brevanto
