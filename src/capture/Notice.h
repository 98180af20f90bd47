#pragma once
// Thread: any. A notice that any number of handlers can follow, like a
// notification of the system: post() calls every handler on the posting thread.
// A handler stays until its Subscription goes away; a handler removed while a post
// is under way may still be called by that post, so handlers hold what they reach
// weakly.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brevanto {

// Keeps one handler subscribed; removing it is destroying or resetting this.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}
  Subscription(Subscription&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      remove_ = std::exchange(other.remove_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto remove = std::exchange(remove_, nullptr)) remove();
  }
  explicit operator bool() const { return remove_ != nullptr; }

 private:
  std::function<void()> remove_;
};

template <class... Args>
class Notice {
 public:
  using Handler = std::function<void(Args...)>;

  [[nodiscard]] Subscription subscribe(Handler handler) {
    auto entry = std::make_shared<const Handler>(std::move(handler));
    {
      std::lock_guard lock(shared_->mutex);
      auto next = std::make_shared<List>(*shared_->handlers);
      next->push_back(entry);
      shared_->handlers = std::move(next);
    }
    std::weak_ptr<Shared> weak = shared_;
    const Handler* key = entry.get();
    return Subscription([weak, key] {
      if (auto shared = weak.lock()) {
        std::lock_guard lock(shared->mutex);
        auto next = std::make_shared<List>();
        for (const auto& h : *shared->handlers)
          if (h.get() != key) next->push_back(h);
        shared->handlers = std::move(next);
      }
    });
  }

  // Calls every handler; the list is read once, so posting costs no allocation.
  void post(Args... args) const {
    std::shared_ptr<const List> handlers;
    {
      std::lock_guard lock(shared_->mutex);
      handlers = shared_->handlers;
    }
    for (const auto& h : *handlers) (*h)(args...);
  }

  std::size_t count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->handlers->size();
  }

 private:
  using List = std::vector<std::shared_ptr<const Handler>>;
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<const List> handlers = std::make_shared<List>();
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace brevanto
